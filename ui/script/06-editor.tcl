# The test editor: one window per test over the program's open draft of it,
# the question dialog, and copying the conversion instruction. Every question
# edit goes into the draft at once; only "Save changes" stores the test.

proc makerChoices {} {
    set ::kindNames [dict create]
    foreach kind {single multiple open drawing} {
        dict set ::kindNames $kind [tr $kind]
    }
    set ::gridNames [dict create none [tr editor_grid_none] 10mm [tr editor_grid_10] 5mm [tr editor_grid_5]]
    set ::makerHeadings {type editor_options editor_correct points editor_image question}
}

# The code whose display name is the given one.
proc enumKey {mapping name} {
    dict for {code shown} $mapping {
        if {$shown eq $name} {
            return $code
        }
    }
    error [tr editor_unknown_choice]
}

# A kind's display name; a kind the editor does not know is shown as it is.
proc kindName {kind} {
    if {[dict exists $::kindNames $kind]} {
        return [dict get $::kindNames $kind]
    }
    return $kind
}

proc makerTree {id} {
    return .maker$id.list.tree
}

# Opens the editor of a test (a new test for an empty id) and answers its id,
# or nothing when a missing package was not restored.
proc maker {id} {
    if {$id ne "" && [winfo exists .maker$id]} {
        wm deiconify .maker$id
        raise .maker$id
        focus .maker$id
        return $id
    }
    if {[catch {qm draft $id} answer]} {
        if {$id eq ""} {
            return -code error $answer
        }
        set file [tk_getOpenFile -parent . -title [tr editor_recover] \
            -filetypes [fileTypes editor_database .db]]
        if {$file eq ""} {
            return
        }
        qm recover $id $file
        set answer [qm draft $id]
    }
    set fresh [expr {$id eq ""}]
    lassign $answer id title subject
    set w .maker$id
    set ::title($id) $title
    set ::subject($id) $subject
    set ::makerStat($id) ""
    set ::makerOpen($id) 1
    # What the library holds, to tell typed changes from it.
    set ::makerSaved($id) [list $title $subject]
    set ::makerChanged($id) 0
    trace add variable ::title($id) write [list makerEdited $id]
    trace add variable ::subject($id) write [list makerEdited $id]

    toplevel $w
    wm withdraw $w
    wm title $w [tr editor_title]
    wm minsize $w 640 420
    dialogSize $w 900 650

    set top [ttk::frame $w.top -padding 10]
    ttk::label $top.titleLabel -textvariable [editorCaption editor_test_title]
    ttk::entry $top.title -textvariable ::title($id) -width 45
    ttk::label $top.subjectLabel -textvariable [editorCaption editor_subject]
    ttk::entry $top.subject -textvariable ::subject($id) -width 24
    ttk::button $top.save -textvariable [editorCaption save_changes] -command [list saveMaker $id save]
    # Packed so that the title entry gives way first when the window is
    # narrow, never the save button.
    pack $top.save -side right
    pack $top.titleLabel -side left
    pack $top.subject -side right -padx {6 12}
    pack $top.subjectLabel -side right
    pack $top.title -side left -padx {6 12} -fill x -expand 1

    ttk::frame $w.list
    set tree [table $w.list.tree {type options correct points image text} $::makerHeadings {85 70 60 60 100 420}]
    fitKindColumn $tree
    $tree configure -yscrollcommand [list $w.list.scroll set]
    ttk::scrollbar $w.list.scroll -orient vertical -command [list $tree yview]
    pack $w.list.scroll -side right -fill y
    pack $tree -side left -fill both -expand 1
    bind $tree <Double-1> [list makerDoubleClick $id %x %y]
    bind $tree <Return> [list question $id edit]
    bind $tree <Delete> [list question $id delete]

    set buttons [ttk::frame $w.buttons -padding 10]
    ttk::button $buttons.add -textvariable [editorCaption editor_add_question] -command [list question $id add]
    ttk::button $buttons.edit -textvariable [editorCaption editor_edit_question] -command [list question $id edit]
    ttk::button $buttons.delete -textvariable [editorCaption editor_delete_question] \
        -command [list question $id delete]
    ttk::button $buttons.key -textvariable [editorCaption editor_save_key] -command [list saveMaker $id key]
    ttk::button $buttons.proof -textvariable [editorCaption editor_save_proof] -command [list saveMaker $id pdf]
    pack $buttons.add -side left
    pack $buttons.edit -side left -padx 6
    pack $buttons.delete -side left
    pack $buttons.key -side right -padx {6 0}
    pack $buttons.proof -side right

    ttk::label $w.status -textvariable ::makerStat($id) -foreground "#3F5F73" -padding {10 0 10 8} -anchor w

    pack $top -side top -fill x
    pack $w.status -side bottom -fill x
    pack $buttons -side bottom -fill x
    pack $w.list -side top -fill both -expand 1 -padx 10

    # Wider than 900 px where a language's captions need it.
    update idletasks
    dialogSize $w [expr {max(900, [winfo reqwidth $w])}] 650
    bind $w <Destroy> [list forgetMaker %W $id]
    wm protocol $w WM_DELETE_WINDOW [list makerClose $id]
    if {$fresh} {
        makerDefaultTitle $id
    }
    refreshMaker $id
    center $w .
    wm deiconify $w
    focus $top.title
    return $id
}

# The type column shows the kinds' names; in some languages they are longer
# than its width.
proc fitKindColumn {tree} {
    set need [$tree column type -width]
    foreach name [dict values $::kindNames] {
        set need [expr {max($need, [font measure TkDefaultFont $name] + 16)}]
    }
    $tree column type -width $need
}

proc makerDoubleClick {id x y} {
    if {[[makerTree $id] identify item $x $y] ne ""} {
        question $id edit
    }
}

proc refreshMaker {id} {
    set tree [makerTree $id]
    $tree delete [$tree children {}]
    foreach q [qm questions $id] {
        set kind [dict get $q kind]
        $tree insert {} end -id [dict get $q number] -tags [list $kind] -values [list \
            [kindName $kind] \
            [join [dict keys [dict get $q options]] ""] \
            [join [dict get $q correct] ""] \
            [format %g [dict get $q max_points]] \
            [file tail [dict get $q image_path]] \
            [string map {\n " "} [dict get $q text]]]
    }
}

# The generated title of a new test follows the language until the teacher
# writes one: the first write that is not the editor's own removes the mark.
proc makerDefaultTitle {id} {
    set ::makerDefault($id) 1
    makerSetTitle $id [tr new_test]
}

proc makerSetTitle {id title} {
    set watch [list makerTitleEdited $id]
    trace remove variable ::title($id) write $watch
    set ::title($id) $title
    if {[info exists ::makerDefault($id)]} {
        trace add variable ::title($id) write $watch
    }
}

proc makerTitleEdited {id args} {
    unset -nocomplain ::makerDefault($id)
    trace remove variable ::title($id) write [list makerTitleEdited $id]
}

proc makerLanguageChanged {id} {
    set w .maker$id
    if {![winfo exists $w]} {
        return
    }
    if {[info exists ::makerDefault($id)]} {
        makerSetTitle $id [tr new_test]
    }
    wm title $w [tr editor_title]
    set tree [makerTree $id]
    editorTableHeadings $tree $::makerHeadings
    fitKindColumn $tree
    foreach item [$tree children {}] {
        $tree set $item type [kindName [lindex [$tree item $item -tags] 0]]
    }
    if {[winfo exists $w.q]} {
        wm title $w.q [trf editor_question_number $::questionNumber($id)]
        $w.q.f.row.kind configure -values [dict values $::kindNames]
        fitCombo $w.q.f.row.kind 12
        $w.q.f.drawing.grid configure -values [dict values $::gridNames]
        fitCombo $w.q.f.drawing.grid 9
    }
}

# `<Destroy>` reaches the editor's children too; only the editor's own end
# closes the draft. Whatever was not saved is dropped with it.
proc forgetMaker {window id} {
    if {$window ne ".maker$id"} {
        return
    }
    unset -nocomplain ::title($id) ::subject($id) ::makerDefault($id) ::makerStat($id) \
        ::editorStatus(makerStat($id)) ::makerOpen($id) ::sourceValue($id) ::sourceStyle($id) \
        ::questionNumber($id) ::makerSaved($id) ::makerChanged($id) ::questionSaved($id)
    qm closedraft $id
}

# The editor holds something the library does not: a question saved or
# deleted in the draft, or a typed title or subject. A generated title that
# nobody typed is no change.
proc makerDirty {id} {
    if {$::makerChanged($id)} {
        return 1
    }
    lassign $::makerSaved($id) title subject
    if {$::subject($id) ne $subject} {
        return 1
    }
    return [expr {![info exists ::makerDefault($id)] && $::title($id) ne $title}]
}

# After every change in the editor: "saved" no longer stands.
proc makerEdited {id args} {
    if {[info exists ::makerSaved($id)] && [makerDirty $id]} {
        withdrawStatus makerStat($id) editor_saved
    }
}

# Before the editor closes: an open question dialog first, then the test's
# own changes, each saved, dropped or kept open as the teacher answers.
# Answers 1 when the editor may close.
proc makerMayClose {id} {
    set w .maker$id
    if {![winfo exists $w]} {
        return 1
    }
    if {[winfo exists $w.q]} {
        if {![questionMayClose $id]} {
            return 0
        }
        destroy $w.q
    }
    if {![makerDirty $id]} {
        return 1
    }
    wm deiconify $w
    raise $w
    set title [string trim $::title($id)]
    if {$title eq ""} {
        set title [tr new_test]
    }
    switch -- [askUnsaved $w [trf editor_test_unsaved $title] save_changes] {
        save {return [saveMaker $id save]}
        discard {return 1}
    }
    return 0
}

# The editor window's close button.
proc makerClose {id} {
    if {[makerMayClose $id]} {
        destroy .maker$id
    }
}

# Answers 1 when the program took the test (or the answer key).
proc saveMaker {id operation} {
    set w .maker$id
    if {$operation eq "pdf" && ([info exists ::makerDefault($id)] || [string trim $::title($id)] eq "")} {
        editorStatus makerStat($id) editor_name_first
        return 0
    }
    set path ""
    if {$operation in {pdf key}} {
        set proposal [expr {$operation eq "key" ? [tr editor_key_file] : "[string trim $::title($id)].pdf"}]
        set path [tk_getSaveFile -parent $w -defaultextension .pdf -initialfile [safeFileName $proposal] \
            -filetypes [fileTypes editor_pdf_type .pdf]]
        if {$path eq ""} {
            return 0
        }
    }
    if {[string trim $::title($id)] eq ""} {
        makerDefaultTitle $id
    }
    if {[catch {qm savedraft $id $::title($id) $::subject($id) $operation $path} message]} {
        errorBox [tr editor_not_saved] $message $w
        return 0
    }
    # The answer key stores nothing in the library.
    if {$operation ne "key"} {
        set ::makerSaved($id) [list $::title($id) $::subject($id)]
        set ::makerChanged($id) 0
    }
    switch -- $operation {
        save {editorStatus makerStat($id) editor_saved}
        pdf {editorStatus makerStat($id) editor_proof_made $path}
        key {editorStatus makerStat($id) editor_key_made $path}
    }
    refresh exams
    return 1
}

proc question {id operation} {
    set number ""
    if {$operation ne "add"} {
        set number [lindex [[makerTree $id] selection] 0]
        if {$number eq ""} {
            return
        }
    }
    if {$operation eq "delete"} {
        set answer [tk_messageBox -parent .maker$id -icon warning -type yesno \
            -title [tr editor_delete_question] -message [trf editor_delete_confirm $number]]
        if {$answer eq "yes"} {
            qm delq $id $number
            set ::makerChanged($id) 1
            refreshMaker $id
            editorStatus makerStat($id) editor_question_deleted $number
        }
        return
    }
    questionDialog $id [qm question $id $number]
}

# The options as the editor shows and the program reads them: "*" for a
# correct letter, the letter, "|", the text; continuation lines start "|".
proc optionText {q} {
    set out ""
    set correct [dict get $q correct]
    dict for {letter text} [dict get $q options] {
        if {$letter in $correct} {
            append out *
        }
        append out $letter | [string map [list \n \n|] $text] \n
    }
    return $out
}

proc questionDialog {id q} {
    set w .maker$id.q
    set number [dict get $q number]
    set ::questionNumber($id) $number
    # What this question holds, not what a discarded dialog left behind.
    set ::sourceValue($id) [dict get $q source_text]
    set ::sourceStyle($id) [dict get $q source_style]
    set ::qkind [kindName [dict get $q kind]]
    set grid [dict get $q drawing_grid]
    set ::qgrid [expr {[dict exists $::gridNames $grid] ? [dict get $::gridNames $grid] : $grid}]
    set ::qpts [format %g [dict get $q max_points]]
    set ::qwidth [format %g [dict get $q drawing_width_mm]]
    set ::qheight [format %g [dict get $q drawing_height_mm]]
    set ::qlines [dict get $q answer_lines]
    set ::qimage [dict get $q image_path]

    newDialog $w [trf editor_question_number $number] .maker$id
    wm minsize $w 560 480
    dialogSize $w 680 760
    set f [ttk::frame $w.f -padding 14]

    ttk::button $f.source -command [list sourceEditor $id $w]
    sourceCaption $id $w
    ttk::label $f.textLabel -textvariable [editorCaption question_text]
    text $f.text -height 5 -wrap word -undo 1
    $f.text insert end [dict get $q text]

    ttk::frame $f.row
    ttk::label $f.row.kindLabel -textvariable [editorCaption type]
    ttk::combobox $f.row.kind -state readonly -width 12 -textvariable ::qkind -values [dict values $::kindNames]
    fitCombo $f.row.kind 12
    ttk::label $f.row.pointsLabel -textvariable [editorCaption points]
    ttk::entry $f.row.points -textvariable ::qpts -width 7
    pack $f.row.kindLabel -side left
    pack $f.row.kind -side left -padx {6 0}
    pack $f.row.pointsLabel -side left -padx {15 0}
    pack $f.row.points -side left -padx {6 0}
    bind $f.row.kind <<ComboboxSelected>> [list kindFields $f]

    captionFrame $f.drawing editor_drawing_area -padding 8
    ttk::label $f.drawing.gridLabel -textvariable [editorCaption editor_grid]
    ttk::combobox $f.drawing.grid -state readonly -width 9 -textvariable ::qgrid -values [dict values $::gridNames]
    fitCombo $f.drawing.grid 9
    ttk::label $f.drawing.widthLabel -textvariable [editorCaption editor_width]
    ttk::entry $f.drawing.width -textvariable ::qwidth -width 7
    ttk::label $f.drawing.heightLabel -textvariable [editorCaption editor_height]
    ttk::entry $f.drawing.height -textvariable ::qheight -width 7
    pack $f.drawing.gridLabel -side left
    pack $f.drawing.grid -side left -padx {6 12}
    pack $f.drawing.widthLabel -side left
    pack $f.drawing.width -side left -padx {6 12}
    pack $f.drawing.heightLabel -side left
    pack $f.drawing.height -side left -padx {6 0}

    ttk::frame $f.image
    ttk::label $f.image.label -textvariable [editorCaption editor_optional_image]
    ttk::entry $f.image.path -textvariable ::qimage
    ttk::button $f.image.choose -textvariable [editorCaption editor_choose] -command [list pickImage $w]
    pack $f.image.label -side left
    pack $f.image.choose -side right
    pack $f.image.path -side left -fill x -expand 1 -padx 6

    captionFrame $f.lines editor_answer_space -padding 8
    ttk::label $f.lines.label -textvariable [editorCaption editor_answer_lines]
    ttk::spinbox $f.lines.count -from 1 -to 30 -increment 1 -width 5 -textvariable ::qlines
    pack $f.lines.label -side left
    pack $f.lines.count -side left -padx {6 0}

    captionFrame $f.options editor_answer_options -padding 8
    ttk::label $f.options.help -textvariable ::qhelp -wraplength 620 -justify left
    text $f.options.text -height 14 -wrap word -undo 1
    $f.options.text insert end [optionText $q]
    pack $f.options.help -fill x
    pack $f.options.text -fill both -expand 1 -pady {4 0}

    captionFrame $f.model editor_model -padding 8
    text $f.model.text -height 7 -wrap word -undo 1
    $f.model.text insert end [dict get $q model_answer]
    pack $f.model.text -fill both -expand 1

    ttk::button $f.save -textvariable [editorCaption editor_save_question] -command [list saveQ $id $number $f]

    pack $f.source -anchor w -pady {0 6}
    pack $f.textLabel -anchor w
    pack $f.text -fill x -pady {3 9}
    pack $f.row -fill x
    pack $f.image -fill x -pady {12 0}
    pack $f.save -side bottom -anchor e -pady {8 0}
    pack $f -fill both -expand 1
    kindFields $f
    set ::questionSaved($id) [questionState $id $f]
    bind $w <Escape> [list questionClose $id]
    wm protocol $w WM_DELETE_WINDOW [list questionClose $id]
    showModal $w .maker$id
    focus $f.text
}

# What the question dialog would send, kinds and grids by their codes so
# that a language change is no change.
proc questionState {id f} {
    set state {}
    foreach {mapping shown} [list $::kindNames $::qkind $::gridNames $::qgrid] {
        if {[catch {enumKey $mapping $shown} code]} {
            set code $shown
        }
        lappend state $code
    }
    lappend state [textValue $f.text] $::qpts [textValue $f.options.text] [textValue $f.model.text] \
        $::qlines $::qwidth $::qheight $::qimage $::sourceStyle($id) $::sourceValue($id)
    return $state
}

proc questionDirty {id} {
    set f .maker$id.q.f
    return [expr {[winfo exists $f] && [questionState $id $f] ne $::questionSaved($id)}]
}

# Before the question dialog closes without its save button: typed changes
# are saved, dropped or kept open as the teacher answers. Answers 1 when the
# dialog may close (a saved question has closed it already).
proc questionMayClose {id} {
    if {![questionDirty $id]} {
        return 1
    }
    set w .maker$id.q
    switch -- [askUnsaved $w [trf editor_question_unsaved $::questionNumber($id)] editor_save_question] {
        save {
            saveQ $id $::questionNumber($id) $w.f
            return [expr {![winfo exists $w]}]
        }
        discard {return 1}
    }
    return 0
}

# The question dialog's close button and Escape.
proc questionClose {id} {
    if {[questionMayClose $id]} {
        destroy .maker$id.q
    }
}

# Shows, just above the save button, the boxes the chosen kind needs.
proc kindFields {f} {
    pack forget $f.drawing $f.lines $f.options $f.model
    if {[catch {enumKey $::kindNames $::qkind} kind]} {
        return
    }
    switch -- $kind {
        single - multiple {
            editorStatus qhelp editor_help_$kind | |
            pack $f.options -before $f.save -fill both -expand 1 -pady {10 0}
        }
        open {
            pack $f.lines -before $f.save -fill x -pady {10 0}
            pack $f.model -before $f.save -fill both -expand 1 -pady {10 0}
        }
        drawing {
            pack $f.drawing -before $f.save -fill x -pady {10 0}
            pack $f.model -before $f.save -fill both -expand 1 -pady {10 0}
        }
    }
}

proc pickImage {w} {
    set types {}
    foreach extension {.png .jpg .jpeg .webp .bmp} {
        lappend types $extension [string toupper $extension]
    }
    set path [tk_getOpenFile -parent $w \
        -filetypes [list [list [tr editor_images] $types] [list [tr editor_all_files] *]]]
    if {$path ne ""} {
        set ::qimage $path
    }
}

# Every field goes to the program, whatever the kind: it keeps what is typed
# in the boxes that are hidden, so switching kinds back loses nothing.
proc saveQ {id number f} {
    set w [winfo toplevel $f]
    if {[catch {
        set kind [enumKey $::kindNames $::qkind]
        set grid [enumKey $::gridNames $::qgrid]
        qm setq $id $number $kind [textValue $f.text] $::qpts [textValue $f.options.text] \
            [textValue $f.model.text] $::qlines $grid $::qwidth $::qheight $::qimage \
            $::sourceStyle($id) $::sourceValue($id)
    } message]} {
        tk_messageBox -parent $w -icon warning -type ok -message $message
        return
    }
    set ::makerChanged($id) 1
    makerEdited $id
    refreshMaker $id
    set tree [makerTree $id]
    if {[$tree exists $number]} {
        $tree selection set [list $number]
        $tree see $number
    }
    destroy $w
}

proc copyInstruction {} {
    clip [qm instruction]
    editorStatus stat(exams) review_instruction_copied
}
