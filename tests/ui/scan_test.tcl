# Opening and reading a scan: the file dialog, the polled job, the start at
# the first answer, overlapping sheets, failures, and a job whose view was
# reset while the program still reads it.
source [file join [file dirname [info script]] harness.tcl]
source [file join [file dirname [info script]] review_fixture.tcl]

# The program's poll answers in turn; the last one repeats.
namespace eval scan {
    variable polls {}
    proc polls {args} {
        variable polls
        set polls $args
    }
    proc poll {} {
        variable polls
        set answer [lindex $polls 0]
        if {[llength $polls] > 1} {
            set polls [lrange $polls 1 end]
        }
        if {[lindex $answer 0] eq "!"} {
            return -code error [lindex $answer 1]
        }
        return $answer
    }
}
ui::share scan::polls

proc scanCase {name rows args} {
    review::rows $rows
    set body [lindex $args end]
    set options [lrange $args 0 end-1]
    set answers [concat [review::answers] {
        {startscan * *} = {}
        {poll} do {scan::poll}
        {canceloverlap} = {}
    }]
    if {[dict exists $options -answers]} {
        lappend answers {*}[dict get $options -answers]
        dict unset options -answers
    }
    ui::test $name -answers $answers {*}$options $body
}

proc aap {number args} {
    return [review::row s1 "F01 - Aap" $number {*}$args]
}
proc zebra {number args} {
    return [review::row s2 "F02 - Zebra" $number {*}$args]
}

ui::helpers {
    # Reads the scan at PATH to its end as the event loop would.
    proc readScan {{path /tmp/scan.pdf} {administration a1}} {
        beginScan $path $administration
        waitFor {!$::busy}
        update
    }
    proc typeInto {widget keysym} {
        focus -force $widget
        update
        event generate $widget <KeyPress> -keysym $keysym
        update
    }
    proc conflictNames {} {
        set names {}
        foreach w [winfo children .scanconflicts.f.list.text] {
            lappend names [$w cget -text]
        }
        return $names
    }
}

# ---- Opening --------------------------------------------------------------------------

scanCase "the Grading menu asks for a PDF of either case and starts the scan" {} {
    fileAnswer /tmp/SCAN0001.PDF
    scan::polls {busy 0 1}
    .menu.grading invoke 0
    set dialog [lindex [fileDialogs] 0]
    expect [lindex $dialog 0] open
    expect [dict get [lrange $dialog 1 end] -filetypes] {{Pdf-bestanden {.pdf .PDF}}}
    expect [calls startscan] {{startscan /tmp/SCAN0001.PDF {}}}
    expect $::busy 1
    expect $::stat(review) "Pdf analyseren…"
    expect [. cget -cursor] watch
    resetReview
}

# The progress of a read is the review view's: a scan opened anywhere shows
# that view, with the bar, before the first page is read.
foreach {how start open} {
    "the Grading menu"         classes         {.menu.grading invoke 0}
    "Control-O"                exams           {focus -force .s.nav.exams; update; event generate .s.nav.exams <Control-o>}
    "the session's Grade button" administrations {$::tree(administrations) selection set a7; reviewAdmin}
} {
    scanCase "a scan opened by $how in the $start view shows its progress at once" {} -answers {
        {list administrations} = {{a7 {Toets - 4B} Toets 4B 2025-03-01 printed}}
    } [list apply {{start open} {
        showView $start
        fileAnswer /tmp/klas.pdf
        scan::polls {busy 0 1}
        uplevel #0 $open
        expect [llength [calls startscan]] 1 "started"
        update idletasks
        expect $::view review
        expect [winfo ismapped $::scanBar] 1 "the bar shown"
        expect $::stat(review) "Pdf analyseren…"
        scan::polls {busy 3 8}
        expect [waitFor {[$::scanBar cget -value] == 3}] 1 "the bar moves with the pages"
        resetReview
    }} $start $open]
}

# A class with typed rows is asked about before the read takes the screen:
# staying with it starts nothing, saving or discarding starts the read.
foreach {answer started} {stay 0 discard 1 save 1} {
    scanCase "a scan opened over typed class rows, answered $answer" {} -answers {
        {list classes} = {{c1 Demoklas 2024-2025 2}}
        {students c1} = {{s1 F01 {Demo A}} {s2 F02 {Demo B}}}
        {roster **} = {}
    } [list apply {{answer started} {
        showView classes
        $::tree(classes) selection set c1
        update
        set ::student(2,name) "Demo B getypt"
        fileAnswer /tmp/klas.pdf
        scan::polls {busy 0 1}
        onWait .unsaved [list .unsaved.f.b.$answer invoke]
        .menu.grading invoke 0
        expect [llength [calls startscan]] $started "started"
        expect $::view [expr {$started ? "review" : "classes"}]
        expect [llength [calls roster]] [expr {$answer eq "save"}] "saved"
        resetReview
    }} $answer $started]
}

scanCase "a session's Grade button starts its scan; cancelling the dialog starts nothing" {} -answers {
    {list administrations} = {{a7 {Toets - 4B} Toets 4B 2025-03-01 printed}}
} {
    showView administrations
    $::tree(administrations) selection set a7
    reviewAdmin
    expect [calls startscan] {} "cancelled"
    fileAnswer /tmp/klas.pdf
    scan::polls {busy 0 1}
    reviewAdmin
    expect [calls startscan] {{startscan /tmp/klas.pdf a7}}
    fileAnswer /tmp/tweede.pdf
    reviewAdmin
    expect [llength [fileDialogs]] 2 "no second scan while one is read"
    resetReview
}

scanCase "a refused start shows the program's message and changes nothing" {} -answers {
    {startscan * *} ! "Er loopt nog een analyse of afdruktaak"
} {
    beginScan /tmp/scan.pdf ""
    set box [lindex [boxes] 0]
    expect [dict get $box -title] "De pdf kon niet worden gelezen"
    expect [dict get $box -message] "Er loopt nog een analyse of afdruktaak"
    expect $::busy 0
    expect $::stat(review) "Open een pdf om te beginnen."
    expect [calls poll] {}
}

# ---- Reading ----------------------------------------------------------------------

scanCase "the pages being read show in the status line and the bar; then the first answer" \
        [list [aap 1] [aap 2] [zebra 1] [zebra 2]] {
    showView review
    scan::polls {busy 0 1} {busy 2 5} {busy 2 5} {done a1 4 0}
    beginScan /tmp/scan.pdf a1
    expect [winfo ismapped $::scanBar] 0 "before the first idle round"
    update
    expect [waitFor {$::stat(review) eq "Pagina’s lezen · pagina 2 van 5"}] 1 "reading page 2 of 5"
    expect [winfo ismapped $::scanBar] 1 "the bar is shown"
    expect "[$::scanBar cget -maximum] [$::scanBar cget -value]" "5 2"
    expect [$::reviewNav.next instate disabled] 1 "no navigation while reading"
    waitFor {!$::busy}
    update
    expect [winfo ismapped $::scanBar] 0 "the bar is gone"
    expect [. cget -cursor] "" "normal cursor"
    expect $::current 0 "the first student's first question"
    expect $::scanAdmin a1
    expect $::progress "1 / 4"
}

scanCase "a scan whose first answer is certain opens there with the filter off, the stored filter kept" \
        [list [aap 1 review 0 points 1.0] [aap 2] [zebra 1]] -answers {
    {pref review_only 1} = 1
} {
    set ::filter 1
    scan::polls {done a1 3 0}
    readScan
    expect $::current 0 "row 0"
    expect $::filter 0 "for this walk"
    expect $::stat(review) "[review::progress] · Filter uitgezet om bij het eerste antwoord te beginnen."
    expect [calls setpref review_only] {} "the preference stays"
    expect $::progress "1 / 3"
}

scanCase "with the first answer to review the filter stays on" [list [aap 1] [aap 2 review 0 points 1.0]] -answers {
    {pref review_only 1} = 1
} {
    scan::polls {done a1 2 0}
    readScan
    expect $::filter 1
    expect $::progress "1 / 1"
    expect $::stat(review) [review::progress]
}

scanCase "a scan of nothing new keeps the review loaded before" [list [aap 1] [zebra 1]] {
    scan::polls {done a1 2 0}
    readScan
    set ::points 1
    pageReviewStudent . 1
    scan::polls {overlap a2 0 2}
    readScan /tmp/again.pdf a2
    expect $::stat(review) "Scan behouden. Geen nieuwe antwoordbladen."
    expect $::scanAdmin a1
    expect [dict get $::r student] s2 "still where the teacher was"
    expect [$::reviewNav.next instate disabled] 0 "navigation back"
}

scanCase "a failed poll ends the job here and keeps the review loaded before" [list [aap 1] [zebra 1]] {
    scan::polls {done a1 2 0}
    readScan
    scan::polls {busy 1 3} {! "Pagina 2: geen QR-code gevonden"}
    readScan /tmp/kapot.pdf ""
    set box [lindex [boxes] end]
    expect [dict get $box -title] "Analyse mislukt"
    expect [dict get $box -message] "Pagina 2: geen QR-code gevonden"
    expect $::stat(review) "Analyse mislukt" "no longer reading"
    expect $::busy 0
    expect [winfo ismapped $::scanBar] 0
    expect $::scanAdmin a1
    expect $::current 0
    expect [$::reviewNav.next instate disabled] 0
}

# ---- Typing while a scan is read ------------------------------------------------------

# What was typed before the read is stored when the scan is opened; while it
# is read the points and the note take nothing, since the rows they belong
# to are about to be replaced; after the read they take input again, the
# review before still shown when the scan brought nothing new or failed.
foreach final {{done a1 2 0} {overlap a1 0 2} {! "Pagina 1: geen QR-code gevonden"}} {
    scanCase "while a scan is read the points and the note take nothing (then [lindex $final 0])" \
            [list [aap 1] [zebra 1]] [list apply {{final} {
        scan::polls {done a1 2 0}
        readScan
        focus -force $::reviewNote
        update
        $::reviewNote insert end Eerst
        fileAnswer /tmp/tweede.pdf
        scan::polls {busy 1 3}
        .menu.grading invoke 0
        expect [calls grade] {{grade 0 {} {} Eerst 0}} "stored before the read"
        foreach {widget key} [list $::reviewNote x $::reviewNote Return $::reviewPoints 1] {
            typeInto $widget $key
        }
        expect [list $::points [textValue $::reviewNote]] {{} Eerst} "nothing taken"
        expect [$::reviewPoints instate disabled] 1 "the points show they take nothing"
        expect [$::reviewNote cget -state] disabled "so does the note"
        expect [llength [calls grade]] 1 "nothing stored while reading"
        scan::polls $final
        waitFor {!$::busy}
        update
        expect [$::reviewPoints instate disabled] 0 "the points take input again"
        expect [$::reviewNote cget -state] normal "the note too"
        expect [textValue $::reviewNote] Eerst "the first row's note as stored"
        typeInto $::reviewNote x
        typeInto $::reviewPoints 1
        expect [list $::points [textValue $::reviewNote]] {1 Eerstx} "typing again"
    }} $final]
}

# ---- Overlapping sheets -------------------------------------------------------------

scanCase "overlap: names only, sorted; applying with nothing checked replaces nobody" [list [aap 1]] -answers {
    {applyoverlap} = {done a1 1 2}
} {
    onWait .scanconflicts {
        expect [conflictNames] {{Demo A} {Demo B}}
        expect [string trim [.scanconflicts.f.list.text get 1.0 end]] "" "no text of its own: no ids"
        expect [lmap id {F01 F02} {set ::replacePupil($id)}] {0 0} "nothing checked"
        expect [focus] .scanconflicts.f.buttons.cancel "the safe button has the focus"
        expect [winfo ismapped .scanconflicts.f.list.scroll] 0 "two students need no scroll bar"
        .scanconflicts.f.buttons.apply invoke
    }
    scan::polls {choose {F02 {Demo B} F01 {Demo A}}}
    readScan
    expect [calls applyoverlap] {applyoverlap}
    expect [boxes] {} "nothing asked"
    expect $::current 0 "loaded"
}

scanCase "overlap: a replacement is asked for, no as the default; no keeps the dialog open" [list [aap 1]] -answers {
    {applyoverlap F02} = {done a1 1 1}
} {
    boxAnswer no yes
    onWait .scanconflicts {
        .scanconflicts.f.list.text.pupil2 invoke
        .scanconflicts.f.buttons.apply invoke
        expect [winfo exists .scanconflicts] 1 "no keeps the choice open"
        expect $::replacePupil(F02) 1 "and the check mark"
        .scanconflicts.f.buttons.apply invoke
    }
    scan::polls {choose {F02 {Demo B} F01 {Demo A}}}
    readScan
    set box [lindex [boxes] 0]
    expect [dict get $box -default] no
    expect [dict get $box -icon] warning
    expect [dict get $box -message] "Overlappende resultaten vervangen?"
    expect [dict get $box -detail] "Demo B\n\nEerdere correcties en opmerkingen bij die bladen gaan verloren."
    expect [calls applyoverlap] {{applyoverlap F02}}
}

foreach {how driver} {
    "the cancel button" {.scanconflicts.f.buttons.cancel invoke}
    "Escape"            {event generate .scanconflicts <Escape>}
    "the close button"  {eval [wm protocol .scanconflicts WM_DELETE_WINDOW]}
} {
    scanCase "overlap: $how cancels the import" [list [aap 1]] [list apply {{driver} {
        onWait .scanconflicts $driver
        scan::polls {choose {F01 {Demo A}}}
        readScan
        expect [calls canceloverlap] {canceloverlap}
        expect [calls applyoverlap] {}
        expect $::stat(review) "Import van de scan geannuleerd. Er is niets gewijzigd."
        expect $::scanAdmin "" "nothing loaded"
    }} $driver]
}

scanCase "overlap: a failed apply ends the job and keeps the review loaded before" [list [aap 1]] -answers {
    {applyoverlap} ! "De resultaten zijn intussen gewijzigd"
} {
    scan::polls {done a1 1 0}
    readScan
    onWait .scanconflicts {.scanconflicts.f.buttons.apply invoke}
    scan::polls {choose {F01 {Demo A}}}
    readScan /tmp/b.pdf a1
    expect [dict get [lindex [boxes] end] -title] "Scan niet geïmporteerd"
    expect [dict get [lindex [boxes] end] -message] "De resultaten zijn intussen gewijzigd"
    expect $::stat(review) "Scan niet geïmporteerd" "no longer reading"
    expect $::busy 0
    expect $::scanAdmin a1
    expect $::current 0
}

foreach {count scroll height} {10 0 20 11 1 22 20 1 28} {
    scanCase "overlap: $count students, scroll bar $scroll" {} [list apply {{count scroll height} {
        set students {}
        for {set i 1} {$i <= $count} {incr i} {
            lappend students s$i "Leerling [format %02d $i]"
        }
        onWait .scanconflicts [list apply {{scroll height} {
            expect [winfo ismapped .scanconflicts.f.list.scroll] $scroll "scroll bar"
            expect [.scanconflicts.f.list.text cget -height] $height "lines"
            .scanconflicts.f.buttons.cancel invoke
        }} $scroll $height]
        chooseScanConflicts $students
    }} $count $scroll $height]
}

scanCase "overlap: a wheel click moves the list by three names, over a name too" {} {
    set students {}
    for {set i 1} {$i <= 30} {incr i} {
        lappend students s$i "Leerling [format %02d $i]"
    }
    onWait .scanconflicts {
        set t .scanconflicts.f.list.text
        update
        event generate $t <Button-5>
        update
        expect [$t index @0,0] 4.0 "down from the list"
        event generate $t.pupil5 <Button-5>
        event generate $t.pupil5 <Button-5>
        event generate $t.pupil8 <Button-4>
        update
        expect [$t index @0,0] 7.0 "over names"
        .scanconflicts.f.buttons.cancel invoke
    }
    chooseScanConflicts $students
}

# ---- A job whose view was reset -----------------------------------------------------

scanCase "a reset job is polled to its end without touching the view" [list [aap 1]] {
    scan::polls {busy 0 1} {busy 1 2} {choose {F01 {Demo A}}}
    beginScan /tmp/scan.pdf a1
    update
    resetReview
    expect $::busy 0 "the view is free at once"
    expect $::stat(review) "Open een pdf om te beginnen."
    waitFor {[llength [calls canceloverlap]]}
    expect [calls canceloverlap] {canceloverlap} "the question is answered unasked"
    expect [llength [calls poll]] 3 "polled until the final answer"
    after 100
    update
    expect [llength [calls poll]] 3 "then no more"
    expect $::stat(review) "Open een pdf om te beginnen." "status untouched"
    expect [winfo exists .scanconflicts] 0 "no dialog"
}

foreach final {{done a1 1 0} {overlap a1 0 1} {! "Analyse onderbroken"}} {
    scanCase "a reset job's final answer <[lindex $final 0]> is dropped" [list [aap 1]] [list apply {{final} {
        scan::polls {busy 0 1} {busy 1 1} $final
        beginScan /tmp/scan.pdf a1
        update
        resetReview
        waitFor {[llength [calls poll]] >= 3}
        after 100
        update
        expect $::scanAdmin "" "nothing loaded"
        expect $::current ""
        expect [calls row] {}
        expect [boxes] {} "no message"
        expect $::stat(review) "Open een pdf om te beginnen."
    }} $final]
}

scanCase "a new scan while a reset one is still read is the program's to refuse" [list [aap 1]] -answers {
    {startscan /tmp/tweede.pdf *} ! "Er loopt nog een analyse of afdruktaak"
} {
    scan::polls {busy 0 1}
    beginScan /tmp/scan.pdf a1
    resetReview
    beginScan /tmp/tweede.pdf a1
    expect [dict get [lindex [boxes] 0] -title] "De pdf kon niet worden gelezen"
    expect [dict get [lindex [boxes] 0] -message] "Er loopt nog een analyse of afdruktaak"
    expect $::busy 0
    scan::polls {done a1 1 0}
    waitFor {[llength [calls poll]] >= 2}
}

scanCase "deleting the loaded session empties the view" [list [aap 1] [zebra 1]] -answers {
    {list administrations} = {{a1 {Toets - 4B} Toets 4B 2025-03-01 grading}}
    {deleteadmin a1} = {}
} {
    scan::polls {done a1 2 0}
    readScan
    showView administrations
    $::tree(administrations) selection set a1
    boxAnswer yes
    deleteAdmin
    expect $::scanAdmin ""
    expect $::current ""
    expect $::item "Geen vraag geselecteerd"
    expect $::progress "0 / 0"
    expect [$::reviewNav.student cget -values] {}
    expect $::stat(review) "Open een pdf om te beginnen."
}

ui::finish
