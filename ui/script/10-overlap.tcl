# Opening and reading a scan: the program reads the PDF on its own thread
# (`qm startscan`), the view polls it every 35 ms, puts sheets that an
# earlier scan already imported to the teacher, and loads the stored rows at
# the first student's first question.

set ::scanSeq 0
set ::overlapDecision cancel

proc scanOpen {administration} {
    if {$::busy} {
        return
    }
    set path [tk_getOpenFile -parent . -filetypes [fileTypes review_pdf_files .pdf]]
    if {$path eq "" || ![saveDraft]} {
        return
    }
    # The read shows the review view at once; a class with typed changes is
    # asked about first, so that staying with it starts nothing.
    if {$::view eq "classes" && ![classMayLeave]} {
        return
    }
    beginScan $path $administration
}

proc beginScan {path administration} {
    if {[catch {qm startscan $path $administration} message]} {
        errorBox [tr review_pdf_error] $message
        return
    }
    set ::busy 1
    syncReviewNavigation
    reviewInputState
    reviewStatus review_analyzing
    $::scanBar configure -maximum 1 -value 0
    pack $::scanBar -after $::reviewStatusLabel -fill x -padx 10 -pady {0 4}
    # The progress is the review view's: a scan opened from another view
    # shows it from the start, not only when the rows are loaded.
    showView review
    . configure -cursor watch
    set sequence [incr ::scanSeq]
    after 35 [list pollScan $sequence]
}

# The view's side of a job that ended, whatever its outcome.
proc scanIdle {} {
    set ::busy 0
    reviewInputState
    pack forget $::scanBar
    . configure -cursor {}
}

# A chain whose scan was reset or replaced still polls the program to the
# end, so that the job's slot is freed, but leaves the view alone: its
# result is dropped, and an overlap question is cancelled unasked.
proc pollScan {sequence} {
    set live [expr {$sequence == $::scanSeq}]
    if {[catch {qm poll} answer]} {
        if {$live} {
            scanIdle
            syncReviewNavigation
            reviewStatus review_analysis_error
            errorBox [tr review_analysis_error] $answer
        }
        return
    }
    switch -- [lindex $answer 0] {
        busy {
            if {$live} {
                lassign $answer - page count
                reviewStatus review_reading $page $count
                $::scanBar configure -maximum [expr {max(1, $count)}] -value $page
            }
            after 35 [list pollScan $sequence]
        }
        choose {
            if {!$live} {
                qm canceloverlap
                return
            }
            . configure -cursor {}
            pack forget $::scanBar
            set decision [chooseScanConflicts [lindex $answer 1]]
            if {$sequence != $::scanSeq || [lindex $decision 0] ne "apply"} {
                qm canceloverlap
                if {$sequence == $::scanSeq} {
                    scanIdle
                    syncReviewNavigation
                    reviewStatus review_scan_cancelled
                }
                return
            }
            if {[catch {qm applyoverlap {*}[lrange $decision 1 end]} answer]} {
                scanIdle
                syncReviewNavigation
                reviewStatus review_import_error
                errorBox [tr review_import_error] $answer
                return
            }
            scanFinished $answer
        }
        default {
            if {$live} {
                scanFinished $answer
            }
        }
    }
}

# "done" loads the stored rows; "overlap" (every sheet kept as it was)
# leaves the review loaded before as it is.
proc scanFinished {answer} {
    scanIdle
    lassign $answer state administration count
    if {$state ne "done"} {
        syncReviewNavigation
        reviewStatus review_scan_kept
        return
    }
    set ::scanAdmin $administration
    set ::at 0
    set ::current ""
    set ::shownRow ""
    reviewStatus review_analyzed $count
    showView review
    # The walk starts at review row 0, the first student's lowest question,
    # also when the filter would hide it; the stored filter stays as it is.
    set ::filter [qm pref review_only 1]
    rebuildReviewQueue
    set cleared 0
    if {$count > 0 && 0 ni $::queue} {
        set ::filter 0
        rebuildReviewQueue
        set cleared 1
    }
    set ::at [expr {max(0, [lsearch -exact $::queue 0])}]
    renderReview
    reviewStatus progress $cleared
}

proc resetReview {} {
    incr ::scanSeq
    set ::current ""
    set ::scanAdmin ""
    clearReviewQueue
    $::reviewNav.question configure -values {}
    $::reviewNav.student configure -values {}
    set ::at 0
    scanIdle
    reviewStatus start_scan
    renderReview
}

# ---- Overlapping sheets ----------------------------------------------------------

# Answers "cancel", or "apply" followed by the ids of the students whose
# earlier sheets this scan replaces. Only names are shown.
proc chooseScanConflicts {students} {
    set w [newDialog .scanconflicts [tr output_scan_duplicates]]
    wm resizable $w 0 0
    set ::overlapDecision cancel
    set ::overlapStudents $students
    array unset ::replacePupil

    set f [ttk::frame $w.f -padding 12]
    ttk::label $f.heading -text [tr output_scan_select] -wraplength 380 -justify left
    ttk::frame $f.list
    set count [dict size $students]
    set background [ttk::style lookup . -background]
    set t [text $f.list.text -width 46 -height [expr {2 * min(14, $count)}] -wrap none -font TkDefaultFont \
        -takefocus 0 -cursor {} -background $background -yscrollcommand [list $f.list.scroll set]]
    ttk::scrollbar $f.list.scroll -orient vertical -command [list $t yview]
    set n 0
    foreach pair [lsort -dictionary -index 1 [lmap {id name} $students {list $id $name}]] {
        lassign $pair id name
        set ::replacePupil($id) 0
        set b [ttk::checkbutton $t.pupil[incr n] -text $name -variable ::replacePupil($id)]
        $t window create end -window $b -padx 4 -pady 2
        $t insert end \n
        bind $b <FocusIn> [list $t see $b]
        bindtags $b [linsert [bindtags $b] 1 ConflictWheel]
    }
    # A wheel click moves the list by rows (one line each), over a name
    # too, instead of the text's own 50 pixels.
    foreach {button step} [list 4 -$::wheelRows 5 $::wheelRows] {
        bind ConflictWheel <Button-$button> "[list $t yview scroll $step units]; break"
    }
    bindtags $t [linsert [bindtags $t] 1 ConflictWheel]
    $t configure -state disabled
    if {$count > 10} {
        pack $f.list.scroll -side right -fill y
    }
    pack $t -side left -fill both -expand 1

    ttk::frame $f.buttons
    ttk::button $f.buttons.apply -text [tr output_scan_apply] -command confirmScanChoices
    ttk::button $f.buttons.cancel -text [tr output_scan_cancel] -command [list destroy $w]
    pack $f.buttons.apply -side right
    pack $f.buttons.cancel -side right -padx {0 6}
    pack $f.heading -fill x -pady {0 8}
    pack $f.list -fill both -expand 1
    pack $f.buttons -fill x -pady {10 0}
    pack $f -fill both -expand 1
    dialogKeys $w [list destroy $w]
    showModal $w .
    focus $f.buttons.cancel
    tkwait window $w
    return $::overlapDecision
}

proc confirmScanChoices {} {
    set ids {}
    set names {}
    dict for {id name} $::overlapStudents {
        if {$::replacePupil($id)} {
            lappend ids $id
            lappend names $name
        }
    }
    if {[llength $ids]} {
        set answer [tk_messageBox -parent .scanconflicts -icon warning -type yesno -default no \
            -title [tr output_scan_confirm] -message [tr output_scan_replace] \
            -detail "[join $names {, }]\n\n[tr output_scan_loss]"]
        if {$answer ne "yes"} {
            return
        }
    }
    set ::overlapDecision [list apply {*}$ids]
    destroy .scanconflicts
}
