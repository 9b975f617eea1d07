# The review view with a loaded scan: the points proposal, what is stored
# when, keys and focus, the navigation bar, the picture and its
# question-number box, the sash, and a language change.
source [file join [file dirname [info script]] harness.tcl]
source [file join [file dirname [info script]] review_fixture.tcl]

# A case over these rows (review::row dictionaries), loaded at row 0.
proc reviewCase {name rows args} {
    review::rows $rows
    set body [lindex $args end]
    set options [lrange $args 0 end-1]
    set answers [review::answers]
    if {[dict exists $options -answers]} {
        lappend answers {*}[dict get $options -answers]
        dict unset options -answers
    }
    ui::test $name -answers $answers {*}$options [list apply {{count body} {
        loadRows $count
        uplevel #0 $body
    }} [llength $rows] $body]
}

proc aap {number args} {
    return [review::row s1 "F01 - Aap" $number {*}$args]
}
proc zebra {number args} {
    return [review::row s2 "F02 - Zebra" $number {*}$args]
}

ui::helpers {
    proc graded {} {
        return [calls grade]
    }
    proc buttonPlaces {} {
        update idletasks
        set out {}
        foreach w [list $::reviewNav.previous $::reviewNav.next $::reviewNav.question $::reviewNav.student] {
            lappend out [winfo rootx $w] [winfo rooty $w]
        }
        return $out
    }
    proc pressOn {w keysym {state 0}} {
        focus -force $w
        update
        event generate $w <KeyPress> -keysym $keysym -state $state
        event generate $w <KeyRelease> -keysym $keysym -state $state
        update
    }
}

# ---- The points proposal -------------------------------------------------------------

# Single choice with the key "A" and 1 point unless the row says otherwise.
foreach {what overrides expected} {
    "recognised B proposes 0"                       {marked B}                                     0
    "recognised A proposes the maximum"             {marked A}                                     1
    "A and B marked on a single choice: nothing"    {marked AB}                                    {}
    "no key: nothing"                               {model {} marked A}                            {}
    "an open question: nothing"                     {kind open options {} model Uitleg marked A}   {}
    "multiple B, A marked AB with 2.5: 2.5"         {kind multiple model {B, A} marked AB max_points 2.5} 2.5
    "multiple B, A marked A: 0"                     {kind multiple model {B, A} marked A max_points 2.5} 0
    "an edited row shows its stored 0.5"            {unedited 0 points 0.5 marked A}               0.5
    "an edited row without points shows nothing"    {unedited 0 marked A}                          {}
    "stored points win over the proposal"           {points 0.0 marked A}                          0
    "nothing marked: nothing"                       {marked {}}                                    {}
} {
    reviewCase "proposal: $what" [list [aap 1 {*}$overrides] [zebra 1]] [list apply {{expected} {
        expect $::points $expected "points shown"
    }} $expected]
}

reviewCase "moving on from a proposal stores nothing; confirming stores it" [list [aap 1 marked A] [zebra 1]] {
    expect $::points 1 "proposal"
    pageReviewStudent . 1
    expect [dict get $::r student] s2 "moved on"
    pageReviewStudent . -1
    jumpReview q
    previous
    expect [graded] {} "nothing stored by moving"
    expect $::points 1 "the proposal again"
    next
    expect [graded] {{grade 0 A 1 {} 1}} "confirmed with the proposal"
    expect [review::stored 0 points] 1.0
    expect [review::stored 0 review] 0 "no longer to review"
}

reviewCase "points and a note survive a jump away and back, unconfirmed" [list [aap 1] [aap 2 kind open options {}] \
        [zebra 1] [zebra 2 kind open options {}]] {
    set ::points 0,5
    $::reviewNote insert end Concept
    $::reviewNav.question set 2
    jumpReview q
    expect [list [dict get $::r student] [dict get $::r number]] {s1 2} "same student, other question"
    $::reviewNav.question set 1
    jumpReview q
    expect $::points 0.5 "the stored draft"
    expect [textValue $::reviewNote] Concept
    expect [review::stored 0 review] 1 "still to review"
    expect [graded] {{grade 0 {} 0,5 Concept 0}}
}

# The input typed on a row is stored under that row, even when a focus
# change is handled while the next row is being shown.
reviewCase "a focus change while the next row is shown stores nothing under it" [list [aap 1] [zebra 1]] -answers {
    {row 1} do {
        $ui::child eval {event generate $::reviewNote <FocusOut>}
        lindex $::review::rows 1
    }
} {
    $::reviewNote insert end "Alleen voor Aap"
    pageReviewStudent . 1
    expect [graded] {{grade 0 {} {} {Alleen voor Aap} 0}}
    expect [review::stored 1 note] "" "Zebra's note"
}

# ---- Saving refused ----------------------------------------------------------------

reviewCase "a refused grade keeps the teacher on the row with the input as typed" [list [aap 1] [zebra 1]] {
    set ::points 7
    $::reviewNote insert end "Te veel"
    expect [next] 0 "not confirmed"
    set box [lindex [boxes] 0]
    expect [dict get $box -title] "Ongeldige invoer"
    expect [dict get $box -message] "Punten moeten tussen 0 en 1.0 liggen."
    expect $::current 0 "still on the row"
    expect $::points 7
    expect [textValue $::reviewNote] "Te veel"
    expect [focus] $::reviewPoints "the points take the focus"
    clearBoxes
    pageReviewStudent . 1
    expect $::current 0 "a page key does not leave either"
}

# ---- Keys and focus ---------------------------------------------------------------

reviewCase "a digit in the note stays in the note" [list [aap 1 marked A] [zebra 1]] {
    pressOn $::reviewNote 7
    expect [textValue $::reviewNote] 7
    expect $::points 1 "the proposal stays"
    expect [focus] $::reviewNote
}

reviewCase "on the picture 1, comma, 5 give 1,5 and Return confirms 1.5" [list [aap 1 kind multiple max_points 2] [zebra 1]] {
    expect [focus] $::canvas "a choice row gives the picture the focus"
    pressOn $::canvas 1
    expect [focus] $::reviewPoints "the digit moved the focus"
    event generate $::reviewPoints <KeyPress> -keysym comma
    event generate $::reviewPoints <KeyPress> -keysym 5
    update
    expect $::points 1,5
    expect [graded] {} "nothing stored while typing"
    event generate $::reviewPoints <KeyPress> -keysym Return
    update
    expect [graded] {{grade 0 {} 1,5 {} 1}}
    expect [review::stored 0 points] 1.5
    expect [dict get $::r student] s2 "moved on"
}

reviewCase "keypad digits and Enter work as the main keys" [list [aap 1 kind multiple max_points 3] [zebra 1]] {
    # The keypad gives digits with Num Lock on (X11's Mod2).
    pressOn $::canvas KP_2 0x10
    expect $::points 2
    expect [focus] $::reviewPoints
    pressOn $::reviewPoints KP_Enter
    expect [graded] {{grade 0 {} 2 {} 1}}
}

reviewCase "an open row takes the points focus by itself, its text selected" [list [aap 1] [aap 2 kind open \
        options {} points 1.5 unedited 0]] {
    pageReviewStudent . 1
    $::reviewNav.question set 2
    jumpReview q
    update
    expect [focus] $::reviewPoints
    expect [$::reviewPoints selection present] 1 "whole text selected"
    pressOn $::reviewPoints 2
    expect $::points 2 "a digit replaces the points"
}

reviewCase "a click on the picture takes the focus from the note" [list [aap 1] [zebra 1]] {
    focus -force $::reviewNote
    update
    event generate $::canvas <Button-1> -x 5 -y 5
    update
    expect [focus] $::canvas
}

foreach {what state} {Alt 0x8 Control 0x4 AltGr 0x20000} {
    reviewCase "$what-a toggles nothing, a alone chooses A" [list [aap 1] [zebra 1]] [list apply {{state} {
        pressOn $::canvas a $state
        pressOn $::canvas 1 $state
        expect $::selected "" "with the modifier"
        expect $::points "" "no digit either"
        expect [graded] {}
        pressOn $::canvas a
        expect $::selected A
        expect [graded] {{grade 0 A 1 {} 0}} "chosen and stored as a draft"
    }} $state]
}

reviewCase "letters in the note are typed, not chosen" [list [aap 1] [zebra 1]] {
    pressOn $::reviewNote a
    expect [textValue $::reviewNote] a
    expect $::selected ""
}

# Caps Lock (X11's Lock bit) turns a letter key into the capital's keysym.
foreach {what widget keysym state selected note dialogs} {
    "Caps Lock: b chooses B"                       canvas B 0x2 B {}  0
    "Caps Lock and Control: nothing chosen"        canvas B 0x6 {} {} 0
    "Caps Lock in the note: typed, not chosen"     note   B 0x2 {} B  0
    "Control-O with Caps Lock opens a scan"        canvas O 0x6 {} {} 1
    "Control-O in the note opens a scan, no line"  note   o 0x4 {} {} 1
    "Control-O in the note with Caps Lock too"     note   O 0x6 {} {} 1
} {
    reviewCase $what [list [aap 1] [zebra 1]] [list apply {{widget keysym state selected note dialogs} {
        pressOn [expr {$widget eq "note" ? $::reviewNote : $::canvas}] $keysym $state
        expect $::selected $selected "chosen"
        expect [textValue $::reviewNote] $note "the note"
        expect [llength [fileDialogs]] $dialogs "file dialogs"
    }} $widget $keysym $state $selected $note $dialogs]
}

reviewCase "Left and Right walk the queue" [list [aap 1 points 1.0 unedited 0 marked A] [zebra 1]] {
    pressOn $::canvas Right
    expect $::current 1 "confirmed and moved on"
    expect [graded] {{grade 0 A 1 {} 1}}
    pressOn $::canvas Left
    expect $::current 0
}

reviewCase "choosing letters: single replaces, multiple toggles in order" [list [aap 1] \
        [aap 2 kind multiple model {A, C} max_points 2]] {
    toggle B
    toggle C
    expect $::selected C "single: the last letter"
    toggle X
    expect $::selected C "a letter that is no option"
    toggle ""
    expect $::selected "" "no answer"
    expect $::points 0 "no answer scores 0 by the key"
    $::reviewNav.question set 2
    jumpReview q
    toggle C
    toggle A
    expect $::selected AC
    expect $::points 2 "the key's letters"
    expect $::chosen "Gekozen: AC"
    toggle C
    expect $::selected A
    expect [lmap b [winfo children $::answerButtons] {$b instate selected}] {1 0 0 0 0}
}

# ---- Page keys ---------------------------------------------------------------------

reviewCase "Page Down stops at the last student; the note never scrolls" [list [aap 1] [zebra 1] \
        [review::row s3 "F03 - Zus" 1]] {
    $::reviewNote insert end [string repeat "regel\n" 40]
    $::reviewNote yview moveto 0
    pressOn $::reviewNote Next
    pressOn $::reviewNote Next
    expect [dict get $::r student] s3
    $::reviewNote insert end [string repeat "regel\n" 40]
    $::reviewNote yview moveto 0
    pressOn $::reviewNote Next
    expect [dict get $::r student] s3 "stays at the last"
    expect [lindex [$::reviewNote yview] 0] 0.0 "the note did not scroll"
    pressOn $::reviewPoints Prior
    pressOn $::reviewNav.student Prior
    pressOn $::canvas Prior
    expect [dict get $::r student] s1 "back at the first"
}

# ---- The navigation bar ------------------------------------------------------------

foreach layout {horizontal vertical} {
    reviewCase "the navigation stays in place between a choice and an open row ($layout)" \
            [list [aap 1] [aap 2 kind open options {} model [string repeat "Lang modelantwoord. " 20]] \
                  [aap 3 kind multiple options {A B C D E F G H}]] [list apply {{layout} {
        set ::layout $layout
        applyLayout 0
        update
        set places [buttonPlaces]
        foreach number {2 3 1} {
            $::reviewNav.question set $number
            jumpReview q
            update
            expect [buttonPlaces] $places "at question $number"
        }
    }} $layout]
}

# A 1366 × 768 screen less a panel and a title bar. Switching the layout
# both ways must leave no room held for the other one, and no text wider
# than its box, in the language with the longest captions.
reviewCase "after switching layouts every text fits its box and the note its room" \
        [list [aap 1 kind open options {} model "Stevigheid; de celwand houdt de cel in vorm bij hoge turgor."]] {
    wm geometry . 1366x700
    chooseLanguage fr
    foreach layout {vertical horizontal vertical} {
        set ::layout $layout
        applyLayout 0
        update
        foreach box {item detected model} {
            set w $::ctrl.$box
            expect [expr {[winfo reqwidth $w.text] <= [winfo width $w]}] 1 \
                "$layout: $box [winfo reqwidth $w.text] wide in [winfo width $w]"
        }
        set line [font metrics [$::reviewNote cget -font] -linespace]
        expect [expr {[winfo height $::reviewNote] >= 3 * $line}] 1 \
            "$layout: the note [winfo height $::reviewNote] px high"
        set bottom [expr {[winfo y $::ctrl.keys] + [winfo height $::ctrl.keys]}]
        if {[winfo ismapped $::ctrl.keys]} {
            expect [expr {$bottom <= [winfo height $::ctrl]}] 1 "$layout: the key help inside the pane"
        }
    }
}

# The chosen letters sit under two rows of option buttons; an open row
# after a choice row keeps them there. Whole, descenders too, in both layouts.
foreach layout {horizontal vertical} {
    reviewCase "the chosen letters show whole in the answer box ($layout)" \
            [list [aap 1 options {A B C D E F G}] [aap 2 kind open options {}]] [list apply {{layout} {
        chooseLanguage es
        set ::layout $layout
        applyLayout 0
        foreach number {1 2} {
            $::reviewNav.question set $number
            jumpReview q
            update
            set box $::ctrl.answer
            set chosen $box.chosen
            expect [winfo height $chosen] [winfo reqheight $chosen] "question $number: the line's height"
            expect [expr {[winfo y $chosen] + [winfo height $chosen] <= [winfo height $box] - 2}] 1 \
                "question $number: the line ends at [expr {[winfo y $chosen] + [winfo height $chosen]}] in a box of [winfo height $box]"
        }
    }} $layout]
}

reviewCase "the confirm button reads Confirm answer on the last row and stays there" \
        [list [aap 1 points 1.0 unedited 0] [zebra 1 points 0.0 unedited 0]] {
    expect $::reviewConfirm "Bevestigen en verder →"
    expect [$::reviewNav.previous instate disabled] 1 "nothing before the first"
    next
    expect $::reviewConfirm "Antwoord bevestigen"
    expect [next] 1 "confirmed"
    expect $::current 1 "stays on the last row"
    expect $::progress "2 / 2"
    expect [lindex [graded] end] {grade 1 {} 0 {} 1}
}

reviewCase "confirming the last row shows it as stored, reviewed" [list [aap 1] [zebra 1 confidence 0.82]] {
    pageReviewStudent . 1
    expect $::detected "Automatisch herkend: geen\nBeoordeling: nakijken nodig" "before"
    set ::points 1
    $::reviewNote insert end Klaar
    expect [next] 1
    expect $::current 1 "stays on the last row"
    expect $::detected "Automatisch herkend: geen\nHerkenningsmarge: 82%" "after"
    expect [dict get $::r review] 0 "the row as the program holds it"
    expect [list $::points [textValue $::reviewNote]] {1 Klaar} "the input stays"
    expect [next] 1 "confirming again"
    expect [llength [calls grade]] 2
}

reviewCase "choosing a student keeps the question, choosing a question the student" [list [aap 1] [aap 2] \
        [zebra 1] [zebra 2]] {
    $::reviewNav.student current 1
    jumpReview s
    expect [list [dict get $::r student] [dict get $::r number]] {s2 1}
    $::reviewNav.question set 2
    jumpReview q
    expect [list [dict get $::r student] [dict get $::r number]] {s2 2}
    expect [$::reviewNav.student get] "F02 - Zebra"
    expect [$::reviewNav.question cget -values] {1 2}
}

reviewCase "students with the same or no label are told apart" [list [review::row s1 "" 1] \
        [review::row s2 Jan 1] [review::row s3 Jan 1]] {
    expect [$::reviewNav.student cget -values] {Leerling Jan {Jan (2)}}
}

reviewCase "an order change keeps the row and stores the order" [list [aap 1] [aap 2] [zebra 1] [zebra 2]] {
    $::reviewNav.student current 1
    jumpReview s
    set ::order vertical
    reviewOrder
    expect [list [dict get $::r student] [dict get $::r number]] {s2 1}
    expect $::progress "3 / 4" "by student"
    expect [calls setpref order] {{setpref order vertical}}
}

# The controls set the variable before the save is tried; a refused save
# leaves the queue as it was, and the controls must show that.
foreach {what control} {
    "the view's By student"        {$::ctrl.order.student invoke}
    "the view's filter"            {$::ctrl.order.filter invoke}
    "the Grading menu's By student" {.menu.grading invoke [.menu.grading index [tr grade_by_student]]}
    "the Grading menu's filter"    {.menu.grading invoke [.menu.grading index [tr review_filter]]}
} {
    reviewCase "a refused save keeps $what on the order in effect" [list [aap 1] [aap 2] [zebra 1] [zebra 2]] \
            [list apply {{control} {
        set ::points 7
        uplevel #0 $control
        expect [dict get [lindex [boxes] 0] -title] "Ongeldige invoer"
        expect [list $::order $::filter] {horizontal 1} "the order and filter in effect"
        expect [$::ctrl.order.question instate selected] 1 "By question still marked"
        expect [$::ctrl.order.filter instate selected] 1 "the filter still marked"
        expect [calls setpref] {} "nothing stored"
        expect $::points 7 "the input as typed"
        set ::points 1
        $::ctrl.order.student invoke
        expect [list $::order $::progress] {vertical {1 / 4}} "a later change takes effect"
    }} $control]
}

reviewCase "a model answer longer than its box opens whole on a click" [list \
        [aap 1 kind open options {} model [string repeat "Een volledig modelantwoord met uitleg. " 10]] \
        [aap 2 kind open options {} model "Kort."]] {
    update
    expect [winfo ismapped $::ctrl.model.more] 1 "the box says a click shows more"
    expect [$::ctrl.model.more cget -text] "… Klik om verder te lezen"
    event generate $::ctrl.model.text <Button-1>
    expect [winfo exists .report] 1
    expect [.report.f.body.text get 1.0 end-1c] [string repeat "Een volledig modelantwoord met uitleg. " 10]
    expect [wm title .report] Modelantwoord "the window's title"
    destroy .report
    event generate $::ctrl.model.more <Button-1>
    expect [winfo exists .report] 1 "a click on the note opens it too"
    destroy .report
    $::reviewNav.question set 2
    jumpReview q
    update
    expect [$::ctrl.model.text cget -cursor] "" "a short one shows whole"
    expect [winfo ismapped $::ctrl.model.more] 0 "and says nothing more"
    event generate $::ctrl.model.text <Button-1>
    expect [winfo exists .report] 0
}

# At 1366 × 768 with a panel, in every language and both layouts, the note
# of a cut model answer fits the box with the start of the answer above it,
# and the window it opens is titled without a colon.
foreach layout {horizontal vertical} {
    reviewCase "the note on a long model answer fits its box in every language ($layout)" [list \
            [aap 1 kind open options {} model [string repeat "Stevigheid; de celwand houdt de cel in vorm. " 8]]] \
            [list apply {{layout} {
        wm geometry . 1366x700
        set ::layout $layout
        applyLayout 0
        foreach code $::languageCodes {
            chooseLanguage $code
            update
            set box $::ctrl.model
            set more $box.more
            set line [font metrics TkDefaultFont -linespace]
            expect [winfo ismapped $more] 1 "$code: the note shown"
            expect [expr {[winfo reqwidth $box.text] <= [winfo width $box]}] 1 \
                "$code: the answer's lines [winfo reqwidth $box.text] px wide in [winfo width $box]"
            expect [expr {[winfo reqwidth $more] <= [winfo width $box]}] 1 \
                "$code: [winfo reqwidth $more] px wide in [winfo width $box]"
            expect [expr {[winfo y $more] + [winfo height $more] - [winfo height $box] <= 4}] 1 \
                "$code: inside the box but for its blank inset"
            expect [expr {[winfo reqheight $more] <= 2 * $line + 2 && [winfo y $more] >= 2 * $line}] 1 \
                "$code: the heading and a line of the answer above the note"
            showModelAnswer
            expect [regexp {[:\s\u00a0\u202f]$} [wm title .report]] 0 "$code: title [wm title .report]"
            destroy .report
        }
    }} $layout]
}

foreach {height shown} {820 grid 640 ""} {
    reviewCase "in a window $height px high the key help is [expr {$shown eq "" ? "left out" : "shown"}]" \
            [list [aap 1]] [list apply {{height shown} {
        wm geometry . 1180x$height
        update
        after 50
        update
        expect [winfo manager $::ctrl.keys] $shown
        expect [expr {[winfo y $::ctrl.progress] + [winfo height $::ctrl.progress] <= [winfo height $::ctrl]}] 1 \
            "the position in sight"
    }} $height $shown]
}

# ---- The picture ---------------------------------------------------------------------

reviewCase "the question number sits on its grid; a row without a marker has none" [list [aap 7] \
        [zebra 7 marker {}]] {
    update
    set items [$::canvas find withtag vraagcode]
    expect [llength $items] 2 "box and number"
    expect [$::canvas itemcget [lindex $items 1] -text] 7
    # The strip is fitted to the canvas; the box scales with it.
    set scale [expr {[image width strip] / 1240.0}]
    set x [expr {[winfo width $::canvas] / 2 - [image width strip] / 2 + 40 * $scale}]
    set y [expr {[winfo height $::canvas] / 2 - [image height strip] / 2 + 60 * $scale}]
    lassign [$::canvas coords [lindex $items 0]] x1 y1 x2 y2
    expect [expr {abs($x1 - $x) < 0.5 && abs($y1 - $y) < 0.5 && abs($x2 - $x1 - 60 * $scale) < 0.5}] 1 \
        "box at $x1,$y1 wide [expr {$x2 - $x1}], expected $x,$y"
    pageReviewStudent . 1
    update
    expect [$::canvas find withtag vraagcode] {} "no marker, no box"
    expect [llength [$::canvas find withtag all]] 1 "the strip alone"
}

reviewCase "redraws come together and reuse one picture" [list [aap 1] [zebra 1]] {
    update
    clearCalls
    set images [image names]
    toggle A
    toggle B
    event generate $::canvas <Configure>
    update
    expect [llength [calls image]] 1 "one picture for three triggers"
    expect [lindex [calls image] 0 4] B "with the chosen letter"
    expect [image names] $images "no new photo image"
}

# ---- The sash ------------------------------------------------------------------------

foreach {what stored layout expected} {
    "a stored 0.7 puts the sash at 70 %"  0.7 horizontal {round(0.7 * $width)}
    "no stored fraction: 330 px from the right" {} horizontal {$width - 330}
    "a stored fraction out of range counts as none" 1.5 horizontal {$width - 330}
    "vertical: 55 % when none is stored" {} vertical {round(0.55 * $height)}
    "vertical: a stored 0.4" 0.4 vertical {round(0.4 * $height)}
} {
    reviewCase "sash: $what" [list [aap 1]] -answers [list [list pref sash_$layout {}] = $stored] \
            [list apply {{layout expected} {
        wm geometry . 1500x820
        set ::layout $layout
        applyLayout 0
        update
        set width [winfo width $::panes]
        set height [winfo height $::panes]
        lassign [$::panes sash coord 0] x y
        expect [expr {$layout eq "vertical" ? $y : $x}] [expr $expected]
    }} $layout $expected]
}

reviewCase "dragging the sash stores where it was let go" [list [aap 1]] {
    wm geometry . 1500x820
    update
    $::panes sash place 0 600 0
    event generate $::panes <ButtonPress-1> -x 603 -y 100
    event generate $::panes <ButtonRelease-1> -x 603 -y 100
    update
    set stored [lindex [calls setpref sash_horizontal] end 2]
    expect [expr {abs($stored - [lindex [$::panes sash coord 0] 0] / double([winfo width $::panes])) < 1e-9}] 1 \
        "stored $stored"
}

# ---- Language ------------------------------------------------------------------------

reviewCase "a language change keeps the row, its points and note, and translates its texts" \
        [list [aap 1 marked B] [aap 2 kind open options {}]] -answers {
    {setpref interface_language *} = {}
} {
    set ::points 0,5
    $::reviewNote insert end "Bijna"
    clearCalls
    chooseLanguage en
    update
    expect $::item "Single choice"
    expect $::detected "Automatically detected: none\nAssessment: review required"
    expect $::points 0,5
    expect [textValue $::reviewNote] Bijna
    expect $::selected B
    expect [$::answerButtons.none cget -text] "No answer"
    expect [.s.host.review.nav.previous cget -text] "← Previous"
    expect $::reviewConfirm "Confirm and continue →"
    expect [graded] {} "nothing stored"
    expect [calls progress] {} "the session's status untouched"
    expectMatch "1 van 1*" $::stat(review) "the status line read again"
    expect [calls progressinfo] {progressinfo}
}

# The progress report with the note of a cleared filter is longer than the
# status line of a window on a 1366 × 768 screen in most languages: it
# wraps, whole, in every one.
reviewCase "the status line wraps and shows whole in every language" [list [aap 1] [zebra 1]] {
    wm geometry . 1180x700
    set longer {}
    foreach code $::languageCodes {
        chooseLanguage $code
        reviewStatus progress 1
        update
        set label $::reviewStatusLabel
        if {[font measure TkDefaultFont $::stat(review)] > [winfo width $label] - 20} {
            lappend longer $code
        }
        expect [expr {[winfo reqwidth $label] <= [winfo width $label]}] 1 \
            "$code: [winfo reqwidth $label] px wide in [winfo width $label]"
        expect [expr {[winfo reqheight $label] <= [winfo height $label]}] 1 "$code: all lines shown"
    }
    expect [expr {[llength $longer] >= 3}] 1 "languages whose line is longer than the label: $longer"
}

reviewCase "the reasons report for the current row" [list [aap 1] [zebra 1]] {
    event generate $::reviewStatusLabel <Button-1>
    update
    expect [winfo exists .report] 1
    expect [wm title .report] "Waarom nakijken?"
    expect [.report.f.body.text get 1.0 end-1c] "Dit antwoord: Geen keuze herkend."
    expect [calls reviewreasons] {{reviewreasons 0 1}}
}

ui::finish
