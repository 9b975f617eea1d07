# The review navigation bar: the queue of review rows in walking order, the
# question and student choosers, previous and next, the page keys, and the
# grading order. The program decides the queue (`qm navigation`); the view
# only walks it. Every way off a row saves the teacher's input first.

proc clearReviewQueue {} {
    set ::queue {}
    set ::jumpAt [dict create]
    set ::jumpFirstQ [dict create]
    set ::jumpFirstS [dict create]
    set ::jumpIds {}
    set ::jumpNames {}
}
clearReviewQueue

proc rebuildReviewQueue {} {
    clearReviewQueue
    set ::queueMode [list $::order $::filter]
    set names {}
    foreach entry [qm navigation $::order $::filter] {
        lassign $entry index student number label
        set position [llength $::queue]
        lappend ::queue $index
        dict set ::jumpAt $student $number $position
        if {![dict exists $::jumpFirstQ $number]} {
            dict set ::jumpFirstQ $number $position
        }
        if {![dict exists $::jumpFirstS $student]} {
            dict set ::jumpFirstS $student $position
            lappend ::jumpIds $student
            lappend names $label
        }
    }
    set ::jumpNames $names
    $::reviewNav.question configure -values [lsort -integer [dict keys $::jumpFirstQ]]
    $::reviewNav.student configure -values [reviewStudentLabels $::jumpNames]
}

# Names and student numbers are the program's and never translated; only a
# missing label becomes the word "Student".
proc reviewStudentLabels {labels} {
    set out {}
    foreach label $labels {
        lappend out [expr {$label eq "" ? [tr student] : $label}]
    }
    return [uniqueLabels $out]
}

proc reviewHasRow {} {
    return [expr {$::current ne ""}]
}

proc syncReviewNavigation {} {
    set bar $::reviewNav
    if {![reviewHasRow] || $::busy} {
        foreach w [list $bar.previous $bar.next $bar.question $bar.student] {
            $w state disabled
        }
        if {![reviewHasRow]} {
            $bar.question set ""
            $bar.student set ""
            set ::reviewConfirm [tr confirm_next]
        }
        return
    }
    $bar.question state [list !disabled readonly]
    $bar.student state [list !disabled readonly]
    $bar.question set [dict get $::r number]
    set at [lsearch -exact $::jumpIds [dict get $::r student]]
    set labels [$bar.student cget -values]
    $bar.student set [expr {$at >= 0 ? [lindex $labels $at] : ""}]
    $bar.previous state [expr {$::at > 0 ? "!disabled" : "disabled"}]
    $bar.next state !disabled
    set ::reviewConfirm [tr [expr {$::at >= [llength $::queue] - 1 ? "confirm_answer" : "confirm_next"}]]
}

# The queue position of (student, number), else the first position of the
# student ("s") or of the question ("q"); empty when neither is queued.
proc reviewTarget {which student number} {
    if {[dict exists $::jumpAt $student $number]} {
        return [dict get $::jumpAt $student $number]
    }
    if {$which eq "s" && [dict exists $::jumpFirstS $student]} {
        return [dict get $::jumpFirstS $student]
    }
    if {$which eq "q" && [dict exists $::jumpFirstQ $number]} {
        return [dict get $::jumpFirstQ $number]
    }
    return ""
}

proc jumpReview {which} {
    if {$::busy || ![reviewHasRow]} {
        syncReviewNavigation
        return
    }
    set student [dict get $::r student]
    set number [dict get $::r number]
    if {$which eq "s"} {
        set chosen [$::reviewNav.student current]
        if {$chosen < 0} {
            syncReviewNavigation
            return
        }
        set student [lindex $::jumpIds $chosen]
    } else {
        set number [$::reviewNav.question get]
    }
    reviewMoveTo [reviewTarget $which $student $number]
}

# Saves the input and shows the row at a queue position; a failed save
# puts the choosers back and keeps the teacher where they were.
proc reviewMoveTo {position} {
    if {$position eq "" || ![saveDraft]} {
        syncReviewNavigation
        return
    }
    set ::at $position
    renderReview
}

proc pageReviewStudent {widget step} {
    if {$::view ne "review" || [winfo toplevel $widget] ne "." || $::busy || ![reviewHasRow]} {
        return
    }
    set next [expr {[$::reviewNav.student current] + $step}]
    if {$next < 0 || $next >= [llength $::jumpIds]} {
        return
    }
    reviewMoveTo [reviewTarget s [lindex $::jumpIds $next] [dict get $::r number]]
}

# Page Up and Page Down change the student everywhere in the main window;
# on the fields that would scroll or step with them, the binding comes
# first and ends the key there.
proc bindReviewPaging {} {
    bind . <Prior> {pageReviewStudent %W -1; break}
    bind . <Next> {pageReviewStudent %W 1; break}
    foreach w [list $::reviewPoints $::reviewNote $::reviewNav.question $::reviewNav.student] {
        bind $w <Prior> {pageReviewStudent %W -1; break}
        bind $w <Next> {pageReviewStudent %W 1; break}
    }
}

proc previous {} {
    if {$::busy || ![reviewHasRow] || ![saveDraft]} {
        return
    }
    set ::at [expr {max(0, $::at - 1)}]
    renderReview
}

# Confirms the row and moves on; answers 1 when the row was confirmed. At
# the last position the row stays as it is.
proc next {} {
    if {$::busy || ![reviewHasRow]} {
        return 0
    }
    if {![saveDraft 1 1]} {
        return 0
    }
    if {$::at < [llength $::queue] - 1} {
        incr ::at
        renderReview
    } else {
        # The last row stays with its input, but what it shows of its state
        # is the state just stored, not the one it was shown with.
        set ::r [qm row $::current]
        reviewRowText $::r
    }
    reviewStatus progress
    return 1
}

# The controls have taken the new order or filter before this runs; when
# the row's input cannot be stored the queue keeps its order, and so do they.
proc reviewOrder {} {
    if {![saveDraft]} {
        if {[info exists ::queueMode]} {
            lassign $::queueMode ::order ::filter
        }
        return
    }
    qm setpref order $::order
    qm setpref review_only $::filter
    if {$::scanAdmin eq ""} {
        return
    }
    set student ""
    set number ""
    if {[reviewHasRow]} {
        set student [dict get $::r student]
        set number [dict get $::r number]
    }
    rebuildReviewQueue
    if {[dict exists $::jumpAt $student $number]} {
        set ::at [dict get $::jumpAt $student $number]
    } else {
        set ::at [expr {max(0, min($::at, [llength $::queue] - 1))}]
    }
    renderReview
}
