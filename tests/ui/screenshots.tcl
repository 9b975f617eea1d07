# Screenshots of the interface's views and dialogs in chosen languages, for
# looking at them as a teacher would. Not a test: run it by hand under Xvfb,
# with ImageMagick's `import` on the path:
#
#   xvfb-run -a -s "-screen 0 1366x768x24" tclsh8.6 tests/ui/screenshots.tcl OUTDIR nl en de
#
# The fake library below is the demo library's kind of content. Beside the
# pictures the run writes titles.txt (each dialog's window title, which a
# screen without window manager does not show) and cuts.txt (every caption
# given less room than it asks for; empty when nothing is cut).
source [file join [file dirname [info script]] harness.tcl]
ui::share ui::readFile

lassign $argv out
set languages [lrange $argv 1 end]
if {$out eq ""} {
    puts stderr "usage: screenshots.tcl OUTDIR ?LANGUAGE ...?"
    exit 2
}
if {![llength $languages]} {
    set languages {nl en}
}
file mkdir $out

proc question {number args} {
    return [dict merge [dict create answer_lines 5 correct {A} drawing_grid none drawing_height_mm 60.0 \
        drawing_width_mm 160.0 image_path {} kind single max_points 1.0 model_answer {} number $number \
        options {A {} B {}} source_style text source_text {} text {}] $args]
}

set questions [list \
    [question 1 text "Welke organel zorgt voor de energievoorziening van de cel?" \
        options {A Celkern B Mitochondrium C Ribosoom D Vacuole} correct B image_path /home/juf/cel.png] \
    [question 2 kind multiple text "Welke stoffen zijn nodig voor fotosynthese?" \
        options {A Koolstofdioxide B Zuurstof C Water D Glucose} correct {A C} max_points 2.0] \
    [question 3 kind open text "Leg uit waarom een plantencel een celwand heeft." max_points 3.0 \
        model_answer "Stevigheid; de celwand houdt de cel in vorm bij hoge turgor." \
        source_text "# Plantencellen\nDe celwand bestaat uit **cellulose**."] \
    [question 4 kind drawing text "Teken een dierlijke cel en benoem drie onderdelen." max_points 3.0 \
        drawing_grid 5mm]]

set demo [list \
    {list classes} = {{c1 Demoklas 2024-2025 2} {c2 {4 havo B} 2024-2025 27} {c3 {3 vwo A} 2023-2024 29}} \
    {list exams} = {{e1 {Biologie H3: de cel} Biologie 1 2} {e2 {Natuurkunde: krachten} Natuurkunde 2 3}} \
    {list administrations} = {
        {a1 {Biologie H3 - Demoklas} {Biologie H3: de cel} Demoklas 2025-03-01 exported}
        {a2 {Krachten - 4 havo B} {Natuurkunde: krachten} {4 havo B} 2025-02-11 grading}
        {a3 {Krachten - 3 vwo A} {Natuurkunde: krachten} {3 vwo A} 2024-11-20 completed}
    } \
    {students *} = {} \
    {students c1} = {{s1 F01 {Demo A}} {s2 F02 {Demo B}}} \
    {draft e1} = {e1 {Biologie H3: de cel} Biologie} \
    {questions e1} = $questions \
    {question e1 1} = [lindex $questions 0] \
    {question e1 3} = [lindex $questions 2] \
    {question e1 {}} = [question 5 options {A {} B {} C {} D {}}] \
    {closedraft *} = {} \
    {printpeople *} = {{s1 F01 {Demo A}} {s2 F02 {Demo B}}} \
    {printpoll} = {done 1 label {Demo B (F02)} state busy total 2} \
    {appversion} = 0.3.20 \
    {workarea **} do {$ui::child eval {list 0 0 [winfo screenwidth .] [winfo screenheight .]}} \
]

ui::helpers {
    proc shot {window name} {
        update
        # Without a window manager there is no frame: the main window is
        # taken with the screen around it, so that its menu bar shows.
        set id [expr {$window eq "." ? "root" : [wm frame $window]}]
        exec import -window $id [file join $::shotDir $::language-$name.png]
        # What the eye may miss: every caption given less room than it asks.
        set cuts [open [file join $::shotDir cuts.txt] a]
        fconfigure $cuts -encoding utf-8
        foreach w [cutWidgets $window] {
            puts $cuts "$::language-$name: $w"
        }
        close $cuts
        # Nor a title bar: the titles are written beside the pictures.
        if {$window ne "."} {
            set titles [open [file join $::shotDir titles.txt] a]
            fconfigure $titles -encoding utf-8
            puts $titles "$::language-$name: [wm title $window]"
            close $titles
        }
    }
    proc cutWidgets {window} {
        set out {}
        set todo [list $window]
        while {[llength $todo]} {
            set w [lindex $todo 0]
            set todo [lrange $todo 1 end]
            if {![winfo ismapped $w]} {
                continue
            }
            if {$w ne $window && [winfo toplevel $w] ne [winfo toplevel $window]} {
                continue
            }
            lappend todo {*}[winfo children $w]
            if {[winfo class $w] in {TButton TLabel TCheckbutton TRadiobutton Button Label}
                    && ([winfo width $w] < [winfo reqwidth $w] || [winfo height $w] < [winfo reqheight $w])} {
                set text [$w cget -text]
                catch {set text [set [$w cget -textvariable]]}
                lappend out "$w [winfo width $w]x[winfo height $w] of [winfo reqwidth $w]x[winfo reqheight $w]: $text"
            }
        }
        return $out
    }
    # Tk's own message boxes and file dialog in place of the harness's
    # stubs, each pictured as the teacher sees it and then closed.
    proc realDialogs {} {
        interp alias {} tk_messageBox {} realMessageBox
        interp alias {} tk_getSaveFile {} realSaveFile
    }
    proc realMessageBox {args} {
        set parent [expr {[dict exists $args -parent] ? [dict get $args -parent] : "."}]
        set w [string trimright $parent .].__tk__messagebox
        whenShown $w [list destroy $w]
        return [::tk::MessageBox {*}$args]
    }
    proc realSaveFile {args} {
        whenShown .__tk_filedialog {set ::tk::Priv(selectFilePath) ""}
        return [::tk::dialog::file:: save {*}$args]
    }
    # Once the dialog is on the screen and waits for the teacher.
    proc whenShown {w close} {
        if {![winfo exists $w] || ![winfo viewable $w]} {
            after 50 [list whenShown $w $close]
            return
        }
        after 200 [list apply {{w close} {shot $w $::dialogName; uplevel #0 $close}} $w $close]
    }
}

foreach language $languages {
    ui::test "screenshots $language" -answers [concat $demo [list {pref interface_language nl} = $language]] \
            [list apply {{out} {
        set ::shotDir $out
        $::tree(classes) selection set c1
        update
        shot . classes
        addStudentRow
        set ::student(3,num) F03
        set ::student(3,name) "Sanne de Vries"
        shot . classes-typed
        onWait .unsaved {shot .unsaved unsaved-class; .unsaved.f.b.discard invoke}
        showView exams
        $::tree(exams) selection set e1
        shot . exams
        showView administrations
        $::tree(administrations) selection set a2
        editorStatus stat(administrations) library_admin_created
        shot . administrations
        layoutAdminActions 620
        update idletasks
        shot . administrations-620
        layoutAdminActions [winfo width .s.host.administrations.buttons]
        showView review
        shot . review
        showView classes

        onWait .ask {shot .ask ask; .ask.f.b.cancel invoke}
        newClass
        newAdmin
        shot .ad new-session
        destroy .ad
        report [tr library_import_warnings] [tr library_check_warnings] \
            "[tr library_test_heading]\nBiologie H3\n\n[tr library_warnings_heading]\n\nVraag 2: geen punten."
        shot .report report
        destroy .report

        maker e1
        .makere1.list.tree selection set 1
        shot .makere1 editor
        question e1 edit
        shot .makere1.q question-single
        foreach kind {open drawing} {
            set ::qkind [dict get $::kindNames $kind]
            kindFields .makere1.q.f
            shot .makere1.q question-$kind
        }
        onWait .unsaved {shot .unsaved unsaved-question; .unsaved.f.b.discard invoke}
        eval [wm protocol .makere1.q WM_DELETE_WINDOW]
        .makere1.list.tree selection set 3
        question e1 edit
        onWait .makere1.q.source {shot .makere1.q.source source; .makere1.q.source.f.buttons.cancel invoke}
        .makere1.q.f.source invoke
        destroy .makere1.q
        set ::title(e1) "Biologie H3: de cel (herzien)"
        onWait .unsaved {shot .unsaved unsaved-test; .unsaved.f.b.discard invoke}
        eval [wm protocol .makere1 WM_DELETE_WINDOW]

        onWait .printpick {shot .printpick picker; .printpick.f.buttons.cancel invoke}
        choosePrintPeople "Biologie H3 - Demoklas" [qm printpeople a1]
        set many {}
        for {set i 1} {$i <= 20} {incr i} {
            lappend many [list s$i [format F%02d $i] "Leerling met een naam $i"]
        }
        onWait .printpick {shot .printpick picker-20; .printpick.f.buttons.cancel invoke}
        choosePrintPeople "Krachten - 4 havo B" $many
        showPrintProgress administrations
        after 300
        update
        shot .printjobs progress
        destroy .printjobs

        set notes "Nieuw in deze versie:\nSneller openen van grote scans.\nHet resultatenoverzicht toont nu ook de mediaan."
        onWait .updateOffer {shot .updateOffer update; .updateOffer.f.buttons.later invoke}
        updateOffer [dict create version 5.4.3 notes $notes filename Quiremark-Setup-5.4.3.exe]
        set long {}
        for {set i 1} {$i <= 20} {incr i} {
            lappend long "Verbetering nummer $i aan het nakijken."
        }
        onWait .updateOffer {shot .updateOffer update-long; .updateOffer.f.buttons.later invoke}
        updateOffer [dict create version 5.4.3 notes [join $long \n] filename x.exe]
    }} $out]
}
# ---- The grading views: a scanned class, its results and its analysis ------------------

source [file join [file dirname [info script]] review_fixture.tcl]

set reviewRows {}
foreach {student name} {s1 "F01 - Demo A" s2 "F02 - Demo B" s3 "F03 - Sanne de Vries"} {
    lappend reviewRows \
        [review::row $student $name 1 answer B marked B confidence 0.12 options {A B C D}] \
        [review::row $student $name 2 kind multiple model {A, C} answer {A C} marked AC max_points 2.0 \
            hasVision 1 fixed AC visionText "AC (overeenkomst)" review 0 confidence 0.91] \
        [review::row $student $name 3 kind open options {} max_points 3.0 \
            model "Stevigheid; de celwand houdt de cel in vorm bij hoge turgor. Ze bestaat uit cellulose,\
                beschermt de cel tegen beschadiging en voorkomt dat de cel barst wanneer er veel water\
                binnenkomt." marker {}] \
        [review::row $student $name 4 kind drawing options {} max_points 3.0 model ""]
}
set nlScale {profile NL worstGrade 1.0 bestGrade 10.0 passingGrade 5.5 decimals 1}
set sessionResults [dict create scale $nlScale questions {{1 1.0} {2 2.0} {3 3.0} {4 3.0}} maximum 9.0 \
    finished 0 mean 6.5 pupils [list \
        [dict create id s1 number F01 name "Demo A" total 8.0 grade 9.0 scores {1.0 2.0 2.0 3.0} passed 1] \
        [dict create id s2 number F02 name "Demo B" total 4.5 grade 5.5 scores {0.0 2.0 1.5 1.0} passed 1] \
        [dict create id s3 number F03 name "Sanne de Vries" total {} grade {} scores {1.0 0.0 {} {}} passed {}]]]
proc screenshotItems {} {
    set out {}
    set kinds {single multiple open drawing}
    for {set i 1} {$i <= 14} {incr i} {
        set rir [expr {$i % 5 == 0 ? "" : 0.05 * ($i % 7)}]
        lappend out [dict create position $i label "Vraag $i: [lindex {Celkern Mitochondrium Fotosynthese Celwand} \
            [expr {$i % 4}]]" topic [expr {$i % 2 ? "Cellen" : "Planten"}] type [lindex $kinds [expr {($i - 1) % 4}]] \
            maxScore 1.0 nUsed 27 pValue [expr {0.2 + 0.05 * $i}] rit 0.42 rir $rir \
            flags [expr {$i % 6 == 0 ? [list [dict create message "Lage item-restcorrelatie; bekijk het item."]] : {}}] \
            nObserved 27 nMissing 1 nForCorrelation 27 meanScore 0.6 scoreStdDev 0.3 pLabel gemiddeld pReason {} \
            ritReason {} rirLabel redelijk rirReason [expr {$rir eq "" ? "Geen spreiding in restscore" : ""}] \
            modelAnswer {} correct {B} scoreDistribution {{0.0 11} {1.0 16}} \
            distractors [list [dict create optionId A count 5 selectionRate 0.185 isCorrect 0 meanRestScore 5.2 nRestScore 5] \
                [dict create optionId B count 16 selectionRate 0.593 isCorrect 1 meanRestScore 7.8 nRestScore 16] \
                [dict create optionId C count 6 selectionRate 0.222 isCorrect 0 meanRestScore 4.9 nRestScore 6]] \
            noSelectionCount 1 invalidChoiceCount 0]
    }
    return $out
}
proc screenshotBins {maximum counts} {
    set out {}
    set j 0
    foreach count $counts {
        lappend out [dict create lower [expr {$j * $maximum / 10.0}] upper [expr {($j + 1) * $maximum / 10.0}] count $count]
        incr j
    }
    return $out
}
set analysisDocument [dict create analysisId an1 items [screenshotItems] \
    warnings [list [dict create message "Weinig volledige pogingen; interpreteer de resultaten voorzichtig."]] \
    summary [dict create nAdministrations 2 nStudents 27 nAttempts 28 nCompleteCases 27 nExcluded 1 nItems 14 \
        maxTotalScore 14.0 meanScore 8.6 meanPercent 61.4 medianScore 9.0 sampleStdDev 2.4 minScore 3.0 \
        maxScoreObserved 14.0 cronbachAlpha 0.74 alphaReason {} sem 1.22 passingThreshold 7.0 passCount 19 passRate 0.704] \
    topics [list [dict create topic Cellen attainmentPercent 63.5 itemCount 7] [dict create topic Planten attainmentPercent 59.2 itemCount 7]] \
    distribution [dict create bins [screenshotBins 14.0 {0 1 1 2 3 5 6 5 3 1}]] \
    pDistribution [screenshotBins 1.0 {0 0 1 2 3 3 2 2 1 0}] \
    calculation [dict create settings [dict create lowP 0.3 highP 0.7 veryHighP 0.9]]]

review::rows $reviewRows
set grading [concat $demo [review::answers] [list \
    {results} = {{a2 {Krachten - 4 havo B} {4 havo B} 2025-02-11 2 3 7.25 1} {a3 {Krachten - 3 vwo A} {3 vwo A} 2024-11-20 29 29 6.8 1}} \
    {results *} = $sessionResults \
    {gradescale *} = $nlScale \
    {gradescales} = [list $nlScale {profile DE worstGrade 6.0 bestGrade 1.0 passingGrade 4.0 decimals 0} \
        {profile ES worstGrade 0.0 bestGrade 10.0 passingGrade 5.0 decimals 1} \
        {profile FR worstGrade 0.0 bestGrade 20.0 passingGrade 10.0 decimals 1} \
        {profile IT worstGrade 1.0 bestGrade 10.0 passingGrade 6.0 decimals 0} \
        {profile GB-ENG worstGrade 1.0 bestGrade 9.0 passingGrade 4.0 decimals 0}] \
    {examfor *} = e2 \
    {startscan * *} = {} \
    {poll} = {busy 7 24} \
    {analysis **} = $analysisDocument \
    {reviewreasons * *} = "Dit antwoord: Geen keuze herkend.\n\nNog na te kijken in deze scan: 5 van 12 antwoorden.\n\n3 × Geen keuze herkend\n2 × Open of tekenvraag: handmatig nakijken"]]

foreach language $languages {
    ui::test "grading screenshots $language" -answers [concat $grading [list {pref interface_language nl} = $language]] \
            [list apply {{out rows} {
        set ::shotDir $out
        # Every language starts from the scan as read, not as the last one left it.
        review::rows $rows
        loadRows 12 a2
        update
        shot . review-choice
        reviewStatus progress 1
        shot . review-filter-cleared
        toggle C
        $::reviewNav.question set 2
        jumpReview q
        shot . review-multiple
        $::reviewNav.question set 3
        jumpReview q
        set ::points 2,5
        $::reviewNote insert end "Goed uitgelegd, de turgor ontbreekt."
        shot . review-open
        showModelAnswer
        shot .report model-answer
        destroy .report
        set ::layout vertical
        applyLayout 0
        update
        after 100
        update
        shot . review-vertical-open
        set ::layout horizontal
        applyLayout 0
        onWait .scanconflicts {shot .scanconflicts overlap; .scanconflicts.f.buttons.cancel invoke}
        chooseScanConflicts {s1 {Demo A} s2 {Demo B} s3 {Sanne de Vries}}
        showReviewReasons
        shot .report reasons
        destroy .report
        beginScan /tmp/scan.pdf a2
        reviewStatus review_reading 7 24
        $::scanBar configure -maximum 24 -value 7
        update
        shot . review-reading
        set ::layout vertical
        applyLayout 0
        update
        after 100
        update
        shot . review-vertical-reading
        set ::layout horizontal
        applyLayout 0
        answers {{poll} ! "Pagina 8: geen QR-code gevonden"}
        waitFor {!$::busy}
        update
        shot . review-failed
        answers {{poll} = {busy 7 24}}
        resetReview

        showView results
        $::resultPupils selection set s2
        update
        shot . results
        onWait .gradedpdf {shot .gradedpdf graded-work; .gradedpdf.f.buttons.cancel invoke}
        exportGradedPdf
        onWait .gradescale {shot .gradescale grade-scale; .gradescale.f.buttons.cancel invoke}
        resultGradeScale
        onWait .gradescale {
            .gradescale.f.profile current end
            event generate .gradescale.f.profile <<ComboboxSelected>>
            set ::grading::field(passingGrade) 5,55
            update
            shot .gradescale grade-scale-invalid
            .gradescale.f.buttons.cancel invoke
        }
        ::grading::dialog ""

        showView analysis
        update
        shot . analysis-overview
        $::anBook select $::anBook.list
        update
        shot . analysis-items
        $::anBook select $::anBook.settings
        update
        shot . analysis-settings
        analysisDetail 2
        shot .report analysis-detail
        destroy .report
        analysisChartData
        shot .report analysis-chart-data
        destroy .report
    }} $out $reviewRows]
}

# ---- Results, printing, grade scales, help and updates: every dialog ------------------

set dialogs [concat $grading [list \
    {printgraded **} = 1 \
    {printstop} = {} \
    {openhelp *} ! "xdg-open: no method available for opening '/opt/quiremark/help/nl/help.html'"]]
foreach language $languages {
    ui::test "dialog screenshots $language" -answers [concat $dialogs [list {pref interface_language nl} = $language]] \
            [list apply {{out} {
        set ::shotDir $out
        realDialogs
        showView results
        $::resultPupils selection set s2
        onWait .gradedpdf {shot .gradedpdf graded-work-print; .gradedpdf.f.buttons.go invoke}
        onWait .printpick {shot .printpick picker-graded; .printpick.f.buttons.ok invoke}
        printGradedClass
        after 300
        update
        shot .printjobs progress-graded
        stopPrint
        shot .printjobs progress-stopping
        destroy .printjobs
        # The polls still pending end with the window.
        foreach id [after info] {
            after cancel $id
        }
        printSummary resultInfo 3 10 1
        shot . results-print-stopped
        # The program's printer dialog, its script as the program runs it,
        # with the queues of a school's print server.
        regexp {R"tcl\((.*?)\)tcl"} [ui::readFile [file join $::testRoot src platform print printer_dialog.cpp]] \
            -> printerDialog
        uplevel #0 $printerDialog
        array set ::qmPrinterDialog::in [list title [string trimright [tr choose_printer] …] ok [tr review_ok] \
            cancel [tr cancel] owner [winfo id .] names {Lokaal-204-Kleur Mediatheek-ZW Docentenkamer} \
            preselected Mediatheek-ZW]
        set dialogNumber [expr {$::qmPrinterDialog::serial + 1}]
        onWait .qmPrinterDialog$dialogNumber [list apply {{w} {shot $w printer; destroy $w}} .qmPrinterDialog$dialogNumber]
        ::qmPrinterDialog::choose
        set ::dialogName print-failed
        errorBox [tr output_print_failed] [tr desk_wait_job]
        onWait .gradescale {
            set ::dialogName grade-scale-confirm
            .gradescale.f.buttons.save invoke
            .gradescale.f.buttons.cancel invoke
        }
        resultGradeScale
        onWait .gradescale {shot .gradescale grade-scale-default; .gradescale.f.buttons.cancel invoke}
        ::grading::dialog ""

        .menu.help post 520 30
        update
        shot . help-menu
        .menu.help unpost
        updateHelpLabel output_help_update
        shot . help-update-available
        set ::dialogName help-failed
        openManual offline
        # A check the teacher asked for, at each of its ends.
        foreach {name answer} {
            update-current {{updatepoll} = {state current}}
            update-failed {{updatepoll} ! "Could not connect to server (os error 111)"}
            update-saved {{updatepoll} = {state saved path /home/juf/Downloads/Quiremark-Setup-5.4.3.exe}}
        } {
            answers $answer
            set ::upBusy 1
            set ::upManual 1
            set ::dialogName $name
            pollUpdate
        }

        showView analysis
        set ::dialogName analysis-save
        analysisExport csv
        answers {{analysis **} ! "Controleer de volgorde van de grenzen (0–1)"}
        analysisRun
        update
        shot . analysis-unavailable
        answers {{results} = {}}
        showView results
        shot . results-empty
    }} $out]
}
ui::finish
