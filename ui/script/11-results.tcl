# The results view: every session with its progress and mean grade, the
# students of the chosen one, the CSV, graded work as PDF and graded class
# prints. The frame calls these procedures already; the view itself is filled
# in separately.

set ::resultSelected ""
set ::resultData ""
set ::resultInfo ""

proc buildResults {} {
    set f [ttk::frame .s.host.results -padding 14]
    ttk::label $f.title -textvariable [editorCaption results] -font [uiFont 18 bold]
    pack $f.title -anchor w -pady {0 10}
    ttk::label $f.info -textvariable ::resultInfo -wraplength 720 -justify left
    pack $f.info -side bottom -fill x
    # After the library's handler, before the analysis view's: the traces on
    # ::language fire most recently added first.
    trace add variable ::language write printLanguageChanged
}

proc resultNumber {value {decimals ""}} {}

proc refreshResults {{keep ""}} {}

proc loadResults {{force 0}} {}

proc renderResultPupils {{inPlace 0}} {}

proc refreshResultsLanguage {} {}

proc syncGradedButton {} {}

proc resultGradeScale {} {}

proc exportResultsCsv {} {}

proc gradedOptions {title name action} {}

proc gradedDialogCaptions {} {}

proc exportGradedPdf {} {}

proc printGradedClass {} {}
