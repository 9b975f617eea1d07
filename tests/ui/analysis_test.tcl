# The analysis view: the program's document shown, searched, filtered,
# sorted and paged; details, charts and exports; settings and languages.
source [file join [file dirname [info script]] harness.tcl]

namespace eval doc {
    # An analysis document of N items as the program writes it. Every fifth
    # item has no Rir, every seventh a flag; p rises with the position.
    proc items {n} {
        set out {}
        set kinds {single multiple open drawing}
        for {set i 1} {$i <= $n} {incr i} {
            set rir [expr {$i % 5 == 0 ? "" : ($i % 3) / 10.0}]
            set flags [expr {$i % 7 == 0 ? [list [dict create message "Lage item-restcorrelatie"]] : {}}]
            lappend out [dict create position $i label "Vraag $i" topic [expr {$i % 2 ? "Cellen" : "Planten"}] \
                type [lindex $kinds [expr {($i - 1) % 4}]] maxScore 1.0 nUsed 10 pValue [expr {$i / double($n + 1)}] \
                rit 0.5 rir $rir flags $flags nObserved 10 nMissing 0 nForCorrelation 10 meanScore 0.5 \
                scoreStdDev 0.25 pLabel moderate pReason {} ritReason {} rirLabel fair \
                rirReason [expr {$rir eq "" ? "Geen spreiding in restscore" : ""}] modelAnswer {} \
                correct {A} scoreDistribution {{0.0 5} {1.0 5}} \
                distractors [list [dict create optionId A count 2 selectionRate 1.0 isCorrect 1 meanRestScore 3.5 \
                    nRestScore 2] [dict create optionId B count 0 selectionRate {} isCorrect 0 meanRestScore {} \
                    nRestScore 0]] noSelectionCount 0 invalidChoiceCount 0]
        }
        return $out
    }

    proc bins {maximum} {
        set out {}
        for {set j 0} {$j < 10} {incr j} {
            lappend out [dict create lower [expr {$j * $maximum / 10.0}] upper [expr {($j + 1) * $maximum / 10.0}] \
                count [expr {$j % 4}]]
        }
        return $out
    }

    proc document {n {id an1} {warning "Weinig volledige pogingen."}} {
        return [dict create analysisId $id items [items $n] warnings [list [dict create message $warning]] \
            summary [dict create nAdministrations 2 nStudents 20 nAttempts 21 nCompleteCases 20 nExcluded 1 \
                nItems $n maxTotalScore 10.0 meanScore 6.25 meanPercent 62.5 medianScore 6.0 sampleStdDev 1.5 \
                minScore 2.0 maxScoreObserved 10.0 cronbachAlpha 0.8125 alphaReason {} sem 0.61 \
                passingThreshold {} passCount {} passRate {}] \
            topics [list [dict create topic Cellen attainmentPercent 61.25 itemCount 3]] \
            distribution [dict create bins [bins 10.0]] pDistribution [bins 1.0] \
            calculation [dict create settings [dict create lowP 0.3 highP 0.7 veryHighP 0.9]]]
    }
}

# A test list of two and the document of every run, numbered.
set exams {{e1 {Biologie H3} Biologie 1 2} {e2 Krachten {} 2 3}}
proc library {n args} {
    return [concat [list \
        {list exams} = $::exams \
        {list administrations} = {{a1 {Bio - 4B} {Biologie H3} 4B 2025-03-01 grading}} \
        {results} = {} \
        {examfor a1} = e2 \
        {analysis **} do "[list apply {{n words} {
            dict set ::doc::runs [incr ::doc::run] $words
            doc::document $n an$::doc::run
        }} $n] \$words" \
        {analysisexport **} = {} \
        {setpref interface_language *} = {}] $args]
}
set ::doc::run 0
# The words of the last `qm analysis`, and how many ran.
proc doc::last {} {
    return [dict get $::doc::runs $::doc::run]
}
proc doc::count {} {
    return $::doc::run
}
ui::share doc::last doc::count

ui::helpers {
    proc openAnalysis {} {
        showView analysis
        update
    }
    proc column {name} {
        return [lmap id [$::anTree children {}] {$::anTree set $id $name}]
    }
}

# ---- Running ---------------------------------------------------------------------------

ui::test "analysis: the first test, its summary in the language's numbers" -answers [library 3] {
    openAnalysis
    expect [$::anExam cget -values] {{Biologie H3 · versie 1 · Biologie} {Krachten · versie 2}}
    expect [$::anExam get] "Biologie H3 · versie 1 · Biologie"
    expect [lindex [calls analysis] 0] {analysis e1 complete_cases {} 10 0,30 0,70 0,90 0,20 0,30 0,40 0,20}
    expect [lrange [split $::ana(stats) \n] 0 1] [list \
        "Afnames samen: 2 · leerlingen: 20 · pogingen: 21 · volledig: 20 · uitgesloten: 1 · items: 3 · maximum: 10 punten" \
        "Gemiddelde 6,25 (62,5%) · mediaan 6,00 · SD 1,50 · bereik 2 – 10"]
    expect [lindex [split $::ana(stats) \n] 2] "Cronbachs alfa 0,81 · standaardmeetfout 0,61" "no reason beside a value"
    expectMatch "*\nWeinig volledige pogingen.\nCellen: 61,3% · 3 items (volledige pogingen)" $::ana(stats) "61.25 rounds up"
    expect $::ana(status) [tr analysis_attempt_info]
    expect [column position] {1 2 3}
    expect [column pValue] {0,25 0,50 0,75}
}

ui::test "analysis: opened from a session's results or list, it takes that session's test" -answers [library 3] {
    showView administrations
    $::tree(administrations) selection set a1
    showView analysis
    expect [$::anExam get] "Krachten · versie 2"
    showView exams
    $::tree(exams) selection set e1
    showView analysis
    expect [$::anExam get] "Biologie H3 · versie 1 · Biologie"
}

ui::test "analysis: another test clears the passing score, Recalculate keeps it" -answers [library 3] {
    openAnalysis
    set ::ana(pass) 6,5
    analysisRun
    expect [lindex [doc::last] 3] 6,5 "kept for the same test"
    $::anExam current 1
    event generate $::anExam <<ComboboxSelected>>
    update
    expect $::ana(pass) ""
    expect [lrange [doc::last] 1 3] {e2 complete_cases {}}
}

ui::test "analysis: a refused analysis shows its message; nothing to export" -answers [concat [library 3] {
    {analysis **} ! "Controleer de volgorde van de grenzen (0–1)"
}] {
    openAnalysis
    expect $::ana(stats) "Controleer de volgorde van de grenzen (0–1)"
    expect $::ana(status) "Analyse niet beschikbaar."
    expect [$::anTree children {}] {}
    expect [$::anCanvas find all] {}
    analysisExport csv
    expect [fileDialogs] {}
}

ui::test "analysis: without tests it says so" -answers {
    {list exams} = {}
    {list administrations} = {}
} {
    openAnalysis
    expect $::ana(stats) [tr analysis_empty]
    expect [calls analysis] {}
}

# ---- Layout ------------------------------------------------------------------------------

ui::test "analysis: footer and page buttons stand in their order from the right" -answers [library 120] {
    openAnalysis
    $::anBook select $::anBook.list
    update
    set foot .s.host.analysis.foot
    set pages .s.host.analysis.book.list.pages
    foreach {what row names} [list footer $foot {csv json html status} pages $pages {prev next line}] {
        set right {}
        foreach name $names {
            lappend right [expr {[winfo x $row.$name] + [winfo width $row.$name]}]
        }
        expect [lsort -integer -decreasing $right] $right "$what: $names from the right"
    }
    expect [winfo x $pages.details] 0 "the details button on the left"
}

ui::helpers {
    # No widget of the footer is given less than it asks for.
    proc footerWhole {what} {
        foreach w [winfo children .s.host.analysis.foot] {
            if {[winfo width $w] < [winfo reqwidth $w] || [winfo height $w] < [winfo reqheight $w]} {
                failCase "$what: [winfo name $w] cut: [winfo width $w]x[winfo height $w]\
                    of [winfo reqwidth $w]x[winfo reqheight $w] ([set [$w cget -textvariable]])"
            }
        }
    }
}

# At the window's width on a 1366 × 768 screen, in every language: no
# caption of the footer is cut, and the item table shows all its columns;
# topic and type take what their texts need, so that the room beyond goes
# to the question text and the flags.
ui::test "analysis: at 1366 × 768 nothing is cut in any language" -workarea {0 0 1366 768} \
        -answers [library 20] {
    openAnalysis
    $::anBook select $::anBook.list
    set items $::anTree
    foreach code $::languageCodes {
        chooseLanguage $code
        update
        footerWhole $code
        expect [$items xview] {0.0 1.0} "$code: every column in view"
        set kinds [lmap kind {single multiple open drawing} {tr analysis_type_$kind}]
        foreach {id width texts} [list topic 85 {} type 80 $kinds] {
            set need [expr {max($width, [font measure TkHeadingFont [$items heading $id -text]] + 24)}]
            foreach text $texts {
                set need [expr {max($need, [font measure TkDefaultFont $text] + 16)}]
            }
            expect [$items column $id -width] $need "$code: $id as wide as its texts need"
        }
    }
}

# At the window's smallest width the message wraps beside the buttons.
ui::test "analysis: in the narrowest window the footer message wraps, no caption is cut" \
        -workarea {0 0 960 680} -answers [library 20] {
    openAnalysis
    foreach code $::languageCodes {
        chooseLanguage $code
        update
        footerWhole $code
        set status .s.host.analysis.foot.status
        expect [expr {[winfo reqheight $status] > [font metrics TkDefaultFont -linespace] + 4}] 1 \
            "$code: the message wraps"
    }
}

# ---- Table -------------------------------------------------------------------------------

ui::test "analysis: 120 items make 3 pages; Next stays on the last" -answers [library 120] {
    openAnalysis
    $::anBook select $::anBook.list
    expect $::ana(pages) "Items: 120 · 1/3"
    expect [llength [$::anTree children {}]] 50
    .s.host.analysis.book.list.pages.next invoke
    .s.host.analysis.book.list.pages.next invoke
    expect $::ana(pages) "Items: 120 · 3/3"
    expect [column position] [lmap i [lrange [lsearch -all [lrepeat 121 x] x] 101 end] {set i}]
    .s.host.analysis.book.list.pages.next invoke
    expect $::ana(pages) "Items: 120 · 3/3" "stays"
    .s.host.analysis.book.list.pages.prev invoke
    expect $::ana(pages) "Items: 120 · 2/3"
}

ui::test "analysis: Rir sorting keeps items without a Rir last in both directions" -answers [library 12] {
    openAnalysis
    analysisSort rir
    expect [lrange [column position] end-1 end] {5 10} "ascending"
    expect [lrange [column rir] 0 4] {0,00 0,00 0,00 0,00 0,10} "smallest first"
    expect [lrange [column position] 0 3] {3 6 9 12} "equal values keep their order"
    analysisSort rir
    expect [lrange [column position] end-1 end] {5 10} "descending"
    expect [lindex [column rir] 0] 0,20
    expect [lrange [column position] 0 2] {2 8 11} "equal values keep their order"
}

ui::test "analysis: the filters and the search" -answers [library 20] {
    openAnalysis
    $::anFilterBox current 2
    event generate $::anFilterBox <<ComboboxSelected>>
    expect $::ana(filter) no_rir "the id, not the caption"
    expect [column position] {5 10 15 20} "exactly the items without a Rir"
    $::anFilterBox current 0
    event generate $::anFilterBox <<ComboboxSelected>>
    $::anTypeBox current 3
    event generate $::anTypeBox <<ComboboxSelected>>
    expect [column position] {3 7 11 15 19} "open-ended only"
    expect [lsort -unique [column type]] [list [tr analysis_type_open]]
    $::anTypeBox current 0
    event generate $::anTypeBox <<ComboboxSelected>>
    set ::ana(search) PLANTEN
    analysisTable
    expect [column position] {2 4 6 8 10 12 14 16 18 20} "search in the topic, any case"
    set ::ana(search) "vraag 1"
    analysisTable
    expect [column position] {1 10 11 12 13 14 15 16 17 18 19}
}

ui::test "analysis: a search that finds nothing; the exports then send no items" -answers [library 20] {
    openAnalysis
    $::anBook select $::anBook.list
    update
    set entry .s.host.analysis.book.list.filter.search
    focus -force $entry
    $entry insert end nietgevonden
    event generate $entry <KeyRelease> -keysym n
    update
    expect $::ana(pages) "Items: 0 · 1/1"
    expect [$::anTree children {}] {}
    fileAnswer /tmp/items.csv
    analysisExport csv
    expect [calls analysisexport] [list [list analysisexport an[doc::count] csv /tmp/items.csv]]
    expect [llength [calls analysis]] 1 "a key release does not run the analysis"
}

ui::test "analysis: exports send the kept document's id and the shown items in order" -answers [library 8] {
    openAnalysis
    analysisSort pValue
    analysisSort pValue
    foreach format {csv json html} {
        fileAnswer /tmp/toetsanalyse.$format
        analysisExport $format
    }
    expect [lindex [calls analysisexport] 0] \
        [list analysisexport an[doc::count] csv /tmp/toetsanalyse.csv 8 7 6 5 4 3 2 1]
    set dialog [lrange [lindex [fileDialogs] 1] 1 end]
    expect [dict get $dialog -initialfile] toetsanalyse.json
    expect [dict get $dialog -title] [tr analysis_save_json]
    expect [dict get $dialog -filetypes] {{JSON {.json .JSON}}}
    expect $::ana(status) [tr analysis_export_saved]
    answers {{analysisexport **} ! "Deze analyse is verouderd"}
    fileAnswer /tmp/x.csv
    analysisExport csv
    expect [dict get [lindex [boxes] 0] -title] [tr analysis_export_failed]
    expect [dict get [lindex [boxes] 0] -message] "Deze analyse is verouderd"
}

ui::test "analysis: Items with flags shows the flagged items on the item tab" -answers [library 20] {
    openAnalysis
    set ::ana(search) x
    .s.host.analysis.book.dash.flagged invoke
    expect [$::anBook select] $::anBook.list
    expect [column position] {7 14}
    expect [$::anFilterBox get] [tr analysis_choice_flagged]
    expect $::ana(search) ""
}

# ---- Details and charts -----------------------------------------------------------------

ui::test "analysis: an item's details with its options in Dutch" -answers [library 3] {
    openAnalysis
    $::anTree selection set 2
    analysisDetail
    expect [wm title .report] [tr analysis_tab_list]
    expect [.report.f.heading cget -text] "Item 2 · Vraag 2"
    set text [.report.f.body.text get 1.0 end-1c]
    expectMatch "*\nOpties (% van de geldige antwoorden)\nA: 2 (100,0%) · sleutel · gemiddelde restscore 3,50 (N=2)\nB: 0 (—)\n*" $text
    expectMatch "[trf analysis_detail_max [tr analysis_type_multiple] 1]\n*" $text
    expectMatch "*\n[trf analysis_answer_key A]\n*" $text
    expectMatch "*\n1 → 5  ▪▪▪▪▪\n*" $text
    expectMatch "*\n[tr analysis_choices_multiple]\n*" $text
    destroy .report
    # French sets a colon and a percent sign apart by no-break spaces.
    chooseLanguage fr
    analysisDetail 2
    expectMatch "*\nA\u00a0: 2 (100,0\u202f%) · *" [.report.f.body.text get 1.0 end-1c]
}

ui::test "analysis: the charts and the data behind them" -answers [library 6] {
    openAnalysis
    update
    expect [expr {[llength [$::anCanvas find all]] > 20}] 1 "bars, axes and points"
    set dots [lmap i [$::anCanvas find all] {expr {[$::anCanvas type $i] eq "oval" ? $i : [continue]}}]
    expect [llength $dots] 5 "items with p and Rir"
    analysisChartData
    set text [.report.f.body.text get 1.0 end-1c]
    expectMatch "[tr analysis_chart_scores]\n0,00 – 1,00: 0\n1,00 – 2,00: 1\n*" $text
    expectMatch "*\n5 · 0,71 · — Geen spreiding in restscore*" $text
}

# ---- Settings and languages --------------------------------------------------------------

ui::test "analysis: a language change runs the applied settings again, keeping page and selection" \
        -answers [library 120] {
    openAnalysis
    set ::ana(n) 5
    analysisRun
    set ::ana(n) 7
    set ::ana(lo) 0,25
    $::anPolicyBox current 1
    event generate $::anPolicyBox <<ComboboxSelected>>
    analysisPage 1
    $::anTree selection set 60
    chooseLanguage en
    update
    set run [doc::last]
    expect [lrange $run 1 5] {e1 complete_cases {} 5 0,30} "the settings of the last run"
    expect $::ana(n) 7 "an edit not applied stays"
    expect $::ana(lo) 0.25 "with the new decimal mark"
    expect $::ana(policy) available_cases
    expect $::ana(pages) "Items: 120 · 2/3"
    expect [$::anTree selection] 60
    expect [$::anBook tab $::anBook.list -text] "Item analysis"
    expect [$::anTree heading type -text] Type
    expect [$::anTree set 53 type] "Single choice"
    expect [$::anPolicyBox get] "All valid item scores"
    expect [lindex [split $::ana(stats) \n] 1] "Mean 6.25 (62.5%) · median 6.00 · SD 1.50 · range 2 – 10"
}

ui::test "analysis: the test list follows a language change; the chosen test stays" -answers [library 3] {
    openAnalysis
    $::anExam current 1
    event generate $::anExam <<ComboboxSelected>>
    update
    foreach {code values} {
        en {{Biologie H3 · version 1 · Biologie} {Krachten · version 2}}
        de {{Biologie H3 · Version 1 · Biologie} {Krachten · Version 2}}
    } {
        chooseLanguage $code
        update
        expect [$::anExam cget -values] $values $code
        expect [$::anExam current] 1 "$code: still the second test"
        expect [lindex [doc::last] 1] e2 "$code: the run is of that test"
    }
    showView classes
    chooseLanguage fr
    update
    expect [$::anExam get] "Krachten · version 2" "translated while the view is hidden too"
}

ui::test "analysis: a language change in another view only translates" -answers [library 3] {
    openAnalysis
    showView classes
    set runs [doc::count]
    chooseLanguage de
    update
    expect [doc::count] $runs "no run"
    expect $::ana(lo) 0,30
    expect $::anText(analysis_apply) [tr analysis_apply]
}

ui::finish
