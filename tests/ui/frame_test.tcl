# The interface frame: showing the main window, languages and captions, the
# shared dialogs and exit.
source [file join [file dirname [info script]] harness.tcl]

# ---- Showing the main window ---------------------------------------------------------

# The work area and the frame a window manager draws (left top right bottom).
# Where the work area is smaller than 1180 x 820 plus the frame, the outer
# window fills it; the minimum size shrinks with it.
foreach {name area frame} {
    "large screen"        {0 0 1600 1000}    {0 0 0 0}
    "faked 800x600"       {0 0 800 600}      {5 30 5 5}
    "work area below bar" {0 40 1366 768}    {4 28 4 4}
    "tiny work area"      {0 0 300 200}      {5 30 5 5}
} {
    ui::test "start: $name" -workarea $area -frame $frame [list apply {{area} {
        expect $::startupMaps 0.0 "alpha at each map of the main window"
        expect [wm attributes . -alpha] 1.0 "alpha once shown"
        expect [winfo ismapped .] 1 "mapped"
        lassign [qm outerrect [winfo id .]] x1 y1 x2 y2
        lassign $area left top right bottom
        set dw [expr {$x2 - $x1 - [winfo width .]}]
        set dh [expr {$y2 - $y1 - [winfo height .]}]
        expect [expr {$x1 >= $left && $y1 >= $top && $x2 <= $right && $y2 <= $bottom}] 1 \
            "outer rectangle $x1 $y1 $x2 $y2 inside $area"
        expect [expr {abs(($x1 - $left) - ($right - $x2)) <= 1 && abs(($y1 - $top) - ($bottom - $y2)) <= 1}] 1 \
            "outer rectangle $x1 $y1 $x2 $y2 centred in $area"
        set w [winfo width .]
        set h [winfo height .]
        if {$right - $left < 1180 + $dw} {
            expect "$x1 $x2" "$left $right" "fills the width"
        } else {
            expect $w 1180 "width"
        }
        if {$bottom - $top < 820 + $dh} {
            expect "$y1 $y2" "$top $bottom" "fills the height"
        } else {
            expect $h 820 "height"
        }
        expect [wm minsize .] "[expr {min(960, $w)}] [expr {min(680, $h)}]" "minimum size"
    }} $area]
}

ui::test "start: a monitor left of the primary one" -workarea {-1366 0 0 768} {
    # The window goes to that monitor (X coordinates the server may not even
    # show); only its geometry is checked.
    lassign [qm outerrect [winfo id .]] x1 y1 x2 y2
    expect [expr {$x1 >= -1366 && $x2 <= 0}] 1 "on the left monitor: $x1 .. $x2"
}

ui::test "start: no work area falls back to the screen" -answers {
    {workarea **} ! "Werkgebied niet beschikbaar"
} {
    expectMatch 1180x820+* [wm geometry .] "sized within the screen"
    expect [llength [boxes]] 0 "no message"
}

ui::test "start: deiconifying before alpha 0 is seen" -before {
    rename startApp realStartApp
    proc startApp {} {
        wm deiconify .
        update
        realStartApp
    }
} {
    expect [lindex $::startupMaps 0] 1.0 "first map was opaque"
}

# ---- Language at start ---------------------------------------------------------------

foreach {stored expected title} {
    nl nl "Quiremark - papieren toetsen maken en nakijken"
    en en "Quiremark - create and grade paper tests"
    de de "Quiremark - Papiertests erstellen und korrigieren"
    xx nl "Quiremark - papieren toetsen maken en nakijken"
    EN nl "Quiremark - papieren toetsen maken en nakijken"
    "" nl "Quiremark - papieren toetsen maken en nakijken"
} {
    ui::test "start in stored language <$stored>" -answers [list {pref interface_language nl} = $stored] \
        [list apply {{expected title} {
            expect $::language $expected "language"
            expect $::menuLanguage $expected "menu selection"
            expect [wm title .] $title "window title"
            expect [.s.nav.classes cget -text] [tr classes] "navigation"
            expect [.menu entrycget 0 -label] [tr file] "menu bar"
            expect $::stat(review) [tr start_scan] "review status"
        }} $expected $title]
}

ui::test "start: a preference that cannot be read starts in Dutch" -answers {
    {pref interface_language nl} ! "database disk image is malformed"
} {
    expect $::language nl
}

# ---- Switching languages -------------------------------------------------------------

set library {
    {list classes} = {{c1 Demoklas 2024-2025 2}}
    {list exams} = {{e1 Demotoets Biologie 1 2}}
    {list administrations} = {{a1 "Demotoets - Demoklas" Demotoets Demoklas 2025-03-01 exported}}
    {students c1} = {{s1 F01 {Demo A}} {s2 F02 {Demo B}}}
    {setpref interface_language *} = {}
    {draft e1} = {e1 Demotoets Biologie}
    {questions e1} = {}
}

ui::test "switching through all six languages keeps typed values and drafts" -answers $library {
    showView administrations
    editorStatus stat(administrations) library_admin_updated
    # Typed class rows stay with the class view, which a question guards.
    showView classes
    $::tree(classes) selection set c1
    update
    set ::className "Demoklas B"
    set ::student(1,name) "Demo A typed"
    maker e1
    set ::title(e1) "Demotoets herzien"
    clearCalls
    set m .menu.settings.language
    foreach code {en de fr es it nl} index {0 2 3 4 5 1} {
        $m invoke $index
        expect $::language $code "language after choosing entry $index"
        expect [lindex [calls setpref] end] [list setpref interface_language $code] "stored"
        expect [wm title .] [tr window_title] "$code: window title"
        foreach view {classes exams administrations review results analysis} \
                key {classes exams administrations grading results analysis} {
            expect [.s.nav.$view cget -text] [tr $key] "$code: navigation $view"
        }
        foreach index {0 1 2 3 4 5 6} key {file classes exams administrations grading settings help} {
            expect [.menu entrycget $index -label] [tr $key] "$code: menu $key"
        }
        expect [.menu.settings entrycget 0 -label] [tr language] "$code: language cascade"
        expect [.menu.settings entrycget 2 -label] [tr grading_default_menu] "$code: default scale entry"
        expect [.menu.help entrycget 0 -label] [tr help_offline] "$code: offline guide"
        expect [.menu.grading entrycget 0 -label] [tr open_scan] "$code: open scan"
        expect [$::tree(administrations) heading title -text] [tr session] "$code: heading"
        expect [$::tree(administrations) set a1 status] [tr library_status_exported] "$code: status cell"
        expect $::stat(administrations) [tr library_admin_updated] "$code: status line"
        expect [.s.host.administrations.head.title cget -textvariable] ::editorCaption(administrations)
        expect $::editorCaption(administrations) [tr administrations] "$code: view heading"
        expect [wm title .makere1] [tr editor_title] "$code: editor title"
        expect [.makere1.list.tree heading type -text] [tr type] "$code: editor heading"
    }
    expect $::className "Demoklas B" "typed class name"
    expect $::student(1,name) "Demo A typed" "typed student name"
    expect $::title(e1) "Demotoets herzien" "typed test title"
    expect [calls closedraft] {} "draft kept open"
    expect [boxes] {} "no message"
}

ui::test "a failing language store changes nothing and shows the error" -answers {
    {setpref interface_language *} ! "attempt to write a readonly database"
} {
    # As a click does: the menu's command runs inside an event.
    after 0 {.menu.settings.language invoke 0}
    update
    expect $::language nl "language"
    expect $::menuLanguage nl "menu selection put back"
    expect [wm title .] "Quiremark - papieren toetsen maken en nakijken" "title"
    expect [.s.nav.classes cget -text] Klassen "navigation"
    set box [lindex [boxes] 0]
    expect [dict get $box -message] "attempt to write a readonly database" "error shown"
    expect [dict get $box -title] [tr review_unexpected_error] "through the background handler"
}

ui::test "an unknown language is refused" {
    expect [catch {chooseLanguage EN} message] 1
    expect $message "Unsupported language"
    expect [calls setpref] {} "nothing stored"
}

# ---- Captions -----------------------------------------------------------------------

ui::test "caption pass prefers the interface's own rows" {
    # "Toetsanalyse" is also the Dutch text of the catalog's analysis title.
    expect [dict get $::localized [list .s.nav.analysis configure -text]] analysis
    expect [dict get $::captionId [dutch analysis]] analysis
    expect [dict exists $::captionId [dutch help_offline]] 1 "catalog texts reachable"
    expect [info exists ::embeddedCatalogs] 0 "catalog text unset"
    expect [info exists ::embeddedCaptions] 0 "caption text unset"
}

ui::test "tr neither formats nor guesses" {
    expect [tr analysis_options] [dict get $::messages analysis_options nl] "a per cent sign stays"
    expect [catch {tr no_such_key}] 1 "unknown key"
    expect [trf output_print_count 2 3] "2 van 3 geselecteerd"
    editorStatus stat(exams) analysis_choices_multiple
    expect $::stat(exams) [tr analysis_choices_multiple] "a status without arguments is not formatted"
}

# French texts hold a no-break space (U+00A0) or a narrow one (U+202F) before
# ":", ";", "?" and "!": where a label or a text box wraps, the sign stays on
# its word's line. Wrapped at a width that leaves no room for the sign, a line
# may only break at the ordinary space before the word.
ui::test "wrapping never parts a French sign from its word" {
    set wrapFont [uiFont 10]
    foreach wrapSpace [list " " "\u00a0" "\u202f"] attached {0 1 1} {
        set wrapText "aaaaaaaa bbbb${wrapSpace}?"
        set wrapWidth [expr {[font measure $wrapFont "aaaaaaaa bbbb"] + 2}]
        set name [format U+%04X [scan $wrapSpace %c]]
        ttk::label .wrapLabel -font $wrapFont -text $wrapText -wraplength $wrapWidth
        expect [expr {[winfo reqwidth .wrapLabel] < [font measure $wrapFont "aaaaaaaa b"]}] $attached \
            "label: line break at the word before $name"
        destroy .wrapLabel
        toplevel .wrapTop
        text .wrapTop.t -font $wrapFont -wrap word -borderwidth 0 -highlightthickness 0 -padx 0 -pady 0
        place .wrapTop.t -x 0 -y 0 -width $wrapWidth -height 100
        .wrapTop.t insert end $wrapText
        update idletasks
        expect [.wrapTop.t index "1.0 + 1 display lines"] [expr {$attached ? "1.9" : "1.14"}] \
            "text: second line start with $name"
        destroy .wrapTop
    }
}

ui::test "the Settings menu holds the language and the default scale" {
    set m .menu.settings
    expect [$m index end] 2
    expect [$m type 0] cascade
    expect [$m type 1] separator
    expect [$m entrycget 2 -label] [tr grading_default_menu]
    expect [.menu.settings.language entrycget 0 -label] English
    expect [.menu.settings.language entrycget 3 -label] Français
}

# ---- Shared dialogs -----------------------------------------------------------------

foreach {name driver expected} {
    "OK"                 {set ::askVal "4 havo B"; .ask.f.b.ok invoke}            "4 havo B"
    "Return"             {set ::askVal Proefklas; event generate .ask.f.e <Return>} Proefklas
    "Cancel"             {set ::askVal typed; .ask.f.b.cancel invoke}              ""
    "Escape"             {set ::askVal typed; event generate .ask.f.e <Escape>}     ""
    "close button"       {set ::askVal typed; eval [wm protocol .ask WM_DELETE_WINDOW]}    ""
    "emptied entry"      {set ::askVal ""; .ask.f.b.ok invoke}                    ""
} {
    ui::test "ask answered by $name" [list apply {{driver expected} {
        onWait .ask [list apply {{driver} {
            expect [grab current] .ask "holds the grab"
            expect [.ask.f.e selection present] 1 "initial text selected"
            expect [focus -lastfor .ask] .ask.f.e "focus in the entry"
            focus -force .ask.f.e
            eval $driver
        }} $driver]
        expect [ask "Nieuwe klas" "Naam van de klas:" start] $expected
        expect [winfo exists .ask] 0 "closed"
    }} $driver $expected]
}

foreach {name driver answer} {
    "Save"         {.unsaved.f.b.save invoke}                             save
    "Discard"      {.unsaved.f.b.discard invoke}                          discard
    "Keep editing" {.unsaved.f.b.stay invoke}                             stay
    "Return"       {event generate .unsaved.f.b.save <Return>}            save
    "Escape"       {event generate .unsaved.f.b.save <Escape>}            stay
    "close button" {eval [wm protocol .unsaved WM_DELETE_WINDOW]}         stay
} {
    ui::test "the unsaved-changes question answered by $name" -answers {
        {setpref interface_language *} = {}
    } [list apply {{driver answer} {
        chooseLanguage en
        toplevel .holder
        update
        grab .holder
        onWait .unsaved [list apply {{driver} {
            expect [wm title .unsaved] "Unsaved changes"
            expect [.unsaved.f.message cget -text] "Something typed."
            expect [lmap b {save discard stay} {.unsaved.f.b.$b cget -text}] \
                {{Save question} {Discard changes} {Keep editing}}
            expect [grab current] .unsaved "holds the grab"
            expect [focus] .unsaved.f.b.save "Save has the focus"
            focus -force .unsaved.f.b.save
            eval $driver
        }} $driver]
        expect [askUnsaved .holder "Something typed." editor_save_question] $answer
        expect [winfo exists .unsaved] 0 "closed"
        expect [grab current] .holder "the grab given back"
    }} $driver $answer]
}

ui::test "a second way off while the question waits stays, and leaves the first question alone" {
    onWait .unsaved {
        expect [askUnsaved . "Tweede." save_changes] stay "the second"
        expect [.unsaved.f.message cget -text] "Eerste." "the first still asked"
        .unsaved.f.b.discard invoke
    }
    expect [askUnsaved . "Eerste." save_changes] discard "the first"
}

# Control-A as X11 delivers it, with and without Caps Lock, then a key: the
# key replaces the whole text in every kind of field.
foreach {kind create} {
    entry             {entry $w}
    ttk::entry        {ttk::entry $w}
    spinbox           {spinbox $w -from 0 -to 9}
    ttk::spinbox      {ttk::spinbox $w -from 0 -to 9}
    ttk::combobox     {ttk::combobox $w -values {een twee}}
    text              {text $w -height 3}
} {
    ui::test "Control-A selects all in a $kind" [list apply {{kind create} {
        set w .field
        eval $create
        pack $w
        update
        foreach {event typed} {<Control-Key-a> x <Control-Lock-Key-A> X} {
            if {$kind eq "text"} {
                $w delete 1.0 end
                $w insert end "oude titel\ntweede regel"
                $w mark set insert end
            } else {
                $w delete 0 end
                $w insert end "oude titel"
                $w icursor end
            }
            focus -force $w
            event generate $w $event
            event generate $w <KeyPress> -keysym $typed
            set value [expr {$kind eq "text" ? [$w get 1.0 end-1c] : [$w get]}]
            expect $value $typed "after $event"
        }
    }} $kind $create]
}

ui::test "Control-O in any text opens a scan and leaves the text as typed" -answers {
    {startscan * *} = {}
} {
    text .notes -height 3
    pack .notes
    .notes insert end "eerste regel"
    update
    foreach event {<Control-Key-o> <Control-Lock-Key-O>} {
        focus -force .notes
        event generate .notes $event
        update
        expect [.notes get 1.0 end-1c] "eerste regel" "after $event"
    }
    expect [llength [fileDialogs]] 2 "a scan asked for each time"
}

ui::test "a wheel click moves a list by three rows" {
    ttk::treeview .list -show headings -columns a -height 5
    for {set i 0} {$i < 40} {incr i} {
        .list insert {} end -values [list $i]
    }
    pack .list
    update
    event generate .list <Button-5>
    update
    expect [expr {round([lindex [.list yview] 0] * 40)}] 3 "down"
    event generate .list <Button-5>
    event generate .list <Button-4>
    event generate .list <Button-5>
    update
    expect [expr {round([lindex [.list yview] 0] * 40)}] 6 "down, up, down"
}

ui::test "a second report replaces the first" {
    report Een Kop "eerste"
    report Twee Kop "tweede\nregel"
    expect [wm title .report] Twee
    expect [.report.f.body.text get 1.0 end-1c] "tweede\nregel"
    expect [.report.f.body.text cget -state] disabled
    expect [grab current] .report
    .report.f.buttons.copy invoke
    expect [clipboard get] "tweede\nregel" "copy all"
    focus -force .report.f.buttons.close
    event generate .report.f.buttons.close <Escape>
    expect [winfo exists .report] 0 "Escape closes"
}

ui::test "a dialog the window manager maps late still gets the grab" -before {
    # As under a reparenting window manager: the first grabs are refused.
    rename grab realGrab
    proc grab {args} {
        if {[llength $args] == 1 && [string match .* [lindex $args 0]] && [incr ::refusals] <= 3} {
            error "grab failed: window not viewable"
        }
        realGrab {*}$args
    }
} {
    set ::refusals 0
    report Titel Kop inhoud
    set end [expr {[clock milliseconds] + 2000}]
    while {[grab current] ne ".report" && [clock milliseconds] < $end} {
        after 5
        update
    }
    expect [grab current] .report
    expect $::refusals 4 "tried again until it held"
}

ui::test "center keeps a dialog on the screen" {
    toplevel .big
    wm geometry .big 3000x200
    update
    center .big .
    update idletasks
    expectMatch 3000x200+0+* [wm geometry .big]
}

ui::test "uniqueLabels numbers repeats from 2" {
    expect [uniqueLabels {A B A A "A (2)" ""}] {A B {A (2)} {A (3)} {A (2) (2)} {}}
}

# ---- Exit ----------------------------------------------------------------------------

ui::test "exit while printing only raises the progress window" {
    toplevel .printjobs
    exitApp
    expect [winfo exists .] 1 "still running"
    destroy .printjobs
}

ui::test "the close button exits" {
    eval [wm protocol . WM_DELETE_WINDOW]
    expect [catch {winfo exists .} message] 1 "main window gone"
    expect $message "can't invoke \"winfo\" command: application has been destroyed"
}

ui::finish
