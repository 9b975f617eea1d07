# The review view: one answer (one student's answer to one question) at a
# time, with its scanned strip, what recognition found, and the teacher's
# choice, points and note. The program holds the rows, renders the strip
# and stores each grading; the view keeps the input of the row it shows
# until that input is stored.

set ::shownRow ""
set ::saved {}
set ::selected ""
set ::points ""
set ::r {}
set ::drawAfter ""
set ::reviewStatusMessage {start_scan {}}
foreach {name value} {item "" detected "" model "" chosen - progress "0 / 0"} {
    set ::$name $value
}
unset name value

# ---- Layout ----------------------------------------------------------------------

proc buildReview {} {
    set f [ttk::frame .s.host.review]

    # The navigation bar stays above the panes, so that its buttons keep
    # their place whatever the row below shows.
    set bar [ttk::frame $f.nav -padding {8 4}]
    set ::reviewNav $bar
    ttk::button $bar.previous -text [dutch previous] -width [captionWidth previous] -command previous
    set ::reviewConfirm [tr confirm_next]
    ttk::button $bar.next -textvariable ::reviewConfirm -width [captionWidth confirm_next confirm_answer] \
        -command next
    ttk::label $bar.questionLabel -text [dutch question]
    ttk::combobox $bar.question -width 5 -state readonly
    ttk::label $bar.studentLabel -text [dutch student]
    ttk::combobox $bar.student -width 20 -state readonly
    pack $bar.previous -side left
    pack $bar.next -side left -padx {4 0}
    pack $bar.questionLabel -side left -padx {12 4}
    pack $bar.question -side left
    pack $bar.studentLabel -side left -padx {12 4}
    pack $bar.student -side left -fill x -expand 1
    foreach w [list $bar.previous $bar.next $bar.question $bar.student] {
        $w state disabled
    }
    bind $bar.question <<ComboboxSelected>> {jumpReview q}
    bind $bar.student <<ComboboxSelected>> {jumpReview s}
    pack $bar -side top -fill x

    set ::reviewStatusLabel [ttk::label $f.status -textvariable ::stat(review) -padding {10 4} \
        -cursor hand2 -foreground "#3F5F73"]
    bind $f.status <Button-1> showReviewReasons
    # A progress report with a note after it is longer than the line in
    # some languages: it wraps inside the padding rather than being cut.
    bind $f.status <Configure> {%W configure -wraplength [expr {max(1, %w - 20)}]}
    pack $f.status -side top -fill x
    set ::scanBar [ttk::progressbar $f.bar -orient horizontal -mode determinate -maximum 1 -value 0]

    set ::panes [panedwindow $f.panes -sashwidth 6 -sashrelief flat -borderwidth 0 \
        -background [ttk::style lookup . -background]]
    pack $f.panes -side top -fill both -expand 1 -padx 8 -pady {0 8}
    set ::canvas [canvas $f.panes.canvas -background "#30343b" -highlightthickness 0 -takefocus 1]
    bind $::canvas <Configure> scheduleDraw
    bind $::canvas <Button-1> {focus %W}
    set ::ctrl [ttk::frame $f.panes.ctrl -padding 12]
    buildReviewControls $::ctrl
    bind $::ctrl <Configure> {reviewPaneResized %w}
    # A model answer longer than its box opens whole in a window; the box's
    # last line then says so.
    bind $::ctrl.model.text <Button-1> showModelAnswer
    set font [font actual TkDefaultFont]
    dict set font -underline 1
    ttk::label $::ctrl.model.more -textvariable [editorCaption review_model_more] -foreground "#2d5f8a" \
        -font $font -cursor hand2 -justify left -anchor nw
    bind $::ctrl.model.more <Button-1> showModelAnswer
    bind $::ctrl.model <Configure> +markLongModel
    bind $::panes <ButtonPress-1> {set ::sashDragging 1}
    bind $::panes <ButtonRelease-1> {sashReleased}
}

# A width in characters that fits a caption in every language, so that a
# button never changes size with the language or its state.
proc captionWidth {args} {
    set width 0
    foreach key $args {
        foreach code $::languageCodes {
            set width [expr {max($width, [string length [dict get $::messages $key $code]])}]
        }
    }
    return [expr {$width + 1}]
}

# A box of a fixed height holding a wrapped label: a short text and a long
# one take the same room, so nothing below them moves. The height is in
# lines of the label's font, so that it holds them at any desktop font size.
proc fixedBox {path variable lines font args} {
    ttk::frame $path -height [expr {$lines * [font metrics $font -linespace] + 4}]
    pack propagate $path 0
    ttk::label $path.text -font $font -justify left -anchor nw {*}$args
    # What the label puts beside its text (border and padding, both sides).
    set inset [winfo reqwidth $path.text]
    $path.text configure -textvariable $variable -wraplength [expr {280 - $inset}]
    pack $path.text -fill both -expand 1
    # The text wraps at the box's own width, whatever the layout gives it:
    # a full line then ends inside the box instead of under its edge.
    bind $path <Configure> [list apply {{label inset width} {
        $label configure -wraplength [expr {max(1, $width - $inset)}]
    }} $path.text $inset %w]
    return $path
}

proc buildReviewControls {c} {
    ttk::labelframe $c.order -text [dutch order] -padding 8
    ttk::radiobutton $c.order.question -text [dutch by_question] -variable ::order -value horizontal \
        -command reviewOrder
    ttk::radiobutton $c.order.student -text [dutch by_student] -variable ::order -value vertical \
        -command reviewOrder
    ttk::checkbutton $c.order.filter -text [dutch review_filter] -variable ::filter -onvalue 1 -offvalue 0 \
        -command reviewOrder -style Wrap.TCheckbutton
    grid $c.order.question $c.order.student -sticky w
    grid configure $c.order.student -padx {10 0}
    grid $c.order.filter - -sticky w -pady {8 0}

    # The heading may take two lines, what was recognised four (a proposal,
    # the vision model's verdict and the assessment, wrapped), the model
    # answer four.
    fixedBox $c.item ::item 2 [uiFont 13 bold]
    fixedBox $c.detected ::detected 4 TkDefaultFont
    fixedBox $c.model ::model 4 TkDefaultFont -foreground "#2d5f8a"

    ttk::style configure Option.TButton -padding {2 2}
    ttk::style map Option.TButton -background [list selected "#bcd6ee" active "#e4eef8"]
    ttk::button $c.sample -style Option.TButton -text M -width 3
    # Six letters side by side, as a row of buttons holds them.
    set ::answerWidth [expr {6 * ([winfo reqwidth $c.sample] + 4) + 16}]
    destroy $c.sample
    ttk::labelframe $c.answer -text [dutch answer] -padding 6
    set ::answerButtons [ttk::frame $c.answer.options]
    ttk::label $c.answer.chosen -textvariable ::chosen -font [uiFont 12]
    # The chosen letters keep the bottom of the box, whole: packed first,
    # they are the last to give way.
    pack $c.answer.chosen -side bottom -anchor w -pady {5 0}
    pack $c.answer.options -side top -anchor w
    # The box's height is what a row of letters, "No answer" under it and
    # the chosen letters ask for, measured with the desktop's fonts.
    ttk::button $::answerButtons.letter -style Option.TButton -text M -width 3
    ttk::button $::answerButtons.none -style Option.TButton -text M
    grid $::answerButtons.letter -row 0 -column 0 -pady 2
    grid $::answerButtons.none -row 1 -column 0 -pady 2
    update idletasks
    set ::answerHeight [expr {max(106, [winfo reqheight $c.answer])}]
    destroy $::answerButtons.letter $::answerButtons.none
    $c.answer configure -height $::answerHeight
    pack propagate $c.answer 0

    ttk::frame $c.points
    ttk::label $c.points.label -text [dutch points]
    set ::reviewPoints [ttk::spinbox $c.points.spin -from 0 -to 100 -increment 0.5 -width 8 \
        -textvariable ::points]
    pack $c.points.label -side left
    pack $c.points.spin -side left -padx {8 0}
    ttk::label $c.noteLabel -text [dutch note]
    set ::reviewNote [text $c.note -width 30 -height 5 -wrap word -undo 1]
    set greyed [ttk::style lookup TEntry -foreground disabled]
    set ::noteColours [list [$::reviewNote cget -foreground] \
        [expr {$greyed eq "" ? [$::reviewNote cget -foreground] : $greyed}]]
    ttk::label $c.progress -textvariable ::progress
    ttk::label $c.keys -text [dutch keys] -wraplength 280 -justify left -foreground "#555"

    # Leaving a field stores what was typed, unconfirmed and without a box.
    bind $::reviewPoints <FocusOut> {saveDraft 0}
    bind $::reviewNote <FocusOut> {saveDraft 0}
}

proc applyLayout {{store 1}} {
    if {$store} {
        qm setpref layout $::layout
    }
    set p $::panes
    foreach pane [$p panes] {
        $p forget $pane
    }
    set c $::ctrl
    foreach w [grid slaves $c] {
        grid forget $w
    }
    lassign [grid size $c] columns rows
    for {set i 0} {$i < max($columns, 4)} {incr i} {
        grid columnconfigure $c $i -weight 0 -minsize 0
    }
    # Minimum heights too: the note's row beside the picture keeps three
    # lines, which under the picture would be an empty band.
    for {set i 0} {$i < max($rows, 13)} {incr i} {
        grid rowconfigure $c $i -weight 0 -minsize 0
    }
    if {$::layout eq "vertical"} {
        $p configure -orient vertical
        $p add $::canvas -minsize 220 -stretch always
        $p add $c -minsize 260 -stretch always
        grid $c.order -row 0 -column 0 -rowspan 2 -sticky nsew -padx {0 8}
        grid $c.item -row 0 -column 1 -sticky new -padx {0 8}
        grid $c.detected -row 1 -column 1 -sticky new -padx {0 8}
        grid $c.model -row 0 -column 2 -rowspan 2 -sticky new -padx {0 8}
        grid $c.answer -row 0 -column 3 -rowspan 2 -sticky new
        grid $c.points -row 2 -column 0 -sticky w -pady {6 0}
        grid $c.noteLabel -row 2 -column 1 -sticky w -pady {6 0}
        grid $c.note -row 3 -column 0 -columnspan 3 -sticky nsew -padx {0 8} -pady 3
        grid $c.progress -row 3 -column 3 -sticky nw -pady 8
        grid $c.keys -row 4 -column 0 -columnspan 4 -sticky w
        # The grading order and the answer buttons keep their width; the
        # texts between them share what is left, so none is cut off.
        foreach i {1 2} {
            grid columnconfigure $c $i -weight 1 -uniform texts -minsize 120
        }
        grid columnconfigure $c 3 -minsize $::answerWidth
        grid rowconfigure $c 3 -weight 1
        reviewWrap 900 200
    } else {
        $p configure -orient horizontal
        $p add $::canvas -minsize 400 -stretch always
        $p add $c -minsize 310 -stretch never
        grid $c.order -row 0 -column 0 -sticky ew -pady {0 8}
        grid $c.item -row 1 -column 0 -sticky ew
        grid $c.detected -row 2 -column 0 -sticky ew
        grid $c.model -row 3 -column 0 -sticky ew
        grid $c.answer -row 4 -column 0 -sticky ew -pady {2 6}
        grid $c.points -row 5 -column 0 -sticky w -pady {0 6}
        grid $c.noteLabel -row 6 -column 0 -sticky w
        grid $c.note -row 7 -column 0 -sticky nsew -pady {3 6}
        # The position shares the points' row: at 1366 × 768, with a
        # panel and a title bar, a row of its own is what the note lacks.
        grid $c.progress -row 5 -column 0 -sticky e -pady {0 6}
        grid $c.keys -row 12 -column 0 -sticky w
        grid columnconfigure $c 0 -weight 1
        grid rowconfigure $c 9 -weight 1
        # On a low screen the note gives way, down to three lines.
        set line [font metrics [$c.note cget -font] -linespace]
        grid rowconfigure $c 7 -weight 1 -minsize [expr {3 * $line + 8}]
        reviewWrap 280 250
    }
    after idle positionSash
}

# Beside the picture the texts wrap at the control pane's width (280 px at
# least): a wider pane, where the teacher dragged the sash, takes fewer lines.
proc reviewPaneResized {width} {
    if {$::layout ne "vertical"} {
        set wrap [expr {max(280, $width - 28)}]
        reviewWrap $wrap [expr {$wrap - 30}]
    }
    after cancel reviewFitKeys
    after idle reviewFitKeys
}

# The key help gives way where the pane is too low to show it whole (a
# 1366 × 768 screen with a panel), rather than being cut off; the note has
# given way to three lines by then.
proc reviewFitKeys {} {
    set c $::ctrl
    set shown [expr {[winfo manager $c.keys] eq "grid"}]
    if {$::layout eq "vertical"} {
        if {!$shown} {
            grid $c.keys
        }
        return
    }
    set need [winfo reqheight $c]
    if {!$shown} {
        incr need [winfo reqheight $c.keys]
    }
    set line [font metrics [$c.note cget -font] -linespace]
    incr need [expr {-max(0, [winfo reqheight $c.note] + 9 - (3 * $line + 8))}]
    set fits [expr {$need <= [winfo height $c]}]
    if {$fits && !$shown} {
        grid $c.keys
    } elseif {!$fits && $shown} {
        grid remove $c.keys
    }
}

proc showModelAnswer {} {
    if {[reviewHasRow] && [winfo reqheight $::ctrl.model.text] > [winfo height $::ctrl.model]} {
        report [tr review_model_title] [tr review_model_title] [dict get $::r model]
    }
}

# A model answer that the box cuts off gets a hand and, over the box's last
# line, a note that a click shows it whole. The box keeps its height, so
# nothing under it moves.
proc markLongModel {} {
    set box $::ctrl.model
    set long [expr {[winfo reqheight $box.text] > [$box cget -height]}]
    $box.text configure -cursor [expr {$long ? "hand2" : ""}]
    if {$long} {
        $box.more configure -wraplength [$box.text cget -wraplength]
        # Lowered by the label's own blank inset (what its height has beyond
        # whole lines, half of it above them), so that it covers the last
        # lines only and leaves the descenders above it whole.
        set inset [expr {[winfo reqheight $box.more] % [font metrics [$box.more cget -font] -linespace] / 2}]
        place $box.more -in $box -x 0 -y $inset -rely 1 -relwidth 1 -anchor sw
    } else {
        place forget $box.more
    }
}

proc reviewWrap {keys filter} {
    ttk::style configure Wrap.TCheckbutton -wraplength $filter
    $::ctrl.keys configure -wraplength $keys
}

# A stored sash fraction, or empty when none (or none that makes sense).
proc storedSash {} {
    set fraction [qm pref sash_$::layout ""]
    if {[string is double -strict $fraction] && $fraction > 0 && $fraction < 1} {
        return $fraction
    }
    return ""
}

proc positionSash {} {
    if {$::view ne "review"} {
        return
    }
    update idletasks
    set fraction [storedSash]
    if {$::layout eq "vertical"} {
        if {$fraction eq ""} {
            set fraction 0.55
        }
        $::panes sash place 0 0 [expr {max(220, round([winfo height $::panes] * $fraction))}]
    } else {
        set width [winfo width $::panes]
        if {$fraction eq ""} {
            set x [expr {max(400, $width - 330)}]
        } else {
            set x [expr {max(400, round($width * $fraction))}]
        }
        $::panes sash place 0 $x 0
    }
}

# The paned window moves its sash on its own release binding, after this
# one: the position is read once it has done so.
proc sashReleased {} {
    if {$::sashDragging} {
        set ::sashDragging 0
        after idle saveSash
    }
}

proc saveSash {} {
    lassign [$::panes sash coord 0] x y
    if {$::layout eq "vertical"} {
        set size [winfo height $::panes]
        set at $y
    } else {
        set size [winfo width $::panes]
        set at $x
    }
    if {$size > 0} {
        set fraction [expr {double($at) / $size}]
        if {$fraction > 0 && $fraction < 1} {
            qm setpref sash_$::layout $fraction
        }
    }
}

# ---- Showing a row ---------------------------------------------------------------

proc rowFlag {row key} {
    set value [dict get $row $key]
    return [expr {[string is boolean -strict $value] && $value}]
}

proc isChoiceRow {row} {
    return [expr {[dict get $row kind] in {single multiple}}]
}

proc renderReview {} {
    # Until the row's values are in the widgets, nothing may be stored: a
    # focus change handled in between would file this input under it.
    set ::shownRow ""
    foreach child [winfo children $::answerButtons] {
        destroy $child
    }
    showNote ""
    set current [lindex $::queue $::at]
    if {$current eq "" || $::scanAdmin eq ""} {
        set ::current ""
        set ::r {}
        set ::item [tr no_question]
        set ::progress "0 / 0"
        foreach name {detected model chosen selected points saved} {
            set ::$name ""
        }
        syncReviewNavigation
        $::canvas delete all
        return
    }
    set row [qm row $current]
    set ::r $row
    set ::current $current
    set ::selected [dict get $row marked]
    reviewRowText $row

    # A proposal counts as unchanged input: moving on without confirming
    # stores nothing.
    set points [dict get $row points]
    if {$points eq "" && [rowFlag $row unedited] && $::selected ne ""
        && !([dict get $row kind] eq "single" && [string length $::selected] > 1)} {
        set points [choicePoints $row $::selected]
    }
    set ::points [expr {$points eq "" ? "" : [format %g $points]}]
    set maximum [dict get $row max_points]
    if {[string is double -strict $maximum]} {
        $::reviewPoints configure -to $maximum
    }
    showNote [dict get $row note]
    set ::saved [reviewInput]

    if {[isChoiceRow $row] && [llength [dict get $row options]]} {
        set b $::answerButtons
        set n 0
        foreach letter [dict get $row options] {
            ttk::button $b.option$n -text $letter -width 3 -style Option.TButton -command [list toggle $letter]
            grid $b.option$n -row [expr {$n / 6}] -column [expr {$n % 6}] -pady 2 -padx {0 4}
            incr n
        }
        ttk::button $b.none -text [tr no_answer] -style Option.TButton -command [list toggle ""]
        grid $b.none -row [expr {($n + 5) / 6}] -column 0 -columnspan 3 -sticky ew -pady 2 -padx {0 4}
        markChosen
        # More letters than one row holds: the box grows for this row only.
        set extra [expr {($n - 1) / 6 * ([winfo reqheight $b.none] + 4)}]
        $::ctrl.answer configure -height [expr {$::answerHeight + $extra}]
    } else {
        $::ctrl.answer configure -height $::answerHeight
    }

    set ::progress "[expr {$::at + 1}] / [llength $::queue]"
    syncReviewNavigation
    set ::shownRow $current
    reviewInputFocus
    scheduleDraw
}

# The row's note in the note field, also while the field takes no typing.
proc showNote {text} {
    set state [$::reviewNote cget -state]
    $::reviewNote configure -state normal
    $::reviewNote delete 1.0 end
    $::reviewNote insert end $text
    $::reviewNote configure -state $state
}

# While a scan is read, the rows under the points and the note are about to
# be replaced by the scan's, so input typed then would be filed under a row
# it was not typed for or thrown away: both fields take nothing and look it.
# What was typed before the read was stored when the scan was opened.
proc reviewInputState {} {
    lassign $::noteColours normal greyed
    if {$::busy} {
        $::reviewPoints state disabled
        $::reviewNote configure -state disabled -foreground $greyed
    } else {
        $::reviewPoints state !disabled
        $::reviewNote configure -state normal -foreground $normal
    }
}

# The teacher's chosen letters on the buttons and in the line below them.
proc markChosen {} {
    set ::chosen "[tr chosen] [expr {$::selected eq "" ? "-" : $::selected}]"
    foreach b [winfo children $::answerButtons] {
        if {[string match *.option* $b]} {
            $b state [expr {[string first [$b cget -text] $::selected] >= 0 ? "selected" : "!selected"}]
        }
    }
}

proc reviewRowText {row} {
    set kind [dict get $row kind]
    set ::item [expr {$kind in {single multiple open drawing} ? [tr $kind] : $kind}]
    set label [join [dict get $row answer] ""]
    if {$label eq ""} {
        set label [tr none]
    }
    if {[rowFlag $row review]} {
        set assessment [tr needs_review]
    } else {
        set assessment "[tr confidence] [percentText [expr {round([dict get $row confidence] * 100)}]]"
    }
    if {[rowFlag $row hasVision]} {
        set ::detected "[trf review_proposal $label [dict get $row fixed]]\n[trf review_vision_result \
            [dict get $row visionText] $assessment]"
    } else {
        set ::detected "[tr recognized] $label\n$assessment"
    }
    set ::model ""
    if {$kind in {open drawing} && [dict get $row model] ne ""} {
        set ::model "[tr model_answer]\n[dict get $row model]"
    }
    markLongModel
    set ::chosen "[tr chosen] [expr {$::selected eq "" ? "-" : $::selected}]"
}

proc refreshReviewLanguage {} {
    renderReviewStatus 1
    if {[reviewHasRow]} {
        # The texts only: the letters, points and note stay as typed.
        set row [qm row $::current]
        dict set ::r visionText [dict get $row visionText]
        reviewRowText $::r
        if {[winfo exists $::answerButtons.none]} {
            $::answerButtons.none configure -text [tr no_answer]
        }
    }
    $::reviewNav.student configure -values [reviewStudentLabels $::jumpNames]
    syncReviewNavigation
}

# Open questions are graded by typing points; choice rows by letters and
# digits, which the picture receives.
proc reviewInputFocus {} {
    if {$::view ne "review" || ![reviewHasRow] || $::busy} {
        return
    }
    if {[dict get $::r kind] in {open drawing}} {
        focus $::reviewPoints
        $::reviewPoints selection range 0 end
        $::reviewPoints icursor end
    } else {
        focus $::canvas
    }
}

# Points for chosen letters by the answer key: the maximum for exactly the
# key's letters, else 0; nothing without a key or for an open question.
proc choicePoints {row letters} {
    if {![isChoiceRow $row]} {
        return ""
    }
    set key [lsort -unique [split [string toupper [string map {", " ""} [dict get $row model]]] ""]]
    if {![llength $key]} {
        return ""
    }
    if {[lsort [split $letters ""]] eq $key} {
        return [dict get $row max_points]
    }
    return 0
}

# ---- The picture ---------------------------------------------------------------

proc scheduleDraw {} {
    after cancel $::drawAfter
    set ::drawAfter [after idle drawScan]
}

# The strip lives in one photo image, refilled on each redraw: a photo
# image lives until it is deleted, so a new one per redraw would leak.
proc drawScan {} {
    set ::drawAfter ""
    if {![reviewHasRow] || $::view ne "review"} {
        return
    }
    set width [winfo width $::canvas]
    set height [winfo height $::canvas]
    if {$width < 2 || $height < 2} {
        return
    }
    set png [qm image $::current $width $height $::selected]
    if {"strip" ni [image names]} {
        image create photo strip
    }
    # Shrunk to nothing first, so that the new picture sets the size.
    strip configure -width 1 -height 1
    strip configure -width 0 -height 0
    strip put $png -format png
    $::canvas delete all
    $::canvas create image [expr {$width / 2}] [expr {$height / 2}] -image strip -anchor center
    set marker [dict get $::r marker]
    set bounds [dict get $::r bounds]
    if {[llength $marker] != 4 || [llength $bounds] != 4} {
        return
    }
    lassign $marker mx my mw mh
    lassign $bounds left top right bottom
    if {$right <= $left || $bottom <= $top} {
        return
    }
    set iw [image width strip]
    set ih [image height strip]
    set sx [expr {double($iw) / ($right - $left)}]
    set sy [expr {double($ih) / ($bottom - $top)}]
    set x [expr {$width / 2 - $iw / 2 + $mx * $sx}]
    set y [expr {$height / 2 - $ih / 2 + $my * $sy}]
    set boxWidth [expr {$mw * $sx}]
    set boxHeight [expr {$mh * $sy}]
    set number [dict get $::r number]
    set size [expr {max(1, int(min(0.75 * $boxHeight, 1.35 * $boxWidth / max(1, [string length $number]))))}]
    $::canvas create rectangle $x $y [expr {$x + $boxWidth}] [expr {$y + $boxHeight}] \
        -fill "#185da9" -outline "#08417e" -tags vraagcode
    $::canvas create text [expr {$x + $boxWidth / 2}] [expr {$y + $boxHeight / 2}] -text $number \
        -fill white -font [list [font actual TkDefaultFont -family] -$size bold] -anchor center -tags vraagcode
}

# ---- Grading input ---------------------------------------------------------------

proc reviewInput {} {
    return [list $::selected $::points [textValue $::reviewNote]]
}

# Answers 1 when the input of the row shown is stored, or there was nothing
# to store; 0 when the program refused it, the input staying as typed.
proc saveDraft {{warn 1} {confirm 0}} {
    if {$::shownRow eq ""} {
        return 1
    }
    set input [reviewInput]
    if {!$confirm && $input eq $::saved} {
        return 1
    }
    lassign $input letters points note
    if {[catch {qm grade $::shownRow $letters $points $note $confirm} message]} {
        if {$warn} {
            tk_messageBox -parent . -icon warning -type ok -title [tr review_invalid_input] -message $message
            focus $::reviewPoints
        }
        return 0
    }
    set ::saved $input
    return 1
}

proc toggle {letter} {
    if {![reviewHasRow] || $::busy || ![isChoiceRow $::r]} {
        return
    }
    if {$letter ne "" && $letter ni [dict get $::r options]} {
        return
    }
    if {$letter eq ""} {
        set ::selected ""
    } elseif {[dict get $::r kind] eq "single"} {
        set ::selected $letter
    } else {
        set letters [split $::selected ""]
        if {$letter in $letters} {
            set letters [lsearch -all -inline -not -exact $letters $letter]
        } else {
            lappend letters $letter
        }
        set ::selected [join [lsort $letters] ""]
    }
    markChosen
    set proposal [choicePoints $::r $::selected]
    if {$proposal ne ""} {
        set ::points [format %g $proposal]
    }
    saveDraft
    scheduleDraw
}

# Keys typed into a field are the field's; Control and Alt (also as the
# X11 Mod1/Mod5 bits) leave a key to its shortcut.
proc reviewKeyIgnored {widget state} {
    if {$::view ne "review" || ![reviewHasRow] || ![winfo exists $widget] || [winfo toplevel $widget] ne "."} {
        return 1
    }
    if {$state & 0x2000c} {
        return 1
    }
    return [expr {[winfo class $widget] in {Entry TEntry Text TCombobox TSpinbox Spinbox}}]
}

proc reviewDigit {widget state digit} {
    if {$::busy || [reviewKeyIgnored $widget $state]} {
        return
    }
    focus $::reviewPoints
    set ::points $digit
    $::reviewPoints selection clear
    $::reviewPoints icursor end
    return -code break
}

proc keyboard {widget action {state 0}} {
    if {[reviewKeyIgnored $widget $state]} {
        return
    }
    switch -- $action {
        next {next}
        previous {previous}
        default {toggle $action}
    }
    return -code break
}

proc showReviewReasons {} {
    if {$::busy || $::scanAdmin eq ""} {
        return
    }
    report [tr review_reasons_title] [tr review_reasons_heading] [qm reviewreasons $::current $::filter]
}

# ---- The status line -------------------------------------------------------------

proc reviewStatus {key args} {
    set ::reviewStatusMessage [list $key $args]
    renderReviewStatus 0
}

# The progress report comes from the program; after a language change it is
# read again without touching the session's status.
proc renderReviewStatus {again} {
    lassign $::reviewStatusMessage key arguments
    if {$key eq "progress"} {
        set text [qm [expr {$again ? "progressinfo" : "progress"}]]
        if {[lindex $arguments 0] eq "1"} {
            append text " · " [tr review_filter_cleared]
        }
    } elseif {[llength $arguments]} {
        set text [trf $key {*}$arguments]
    } else {
        set text [tr $key]
    }
    set ::stat(review) $text
}

# Return and keypad Enter in the points confirm; digits anywhere in the
# main window start the points.
proc bindReviewPoints {} {
    bind $::reviewPoints <Return> {next; break}
    bind $::reviewPoints <KP_Enter> {next; break}
    foreach digit {0 1 2 3 4 5 6 7 8 9} {
        bind all <Key-$digit> [list reviewDigit %W %s $digit]
        bind all <KP_$digit> [list reviewDigit %W %s $digit]
    }
}
