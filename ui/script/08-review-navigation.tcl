# The review navigation bar: the queue of review rows in walking order, the
# question and student choosers, previous and next. Filled in with the review
# view; the frame calls these already.

proc syncReviewNavigation {} {}

proc rebuildReviewQueue {} {}

proc reviewStudentLabels {labels} {
    return [uniqueLabels $labels]
}

proc jumpReview {which} {}

proc pageReviewStudent {widget step} {}

proc previous {} {}

proc next {} {
    return 0
}
