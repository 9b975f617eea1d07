# The results view and the grade-scale dialog: what the tables show of the
# program's figures, the CSV, graded work as PDF and printed, and grade
# scales for the library and for one session.
source [file join [file dirname [info script]] harness.tcl]

proc pupil {id number name total grade scores passed} {
    return [dict create id $id number $number name $name total $total grade $grade scores $scores passed $passed]
}

set nl {profile NL worstGrade 1.0 bestGrade 10.0 passingGrade 5.5 decimals 1}
set de {profile DE worstGrade 6.0 bestGrade 1.0 passingGrade 4.0 decimals 0}
set profiles [list $nl $de {profile ES worstGrade 0.0 bestGrade 10.0 passingGrade 5.0 decimals 1} \
    {profile FR worstGrade 0.0 bestGrade 20.0 passingGrade 10.0 decimals 1} \
    {profile IT worstGrade 1.0 bestGrade 10.0 passingGrade 6.0 decimals 0} \
    {profile GB-ENG worstGrade 1.0 bestGrade 9.0 passingGrade 4.0 decimals 0}]

set puntenproef [dict create scale $nl questions {{1 1.0} {2 2.0}} maximum 3.0 finished 1 mean 10.0 pupils [list \
    [pupil s1 F01 Aap 3.0 10.0 {1.0 2.0} 1] \
    [pupil s2 F02 a/b 1.0 4.0 {1.0 {}} 0] \
    [pupil s3 F03 Zus {} {} {{} {}} {}]]]
set results [list \
    {a1 Puntenproef 4B 2030-02-01 2 3 6.25 1} \
    {a2 Herkansing 4B 2030-03-01 0 0 {} 0} \
    {a3 {Zonder model} 4B 2030-04-01 0 1 {} 1}]
set library [list \
    {results} = $results \
    {results a1} = $puntenproef \
    {results a2} = [dict create scale $nl questions {{1 1.0}} maximum 0.0 pupils {} finished 0 mean {}] \
    {results a3} = [dict create scale $nl questions {} maximum 0.0 pupils [list [pupil s9 F09 Nog {} {} {} {}]] \
        finished 0 mean {}] \
    {list administrations} = {{a1 Puntenproef Toets 4B 2030-02-01 grading} {a2 Herkansing Toets 4B 2030-03-01 prepared}} \
    {gradescale *} = $nl \
    {gradescales} = $profiles \
    {setpref interface_language *} = {} \
    {printpeople a1} = {{s1 F01 Aap} {s2 F02 a/b} {s3 F03 Zus}} \
]

ui::helpers {
    proc buttons {} {
        set out {}
        foreach name {scale csv pdf print} {
            lappend out [expr {[[dict get $::resultButtons $name] instate disabled] ? 0 : 1}]
        }
        return $out
    }
    proc row {tree id} {
        return [$tree item $id -values]
    }
    proc choosePupil {id} {
        $::resultPupils selection set [list $id]
        update
    }
}

# ---- Tables -----------------------------------------------------------------------

ui::test "results: without sessions every button is off and the line says so" -answers {
    {results} = {}
    {setpref interface_language *} = {}
} {
    showView results
    expect [$::resultAdmins children {}] {}
    expect [$::resultPupils children {}] {}
    expect [buttons] {0 0 0 0}
    expect $::resultInfo "Er zijn nog geen afnames."
    chooseLanguage en
    expect $::resultInfo "There are no test sessions yet."
}

ui::test "results: a session's row and its students as the program computed them" -answers $library {
    showView results
    expect $::resultSelected a1 "the first session is chosen"
    expect [row $::resultAdmins a1] {Puntenproef 4B 2030-02-01 {2 / 3} 6,3} "a mean of 6.25 with one decimal"
    expect [row $::resultAdmins a2] {Herkansing 4B 2030-03-01 {0 / 0} —}
    expect [row $::resultPupils s1] {F01 Aap {3 / 3} 10,0 1 2 Voldoende}
    expect [row $::resultPupils s2] {F02 a/b {1 / 3} 4,0 1 — Onvoldoende} "a missing score"
    expect [row $::resultPupils s3] {F03 Zus — — — — —} "no result at all"
    expect [lmap c [$::resultPupils cget -columns] {$::resultPupils heading $c -text}] \
        {Leerlingnummer Naam Totaal {Cijfer (1–10)} {Vr. 1 (/1)} {Vr. 2 (/2)} Status}
    expect [buttons] {1 1 0 1} "PDF only with a student chosen"
    expect $::resultInfo [tr grading_inclusion]
    choosePupil s2
    expect [buttons] {1 1 1 1}
}

foreach {language decimals mean expected} {
    nl 0 6.25 6,3
    en 0 6.25 6.3
    nl 0 7.0 7,0
    nl 2 6.255 6,26
    de 1 9.95 10,0
} {
    ui::test "results: mean $mean with $decimals decimals reads $expected in $language" -answers [concat $library [list \
        {pref interface_language nl} = $language \
        {results} = [list [list a1 Puntenproef 4B 2030-02-01 2 3 $mean $decimals]]]] [list apply {{expected} {
        showView results
        expect [lindex [row $::resultAdmins a1] end] $expected
    }} $expected]
}

ui::test "results: a session without a question model or with zero points says so" -answers $library {
    showView results
    $::resultAdmins selection set a3
    update
    expect $::resultInfo [tr output_no_model]
    expect [lindex [buttons] 3] 1 "it has a student"
    $::resultAdmins selection set a2
    update
    expect $::resultInfo [tr output_zero_max]
    expect [buttons] {1 1 0 0} "no students, nothing to print"
}

ui::test "results: opening from the sessions view takes its session, later the one shown before" -answers $library {
    showView administrations
    $::tree(administrations) selection set a2
    showView results
    expect $::resultSelected a2
    showView classes
    showView results
    expect $::resultSelected a2 "kept"
}

ui::test "results: a language change keeps the chosen student and renders again in place" -answers $library {
    showView results
    choosePupil s2
    $::resultPupils column num -width 190
    chooseLanguage en
    update
    expect [$::resultPupils selection] s2
    expect [$::resultPupils column num -width] 190 "column width kept"
    expect [row $::resultPupils s1] {F01 Aap {3 / 3} 10.0 1 2 Sufficient}
    expect [lindex [row $::resultAdmins a1] end] 6.3
    expect [$::resultPupils heading grade -text] "Grade (1–10)"
    expect [$::resultAdmins heading done -text] Graded
    expect [llength [calls results a1]] 1 "nothing read again"
}

# ---- CSV and graded work ------------------------------------------------------------

# On a 1366 × 768 screen and in the narrowest window, in every language:
# the action buttons keep their whole captions and their order from the
# right, going on in a row below only where one row is too narrow.
foreach screen {{0 0 1366 768} {0 0 960 680}} {
    ui::test "results: at [lindex $screen 2] × [lindex $screen 3] the action buttons are whole" \
            -workarea $screen -answers $library {
        showView results
        set bar .s.host.results.actions
        set wrapped {}
        foreach code $::languageCodes {
            chooseLanguage $code
            update
            set lines {}
            set need 12
            foreach name {csv pdf print} {
                set b $bar.$name
                incr need [winfo reqwidth $b]
                if {[winfo width $b] < [winfo reqwidth $b]} {
                    failCase "$code: $name cut: [winfo width $b] of [winfo reqwidth $b]"
                }
                if {[winfo rootx $b] + [winfo width $b] > [winfo rootx $bar] + [winfo width $bar]} {
                    failCase "$code: $name beyond the view"
                }
                dict lappend lines [winfo rooty $b] [list [winfo rootx $b] $name]
            }
            expect [expr {[dict size $lines] > 1}] [expr {$need > [winfo width $bar]}] \
                "$code: a second row exactly when one is too narrow"
            set order {}
            foreach top [lsort -integer [dict keys $lines]] {
                foreach pair [lsort -integer -decreasing -index 0 [dict get $lines $top]] {
                    lappend order [lindex $pair 1]
                }
            }
            expect $order {csv pdf print} "$code: from the right, row by row"
            if {[dict size $lines] > 1} {
                lappend wrapped $code
            }
        }
        if {[winfo width .] < 1000 && [llength $wrapped] < 5} {
            failCase "the narrow window wraps only <$wrapped>"
        }
    }
}

ui::test "results: the CSV proposal is the session's title, and the saved line" -answers [concat $library {
    {csv a1 *} = {}
}] {
    showView results
    fileAnswer /tmp/uit.csv
    [dict get $::resultButtons csv] invoke
    set dialog [lrange [lindex [fileDialogs] 0] 1 end]
    expect [dict get $dialog -initialfile] Puntenproef-resultaten.csv
    expect [dict get $dialog -defaultextension] .csv
    expect [calls csv] {{csv a1 /tmp/uit.csv}}
    expect $::resultInfo "Resultaten van ‘Puntenproef’ opgeslagen: /tmp/uit.csv"
}

ui::test "results: a CSV that cannot be written shows the program's message" -answers [concat $library {
    {csv a1 *} ! "Geen schrijfrechten"
}] {
    showView results
    fileAnswer /tmp/uit.csv
    exportResultsCsv
    expect [dict get [lindex [boxes] 0] -title] "Resultaten niet opgeslagen"
    expect [dict get [lindex [boxes] 0] -message] "Geen schrijfrechten"
}

foreach {what driver words} {
    "the default options"          {}                                                  {scans key points notes grade}
    "model on, grade off"          {.gradedpdf.f.model invoke; .gradedpdf.f.grade invoke} {scans key points notes model}
    "every option"                 {.gradedpdf.f.answers invoke; .gradedpdf.f.model invoke} \
                                   {scans key answers points notes model grade}
} {
    ui::test "graded work: $what send <$words>" -answers [concat $library {{reviewedpdf **} = {}}] \
            [list apply {{driver words} {
        showView results
        choosePupil s2
        onWait .gradedpdf "$driver; .gradedpdf.f.buttons.go invoke"
        fileAnswer /tmp/werk.pdf
        exportGradedPdf
        expect [calls reviewedpdf] [list [list reviewedpdf a1 s2 /tmp/werk.pdf {*}$words]] "separate words"
        expect [dict get [lrange [lindex [fileDialogs] 0] 1 end] -initialfile] "Puntenproef - a_b - nagekeken.pdf"
        expect $::resultInfo "Nagekeken werk van a/b opgeslagen: /tmp/werk.pdf"
        expect [. cget -cursor] "" "the busy cursor is gone"
    }} $driver $words]
}

ui::test "graded work: every option off disables the action; Escape cancels" -answers $library {
    showView results
    choosePupil s1
    onWait .gradedpdf {
        set f .gradedpdf.f
        expect [wm title .gradedpdf] "Nagekeken werk"
        expect [$f.heading cget -text] "Puntenproef · Aap"
        expect [$f.buttons.go cget -text] "Opslaan als…"
        foreach word {scans points key notes grade} {
            $f.$word invoke
        }
        expect [$f.buttons.go instate disabled] 1
        $f.buttons.go invoke
        expect [winfo exists .gradedpdf] 1 "nothing to save"
        $f.notes invoke
        expect [$f.buttons.go instate disabled] 0
        event generate .gradedpdf <Escape>
    }
    exportGradedPdf
    expect [fileDialogs] {} "cancelled"
    expect [calls reviewedpdf] {}
}

ui::test "graded work: the options start anew and follow the language" -answers $library {
    showView results
    choosePupil s1
    onWait .gradedpdf {
        .gradedpdf.f.model invoke
        chooseLanguage en
        expect [wm title .gradedpdf] "Graded work"
        expect [.gradedpdf.f.buttons.go cget -text] "Save as…"
        expect [.gradedpdf.f.model cget -text] "Appendix: model answers to open and drawing questions"
        expect $::gradedOpt(model) 1 "the check mark stays"
        .gradedpdf.f.buttons.cancel invoke
    }
    exportGradedPdf
    onWait .gradedpdf {
        expect $::gradedOpt(model) 0 "start values again"
        .gradedpdf.f.buttons.cancel invoke
    }
    exportGradedPdf
}

ui::test "graded work: a PDF the program refuses shows its message" -answers [concat $library {
    {reviewedpdf **} ! "Wacht tot scannen of afdrukken klaar is"
}] {
    showView results
    choosePupil s1
    onWait .gradedpdf {.gradedpdf.f.buttons.go invoke}
    fileAnswer /tmp/werk.pdf
    exportGradedPdf
    expect [dict get [lindex [boxes] 0] -title] "Pdf niet opgeslagen"
    expect [dict get [lindex [boxes] 0] -message] "Wacht tot scannen of afdrukken klaar is"
}

ui::test "graded class work: the options as one word, then the chosen students" -answers [concat $library {
    {printgraded **} = 0
}] {
    showView results
    onWait .gradedpdf {
        expect [.gradedpdf.f.heading cget -text] "Puntenproef · Werk van de klas afdrukken"
        expect [.gradedpdf.f.buttons.go cget -text] "Leerlingen kiezen…"
        .gradedpdf.f.buttons.go invoke
    }
    onWait .printpick {.printpick.f.buttons.ok invoke}
    printGradedClass
    set call [lindex [calls printgraded] 0]
    expect [lindex $call 1] a1
    expect [lindex $call 3] {scans key points notes grade} "one argument"
    expect [lrange $call 4 end] {s1 s2 s3}
    expect [winfo exists .printjobs] 0 "the printer dialog was cancelled"
}

ui::test "graded class work: a started print reports in the results view" -answers [concat $library {
    {printgraded **} = 1
    {printpoll} = {done 3 label {} state done total 3}
}] {
    showView results
    onWait .gradedpdf {.gradedpdf.f.buttons.go invoke}
    onWait .printpick {.printpick.f.buttons.ok invoke}
    printGradedClass
    expect [winfo exists .printjobs] 1
    waitFor {![winfo exists .printjobs]}
    expect $::resultInfo [trf output_print_sent 3 3]
}

ui::test "graded class work waits for a running scan" -answers $library {
    showView results
    set ::busy 1
    printGradedClass
    set ::busy 0
    expect $::resultInfo "Wacht tot de huidige taak klaar is."
    expect [calls printpeople] {}
}

# ---- The grade-scale dialog ---------------------------------------------------------

ui::helpers {
    proc scaleFields {} {
        return [lmap name {worstGrade bestGrade passingGrade decimals} {set ::grading::field($name)}]
    }
    proc setFields {worst best pass places} {
        foreach name {worstGrade bestGrade passingGrade decimals} value [list $worst $best $pass $places] {
            set ::grading::field($name) $value
        }
    }
    proc pickProfile {index} {
        .gradescale.f.profile current $index
        event generate .gradescale.f.profile <<ComboboxSelected>>
        update
    }
}

ui::test "grade scale: the default dialog lists the profiles and saves the second without asking" \
        -answers [concat $library {{savegradescale **} = {}}] {
    onWait .gradescale {
        set f .gradescale.f
        expect [wm title .gradescale] Cijferschaal
        expect [$f.scope cget -text] [tr grading_future]
        expect [lrange [$f.profile cget -values] 0 1] {{Nederland (NL) · 1 → 10} {Duitsland (DE) · 6 → 1}}
        expect [lindex [$f.profile cget -values] end] Aangepast
        expect [$f.profile get] "Nederland (NL) · 1 → 10"
        expect [scaleFields] {1,0 10,0 5,5 1} "with a decimal comma"
        expect [$f.worstGrade instate readonly] 1 "a profile's values are fixed"
        pickProfile 1
        expect [scaleFields] {6,0 1,0 4,0 0}
        $f.buttons.save invoke
    }
    .menu.settings invoke [.menu.settings index end]
    expect [calls savegradescale] {{savegradescale {} DE 6.0 1.0 4.0 0}}
    expect [boxes] {} "the default never asks"
}

# Saving the session's scale changes what the program answers for it.
set rescaled [dict replace $puntenproef scale $de pupils [list [pupil s1 F01 Aap 3.0 1.0 {1.0 2.0} 1]]]
ui::test "grade scale: a session's own, confirmed, reloads its results with the student kept" -answers [concat $library \
        [list {savegradescale a1 **} do [list apply {{results} {
            lappend ::ui::table {results a1} = $results
            return {}
        }} $rescaled]]] {
    showView results
    choosePupil s1
    boxAnswer yes
    onWait .gradescale {
        expect [.gradescale.f.scope cget -text] "Cijferschaal alleen voor deze afname wijzigen: Puntenproef"
        pickProfile 1
        .gradescale.f.buttons.save invoke
    }
    [dict get $::resultButtons scale] invoke
    set box [lindex [boxes] 0]
    expect [dict get $box -default] no
    expect [dict get $box -message] [trf grading_confirm Puntenproef]
    expect [calls savegradescale] {{savegradescale a1 DE 6.0 1.0 4.0 0}}
    expect [$::resultPupils selection] s1 "the student stays chosen"
    expect [$::resultPupils set s1 grade] 1
    expect [$::resultPupils heading grade -text] "Cijfer (6–1)"
}

ui::test "grade scale: answering no to the question saves nothing and keeps the dialog" -answers $library {
    showView results
    boxAnswer no
    onWait .gradescale {
        .gradescale.f.buttons.save invoke
        expect [winfo exists .gradescale] 1
        .gradescale.f.buttons.cancel invoke
    }
    resultGradeScale
    expect [calls savegradescale] {}
}

# Worst, best, pass, decimals as typed (with a comma) and the preview.
foreach {fields preview} {
    {1 10 5,5 1} "0% → 1,0    ·    Onvoldoende\n50% → 5,5    ·    Voldoende\n100% → 10,0    ·    Voldoende\nVoldoende: afgerond cijfer ≥ 5,5"
    {6 1 4 0}    "0% → 6    ·    Onvoldoende\n50% → 4    ·    Voldoende\n100% → 1    ·    Voldoende\nVoldoende: afgerond cijfer ≤ 4"
    {0 10 5 0}   "0% → 0    ·    Onvoldoende\n50% → 5    ·    Voldoende\n100% → 10    ·    Voldoende\nVoldoende: afgerond cijfer ≥ 5"
    {1 10 5,5 4} invalid
    {1 10 5,55 1} invalid
    {1 1 1 0}    invalid
    {1 10 11 1}  invalid
    {1 10 x 1}   invalid
    {1 10 5 1,5} invalid
    {1 10 5 -1}  invalid
    {0x1 10 5 1} invalid
    {nan 10 5 1} invalid
    {1 10 5 01}  "0% → 1,0    ·    Onvoldoende\n50% → 5,5    ·    Voldoende\n100% → 10,0    ·    Voldoende\nVoldoende: afgerond cijfer ≥ 5,0"
} {
    ui::test "grade scale: preview of <$fields>" -answers $library [list apply {{fields preview} {
        if {$preview eq "invalid"} {
            set preview [tr grading_preview_invalid]
        }
        onWait .gradescale [list apply {{fields preview} {
            pickProfile end
            expect [.gradescale.f.worstGrade instate readonly] 0 "custom values can be typed"
            setFields {*}$fields
            expect $::grading::previewText $preview
            .gradescale.f.buttons.cancel invoke
        }} $fields $preview]
        ::grading::dialog ""
    }} $fields $preview]
}

ui::test "grade scale: typed commas go as points, a refusal keeps the dialog with its values" -answers [concat $library {
    {savegradescale **} ! "Gebruik hoogstens drie decimalen."
}] {
    onWait .gradescale {
        pickProfile end
        setFields " 2,5" 9 5,75 2
        .gradescale.f.buttons.save invoke
        expect [winfo exists .gradescale] 1 "still open"
        expect [scaleFields] {{ 2,5} 9 5,75 2} "as typed"
        .gradescale.f.buttons.cancel invoke
    }
    ::grading::dialog ""
    expect [calls savegradescale] {{savegradescale {} custom 2.5 9 5.75 2}}
    set box [lindex [boxes] 0]
    expect [dict get $box -title] Cijferschaal
    expect [dict get $box -parent] .gradescale
    expect [dict get $box -message] "Gebruik hoogstens drie decimalen."
}

ui::test "grade scale: opening it twice raises the first; unreadable scales open nothing" -answers $library {
    onWait .gradescale {
        ::grading::dialog a1 X
        expect [.gradescale.f.scope cget -text] [tr grading_future] "the first one stays"
        .gradescale.f.buttons.cancel invoke
    }
    ::grading::dialog ""
    answers {{gradescale *} ! "Afname niet gevonden."}
    ::grading::dialog a9 Weg
    expect [winfo exists .gradescale] 0
    expect [dict get [lindex [boxes] 0] -message] "Afname niet gevonden."
    expect [dict get [lindex [boxes] 0] -title] Cijferschaal
}

ui::test "grade scale: captions follow the language, typed values stay" -answers $library {
    onWait .gradescale {
        pickProfile end
        setFields 2 8 5 0
        chooseLanguage en
        update
        expect [wm title .gradescale] "Grading scale"
        expect [lindex [.gradescale.f.profile cget -values] 0] "Netherlands (NL) · 1 → 10"
        expect [.gradescale.f.profile get] Custom
        expect [scaleFields] {2 8 5 0}
        expect [lindex [split $::grading::previewText \n] end] "Sufficient: rounded grade ≥ 5"
        .gradescale.f.buttons.cancel invoke
    }
    ::grading::dialog ""
    expect [trace info variable ::grading::field] {} "the field watch is gone with the dialog"
}

ui::finish
