# The library views: classes with their students, tests, and test sessions
# (administrations). Each is a frame in .s.host, built once; showView packs it
# and `refresh` reloads its list from the program.

set ::libraryHeadings [dict create \
    classes {class year students} \
    exams {test subject version pages} \
    administrations {session test class date status}]
set ::libraryStatuses {prepared exported printed scanned grading completed archived}

proc buildLibrary {} {
    makerChoices
    set host .s.host
    foreach {view titleKey newKey newCommand} {
        classes roster new_class newClass
        exams exams new_test {maker ""}
        administrations administrations new_session newAdmin
    } {
        set f [ttk::frame $host.$view -padding 14]
        ttk::frame $f.head
        ttk::label $f.head.title -textvariable [editorCaption $titleKey] -font [uiFont 18 bold]
        ttk::button $f.head.new -textvariable [editorCaption $newKey] -command $newCommand
        pack $f.head.title -side left
        pack $f.head.new -side right
        pack $f.head -side top -fill x -pady {0 10}
        foot $f $view
    }
    buildClassesView $host.classes
    buildExamsView $host.exams
    buildAdministrationsView $host.administrations
    trace add variable ::language write libraryLanguageChanged
}

# A list with its vertical scroll bar in a frame of its own.
proc libraryList {frame view columns widths {left 0}} {
    ttk::frame $frame
    set tree [table $frame.tree $columns [dict get $::libraryHeadings $view] $widths $left]
    $tree configure -yscrollcommand [list $frame.scroll set]
    ttk::scrollbar $frame.scroll -orient vertical -command [list $tree yview]
    pack $frame.scroll -side right -fill y
    pack $tree -side left -fill both -expand 1
    set ::tree($view) $tree
    return $tree
}

proc buildClassesView {f} {
    ttk::panedwindow $f.panes -orient horizontal
    ttk::frame $f.panes.list -padding {0 0 12 0}
    set tree [libraryList $f.panes.list.l classes {name year count} {140 95 70} 1]
    $tree configure -selectmode browse
    pack $f.panes.list.l -fill both -expand 1
    bind $tree <<TreeviewSelect>> classSelected

    set e [ttk::frame $f.panes.editor]
    ttk::frame $e.names
    ttk::label $e.names.nameLabel -textvariable [editorCaption class_name]
    ttk::entry $e.names.name -textvariable ::className -width 24
    ttk::label $e.names.yearLabel -textvariable [editorCaption year]
    ttk::entry $e.names.year -textvariable ::classYear -width 18
    grid $e.names.nameLabel $e.names.yearLabel -sticky w
    grid $e.names.name $e.names.year -sticky ew
    grid configure $e.names.year -padx {8 0}
    grid configure $e.names.yearLabel -padx {8 0}
    grid columnconfigure $e.names 0 -weight 1
    pack $e.names -side top -fill x -pady {0 8}

    captionFrame $e.students students_paste -padding 8
    # The list scrolls by whole student rows: the scroll unit is a row's
    # height, and the header row is given that height too.
    set ::rosterPitch [rosterPitch]
    canvas $e.students.canvas -yscrollcommand [list $e.students.scroll set] -width 420 -height 200 \
        -yscrollincrement $::rosterPitch -background [ttk::style lookup . -background]
    ttk::scrollbar $e.students.scroll -orient vertical -command [list $e.students.canvas yview]
    set ::roster [ttk::frame $e.students.canvas.roster]
    $e.students.canvas create window 0 0 -anchor nw -window $::roster -tags roster
    grid columnconfigure $::roster 1 -weight 1
    bind $e.students.canvas <Configure> {%W itemconfigure roster -width %w}
    bind $::roster <Configure> [list followScrollRegion $e.students.canvas]
    bindWheel RosterWheel $e.students.canvas $::wheelRows
    bindtags $e.students.canvas [linsert [bindtags $e.students.canvas] 1 RosterWheel]
    bindtags $::roster [linsert [bindtags $::roster] 1 RosterWheel]
    pack $e.students.scroll -side right -fill y
    pack $e.students.canvas -side left -fill both -expand 1

    ttk::frame $e.buttons
    ttk::button $e.buttons.add -textvariable [editorCaption add_student] -command addStudentRow
    ttk::button $e.buttons.paste -textvariable [editorCaption paste_excel] -command pasteRows
    ttk::button $e.buttons.save -textvariable [editorCaption save_changes] -command saveClass
    pack $e.buttons.add -side left
    pack $e.buttons.paste -side left -padx {6 0}
    pack $e.buttons.save -side right
    pack $e.buttons -side bottom -fill x -pady {8 0}
    pack $e.students -side top -fill both -expand 1

    $f.panes add $f.panes.list -weight 1
    $f.panes add $e -weight 3
    pack $f.panes -side top -fill both -expand 1
    set ::classId ""
    set ::className ""
    set ::classYear ""
    set ::rows {}
    set ::removed {}
    set ::seq 0
    trace add variable ::className write classEdited
    trace add variable ::classYear write classEdited
}

# The height of one student row: its entries and button with 2 pixels above
# and below.
proc rosterPitch {} {
    set entry [ttk::entry .rosterProbeEntry]
    set button [ttk::button .rosterProbeButton -text X]
    set pitch [expr {max([winfo reqheight $entry], [winfo reqheight $button]) + 4}]
    destroy $entry $button
    return $pitch
}

proc buildExamsView {f} {
    ttk::frame $f.buttons
    foreach {name key command} {
        edit edit_test editExam
        delete delete_test deleteExam
        instruction copy_instructions copyInstruction
        import import_test importExam
    } {
        ttk::button $f.buttons.$name -textvariable [editorCaption $key] -command $command
    }
    set ::flowPad($f.buttons.delete) {6 6}
    set ::flowPad($f.buttons.instruction) {6 6}
    pack $f.buttons -side bottom -fill x -pady {8 0}
    flowLayout $f.buttons 1
    bind $f.buttons <Configure> [list flowResized $f.buttons %w]
    set tree [libraryList $f.list exams {title subject version pages} {320 160 80 80}]
    pack $f.list -side top -fill both -expand 1
    bind $tree <Double-1> {if {[%W identify item %x %y] ne ""} editExam}
    bind $tree <Return> editExam
}

proc buildAdministrationsView {f} {
    ttk::frame $f.buttons
    pack $f.buttons -side bottom -fill x -pady {8 0}
    buildAdminActions $f.buttons
    set tree [libraryList $f.list administrations {title exam class date status} {260 210 130 110 130}]
    pack $f.list -side top -fill both -expand 1
    bind $tree <Double-1> {adminDoubleClick %W %x %y}
    bind $tree <Return> {if {[llength [%W selection]]} {showView results}}
}

# The session buttons in pairs that never split: edit with delete, PDF with
# print, grading alone.
proc buildAdminActions {bar} {
    set n 0
    foreach group {
        {editAdmin edit_session deleteAdmin delete_session}
        {pdfAdmin export_session printAdmin print_students}
        {reviewAdmin grade_session}
    } {
        set g [ttk::frame $bar.g[incr n]]
        foreach {command key} $group {
            ttk::button $g.$command -textvariable [editorCaption $key] -command $command
            pack $g.$command -side left -padx {0 4}
        }
    }
    layoutAdminActions 1
    bind $bar <Configure> [list flowResized $bar %w]
}

proc layoutAdminActions {width} {
    flowLayout .s.host.administrations.buttons $width
}

# Places a bar's children in rows from the left; a child that would overrun
# the width starts a new row, unless it is the first of its row. Long
# captions in some languages need two rows where English needs one.
proc flowLayout {bar width} {
    set row 0
    set column 0
    set used 0
    foreach child [winfo children $bar] {
        set pad [expr {[info exists ::flowPad($child)] ? $::flowPad($child) : {0 0}}]
        set need [expr {[winfo reqwidth $child] + [lindex $pad 0] + [lindex $pad 1]}]
        if {$column > 0 && $used + $need > $width} {
            incr row
            set column 0
            set used 0
        }
        grid $child -row $row -column $column -sticky w -pady 2 -padx $pad
        incr column
        incr used $need
    }
}

# After a language change the captions have other widths.
proc flowLayoutAll {} {
    foreach bar [array names ::flowWidth] {
        if {[winfo exists $bar]} {
            flowLayout $bar $::flowWidth($bar)
        }
    }
}

proc flowResized {bar width} {
    if {![info exists ::flowWidth($bar)] || $::flowWidth($bar) != $width} {
        set ::flowWidth($bar) $width
        flowLayout $bar $width
    }
}

proc adminDoubleClick {tree x y} {
    set item [$tree identify item $x $y]
    if {$item ne ""} {
        $tree selection set [list $item]
        showView results
    }
}

# ---- Lists ------------------------------------------------------------------------

proc refresh {view} {
    set tree $::tree($view)
    set keep [$tree selection]
    $tree delete [$tree children {}]
    if {$view eq "administrations"} {
        array unset ::libraryStatusKey
    }
    foreach row [qm list $view] {
        set id [lindex $row 0]
        set values [lrange $row 1 end]
        if {$view eq "administrations"} {
            set status [lindex $values 4]
            if {$status in $::libraryStatuses} {
                set ::libraryStatusKey($id) library_status_$status
                lset values 4 [tr library_status_$status]
            }
        }
        $tree insert {} end -id $id -values $values
    }
    if {$view eq "classes"} {
        if {$::classId ne "" && [$tree exists $::classId]} {
            $tree selection set [list $::classId]
            $tree see $::classId
            # Reading the list again keeps rows typed and not yet saved.
            if {![classDirty]} {
                loadClass
            }
        }
        return
    }
    # A row that is still listed stays selected, so that one action can
    # follow another on the same record.
    set still {}
    foreach id $keep {
        if {[$tree exists $id]} {
            lappend still $id
        }
    }
    $tree selection set $still
}

proc selected {view} {
    set id [firstSelected $view]
    if {$id eq ""} {
        editorStatus stat($view) library_select_$view
    }
    return $id
}

proc rowValues {view id} {
    return [$::tree($view) item $id -values]
}

proc libraryLanguageChanged {args} {
    # The editor's choice lists hold display names: remember the codes.
    set kind ""
    set grid ""
    if {[info exists ::qkind]} {
        catch {set kind [enumKey $::kindNames $::qkind]}
        catch {set grid [enumKey $::gridNames $::qgrid]}
    }
    makerChoices
    if {$kind ne ""} {
        set ::qkind [dict get $::kindNames $kind]
    }
    if {$grid ne ""} {
        set ::qgrid [dict get $::gridNames $grid]
    }
    refreshStatusTexts
    dict for {view keys} $::libraryHeadings {
        editorTableHeadings $::tree($view) $keys
    }
    foreach id [array names ::libraryStatusKey] {
        if {[$::tree(administrations) exists $id]} {
            $::tree(administrations) set $id status [tr $::libraryStatusKey($id)]
        }
    }
    foreach id [array names ::makerOpen] {
        makerLanguageChanged $id
    }
    after idle flowLayoutAll
}

# ---- Classes ---------------------------------------------------------------------

proc newClass {} {
    if {![classMayLeave]} {
        return
    }
    set name [ask [tr new_class] [tr library_class_prompt]]
    if {$name eq ""} {
        return
    }
    set year [ask [tr new_class] [tr library_year_prompt]]
    set ::classId [qm class "" $name $year]
    refresh classes
}

# A selection that is not the loaded class loads it; reselecting the loaded
# class after a save is done by `refresh` itself. Typed changes of the
# loaded class are asked about first; staying selects it again.
proc classSelected {} {
    set id [firstSelected classes]
    if {$id eq "" || $id eq $::classId} {
        return
    }
    if {![classMayLeave 0]} {
        if {[$::tree(classes) exists $::classId]} {
            $::tree(classes) selection set [list $::classId]
        }
        return
    }
    # A save read the list again and selected the saved class.
    if {[$::tree(classes) exists $id]} {
        $::tree(classes) selection set [list $id]
        loadClass
    }
}

# Loads the selected class, or the class given, as the library holds it.
proc loadClass {{id ""}} {
    if {$id eq ""} {
        set id [firstSelected classes]
    }
    if {$id eq ""} {
        return
    }
    # No typed changes while the stored rows come in.
    unset -nocomplain ::classLoaded
    set ::classId $id
    lassign [rowValues classes $id] ::className ::classYear
    foreach child [winfo children $::roster] {
        destroy $child
    }
    array unset ::student
    set ::rows {}
    set ::removed {}
    set ::seq 0
    set bold [uiFont 9 bold]
    ttk::label $::roster.numberHead -textvariable [editorCaption student_number] -font $bold
    ttk::label $::roster.nameHead -textvariable [editorCaption name] -font $bold
    ttk::label $::roster.removeHead -text "" -font $bold
    grid rowconfigure $::roster 0 -minsize $::rosterPitch
    grid $::roster.numberHead $::roster.nameHead $::roster.removeHead -row 0 -sticky sw -padx 4
    foreach student [qm students $id] {
        classRow {*}$student
    }
    set ::classLoaded [classState]
}

# What saving would store: name, year, removed students and every row, a
# new row with nothing typed in it left out (saving skips it too).
proc classState {} {
    set rows {}
    foreach n $::rows {
        set id $::student($n,id)
        set number $::student($n,num)
        set name $::student($n,name)
        if {$id eq "" && [string trim $number] eq "" && [string trim $name] eq ""} {
            continue
        }
        lappend rows [list $id $number $name]
    }
    return [list $::className $::classYear $::removed $rows]
}

# The loaded class differs from what the library holds.
proc classDirty {} {
    return [expr {$::classId ne "" && [info exists ::classLoaded] && [classState] ne $::classLoaded}]
}

# After every change to the class editor: "saved" no longer stands once
# something differs from the library.
proc classEdited {args} {
    if {[classDirty]} {
        withdrawStatus stat(classes) library_class_saved
    }
}

# Before the loaded class's rows are left or replaced: with typed changes,
# the teacher saves them, drops them or stays. Dropped changes are undone at
# once (`revert` 0: the caller loads another class anyway). Answers 1 when
# the way is free.
proc classMayLeave {{revert 1}} {
    if {![classDirty]} {
        return 1
    }
    set name $::className
    if {[$::tree(classes) exists $::classId]} {
        set name [lindex [rowValues classes $::classId] 0]
    }
    switch -- [askUnsaved . [trf library_class_unsaved $name] save_changes] {
        save {
            return [saveClass]
        }
        discard {
            if {$revert && [$::tree(classes) exists $::classId]} {
                loadClass $::classId
            } else {
                set ::classLoaded [classState]
            }
            return 1
        }
    }
    return 0
}

proc classRow {id number name} {
    if {$::classId eq ""} {
        return
    }
    set n [incr ::seq]
    lappend ::rows $n
    set ::student($n,id) $id
    set ::student($n,num) $number
    set ::student($n,name) $name
    set r $::roster
    ttk::entry $r.num$n -textvariable ::student($n,num) -width 18
    ttk::entry $r.name$n -textvariable ::student($n,name)
    ttk::button $r.remove$n -textvariable [editorCaption library_remove] -command [list removeRow $n]
    grid $r.num$n -row $n -column 0 -sticky ew -padx 4 -pady 2
    grid $r.name$n -row $n -column 1 -sticky ew -padx 4 -pady 2
    grid $r.remove$n -row $n -column 2 -sticky w -padx 4 -pady 2
    foreach w [list $r.num$n $r.name$n $r.remove$n] {
        bindtags $w [linsert [bindtags $w] 1 RosterWheel]
        bind $w <FocusIn> [list rosterSee $w]
    }
    trace add variable ::student($n,num) write classEdited
    trace add variable ::student($n,name) write classEdited
    classEdited
    return $n
}

proc addStudentRow {} {
    set n [classRow "" "" ""]
    if {$n ne ""} {
        focus $::roster.num$n
    }
}

# Keeps the row with the keyboard focus in sight.
proc rosterSee {w} {
    set canvas [winfo parent $::roster]
    update idletasks
    set height [winfo height $::roster]
    if {$height <= 1} {
        return
    }
    set top [winfo y $w]
    set bottom [expr {$top + [winfo height $w]}]
    lassign [$canvas yview] first last
    if {$top < $first * $height || $bottom > $last * $height} {
        $canvas yview moveto [expr {double($top) / $height}]
    }
}

proc removeRow {n} {
    if {$::student($n,id) ne ""} {
        lappend ::removed $::student($n,id)
    }
    destroy $::roster.num$n $::roster.name$n $::roster.remove$n
    set ::rows [lsearch -all -inline -not -exact $::rows $n]
    classEdited
}

# The clipboard's text. Spreadsheets on X11 offer UTF-8; Tk's default form
# (STRING, Latin-1) turns "Ł" or "王" into "?", so UTF-8 is asked for first.
proc clipboardText {} {
    if {![catch {clipboard get -type UTF8_STRING} text]} {
        return $text
    }
    return [clipboard get]
}

proc pasteRows {} {
    if {[catch {clipboardText} text]} {
        editorStatus stat(classes) library_copy_columns
        return
    }
    foreach line [split $text \n] {
        if {[string index $line end] eq "\r"} {
            set line [string range $line 0 end-1]
        }
        set columns [split $line \t]
        if {[llength $columns] >= 2} {
            set number [string trim [lindex $columns 0]]
            set name [join [lrange $columns 1 end] " "]
        } else {
            set number ""
            set name $line
        }
        set name [string trim $name]
        if {$name ne ""} {
            classRow "" $number $name
        }
    }
}

# Answers 1 when the class was saved.
proc saveClass {} {
    if {$::classId eq ""} {
        return 0
    }
    set words [list roster $::classId $::className $::classYear [llength $::removed] {*}$::removed]
    foreach n $::rows {
        lappend words $::student($n,id) $::student($n,num) $::student($n,name)
    }
    if {[catch {qm {*}$words} message]} {
        errorBox [tr library_class_not_saved] $message
        return 0
    }
    # Stored: the list's reading loads the class again, new ids and all.
    unset -nocomplain ::classLoaded
    refresh classes
    editorStatus stat(classes) library_class_saved
    return 1
}

# ---- Tests --------------------------------------------------------------------------

proc editExam {} {
    set id [selected exams]
    if {$id ne ""} {
        maker $id
    }
}

proc deleteExam {} {
    set id [selected exams]
    if {$id eq ""} {
        return
    }
    set title [lindex [rowValues exams $id] 0]
    set used [qm usage $id]
    set message [trf library_delete_test_confirm $title]
    if {$used != 0} {
        append message \n\n [trf library_delete_used_test $used]
    }
    append message \n\n [tr library_keep_files]
    set answer [tk_messageBox -parent . -icon warning -type yesno -default no \
        -title [tr delete_test] -message $message]
    if {$answer ne "yes"} {
        return
    }
    # Asked before the test is gone: afterwards its sessions are unknown.
    set loadedExam ""
    if {$::scanAdmin ne ""} {
        set loadedExam [qm examfor $::scanAdmin]
    }
    qm deleteexam $id
    destroy .maker$id
    if {$loadedExam eq $id} {
        resetReview
    }
    refresh exams
    editorStatus stat(exams) library_test_deleted
}

# Tk's file dialog on X11 filters with a case-sensitive pattern, so every
# type lists its extensions in both cases ("SCAN0001.PDF").
proc fileTypes {key extensions} {
    set both {}
    foreach extension $extensions {
        lappend both $extension [string toupper $extension]
    }
    return [list [list [tr $key] $both]]
}

proc importExam {} {
    set path [tk_getOpenFile -parent . -title [tr library_import_title] \
        -filetypes [fileTypes editor_json_type .json]]
    if {$path eq ""} {
        return
    }
    if {[catch {qm import $path} answer]} {
        report [tr library_import_failed] [tr library_import_failed_message] $answer
        return
    }
    lassign $answer title warnings
    refresh exams
    if {$warnings ne ""} {
        report [tr library_import_warnings] [tr library_check_warnings] \
            "[tr library_test_heading]\n$title\n\n[tr library_warnings_heading]\n\n$warnings"
    } else {
        editorStatus stat(exams) library_imported
    }
}

# ---- Test sessions ---------------------------------------------------------------

proc newAdmin {} {
    set exams [qm list exams]
    set classes [qm list classes]
    if {![llength $exams] || ![llength $classes]} {
        editorStatus stat(administrations) library_need_test_class
        return
    }
    set ::adTitle ""
    set ::suggestion ""
    set ::adDate [today]
    set ::exIds {}
    set ::exTitles {}
    set examLabels {}
    foreach row $exams {
        lassign $row id title subject version
        lappend ::exIds $id
        lappend ::exTitles $title
        lappend examLabels [trf library_version_label $title $version]
    }
    set ::clIds {}
    set ::clTitles {}
    set classLabels {}
    foreach row $classes {
        lassign $row id name year
        lappend ::clIds $id
        lappend ::clTitles $name
        lappend classLabels [expr {$year eq "" ? $name : "$name - $year"}]
    }

    set w .ad
    newDialog $w [tr library_new_admin]
    wm resizable $w 0 0
    set f [ttk::frame $w.f -padding 14]
    ttk::label $f.examLabel -textvariable [editorCaption test]
    ttk::combobox $f.exam -state readonly -width 48 -values [uniqueLabels $examLabels]
    ttk::label $f.classLabel -textvariable [editorCaption class]
    ttk::combobox $f.class -state readonly -width 48 -values [uniqueLabels $classLabels]
    ttk::label $f.titleLabel -textvariable [editorCaption library_admin_name]
    ttk::entry $f.title -textvariable ::adTitle -width 51
    ttk::label $f.dateLabel -textvariable [editorCaption date]
    ttk::entry $f.date -textvariable ::adDate -width 51
    ttk::button $f.create -textvariable [editorCaption library_create_admin] -command createAdmin
    grid $f.examLabel $f.exam -sticky w -pady 4
    grid $f.classLabel $f.class -sticky w -pady 4
    grid $f.titleLabel $f.title -sticky w -pady 4
    grid $f.dateLabel $f.date -sticky w -pady 4
    grid x $f.create -sticky e -pady {12 0}
    grid configure $f.exam $f.class $f.title $f.date -sticky ew -padx {10 0}
    grid columnconfigure $f 1 -weight 1
    pack $f -fill both -expand 1
    $f.exam current 0
    $f.class current 0
    bind $f.exam <<ComboboxSelected>> suggestAdmin
    bind $f.class <<ComboboxSelected>> suggestAdmin
    suggestAdmin
    dialogKeys $w [list destroy $w] createAdmin
    showModal $w .
    focus $f.exam
}

proc suggestAdmin {} {
    set f .ad.f
    set suggestion "[lindex $::exTitles [$f.exam current]] - [lindex $::clTitles [$f.class current]]"
    if {$::adTitle eq "" || $::adTitle eq $::suggestion} {
        set ::adTitle $suggestion
    }
    set ::suggestion $suggestion
}

proc createAdmin {} {
    set f .ad.f
    qm admin [lindex $::exIds [$f.exam current]] [lindex $::clIds [$f.class current]] $::adTitle $::adDate
    destroy .ad
    refresh administrations
    editorStatus stat(administrations) library_admin_created
}

proc editAdmin {} {
    set id [selected administrations]
    if {$id eq ""} {
        return
    }
    lassign [rowValues administrations $id] title exam class date
    set title [ask [tr edit_session] [tr library_admin_prompt] $title]
    if {$title eq ""} {
        return
    }
    set date [ask [tr edit_session] [tr library_date_prompt] $date]
    if {$date eq ""} {
        return
    }
    if {[catch {qm editadmin $id $title $date} message]} {
        errorBox [tr library_admin_edit_failed] $message
        return
    }
    refresh administrations
    editorStatus stat(administrations) library_admin_updated
}

proc deleteAdmin {} {
    set id [selected administrations]
    if {$id eq ""} {
        return
    }
    lassign [rowValues administrations $id] title exam class date
    set answer [tk_messageBox -parent . -icon warning -type yesno -default no -title [tr delete_session] \
        -message "[trf library_admin_delete_confirm $title $date]\n\n[tr library_admin_delete_warning]"]
    if {$answer ne "yes"} {
        return
    }
    qm deleteadmin $id
    if {$id eq $::scanAdmin} {
        resetReview
    }
    refresh administrations
    editorStatus stat(administrations) library_admin_deleted
}

proc pdfAdmin {} {
    set id [selected administrations]
    if {$id eq ""} {
        return
    }
    set title [lindex [rowValues administrations $id] 0]
    set path [tk_getSaveFile -parent . -defaultextension .pdf -initialfile [safeFileName $title.pdf] \
        -filetypes [fileTypes editor_pdf_type .pdf]]
    if {$path eq ""} {
        return
    }
    if {[catch {qm pdf $id $path} message]} {
        report [tr library_export_failed] [tr library_export_failed_message] $message
        return
    }
    refresh administrations
    editorStatus stat(administrations) library_exported $path
}

proc reviewAdmin {} {
    set id [selected administrations]
    if {$id ne ""} {
        scanOpen $id
    }
}
