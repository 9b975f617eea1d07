# Screenshots of the interface's views and dialogs in chosen languages, for
# looking at them as a teacher would. Not a test: run it by hand under Xvfb,
# with ImageMagick's `import` on the path:
#
#   xvfb-run -a -s "-screen 0 1366x768x24" tclsh8.6 tests/ui/screenshots.tcl OUTDIR nl en de
#
# The fake library below is the demo library's kind of content.
source [file join [file dirname [info script]] harness.tcl]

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
    }
}

foreach language $languages {
    ui::test "screenshots $language" -answers [concat $demo [list {pref interface_language nl} = $language]] \
            [list apply {{out} {
        set ::shotDir $out
        $::tree(classes) selection set c1
        update
        shot . classes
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
        destroy .makere1.q
        .makere1.list.tree selection set 3
        question e1 edit
        onWait .makere1.q.source {shot .makere1.q.source source; .makere1.q.source.f.buttons.cancel invoke}
        .makere1.q.f.source invoke
        destroy .makere1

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
ui::finish
