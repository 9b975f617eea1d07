# The results view: every session with its progress and mean grade, the
# students of the chosen one with total, grade, points per question and pass
# state, and from there the grade scale, the CSV, graded work as PDF and
# graded class prints. Every figure is the program's; the view formats them.

set ::resultSelected ""
set ::resultData ""
set ::resultInfo ""
array set ::resultMeans {}

# ---- Numbers as the teacher reads them -------------------------------------------

# The language's decimal mark ("." in English, "," elsewhere).
proc decimalMark {} {
    return [tr analysis_decimal]
}

# A number with exactly `places` decimals, rounded half away from zero from
# its shortest decimal text, with the language's decimal mark. Tcl's
# `format %.1f` rounds an exact binary tie to even and 6.25 would read
# "6,2" here while the exports, which round from the text, say 6.3.
proc fixedDecimal {value places} {
    set text [expr {double($value)}]
    if {![regexp {^(-?)(\d+)(?:\.(\d*))?(?:e([-+]?\d+))?$} $text -> sign whole fraction exponent]} {
        # Inf and NaN have no decimals to round.
        return $text
    }
    set exponent [expr {$exponent eq "" ? 0 : [scan $exponent %d]}]
    set digits $whole$fraction
    # The value is 0.<digits> × 10^point; keep `cut` digits, round on the next.
    set point [expr {[string length $whole] + $exponent}]
    set cut [expr {$point + $places}]
    set kept 0
    if {$cut >= 0} {
        append digits [string repeat 0 [expr {max(0, $cut + 1 - [string length $digits])}]]
        set kept [string trimleft [string range $digits 0 [expr {$cut - 1}]] 0]
        if {$kept eq ""} {
            set kept 0
        }
        if {[string index $digits $cut] >= 5} {
            set kept [expr {$kept + 1}]
        }
    }
    set kept [string repeat 0 [expr {max(0, $places + 1 - [string length $kept])}]]$kept
    if {$places > 0} {
        set kept [string range $kept 0 end-$places].[string range $kept end-[expr {$places - 1}] end]
    }
    # A value that rounds to zero reads without a minus.
    if {$sign ne "" && [string trim $kept 0.] ne ""} {
        set kept -$kept
    }
    return [string map [list . [decimalMark]] $kept]
}

# "—" for a missing value; else the "%g" form, or exactly that many
# decimals; always with the language's decimal mark.
proc resultNumber {value {decimals ""}} {
    if {$value eq ""} {
        return "—"
    }
    if {$decimals eq ""} {
        return [string map [list . [decimalMark]] [format %g $value]]
    }
    return [fixedDecimal $value $decimals]
}

# ---- Layout ----------------------------------------------------------------------

proc buildResults {} {
    set f [ttk::frame .s.host.results -padding 14]
    ttk::label $f.title -textvariable [editorCaption results] -font [uiFont 18 bold]
    pack $f.title -side top -anchor w -pady {0 10}

    captionFrame $f.admins administrations -padding 6
    set ::resultAdmins [resultTable $f.admins.list 6]
    resultColumns $::resultAdmins [resultAdminColumns]
    ttk::button $f.admins.scale -textvariable [editorCaption grading_session_button] -command resultGradeScale \
        -state disabled
    pack $f.admins.list -side top -fill both -expand 1
    pack $f.admins.scale -side top -anchor w -pady {4 0}
    pack $f.admins -side top -fill x

    ttk::label $f.info -textvariable ::resultInfo -wraplength 720 -justify left
    pack $f.info -side bottom -fill x -pady {6 0}
    ttk::frame $f.actions
    ttk::button $f.actions.csv -textvariable [editorCaption csv] -command exportResultsCsv -state disabled
    ttk::button $f.actions.pdf -textvariable [editorCaption feedback_pdf] -command exportGradedPdf -state disabled
    ttk::button $f.actions.print -textvariable [editorCaption print_class] -command printGradedClass \
        -state disabled
    foreach row {0 1 2} {
        ttk::frame $f.actions.row$row
    }
    resultActionsFit 0
    bind $f.actions <Configure> {resultActionsFit %w}
    pack $f.actions -side bottom -fill x

    captionFrame $f.pupils scores -padding 6
    set ::resultPupils [resultTable $f.pupils.list 9]
    pack $f.pupils.list -fill both -expand 1
    pack $f.pupils -side top -fill both -expand 1 -pady {10 6}
    set ::resultButtons [dict create scale $f.admins.scale csv $f.actions.csv pdf $f.actions.pdf \
        print $f.actions.print]

    bind $::resultAdmins <<TreeviewSelect>> {loadResults}
    bind $::resultPupils <<TreeviewSelect>> syncGradedButton
    editorStatus resultInfo output_no_sessions
    # After the library's handler, before the analysis view's: the traces on
    # ::language fire most recently added first.
    trace add variable ::language write printLanguageChanged
}

# The action buttons stand in a row from the right, 6 pixels apart. Where
# their captions are longer than the view is wide (in some languages, in a
# narrow window), those that do not fit go on in a row below, again from
# the right, rather than being cut. A width of 0 is "wide enough".
proc resultActionsFit {{width ""}} {
    set bar .s.host.results.actions
    if {$width eq ""} {
        set width [winfo width $bar]
    }
    set buttons [lmap name {csv pdf print} {string cat $bar . $name}]
    set needs [lmap b $buttons {winfo reqwidth $b}]
    if {[info exists ::resultActionsLaid] && $::resultActionsLaid eq [list $width $needs]} {
        return
    }
    set ::resultActionsLaid [list $width $needs]
    pack forget {*}$buttons
    set row 0
    set used 0
    foreach b $buttons need $needs {
        if {$used > 0 && $width > 1 && $used + 6 + $need > $width} {
            incr row
            set used 0
        }
        pack $b -in $bar.row$row -side right -padx [expr {$used > 0 ? {0 6} : 0}]
        # Above the row it is placed in, a sibling made after it.
        raise $b $bar.row$row
        incr used [expr {($used > 0 ? 6 : 0) + $need}]
    }
    foreach r {0 1 2} {
        if {$r <= $row} {
            pack $bar.row$r -side top -fill x -pady [expr {$r > 0 ? {4 0} : 0}]
        } else {
            pack forget $bar.row$r
        }
    }
}

# A list showing headings only, one row chosen at a time, with both scroll
# bars; answers the list's path.
proc resultTable {frame height} {
    ttk::frame $frame
    set tree [ttk::treeview $frame.tree -show headings -selectmode browse -height $height \
        -yscrollcommand [list $frame.y set] -xscrollcommand [list $frame.x set]]
    ttk::scrollbar $frame.y -orient vertical -command [list $tree yview]
    ttk::scrollbar $frame.x -orient horizontal -command [list $tree xview]
    grid $tree $frame.y -sticky nsew
    grid $frame.x -sticky ew
    grid columnconfigure $frame 0 -weight 1
    grid rowconfigure $frame 0 -weight 1
    return $tree
}

# Column specs are (id, heading, width, anchor). Only west-anchored columns
# stretch, so that figures keep their width.
proc resultColumns {tree specs {headingsOnly 0}} {
    if {!$headingsOnly} {
        $tree configure -columns [lmap spec $specs {lindex $spec 0}]
    }
    foreach spec $specs {
        lassign $spec id heading width anchor
        if {!$headingsOnly} {
            $tree column $id -width $width -minwidth $width -anchor $anchor -stretch [expr {$anchor eq "w"}]
        }
        $tree heading $id -anchor $anchor
        setHeading $tree $id $heading
    }
}

proc resultAdminColumns {} {
    return [list [list title [tr session] 170 w] [list class [tr class] 100 w] [list date [tr date] 90 center] \
        [list done [tr with_grade] 80 center] [list mean [tr mean] 95 center]]
}

proc resultPupilColumns {} {
    set specs [list [list num [tr student_number] 105 center] [list name [tr name] 160 w] \
        [list total [tr total] 110 center]]
    if {[dict size $::resultData]} {
        set scale [dict get $::resultData scale]
        set heading [trf grading_grade_range [resultNumber [dict get $scale worstGrade]] \
            [resultNumber [dict get $scale bestGrade]]]
    } else {
        set heading [tr grading_grade]
    }
    lappend specs [list grade $heading 112 center]
    if {[dict size $::resultData]} {
        foreach question [dict get $::resultData questions] {
            lassign $question number maximum
            lappend specs [list q$number [trf output_question_col $number [resultNumber $maximum]] 85 center]
        }
    }
    lappend specs [list passed [tr status] 124 center]
    return $specs
}

proc resultButton {name on} {
    [dict get $::resultButtons $name] state [expr {$on ? "!disabled" : "disabled"}]
}

# ---- Loading ---------------------------------------------------------------------

proc refreshResults {{keep ""}} {
    # The captions may have changed language while the view was hidden.
    after idle resultActionsFit
    resultColumns $::resultAdmins [resultAdminColumns] 1
    set tree $::resultAdmins
    if {$keep eq ""} {
        set keep $::resultSelected
    }
    $tree delete [$tree children {}]
    array unset ::resultMeans
    foreach row [qm results] {
        lassign $row id title class date graded pupils mean decimals
        set ::resultMeans($id) [list $mean [expr {max(1, $decimals eq "" ? 0 : $decimals)}]]
        $tree insert {} end -id $id -values [list $title $class $date "$graded / $pupils" \
            [resultNumber $mean [lindex $::resultMeans($id) 1]]]
    }
    if {$keep eq "" || ![$tree exists $keep]} {
        set keep [lindex [$tree children {}] 0]
    }
    # The selection event comes later and finds this session loaded.
    if {$keep ne ""} {
        $tree selection set [list $keep]
        $tree see $keep
    } else {
        $tree selection set {}
    }
    loadResults 1
}

proc loadResults {{force 0}} {
    if {$::view ne "results"} {
        return
    }
    set id [lindex [$::resultAdmins selection] 0]
    if {!$force && $id eq $::resultSelected} {
        return
    }
    set student ""
    if {$id ne "" && $id eq $::resultSelected} {
        set student [lindex [$::resultPupils selection] 0]
    }
    set ::resultSelected $id
    set ::resultData [expr {$id eq "" ? "" : [qm results $id]}]
    renderResultPupils
    if {$student ne "" && [$::resultPupils exists $student]} {
        $::resultPupils selection set [list $student]
        $::resultPupils focus $student
        $::resultPupils see $student
    }
    resultButton scale [expr {$id ne ""}]
    resultButton csv [expr {$id ne ""}]
    resultButton print [expr {$id ne "" && [llength [dict get $::resultData pupils]]}]
    syncGradedButton
    if {$id eq ""} {
        editorStatus resultInfo output_no_sessions
    } elseif {![llength [dict get $::resultData questions]]} {
        editorStatus resultInfo output_no_model
    } elseif {[dict get $::resultData maximum] == 0} {
        editorStatus resultInfo output_zero_max
    } else {
        editorStatus resultInfo grading_inclusion
    }
}

proc resultPupilValues {pupil} {
    set scale [dict get $::resultData scale]
    set total [dict get $pupil total]
    if {$total eq ""} {
        set totalText "—"
    } else {
        set totalText "[resultNumber $total] / [resultNumber [dict get $::resultData maximum]]"
    }
    set values [list [dict get $pupil number] [dict get $pupil name] $totalText \
        [resultNumber [dict get $pupil grade] [dict get $scale decimals]]]
    foreach score [dict get $pupil scores] {
        lappend values [resultNumber $score]
    }
    switch -- [dict get $pupil passed] {
        1 - true {lappend values [tr grading_sufficient]}
        0 - false {lappend values [tr grading_insufficient]}
        default {lappend values "—"}
    }
    return $values
}

proc renderResultPupils {{inPlace 0}} {
    set tree $::resultPupils
    resultColumns $tree [resultPupilColumns] $inPlace
    if {!$inPlace} {
        $tree delete [$tree children {}]
    }
    if {![dict size $::resultData]} {
        return
    }
    foreach pupil [dict get $::resultData pupils] {
        set id [dict get $pupil id]
        if {$inPlace} {
            if {[$tree exists $id]} {
                $tree item $id -values [resultPupilValues $pupil]
            }
        } else {
            $tree insert {} end -id $id -values [resultPupilValues $pupil]
        }
    }
}

proc refreshResultsLanguage {} {
    # The buttons' new captions have their sizes once Tk has measured them.
    after idle resultActionsFit
    resultColumns $::resultAdmins [resultAdminColumns] 1
    foreach id [array names ::resultMeans] {
        if {[$::resultAdmins exists $id]} {
            $::resultAdmins set $id mean [resultNumber {*}$::resultMeans($id)]
        }
    }
    renderResultPupils 1
}

proc syncGradedButton {} {
    resultButton pdf [expr {[llength [$::resultPupils selection]] == 1}]
}

proc resultTitle {} {
    return [$::resultAdmins set $::resultSelected title]
}

# ---- Actions -----------------------------------------------------------------------

proc resultGradeScale {} {
    if {$::resultSelected ne ""} {
        ::grading::dialog $::resultSelected [resultTitle]
    }
}

proc exportResultsCsv {} {
    set id $::resultSelected
    if {$id eq ""} {
        return
    }
    set title [resultTitle]
    set path [tk_getSaveFile -parent . -title [tr output_save_csv] -defaultextension .csv \
        -filetypes [list [list CSV {.csv .CSV}]] -initialfile [safeFileName [trf output_csv_filename $title]]]
    if {$path eq ""} {
        return
    }
    if {[catch {qm csv $id $path} message]} {
        errorBox [tr output_results_failed] $message
        return
    }
    editorStatus resultInfo output_results_saved $title $path
}

# The graded-work options, in the order the program takes them.
set ::gradedOptionOrder {scans key answers points notes model grade}
# As shown: caption key, option word, start value.
set ::gradedOptionRows {
    include_scans scans 1
    include_points points 1
    include_key key 1
    include_notes notes 1
    include_choices answers 0
    include_model model 0
    include_grade grade 1
}

# Answers the chosen option words, or nothing when cancelled.
proc gradedOptions {title name action} {
    set w [newDialog .gradedpdf [tr graded_work]]
    wm resizable $w 0 0
    set ::gradedDialog [list $title $name $action]
    set ::gradedPicked {}
    set f [ttk::frame $w.f -padding 14]
    ttk::label $f.heading -font [uiFont 12 bold] -wraplength 440 -justify left
    ttk::label $f.what -textvariable [editorCaption include_what]
    pack $f.heading -anchor w -fill x
    pack $f.what -anchor w -pady {8 4}
    foreach {key word on} $::gradedOptionRows {
        set ::gradedOpt($word) $on
        ttk::checkbutton $f.$word -textvariable [editorCaption $key] -variable ::gradedOpt($word) \
            -command gradedOptionsChanged
        pack $f.$word -anchor w -pady 1
    }
    ttk::label $f.tip -textvariable [editorCaption output_graded_tip] -wraplength 420 -justify left \
        -foreground "#555"
    pack $f.tip -anchor w -fill x -pady {8 0}
    ttk::frame $f.buttons
    ttk::button $f.buttons.go -textvariable [editorCaption $action] -command gradedConfirm
    ttk::button $f.buttons.cancel -textvariable [editorCaption cancel] -command [list destroy $w]
    pack $f.buttons.go -side right
    pack $f.buttons.cancel -side right -padx {0 6}
    pack $f.buttons -fill x -pady {12 0}
    pack $f -fill both -expand 1
    gradedDialogCaptions
    gradedOptionsChanged
    dialogKeys $w [list destroy $w] gradedConfirm
    showModal $w .
    focus $f.buttons.go
    tkwait window $w
    return $::gradedPicked
}

proc gradedDialogCaptions {} {
    lassign $::gradedDialog title name action
    if {$action eq "select_students"} {
        set name [tr output_print_class]
    }
    wm title .gradedpdf [tr graded_work]
    .gradedpdf.f.heading configure -text "$title · $name"
}

proc pickedGradedOptions {} {
    set words {}
    foreach word $::gradedOptionOrder {
        if {$::gradedOpt($word)} {
            lappend words $word
        }
    }
    return $words
}

proc gradedOptionsChanged {} {
    .gradedpdf.f.buttons.go state [expr {[llength [pickedGradedOptions]] ? "!disabled" : "disabled"}]
}

proc gradedConfirm {} {
    set words [pickedGradedOptions]
    if {[llength $words]} {
        set ::gradedPicked $words
        destroy .gradedpdf
    }
}

# A file name proposed for a student's work: besides what safeFileName
# replaces, the characters that other file systems of a school's computers
# refuse become "_" too.
proc gradedFileName {name} {
    regsub -all {[<>:"\\|?*]} [safeFileName $name] _ name
    return $name
}

proc exportGradedPdf {} {
    set id $::resultSelected
    set student [lindex [$::resultPupils selection] 0]
    if {$id eq "" || $student eq ""} {
        return
    }
    set title [resultTitle]
    set name [$::resultPupils set $student name]
    set words [gradedOptions $title $name save_as]
    if {![llength $words]} {
        return
    }
    set path [tk_getSaveFile -parent . -title [tr output_save_graded] -defaultextension .pdf \
        -filetypes [fileTypes editor_pdf_type .pdf] -initialfile [gradedFileName [trf output_graded_filename $title $name]]]
    if {$path eq ""} {
        return
    }
    . configure -cursor watch
    update idletasks
    set failed [catch {qm reviewedpdf $id $student $path {*}$words} message]
    . configure -cursor {}
    if {$failed} {
        errorBox [tr output_pdf_failed] $message
        return
    }
    editorStatus resultInfo output_graded_saved $name $path
}

proc printGradedClass {} {
    set id $::resultSelected
    if {$id eq ""} {
        return
    }
    if {$::busy || [winfo exists .printjobs]} {
        editorStatus resultInfo output_wait_job
        return
    }
    set title [resultTitle]
    set words [gradedOptions $title "" select_students]
    if {![llength $words]} {
        return
    }
    set ids [choosePrintPeople $title [qm printpeople $id]]
    if {![llength $ids]} {
        return
    }
    if {[catch {qm printgraded $id [winfo id .] $words {*}$ids} started]} {
        errorBox [tr output_print_failed] $started
        return
    }
    # "0": the teacher cancelled the printer dialog.
    if {$started} {
        showPrintProgress results
    }
}
