# The analysis view: the item analysis of one test over all its sessions.
# The frame calls these procedures already; the view itself is filled in
# separately.

array set ::ana {previous {} ids {} data {} applied {}}

proc buildAnalysis {} {
    set f [ttk::frame .s.host.analysis -padding 14]
    ttk::label $f.title -textvariable [editorCaption analysis_title] -font [uiFont 18 bold]
    pack $f.title -anchor w -pady {0 8}
    trace add variable ::language write analysisLanguageChanged
}

proc analysisOpen {{settings ""}} {}

proc analysisRun {{settings ""}} {}

proc analysisTable {} {}

proc analysisSort {column} {}

proc analysisPage {step} {}

proc analysisDetail {{item ""}} {}

proc analysisChartData {} {}

proc analysisExport {format} {}

proc analysisLanguageChanged {args} {}

proc analysisRefreshLanguage {} {}
