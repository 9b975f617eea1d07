# The analysis view: the item analysis of one test over all its sessions,
# with a summary and charts, the item table with search, filters, sorting,
# pages and details, the settings, and the exports. Every figure is the
# program's (`qm analysis`, which also keeps the document for the exports);
# the view formats, filters and sorts what it received.

array set ::ana {
    previous {} exams {} ids {} data {} applied {} items {} visible {}
    search {} type all filter all sort position desc 0 page 0 pages {}
    stats {} status {} hover {} policy complete_cases pass {} n 10
    refresh {}
}
set ::anSettings {policy pass n lo hi very weak mid strong missing}
set ::anDecimals {lo 0.30 hi 0.70 very 0.90 weak 0.20 mid 0.30 strong 0.40 missing 0.20}
set ::anChoices {
    type {all single multiple open drawing}
    filter {all flagged no_rir}
    policy {complete_cases available_cases}
}
set ::anColumns {
    position 54 center sort
    label 130 w {}
    topic 85 w {}
    type 80 w {}
    maxScore 50 center sort
    nUsed 42 center sort
    pValue 48 center sort
    rit 50 center sort
    rir 50 center sort
    flags 140 w {}
}
# Captions shown through ::anText, re-translated with the language.
set ::anTextKeys {analysis_exam analysis_recalculate analysis_flagged_items analysis_chart_table analysis_search
    analysis_details analysis_prev analysis_next analysis_apply analysis_help analysis_export_csv
    analysis_export_json analysis_export_html}

# ---- Numbers ----------------------------------------------------------------------

# The analysis figures: the results view's numbers, with two decimals.
proc anNum {value {digits 2}} {
    return [resultNumber $value $digits]
}

proc anKind {kind} {
    if {$kind in {single multiple open drawing}} {
        return [tr analysis_type_$kind]
    }
    return $kind
}

proc anChoiceCaption {list id} {
    if {$list eq "type" && $id ne "all"} {
        return [tr analysis_type_$id]
    }
    return [tr analysis_choice_$id]
}

# ---- Layout ----------------------------------------------------------------------

proc buildAnalysis {} {
    set f [ttk::frame .s.host.analysis -padding 14]
    ttk::label $f.title -textvariable [editorCaption analysis_title] -font [uiFont 18 bold]
    pack $f.title -side top -anchor w -pady {0 8}
    foreach key $::anTextKeys {
        set ::anText($key) [tr $key]
    }
    foreach {name value} $::anDecimals {
        set ::ana($name) [fixedDecimal $value 2]
    }

    ttk::frame $f.exam
    ttk::label $f.exam.label -textvariable ::anText(analysis_exam)
    set ::anExam [ttk::combobox $f.exam.choice -state readonly]
    ttk::button $f.exam.run -textvariable ::anText(analysis_recalculate) -command analysisRun
    pack $f.exam.label -side left
    pack $f.exam.run -side right
    pack $f.exam.choice -side left -fill x -expand 1 -padx 6
    pack $f.exam -side top -fill x
    bind $::anExam <<ComboboxSelected>> {set ::ana(pass) ""; analysisRun}

    # The footer first, so that a small window shrinks the notebook. The
    # buttons are placed before the message: where the three captions are
    # long the message wraps in the room left, instead of a caption being cut.
    ttk::frame $f.foot
    foreach format {csv json html} {
        ttk::button $f.foot.$format -textvariable ::anText(analysis_export_$format) \
            -command [list analysisExport $format]
        pack $f.foot.$format -side right -padx {2 0}
    }
    ttk::label $f.foot.status -textvariable ::ana(status) -wraplength 400 -justify left
    pack $f.foot.status -side left -fill x -expand 1
    # 4: the label's border and padding around its text in this theme.
    bind $f.foot.status <Configure> {%W configure -wraplength [expr {max(1, min(400, %w - 4))}]}
    pack $f.foot -side bottom -fill x

    set ::anBook [ttk::notebook $f.book]
    pack $f.book -side top -fill both -expand 1 -pady 8
    buildAnalysisOverview [ttk::frame $f.book.dash -padding 8]
    buildAnalysisItems [ttk::frame $f.book.list -padding 8]
    buildAnalysisSettings [ttk::frame $f.book.settings -padding 8]
    foreach tab {dash list settings} {
        $f.book add $f.book.$tab -text [tr analysis_tab_$tab]
    }
    analysisCaptions
    trace add variable ::language write analysisLanguageChanged
}

proc buildAnalysisOverview {t} {
    ttk::label $t.stats -textvariable ::ana(stats) -justify left -wraplength 780
    set ::anCanvas [canvas $t.plots -height 180 -background white -highlightthickness 0]
    bind $::anCanvas <Configure> analysisPlots
    ttk::label $t.hover -textvariable ::ana(hover)
    ttk::button $t.flagged -textvariable ::anText(analysis_flagged_items) -command analysisFlagged
    ttk::button $t.chart -textvariable ::anText(analysis_chart_table) -command analysisChartData
    pack $t.stats -side top -anchor w -fill x
    # The summary takes the tab's width: on a wide window a line of counts
    # is not broken at 780 pixels.
    bind $t.stats <Configure> {%W configure -wraplength [expr {max(780, %w)}]}
    pack $t.chart -side bottom -anchor w
    pack $t.flagged -side bottom -anchor w -pady {4 8}
    pack $t.hover -side bottom -anchor w -pady {4 0}
    pack $t.plots -side top -fill both -expand 1 -pady {8 0}
}

proc buildAnalysisItems {t} {
    ttk::frame $t.filter
    ttk::label $t.filter.label -textvariable ::anText(analysis_search)
    ttk::entry $t.filter.search -textvariable ::ana(search) -width 20
    bind $t.filter.search <KeyRelease> {set ::ana(page) 0; analysisTable}
    set ::anTypeBox [ttk::combobox $t.filter.type -state readonly -width 16]
    set ::anFilterBox [ttk::combobox $t.filter.flag -state readonly -width 16]
    bind $::anTypeBox <<ComboboxSelected>> {anChoiceSelected type; set ::ana(page) 0; analysisTable}
    bind $::anFilterBox <<ComboboxSelected>> {anChoiceSelected filter; set ::ana(page) 0; analysisTable}
    pack $t.filter.label -side left
    pack $t.filter.search -side left -padx {6 12}
    pack $t.filter.type $t.filter.flag -side left -padx {0 6}
    pack $t.filter -side top -fill x -pady {0 6}

    ttk::frame $t.pages
    ttk::button $t.pages.details -textvariable ::anText(analysis_details) -command {analysisDetail}
    ttk::button $t.pages.next -textvariable ::anText(analysis_next) -command {analysisPage 1}
    ttk::button $t.pages.prev -textvariable ::anText(analysis_prev) -command {analysisPage -1}
    ttk::label $t.pages.line -textvariable ::ana(pages)
    pack $t.pages.details -side left
    pack $t.pages.prev -side right
    pack $t.pages.next -side right -padx {0 4}
    pack $t.pages.line -side right -padx {0 12}
    pack $t.pages -side bottom -fill x -pady {6 0}

    set ::anTree [resultTable $t.table 12]
    set specs {}
    foreach {id width anchor sort} $::anColumns {
        lappend specs [list $id [tr analysis_col_$id] $width $anchor]
    }
    resultColumns $::anTree $specs
    foreach {id width anchor sort} $::anColumns {
        if {$sort ne ""} {
            $::anTree heading $id -command [list analysisSort $id]
        }
    }
    # Topic and type keep the width their texts need (analysisCaptions);
    # the room beyond goes to the question text and the flags, whose texts
    # are the long ones.
    $::anTree column topic -stretch 0
    $::anTree column type -stretch 0
    bind $::anTree <Double-1> {if {[%W identify item %x %y] ne ""} {analysisDetail}}
    bind $::anTree <Return> {analysisDetail}
    pack $t.table -side top -fill both -expand 1
}

proc buildAnalysisSettings {t} {
    set row 0
    foreach name $::anSettings {
        ttk::label $t.${name}Label -textvariable ::anText(analysis_setting_$name)
        if {$name eq "policy"} {
            set ::anPolicyBox [ttk::combobox $t.$name -state readonly -width 24]
            bind $::anPolicyBox <<ComboboxSelected>> {anChoiceSelected policy}
        } else {
            ttk::entry $t.$name -textvariable ::ana($name) -width 10
        }
        grid $t.${name}Label -row $row -column 0 -sticky w -pady 2
        grid $t.$name -row $row -column 1 -sticky w -padx {10 0} -pady 2
        set ::anText(analysis_setting_$name) [tr analysis_setting_$name]
        incr row
    }
    ttk::button $t.apply -textvariable ::anText(analysis_apply) -command analysisRun
    grid $t.apply -row $row -column 1 -sticky w -padx {10 0} -pady {8 8}
    ttk::label $t.help -textvariable ::anText(analysis_help) -wraplength 740 -justify left -foreground "#555"
    grid $t.help -row [incr row] -column 0 -columnspan 3 -sticky w
    grid columnconfigure $t 2 -weight 1
}

# Captions, tabs, choice lists and headings in the current language.
proc analysisCaptions {} {
    foreach key [array names ::anText] {
        set ::anText($key) [tr $key]
    }
    foreach tab {dash list settings} {
        $::anBook tab $::anBook.$tab -text [tr analysis_tab_$tab]
    }
    foreach {list box} [list type $::anTypeBox filter $::anFilterBox policy $::anPolicyBox] {
        set ids [dict get $::anChoices $list]
        $box configure -values [lmap id $ids {anChoiceCaption $list $id}]
        $box current [lsearch -exact $ids $::ana($list)]
    }
    foreach {id width anchor sort} $::anColumns {
        if {$id in {topic type}} {
            # Measured again in each language, from the column's own width.
            $::anTree column $id -width $width
        }
        setHeading $::anTree $id [tr analysis_col_$id]
    }
    # The kinds' names are longer in some languages than the column.
    set need [$::anTree column type -width]
    foreach kind {single multiple open drawing} {
        set need [expr {max($need, [font measure TkDefaultFont [tr analysis_type_$kind]] + 16)}]
    }
    $::anTree column type -width $need
    foreach id {topic type} {
        $::anTree column $id -minwidth [$::anTree column $id -width]
    }
}

# The lists hold captions; the state holds the ids.
proc anChoiceSelected {list} {
    set box [dict get [list type $::anTypeBox filter $::anFilterBox policy $::anPolicyBox] $list]
    set at [$box current]
    if {$at >= 0} {
        set ::ana($list) [lindex [dict get $::anChoices $list] $at]
    }
}

# ---- Running the analysis ---------------------------------------------------------

proc analysisOpen {{settings ""}} {
    set ::ana(exams) [qm list exams]
    set ::ana(ids) [lmap row $::ana(exams) {lindex $row 0}]
    $::anExam configure -values [analysisExamLabels]
    set at [lsearch -exact $::ana(ids) $::ana(previous)]
    if {$at < 0 && [llength $::ana(ids)]} {
        set at 0
    }
    if {$at >= 0} {
        $::anExam current $at
    } else {
        $::anExam set ""
    }
    analysisRun $settings
}

# The test list's captions in the current language, in the list's order.
proc analysisExamLabels {} {
    set labels {}
    foreach row $::ana(exams) {
        lassign $row id title subject version
        set label [trf analysis_exam_version $title $version]
        if {$subject ne ""} {
            append label " · " $subject
        }
        lappend labels $label
    }
    return [uniqueLabels $labels]
}

proc analysisRun {{settings ""}} {
    set at [$::anExam current]
    set test [expr {$at >= 0 ? [lindex $::ana(ids) $at] : ""}]
    if {![info exists ::ana(last)] || $test ne $::ana(last)} {
        set ::ana(pass) ""
        set settings ""
    }
    set ::ana(previous) $test
    set ::ana(last) $test
    foreach name {data hover stats status visible} {
        set ::ana($name) ""
    }
    set ::ana(page) 0
    set ::ana(items) [dict create]
    if {![llength $settings]} {
        set settings [lmap name $::anSettings {set ::ana($name)}]
    }
    set ::ana(applied) $settings
    if {$test eq ""} {
        set ::ana(stats) [tr analysis_empty]
    } elseif {[catch {qm analysis $test {*}$settings} document]} {
        set ::ana(stats) $document
        set ::ana(status) [tr analysis_unavailable]
    } else {
        set ::ana(data) $document
        foreach item [dict get $document items] {
            dict set ::ana(items) [dict get $item position] $item
        }
        set ::ana(stats) [analysisSummary $document]
        set ::ana(status) [tr analysis_attempt_info]
    }
    set ::ana(hover) [tr analysis_plot_tip]
    analysisTable
    analysisPlots
}

proc analysisSummary {document} {
    set s [dict get $document summary]
    set lines {}
    lappend lines [trf analysis_summary_population [dict get $s nAdministrations] [dict get $s nStudents] \
        [dict get $s nAttempts] [dict get $s nCompleteCases] [dict get $s nExcluded] [dict get $s nItems] \
        [resultNumber [dict get $s maxTotalScore]]]
    lappend lines [trf analysis_summary_scores [anNum [dict get $s meanScore]] \
        [resultNumber [dict get $s meanPercent] 1] [anNum [dict get $s medianScore]] \
        [anNum [dict get $s sampleStdDev]] [resultNumber [dict get $s minScore]] \
        [resultNumber [dict get $s maxScoreObserved]]]
    set alpha [trf analysis_summary_alpha [anNum [dict get $s cronbachAlpha]] [dict get $s alphaReason] \
        [anNum [dict get $s sem]]]
    regsub -all {  +} $alpha " " alpha
    if {[dict get $s passingThreshold] ne ""} {
        append alpha " · " [trf analysis_summary_pass [dict get $s passCount] \
            [dict get $s nCompleteCases] [resultNumber [dict get $s passingThreshold]]]
        if {[dict get $s passRate] ne ""} {
            append alpha " (" [percentText [fixedDecimal [expr {[dict get $s passRate] * 100}] 1]] ")"
        }
    }
    lappend lines $alpha
    set flagged 0
    foreach item [dict get $document items] {
        if {[llength [dict get $item flags]]} {
            incr flagged
        }
    }
    lappend lines [trf analysis_summary_flags $flagged]
    foreach warning [dict get $document warnings] {
        lappend lines [dict get $warning message]
    }
    foreach topic [dict get $document topics] {
        lappend lines [trf analysis_topic_stats [dict get $topic topic] \
            [resultNumber [dict get $topic attainmentPercent] 1] [dict get $topic itemCount]]
    }
    return [join $lines \n]
}

# ---- The item table ---------------------------------------------------------------

proc analysisKept {item} {
    if {$::ana(type) ne "all" && [dict get $item type] ne $::ana(type)} {
        return 0
    }
    if {$::ana(filter) eq "flagged" && ![llength [dict get $item flags]]} {
        return 0
    }
    if {$::ana(filter) eq "no_rir" && [dict get $item rir] ne ""} {
        return 0
    }
    set search [string tolower $::ana(search)]
    set text [string tolower [join [list [dict get $item position] [dict get $item label] [dict get $item topic]]]]
    return [expr {$search eq "" || [string first $search $text] >= 0}]
}

proc analysisTable {} {
    set valued {}
    set empty {}
    dict for {position item} $::ana(items) {
        if {![analysisKept $item]} {
            continue
        }
        set value [dict get $item $::ana(sort)]
        if {[string is double -strict $value]} {
            lappend valued [list $position $value]
        } else {
            lappend empty $position
        }
    }
    set order [lsort -real -index 1 {*}[expr {$::ana(desc) ? "-decreasing" : ""}] $valued]
    set ::ana(visible) [concat [lmap pair $order {lindex $pair 0}] $empty]
    set count [llength $::ana(visible)]
    set pages [expr {max(1, ($count + 49) / 50)}]
    set ::ana(page) [expr {max(0, min($::ana(page), $pages - 1))}]
    set ::ana(pages) [trf analysis_pages $count [expr {$::ana(page) + 1}] $pages]
    set tree $::anTree
    $tree delete [$tree children {}]
    foreach position [lrange $::ana(visible) [expr {$::ana(page) * 50}] [expr {$::ana(page) * 50 + 49}]] {
        set item [dict get $::ana(items) $position]
        $tree insert {} end -id $position -values [list $position [dict get $item label] [dict get $item topic] \
            [anKind [dict get $item type]] [resultNumber [dict get $item maxScore]] [dict get $item nUsed] \
            [anNum [dict get $item pValue]] [anNum [dict get $item rit]] [anNum [dict get $item rir]] \
            [join [lmap flag [dict get $item flags] {dict get $flag message}] "; "]]
    }
}

proc analysisSort {column} {
    if {$::ana(sort) eq $column} {
        set ::ana(desc) [expr {!$::ana(desc)}]
    } else {
        set ::ana(sort) $column
        set ::ana(desc) 0
    }
    set ::ana(page) 0
    analysisTable
}

proc analysisPage {step} {
    incr ::ana(page) $step
    analysisTable
}

proc analysisFlagged {} {
    set ::ana(filter) flagged
    set ::ana(search) ""
    set ::ana(type) all
    $::anTypeBox current 0
    $::anFilterBox current [lsearch -exact [dict get $::anChoices filter] flagged]
    set ::ana(page) 0
    $::anBook select $::anBook.list
    analysisTable
}

# ---- Details, charts and exports --------------------------------------------------

proc analysisDetailText {item} {
    set lines {}
    set line [list apply {{key args} {
        set text [trf $key {*}$args]
        regsub -all {  +} $text " " text
        return [string trimright $text]
    }}]
    lappend lines [{*}$line analysis_detail_max [anKind [dict get $item type]] \
        [resultNumber [dict get $item maxScore]]]
    lappend lines [{*}$line analysis_detail_counts [dict get $item nObserved] [dict get $item nMissing] \
        [dict get $item nUsed] [dict get $item nForCorrelation]]
    lappend lines [{*}$line analysis_detail_mean [anNum [dict get $item meanScore]] [anNum [dict get $item scoreStdDev]]]
    lappend lines [{*}$line analysis_detail_p [anNum [dict get $item pValue]] [dict get $item pLabel] \
        [dict get $item pReason]]
    lappend lines [{*}$line analysis_detail_rit [anNum [dict get $item rit]] [dict get $item ritReason]]
    lappend lines [{*}$line analysis_detail_rir [anNum [dict get $item rir]] [dict get $item rirLabel] \
        [dict get $item rirReason]]
    lappend lines ""
    if {[dict exists $item modelAnswer] && [dict get $item modelAnswer] ne ""} {
        lappend lines [trf analysis_model [dict get $item modelAnswer]] ""
    }
    if {[dict exists $item correct] && [llength [dict get $item correct]]} {
        lappend lines [trf analysis_answer_key [join [dict get $item correct] ", "]] ""
    }
    lappend lines [tr analysis_detail_distribution]
    foreach pair [dict get $item scoreDistribution] {
        lassign $pair points count
        lappend lines "[resultNumber $points] → $count  [string repeat ▪ [expr {min(36, $count)}]]"
    }
    if {[dict exists $item distractors] && [llength [dict get $item distractors]]} {
        lappend lines "" [tr analysis_options]
        foreach option [dict get $item distractors] {
            set rate [dict get $option selectionRate]
            set text "[colonAfter [dict get $option optionId]][dict get $option count] ([expr {$rate eq "" ? "—" \
                : [percentText [fixedDecimal [expr {$rate * 100}] 1]]}])"
            if {[string is true -strict [dict get $option isCorrect]]} {
                append text " · " [tr analysis_key]
            }
            if {[dict get $option meanRestScore] ne ""} {
                append text " · " [trf analysis_rest_mean [anNum [dict get $option meanRestScore]] \
                    [dict get $option nRestScore]]
            }
            lappend lines $text
        }
        lappend lines [trf analysis_choices_missing [dict get $item noSelectionCount] \
            [dict get $item invalidChoiceCount]]
        if {[dict get $item type] eq "multiple"} {
            lappend lines [tr analysis_choices_multiple]
        }
    }
    foreach flag [dict get $item flags] {
        lappend lines "• [dict get $flag message]"
    }
    lappend lines "" [tr analysis_detail_caution]
    return [join $lines \n]
}

proc analysisDetail {{position ""}} {
    if {$position eq ""} {
        set position [lindex [$::anTree selection] 0]
    }
    if {$position eq "" || ![dict exists $::ana(items) $position]} {
        return
    }
    set item [dict get $::ana(items) $position]
    report [tr analysis_tab_list] [trf analysis_detail_title $position [dict get $item label]] \
        [analysisDetailText $item]
}

proc anPDistribution {} {
    if {[dict exists $::ana(data) distribution pDistribution]} {
        return [dict get $::ana(data) distribution pDistribution]
    }
    if {[dict exists $::ana(data) pDistribution]} {
        return [dict get $::ana(data) pDistribution]
    }
    return {}
}

proc anBins {bins} {
    set lines {}
    foreach bin $bins {
        lappend lines "[colonAfter "[anNum [dict get $bin lower]] – [anNum [dict get $bin upper]]"][dict get $bin count]"
    }
    return $lines
}

proc analysisChartData {} {
    if {$::ana(data) eq ""} {
        return
    }
    set lines [list [tr analysis_chart_scores] {*}[anBins [dict get $::ana(data) distribution bins]] "" \
        [tr analysis_chart_p] {*}[anBins [anPDistribution]] "" [tr analysis_bin_rule] "" \
        [tr analysis_chart_columns]]
    dict for {position item} $::ana(items) {
        lappend lines [string trimright "$position · [anNum [dict get $item pValue]] · [anNum [dict get $item rir]]\
            [dict get $item rirReason]"]
    }
    report [tr analysis_title] [tr analysis_chart_data] [join $lines \n]
}

proc analysisExport {format} {
    if {$::ana(data) eq ""} {
        return
    }
    set upper [string toupper $format]
    set path [tk_getSaveFile -parent . -title [tr analysis_save_$format] -defaultextension .$format \
        -initialfile [tr analysis_filename].$format -filetypes [list [list $upper [list .$format .$upper]]]]
    if {$path eq ""} {
        return
    }
    if {[catch {qm analysisexport [dict get $::ana(data) analysisId] $format $path {*}$::ana(visible)} message]} {
        errorBox [tr analysis_export_failed] $message
        return
    }
    set ::ana(status) [tr analysis_export_saved]
}

# ---- The charts ------------------------------------------------------------------

proc analysisPlots {} {
    set c $::anCanvas
    $c delete all
    set width [winfo width $c]
    set height [winfo height $c]
    set step [expr {($width - 12) / 3.0}]
    set base [expr {min(205, $height - 25)}]
    if {$::ana(data) eq "" || $step < 60 || $base < 55} {
        return
    }
    set span [expr {$step - 24}]
    set summary [dict get $::ana(data) summary]
    foreach column {0 1} key {analysis_plot_total analysis_plot_p} \
            bins [list [dict get $::ana(data) distribution bins] [anPDistribution]] {
        set x [expr {8 + $column * $step}]
        set caption [tr $key]
        $c create text $x 12 -text $caption -anchor w -font TkSmallCaptionFont
        set tallest 1
        foreach bin $bins {
            set tallest [expr {max($tallest, [dict get $bin count])}]
        }
        set j 0
        foreach bin $bins {
            set top [expr {$base - ($base - 32) * [dict get $bin count] / double($tallest)}]
            set bar [$c create rectangle [expr {$x + $span * $j / 10.0}] $top [expr {$x + $span * ($j + 1) / 10.0}] \
                $base -fill "#41759a" -outline white]
            $c bind $bar <Enter> [list set ::ana(hover) [trf analysis_bar_hover $caption \
                [anNum [dict get $bin lower]] [anNum [dict get $bin upper]] [dict get $bin count]]]
            incr j
        }
        $c create line $x $base [expr {$x + $span}] $base
        $c create text $x [expr {$base + 3}] -text 0 -anchor nw -font TkSmallCaptionFont
        if {[llength $bins]} {
            $c create text [expr {$x + $span}] [expr {$base + 3}] -anchor ne -font TkSmallCaptionFont \
                -text [resultNumber [dict get [lindex $bins end] upper]]
        }
    }
    set threshold [dict get $summary passingThreshold]
    set maximum [dict get $summary maxTotalScore]
    if {$threshold ne "" && $maximum ne "" && $maximum > 0} {
        set tx [expr {8 + $span * $threshold / double($maximum)}]
        $c create line $tx 25 $tx $base -fill "#923315" -dash {4 2}
    }
    if {[dict exists $::ana(data) calculation settings]} {
        set settings [dict get $::ana(data) calculation settings]
        foreach name {lowP highP veryHighP} {
            if {[dict exists $settings $name] && [dict get $settings $name] ne ""} {
                set px [expr {8 + $step + $span * [dict get $settings $name]}]
                $c create line $px 24 $px $base -fill "#945116" -dash {2 3}
            }
        }
    }
    set x [expr {8 + 2 * $step}]
    set mid [expr {(26 + $base) / 2.0}]
    $c create text $x 12 -text [tr analysis_plot_scatter] -anchor w -font TkSmallCaptionFont
    $c create line $x 26 $x $base
    $c create line $x $mid [expr {$x + $span}] $mid -dash {3 2}
    dict for {position item} $::ana(items) {
        set p [dict get $item pValue]
        set rir [dict get $item rir]
        if {$p eq "" || $rir eq ""} {
            continue
        }
        set px [expr {$x + $span * $p}]
        set py [expr {$mid - ($base - 26) * $rir / 2.0}]
        set dot [$c create oval [expr {$px - 4}] [expr {$py - 4}] [expr {$px + 4}] [expr {$py + 4}] \
            -fill "#17635b" -outline ""]
        $c bind $dot <Enter> [list set ::ana(hover) [trf analysis_point_hover $position [anNum $p] [anNum $rir]]]
        $c bind $dot <Button-1> [list analysisDetail $position]
    }
}

# ---- Language ---------------------------------------------------------------------

# A write trace on ::language: the view follows once the language is set.
proc analysisLanguageChanged {args} {
    after cancel $::ana(refresh)
    set ::ana(refresh) [after idle analysisRefreshLanguage]
}

proc analysisRefreshLanguage {} {
    set ::ana(refresh) ""
    analysisCaptions
    # The list as it was read, captioned anew; the chosen test stays chosen.
    set at [$::anExam current]
    $::anExam configure -values [analysisExamLabels]
    if {$at >= 0} {
        $::anExam current $at
    }
    set mark [decimalMark]
    foreach {name value} $::anDecimals {
        set text [string map {, .} [string trim $::ana($name)]]
        if {[string is double -strict $text]} {
            set ::ana($name) [string map [list . $mark] $text]
        }
    }
    if {$::view ne "analysis"} {
        return
    }
    set page $::ana(page)
    set selected [$::anTree selection]
    analysisRun $::ana(applied)
    set ::ana(page) $page
    analysisTable
    set still {}
    foreach id $selected {
        if {[$::anTree exists $id]} {
            lappend still $id
        }
    }
    $::anTree selection set $still
}
