# Printing student by student: the student picker, shared by answer booklets
# and graded work, and the progress window that polls the program's print job
# until it ends. The print itself (dialog, rendering, spooling) is the
# program's.

array set ::printSummary {}

proc printAdmin {} {
    set id [selected administrations]
    if {$id eq ""} {
        return
    }
    if {$::busy || [winfo exists .printjobs]} {
        editorStatus stat(administrations) output_wait_job
        return
    }
    set title [lindex [rowValues administrations $id] 0]
    set ids [choosePrintPeople $title [qm printpeople $id]]
    if {![llength $ids]} {
        return
    }
    if {[catch {qm printclass $id [winfo id .] {*}$ids} started]} {
        errorBox [tr output_print_failed] $started
        return
    }
    # "0": the teacher cancelled the printer dialog.
    if {$started} {
        showPrintProgress administrations
    }
}

# The student picker; answers the chosen student ids in list order, or
# nothing when cancelled.
proc choosePrintPeople {name people} {
    set w .printpick
    newDialog $w [tr output_print_title]
    set ::printPickName $name
    set ::printIds {}
    set ::pickedIds {}
    array unset ::printPick

    set f [ttk::frame $w.f -padding 14]
    ttk::label $f.heading -text [trf output_print_select $name] -wraplength 440 -justify left
    ttk::frame $f.bar
    ttk::button $f.bar.all -textvariable [editorCaption choose_all] -command {printPickAll 1}
    ttk::button $f.bar.none -textvariable [editorCaption choose_none] -command {printPickAll 0}
    ttk::label $f.bar.count -textvariable ::pickCount
    pack $f.bar.all -side left
    pack $f.bar.none -side left -padx {4 0}
    pack $f.bar.count -side right

    set rows [expr {min(310, max(50, 26 * [llength $people]))}]
    ttk::frame $f.list
    canvas $f.list.canvas -width 445 -height $rows -yscrollincrement 26 \
        -background [ttk::style lookup . -background] -yscrollcommand [list $f.list.scroll set]
    ttk::scrollbar $f.list.scroll -orient vertical -command [list $f.list.canvas yview]
    set inner [ttk::frame $f.list.canvas.inner]
    $f.list.canvas create window 0 0 -anchor nw -window $inner
    bind $inner <Configure> [list followScrollRegion $f.list.canvas]
    set n 0
    foreach person $people {
        lassign $person id number label
        lappend ::printIds $id
        set ::printPick($id) 1
        set b [ttk::checkbutton $inner.pupil[incr n] -text "$label  ($number)" \
            -variable ::printPick($id) -command printPickUpdate]
        # Rows 26 px apart, the pitch the list's height is measured in; one
        # wheel click or scroll unit is one row.
        set gap [expr {max(0, 26 - [winfo reqheight $b])}]
        pack $b -anchor w -fill x -pady [list [expr {$gap / 2}] [expr {$gap - $gap / 2}]]
        $f.list.canvas configure -yscrollincrement [expr {max(26, [winfo reqheight $b])}]
        bind $b <FocusIn> [list printPickSee $f.list.canvas $b]
    }
    pack $f.list.scroll -side right -fill y
    pack $f.list.canvas -side left -fill both -expand 1

    ttk::label $f.tip -textvariable [editorCaption output_print_tip] -wraplength 440 -justify left
    ttk::frame $f.buttons
    ttk::button $f.buttons.ok -textvariable [editorCaption choose_printer] -command printPickConfirm
    ttk::button $f.buttons.cancel -textvariable [editorCaption cancel] -command [list destroy $w]
    pack $f.buttons.ok -side right
    pack $f.buttons.cancel -side right -padx {0 6}

    pack $f.heading -fill x
    pack $f.bar -fill x -pady 6
    pack $f.list -fill both -expand 1
    pack $f.tip -fill x -pady 8
    pack $f.buttons -fill x
    pack $f -fill both -expand 1
    bindWheel $w $f.list.canvas
    dialogKeys $w [list destroy $w] printPickConfirm
    printPickUpdate
    showModal $w .
    focus $f.buttons.ok
    tkwait window $w
    return $::pickedIds
}

proc printPickAll {on} {
    foreach id $::printIds {
        set ::printPick($id) $on
    }
    printPickUpdate
}

proc printPickUpdate {} {
    set checked 0
    foreach id $::printIds {
        if {$::printPick($id)} {
            incr checked
        }
    }
    set ::pickCount [trf output_print_count $checked [llength $::printIds]]
    .printpick.f.buttons.ok state [expr {$checked ? "!disabled" : "disabled"}]
}

proc printPickConfirm {} {
    set ids {}
    foreach id $::printIds {
        if {$::printPick($id)} {
            lappend ids $id
        }
    }
    if {[llength $ids]} {
        set ::pickedIds $ids
        destroy .printpick
    }
}

# The check button with the keyboard focus goes to the top of the list.
proc printPickSee {canvas button} {
    set height [winfo height [winfo parent $button]]
    if {$height > 1} {
        $canvas yview moveto [expr {double([winfo y $button]) / $height}]
    }
}

proc showPrintProgress {origin} {
    set ::printOrigin $origin
    set ::printStopRequested 0
    set w .printjobs
    newDialog $w [tr output_print_title]
    wm resizable $w 0 0
    set f [ttk::frame $w.f -padding 18]
    ttk::label $f.status -textvariable ::printStatus -width 58 -wraplength 420 -justify left
    editorStatus printStatus output_print_preparing
    ttk::progressbar $f.bar -orient horizontal -length 400 -mode determinate -maximum 1 -value 0
    ttk::button $f.stop -text [tr output_print_stop] -command stopPrint
    pack $f.status -anchor w
    pack $f.bar -fill x -pady 12
    pack $f.stop -anchor e
    pack $f -fill both -expand 1
    # Closing the window only asks to stop; it closes with the final poll.
    wm protocol $w WM_DELETE_WINDOW stopPrint
    showModal $w .
    after 80 pollPrint
}

proc stopPrint {} {
    qm printstop
    set ::printStopRequested 1
    if {[winfo exists .printjobs]} {
        .printjobs.f.stop state disabled
        .printjobs.f.stop configure -text [tr output_print_stopping]
    }
}

proc pollPrint {} {
    if {[catch {qm printpoll} answer]} {
        destroy .printjobs
        refresh administrations
        errorBox [tr output_print_interrupted] $answer
        return
    }
    set done [dict get $answer done]
    set total [dict get $answer total]
    if {[dict get $answer state] eq "busy"} {
        editorStatus printStatus output_print_progress $done $total [dict get $answer label]
        .printjobs.f.bar configure -maximum [expr {max(1, $total)}] -value $done
        after 100 pollPrint
        return
    }
    destroy .printjobs
    refresh administrations
    set variable [expr {$::printOrigin eq "results" ? "resultInfo" : "stat(administrations)"}]
    printSummary $variable $done $total [expr {[dict get $answer state] eq "stopped"}]
}

proc printSummary {variable done total stopped} {
    set text [trf output_print_sent $done $total]
    if {$stopped} {
        append text " " [tr output_print_stopped]
    }
    unset -nocomplain ::editorStatus($variable)
    upvar #0 $variable shown
    set shown $text
    set ::printSummary($variable) [list $text $done $total $stopped]
}

# A write trace on ::language (installed by the results view).
proc printLanguageChanged {args} {
    if {[winfo exists .gradedpdf]} {
        gradedDialogCaptions
    }
    if {[winfo exists .printpick]} {
        wm title .printpick [tr output_print_title]
        .printpick.f.heading configure -text [trf output_print_select $::printPickName]
        printPickUpdate
    }
    if {[winfo exists .printjobs]} {
        wm title .printjobs [tr output_print_title]
        .printjobs.f.stop configure \
            -text [tr [expr {$::printStopRequested ? "output_print_stopping" : "output_print_stop"}]]
    }
    foreach variable [array names ::printSummary] {
        lassign $::printSummary($variable) text done total stopped
        upvar #0 $variable shown
        if {[info exists shown] && $shown eq $text} {
            printSummary $variable $done $total $stopped
        } else {
            unset ::printSummary($variable)
        }
    }
}
