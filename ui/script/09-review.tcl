# The review view: one answer at a time with its scanned strip, the teacher's
# choices, points and note; opening and reading a scan. The frame calls these
# procedures already; the view itself is filled in separately.

proc buildReview {} {
    set f [ttk::frame .s.host.review -padding 14]
    ttk::label $f.title -textvariable [editorCaption grading] -font [uiFont 18 bold]
    ttk::label $f.status -textvariable ::stat(review) -foreground "#3F5F73"
    pack $f.title -anchor w -pady {0 10}
    pack $f.status -anchor w
}

proc applyLayout {{store 1}} {}

proc positionSash {} {}

proc saveSash {} {}

proc renderReview {} {}

proc reviewRowText {row} {}

proc refreshReviewLanguage {} {}

proc reviewInputFocus {} {}

proc choicePoints {row letters} {
    return ""
}

proc scheduleDraw {} {}

proc drawScan {} {}

# Answers 1 when the current grading is stored (or there is nothing to store).
proc saveDraft {{warn 1} {confirm 0}} {
    return 1
}

proc toggle {letter} {}

proc reviewDigit {widget state digit} {}

proc keyboard {widget action} {}

proc showReviewReasons {} {}

proc reviewStatus {key args} {}

proc reviewOrder {} {}

proc bindReviewPaging {} {}

proc bindReviewPoints {} {}

proc scanOpen {administration} {}

proc beginScan {path administration} {}

proc pollScan {sequence} {}

proc resetReview {} {}
