# Printing student by student: the picker and the progress window.
source [file join [file dirname [info script]] harness.tcl]

set sessions {
    {list administrations} = {{a1 {Toets - 4B} Toets 4B 2025-03-01 exported}}
    {printpeople a1} = {{s1 F01 {Demo A}} {s2 F02 {Demo B}}}
    {setpref interface_language *} = {}
}

ui::helpers {
    proc people {n} {
        set out {}
        for {set i 1} {$i <= $n} {incr i} {
            lappend out [list s$i [format F%02d $i] "Leerling $i"]
        }
        return $out
    }
}

# ---- The picker ----------------------------------------------------------------------

ui::test "the picker starts with everyone; no one disables the printer button" -answers $sessions {
    onWait .printpick {
        set f .printpick.f
        expect $::pickCount "2 van 2 geselecteerd" "count line"
        expect [$f.heading cget -text] [trf output_print_select {Toets - 4B}]
        expect [wm title .printpick] [tr output_print_title]
        expect [$f.list.canvas.inner.pupil1 cget -text] "Demo A  (F01)"
        expect [$f.buttons.ok instate disabled] 0
        $f.bar.none invoke
        expect $::pickCount "0 van 2 geselecteerd"
        expect [$f.buttons.ok instate disabled] 1 "nobody: disabled"
        $f.buttons.ok invoke
        expect [winfo exists .printpick] 1 "nothing to print: stays open"
        $f.list.canvas.inner.pupil2 invoke
        expect $::pickCount "1 van 2 geselecteerd"
        $f.buttons.ok invoke
    }
    expect [choosePrintPeople {Toets - 4B} [list {s1 F01 {Demo A}} {s2 F02 {Demo B}}]] s2
}

foreach {name driver} {
    "Cancel"       {.printpick.f.buttons.cancel invoke}
    "Escape"       {focus -force .printpick.f.buttons.ok; event generate .printpick.f.buttons.ok <Escape>}
    "close button" {eval [wm protocol .printpick WM_DELETE_WINDOW]}
} {
    ui::test "the picker closed with $name answers nothing" [list apply {{driver} {
        onWait .printpick $driver
        expect [choosePrintPeople X [people 3]] {}
    }} $driver]
}

foreach {count height} {20 310 1 50 3 78 12 310} {
    ui::test "the picker list for $count students is $height px high" [list apply {{count height} {
        onWait .printpick [list apply {{height} {
            expect [winfo height .printpick.f.list.canvas] $height
            .printpick.f.buttons.cancel invoke
        }} $height]
        choosePrintPeople X [people $count]
    }} $count $height]
}

ui::test "the mouse wheel scrolls the list one row per click, anywhere in the dialog" {
    onWait .printpick {
        set canvas .printpick.f.list.canvas
        update
        expect [lindex [$canvas yview] 0] 0.0 "starts at the top"
        event generate .printpick.f.tip <Button-5>
        event generate .printpick.f.tip <Button-5>
        set moved [expr {round([lindex [$canvas yview] 0] * [winfo height .printpick.f.list.canvas.inner])}]
        expect $moved 52 "two rows down"
        event generate $canvas <Button-4>
        set moved [expr {round([lindex [$canvas yview] 0] * [winfo height .printpick.f.list.canvas.inner])}]
        expect $moved 26 "one row up"
        .printpick.f.buttons.cancel invoke
    }
    choosePrintPeople X [people 20]
}

ui::test "a check button that takes the focus comes to the top of the list" {
    onWait .printpick {
        set inner .printpick.f.list.canvas.inner
        update
        focus -force $inner.pupil5
        update
        set shown [expr {round([lindex [.printpick.f.list.canvas yview] 0] * [winfo height $inner])}]
        set below [expr {[winfo y $inner.pupil5] - $shown}]
        expect [expr {$below >= 0 && $below < 26}] 1 "first visible row ($below px below the top)"
        .printpick.f.buttons.cancel invoke
    }
    choosePrintPeople X [people 20]
}

ui::test "the picker's texts follow the language, its marks stay" -answers $sessions {
    onWait .printpick {
        .printpick.f.list.canvas.inner.pupil1 invoke
        chooseLanguage en
        expect $::pickCount "1 of 2 selected"
        expect [.printpick.f.heading cget -text] "Select students for “Toets - 4B”"
        expect [wm title .printpick] "Print by student"
        expect $::editorCaption(choose_printer) "Choose printer…"
        expect $::printPick(s1) 0 "mark kept"
        .printpick.f.buttons.cancel invoke
    }
    choosePrintPeople {Toets - 4B} [list {s1 F01 {Demo A}} {s2 F02 {Demo B}}]
}

# ---- Starting a class print ----------------------------------------------------------

foreach {name answer progress boxTitle} {
    "started"           {= 1}                           1 ""
    "dialog cancelled"  {= 0}                           0 ""
    "refused"           {! "Wacht tot de huidige taak klaar is"} 0 output_print_failed
} {
    ui::test "print by student: $name" -answers [concat $sessions [list {printclass **} {*}$answer] {
        {printpoll} = {done 0 state busy total 2 label {Demo A (F01)}}
    }] [list apply {{progress boxTitle} {
        showView administrations
        $::tree(administrations) selection set a1
        onWait .printpick {.printpick.f.buttons.ok invoke}
        printAdmin
        expect [calls printclass] [list [list printclass a1 [winfo id .] s1 s2]] "window id and chosen ids"
        expect [winfo exists .printjobs] $progress "progress window"
        if {$boxTitle ne ""} {
            expect [dict get [lindex [boxes] 0] -title] [tr $boxTitle]
        } else {
            expect [boxes] {} "no message"
        }
        destroy .printjobs
    }} $progress $boxTitle]
}

ui::test "print by student: a cancelled picker prints nothing" -answers $sessions {
    showView administrations
    $::tree(administrations) selection set a1
    onWait .printpick {.printpick.f.buttons.cancel invoke}
    printAdmin
    expect [calls printclass] {}
    expect $::stat(administrations) ""
}

foreach {name setup} {
    "another print runs" {toplevel .printjobs}
    "a scan is read"     {set ::busy 1}
} {
    ui::test "print by student while $name waits" -answers $sessions [list apply {{setup} {
        showView administrations
        $::tree(administrations) selection set a1
        eval $setup
        printAdmin
        expect $::stat(administrations) [tr output_wait_job]
        expect [calls printpeople] {} "no picker"
    }} $setup]
}

# ---- Progress ---------------------------------------------------------------------------

ui::test "progress: polls until done, then the sent count" -answers [concat $sessions {
    {printpoll} do {
        set n [llength [ui::calls printpoll]]
        if {$n < 3} {
            list done [expr {$n - 1}] label "Leerling $n (F0$n)" state busy total 2
        } else {
            list done 2 state done total 2
        }
    }
}] {
    showPrintProgress administrations
    expect [wm title .printjobs] [tr output_print_title]
    expect $::printStatus [tr output_print_preparing]
    expect [grab current] .printjobs
    expect [waitFor {[llength [calls printpoll]] >= 2}] 1 "polled"
    expect $::printStatus [trf output_print_progress 1 2 "Leerling 2 (F02)"]
    expect [.printjobs.f.bar cget -value] 1
    expect [waitFor {![winfo exists .printjobs]}] 1 "closed by the final poll"
    expect $::stat(administrations) [trf output_print_sent 2 2]
    expect [llength [calls list administrations]] 1 "list refreshed"
}

ui::test "progress: the close button asks to stop and keeps the window" -answers [concat $sessions {
    {printpoll} = {done 0 label {Demo A (F01)} state busy total 2}
    {printstop} = {}
}] {
    showPrintProgress administrations
    eval [wm protocol .printjobs WM_DELETE_WINDOW]
    expect [calls printstop] {printstop}
    expect [winfo exists .printjobs] 1
    expect [.printjobs.f.stop instate disabled] 1
    expect [.printjobs.f.stop cget -text] [tr output_print_stopping]
    chooseLanguage en
    expect [.printjobs.f.stop cget -text] "Stop requested…" "a requested stop is not reset"
    destroy .printjobs
}

ui::test "progress: a stopped print's line follows the language while shown" -answers [concat $sessions {
    {printpoll} = {done 3 state stopped total 10}
}] {
    showView administrations
    showPrintProgress administrations
    expect [waitFor {![winfo exists .printjobs]}] 1
    expect $::stat(administrations) "[trf output_print_sent 3 10] [tr output_print_stopped]"
    chooseLanguage de
    expect $::stat(administrations) "[trf output_print_sent 3 10] [tr output_print_stopped]" "German"
    expect [string match *3*10* $::stat(administrations)] 1
    set ::stat(administrations) [tr library_admin_created]
    chooseLanguage en
    expect $::stat(administrations) [dict get $::messages library_admin_created de] "a replaced line is forgotten"
}

ui::test "progress: a failed poll closes the window and says so" -answers [concat $sessions {
    {printpoll} ! "Printer niet meer bereikbaar"
}] {
    showPrintProgress results
    expect [waitFor {![winfo exists .printjobs]}] 1
    set box [lindex [boxes] 0]
    expect [dict get $box -title] [tr output_print_interrupted]
    expect [dict get $box -message] "Printer niet meer bereikbaar"
}

ui::test "progress: a graded print's summary goes to the results line" -answers [concat $sessions {
    {printpoll} = {done 1 state done total 1}
}] {
    showPrintProgress results
    expect [waitFor {![winfo exists .printjobs]}] 1
    expect $::resultInfo [trf output_print_sent 1 1]
    expect $::stat(administrations) ""
}

ui::finish
