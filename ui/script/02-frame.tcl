# The frame of the interface: look, shared dialogs and helpers, the main
# window with its menu bar and navigation column, switching views, the
# Settings menu, start and exit.

# ---- Look --------------------------------------------------------------------------

# A font of the desktop's family. The interface's sizes are in points;
# Windows' "Segoe UI" does not exist here, and a family fontconfig has to
# guess would not match the rest of the window.
proc uiFont {size {weight normal}} {
    return [list [font actual TkDefaultFont -family] $size $weight]
}

proc setupLook {} {
    ttk::style theme use clam
    set line [font metrics TkDefaultFont -linespace]
    ttk::style configure Treeview -rowheight [expr {$line + 8}]
    ttk::style configure Treeview.Heading -padding {6 3}
    ttk::style configure TButton -padding {10 4}
    ttk::style configure TLabelframe.Label -font TkDefaultFont
    option add *Text.relief solid widgetDefault
    option add *Text.borderWidth 1 widgetDefault
    option add *Text.highlightThickness 1 widgetDefault
    option add *Text.font TkTextFont widgetDefault
    option add *Canvas.highlightThickness 0 widgetDefault
    option add *Menu.tearOff 0 widgetDefault
    set background [ttk::style lookup . -background]
    option add *Toplevel.background $background widgetDefault
    . configure -background $background
}

# ---- Small helpers -----------------------------------------------------------------

proc today {} {
    return [clock format [clock seconds] -format %Y-%m-%d]
}

# A name proposed to a file dialog. Tk's dialog reads a "/" as a folder, and
# control characters make names nobody can type.
proc safeFileName {name} {
    regsub -all {[/\x00-\x1f\x7f]} $name _ name
    return $name
}

# Captions that repeat get " (2)", " (3)", … so that every entry of a list can
# be told apart; the first occurrence stays as it is.
proc uniqueLabels {labels} {
    set seen [dict create]
    set out {}
    foreach label $labels {
        set candidate $label
        for {set n 2} {[dict exists $seen $candidate]} {incr n} {
            set candidate "$label ($n)"
        }
        dict set seen $candidate 1
        lappend out $candidate
    }
    return $out
}

# The text of a text widget without Tk's own final line feed.
proc textValue {widget} {
    return [$widget get 1.0 end-1c]
}

# A read-only choice list wide enough for its longest entry in every
# language it is shown in; the given width is the least.
proc fitCombo {combobox least} {
    set width $least
    foreach value [$combobox cget -values] {
        set width [expr {max($width, [string length $value] + 1)}]
    }
    $combobox configure -width $width
}

# A labelled frame whose caption follows the language.
proc captionFrame {path key args} {
    ttk::labelframe $path {*}$args
    $path configure -labelwidget [ttk::label $path.caption -textvariable [editorCaption $key]]
    return $path
}

# One mouse-wheel click scrolls `units` units (one unless asked). X11
# reports the wheel as buttons 4 and 5; other platforms as <MouseWheel> with
# a delta of 120 per click.
proc bindWheel {tag widget {units 1}} {
    bind $tag <Button-4> [list $widget yview scroll [expr {-$units}] units]
    bind $tag <Button-5> [list $widget yview scroll $units units]
    bind $tag <MouseWheel> [list wheelScroll $widget %D $units]
}

proc wheelScroll {widget delta {units 1}} {
    $widget yview scroll [expr {-($delta / 120) * $units}] units
}

# Rows a list moves for one click of the mouse wheel, as desktops do.
set ::wheelRows 3

# Desktop habits where Tk's X11 defaults differ. Control-A selects the whole
# text of every entry, spin box, combo box and text: Tk's Emacs binding
# jumps to the line start instead, and what is typed next lands in front of
# the old text. With Caps Lock the key arrives as "A", which Tk's Emacs
# binding for selecting to the line start would otherwise take. Control-O
# opens a scan from every field; the text's Emacs binding would first open
# a line in it. A wheel click moves a list by rows, not by Tk's five.
proc setupDesktop {} {
    event delete <<LineStart>> <Control-Key-a> <Control-Lock-Key-A>
    event delete <<SelectLineStart>> <Control-Key-A> <Control-Lock-Key-a>
    event add <<SelectAll>> <Control-Key-a> <Control-Lock-Key-A>
    bind Text <Control-o> {}
    bind Treeview <Button-4> "%W yview scroll -$::wheelRows units"
    bind Treeview <Button-5> "%W yview scroll $::wheelRows units"
}

# A canvas holding a frame scrolls over exactly that frame.
proc followScrollRegion {canvas} {
    $canvas configure -scrollregion [$canvas bbox all]
}

# Escape runs the dialog's cancel action and Return invokes the button that
# has the focus, or the dialog's default action.
proc dialogKeys {w cancel {default ""}} {
    bind $w <Escape> $cancel
    wm protocol $w WM_DELETE_WINDOW $cancel
    bind $w <Return> [list dialogReturn $default]
}

proc dialogReturn {default} {
    set focus [focus]
    if {$focus ne "" && [winfo class $focus] eq "TButton"} {
        $focus invoke
    } elseif {$default ne ""} {
        uplevel #0 $default
    }
}

# A dialog window, built withdrawn so that it is first seen where `center`
# puts it; an earlier one of the same path is replaced.
proc newDialog {w title {parent .}} {
    destroy $w
    toplevel $w
    wm withdraw $w
    wm transient $w $parent
    wm title $w $title
    return $w
}

# Shows a dialog built withdrawn: centred, mapped, holding the grab.
proc showModal {w {parent .}} {
    center $w $parent
    wm deiconify $w
    update idletasks
    grabWhenViewable $w
}

# X11 refuses a grab on a window the window manager has not mapped yet.
# Waiting for its visibility could wait forever (a transient of an iconified
# window may never be mapped), so the grab is tried again for a while.
proc grabWhenViewable {w {tries 100}} {
    if {![winfo exists $w]} {
        return
    }
    if {[catch {grab $w}] && $tries > 0} {
        after 20 [list grabWhenViewable $w [expr {$tries - 1}]]
    }
}

# ---- Common dialogs ----------------------------------------------------------------

# A dialog of a fixed size, never larger than the work area: at 1366 x 768
# with a panel a 760 px dialog would lose its buttons below the screen.
proc dialogSize {w width height} {
    lassign $::workArea left top right bottom
    set width [expr {max(1, min($width, $right - $left - 40))}]
    set height [expr {max(1, min($height, $bottom - $top - 60))}]
    set ::dialogSize($w) [list $width $height]
    wm geometry $w ${width}x$height
}

proc center {w {parent ""}} {
    update idletasks
    set width [expr {max([winfo width $w], [winfo reqwidth $w])}]
    set height [expr {max([winfo height $w], [winfo reqheight $w])}]
    # A size set but not yet applied is what the window will have.
    if {[info exists ::dialogSize($w)] && ![winfo ismapped $w]} {
        lassign $::dialogSize($w) width height
    }
    set rootWidth [winfo vrootwidth $w]
    set rootHeight [winfo vrootheight $w]
    if {$parent eq ""} {
        set x [expr {($rootWidth - $width) / 2}]
        set y [expr {($rootHeight - $height) / 2}]
    } else {
        set top [winfo toplevel $parent]
        set x [expr {[winfo rootx $top] + ([winfo width $top] - $width) / 2}]
        set y [expr {[winfo rooty $top] + ([winfo height $top] - $height) / 2}]
    }
    set x [expr {max(0, min($x, $rootWidth - $width))}]
    set y [expr {max(0, min($y, $rootHeight - $height))}]
    wm geometry $w +$x+$y
}

proc ask {title prompt {initial ""}} {
    set w .ask
    newDialog $w $title
    wm resizable $w 0 0
    set ::askVal $initial
    set f [ttk::frame $w.f -padding 14]
    ttk::label $f.l -text $prompt -justify left -anchor w
    ttk::entry $f.e -textvariable ::askVal -width 44
    ttk::frame $f.b
    ttk::button $f.b.ok -text [tr review_ok] -width 10 -default active -command [list destroy $w]
    ttk::button $f.b.cancel -text [tr cancel] -width 10 -command [list askCancel $w]
    pack $f.b.cancel -side right
    pack $f.b.ok -side right -padx {0 6}
    pack $f.l -fill x
    pack $f.e -fill x -pady {4 12}
    pack $f.b -fill x
    pack $f -fill both -expand 1
    dialogKeys $w [list askCancel $w] [list destroy $w]
    showModal $w .
    $f.e selection range 0 end
    $f.e icursor end
    focus $f.e
    tkwait window $w
    return $::askVal
}

proc askCancel {w} {
    set ::askVal ""
    destroy $w
}

# Typed changes that the way the teacher takes would drop: save them first,
# drop them, or stay where they are. Answers "save", "discard" or "stay";
# Escape and the close button stay. The save button is captioned as the
# place's own save button (`saveKey`). A dialog that held the input before
# holds it again afterwards. While one such question waits for its answer,
# a second way off (another window's close button) stays: it must not take
# over the first question's answer.
proc askUnsaved {parent message saveKey} {
    set w .unsaved
    if {[winfo exists $w]} {
        raise $w
        return stay
    }
    set owner [winfo toplevel $parent]
    set before [grab current]
    newDialog $w [tr editor_unsaved_title] $owner
    wm resizable $w 0 0
    set ::unsavedAnswer stay
    set f [ttk::frame $w.f -padding 14]
    ttk::label $f.message -text $message -wraplength 440 -justify left -anchor w
    ttk::frame $f.b
    ttk::button $f.b.save -text [tr $saveKey] -default active -command [list unsavedAnswer $w save]
    ttk::button $f.b.discard -text [tr editor_discard_changes] -command [list unsavedAnswer $w discard]
    ttk::button $f.b.stay -text [tr editor_keep_editing] -command [list unsavedAnswer $w stay]
    pack $f.b.stay -side right
    pack $f.b.discard -side right -padx {0 6}
    pack $f.b.save -side right -padx {0 6}
    pack $f.message -fill x -pady {0 14}
    pack $f.b -fill x
    pack $f -fill both -expand 1
    # The text as wide as the buttons below it, where they are wider.
    update idletasks
    $f.message configure -wraplength [expr {max(440, [winfo reqwidth $f.b])}]
    dialogKeys $w [list unsavedAnswer $w stay] [list unsavedAnswer $w save]
    showModal $w $owner
    focus $f.b.save
    tkwait window $w
    if {$before ne "" && $before ne $w && [winfo exists $before]} {
        grabWhenViewable $before
    }
    return $::unsavedAnswer
}

proc unsavedAnswer {w answer} {
    set ::unsavedAnswer $answer
    destroy $w
}

proc errorBox {title message {parent .}} {
    tk_messageBox -parent $parent -icon error -type ok -title $title -message $message
}

proc bgerror {message} {
    errorBox [tr review_unexpected_error] $message
}

# A read-only text window; returns at once.
proc report {title heading content} {
    set w .report
    newDialog $w $title
    wm minsize $w 560 360
    dialogSize $w 760 520
    set f [ttk::frame $w.f -padding 12]
    ttk::label $f.heading -text $heading -font [uiFont 12 bold] -wraplength 700 -justify left
    ttk::frame $f.buttons
    ttk::button $f.buttons.copy -text [tr copy_all] -command [list clip $content]
    ttk::button $f.buttons.close -text [tr close] -command [list destroy $w]
    pack $f.buttons.copy -side left
    pack $f.buttons.close -side right
    ttk::frame $f.body
    text $f.body.text -wrap word -padx 8 -pady 8 -yscrollcommand [list $f.body.scroll set]
    ttk::scrollbar $f.body.scroll -orient vertical -command [list $f.body.text yview]
    $f.body.text insert end $content
    $f.body.text configure -state disabled
    bind $f.body.text <Control-a> {%W tag add sel 1.0 end; break}
    bind $f.body.text <Control-A> {%W tag add sel 1.0 end; break}
    pack $f.body.scroll -side right -fill y
    pack $f.body.text -side left -fill both -expand 1
    pack $f.heading -side top -fill x -pady {0 8}
    pack $f.buttons -side bottom -fill x -pady {10 0}
    pack $f.body -side top -fill both -expand 1
    pack $f -fill both -expand 1
    dialogKeys $w [list destroy $w]
    showModal $w .
    focus $f.buttons.close
}

# A status line that says something was saved is taken down once that is no
# longer true; any other line it shows stays.
proc withdrawStatus {variable key} {
    if {![info exists ::editorStatus($variable)]} {
        return
    }
    lassign $::editorStatus($variable) text shownKey
    if {$shownKey ne $key} {
        return
    }
    upvar #0 $variable shown
    if {[info exists shown] && $shown eq $text} {
        set shown ""
    }
    unset ::editorStatus($variable)
}

proc clip {text} {
    clipboard clear
    clipboard append -- $text
}

# A list showing headings only; every column anchored west when asked.
proc table {path columns keys widths {left 0}} {
    ttk::treeview $path -show headings -columns $columns
    foreach column $columns key $keys width $widths {
        $path column $column -width $width
        if {$left} {
            $path column $column -anchor w
        }
        $path heading $column -anchor [$path column $column -anchor]
        setHeading $path $column [tr $key]
    }
    return $path
}

# A column is never narrower than its heading: a cut heading in one of the
# six languages would leave the teacher guessing.
proc setHeading {tree column text} {
    $tree heading $column -text $text
    set need [expr {[font measure TkHeadingFont $text] + 24}]
    if {[$tree column $column -width] < $need} {
        $tree column $column -width $need
    }
}

proc foot {frame view} {
    ttk::label $frame.foot -textvariable ::stat($view) -foreground "#3F5F73" \
        -padding {0 6 0 0} -anchor w
    pack $frame.foot -side bottom -fill x
}

# ---- Views ---------------------------------------------------------------------

# The first selected id of a library list, without a message.
proc firstSelected {view} {
    return [lindex [$::tree($view) selection] 0]
}

# Answers 0 when the view that was shown keeps the screen: a grading that
# cannot be saved, or typed class changes the teacher stays with.
proc showView {name} {
    if {$::view eq "review" && $name ne "review" && ![saveDraft]} {
        return 0
    }
    if {$::view eq "classes" && $name ne "classes" && ![classMayLeave]} {
        return 0
    }
    if {$name eq "analysis"} {
        switch -- $::view {
            results {set ::ana(previous) [qm examfor $::resultSelected]}
            administrations {set ::ana(previous) [qm examfor [firstSelected administrations]]}
            exams {set ::ana(previous) [firstSelected exams]}
        }
    }
    set keep ""
    if {$name eq "results" && $::view eq "administrations"} {
        set keep [firstSelected administrations]
    }
    foreach child [winfo children .s.host] {
        pack forget $child
    }
    pack .s.host.$name -fill both -expand 1
    set ::view $name
    switch -- $name {
        analysis {analysisOpen}
        results {refreshResults $keep}
        review {
            after idle positionSash
            reviewInputFocus
        }
        default {refresh $name}
    }
    return 1
}

# ---- Menus -----------------------------------------------------------------------

proc buildMenus {} {
    menu .menu -tearoff 0
    foreach name {file classes exams administrations grading settings} {
        menu .menu.$name -tearoff 0
        .menu add cascade -label [dutch $name] -menu .menu.$name
    }
    .menu.file add command -label [dutch exit] -command exitApp
    .menu.classes add command -label [dutch roster] -command {showView classes}
    set m .menu.exams
    $m add command -label [dutch test_list] -command {showView exams}
    $m add command -label [dutch new_test_dialog] -command {maker ""}
    $m add separator
    $m add command -label [dutch copy_instructions] -command copyInstruction
    $m add command -label [dutch import_test] -command importExam
    .menu.administrations add command -label [dutch session_list] -command {showView administrations}
    set m .menu.grading
    $m add command -label [dutch open_scan] -accelerator Ctrl+O -command {scanOpen ""}
    $m add separator
    $m add radiobutton -label [dutch grade_by_question] -variable ::order -value horizontal -command reviewOrder
    $m add radiobutton -label [dutch grade_by_student] -variable ::order -value vertical -command reviewOrder
    $m add checkbutton -label [dutch review_filter] -variable ::filter -onvalue 1 -offvalue 0 -command reviewOrder
    $m add separator
    $m add radiobutton -label [dutch horizontal] -variable ::layout -value horizontal -command applyLayout
    $m add radiobutton -label [dutch vertical] -variable ::layout -value vertical -command applyLayout
    . configure -menu .menu
}

# The Settings menu's language cascade, then the caption pass and the first
# application of the language.
proc languageMenu {} {
    set m .menu.settings.language
    menu $m -tearoff 0
    .menu.settings insert 0 cascade -label [dutch language] -menu $m
    foreach code $::languageCodes name $::languageNames {
        $m add radiobutton -label $name -variable ::menuLanguage -value $code \
            -command [list chooseLanguage $code]
    }
    set ::menuLanguage $::language
    set ::localized [dict create]
    registerStatic .s
    registerStatic .menu
    applyLanguage
}

# ---- Start and exit ------------------------------------------------------------------

proc startApp {} {
    if {[catch {qm workarea} area] || [llength $area] != 4} {
        set area [list 0 0 [winfo screenwidth .] [winfo screenheight .]]
    }
    lassign $area left top right bottom
    set ::workArea $area
    set w [expr {min(1180, $right - $left)}]
    set h [expr {min(820, $bottom - $top)}]

    # On X11 the window manager's wrapper exists only after idle tasks; an
    # alpha set before that is lost and the window would show opaque.
    setupLook
    setupDesktop
    update idletasks
    wm attributes . -alpha 0
    wm title . [tr window_title]
    wm geometry . ${w}x${h}+$left+$top
    catch {
        image create photo ::appIconImage -file $::appIcon
        wm iconphoto . -default ::appIconImage
    }

    array set ::stat {classes {} exams {} administrations {} review {}}
    set ::view ""
    set ::classId ""
    set ::scanAdmin ""
    set ::current ""
    set ::queue {}
    set ::busy 0
    set ::at 0
    set ::order [qm pref order horizontal]
    set ::layout [qm pref layout horizontal]
    set ::filter [qm pref review_only 1]
    set ::collect [lindex [qm learning] 0]
    set ::sashDragging 0
    reviewStatus start_scan

    buildMenus
    ttk::frame .s
    pack .s -fill both -expand 1
    ttk::frame .s.nav -padding {8 12}
    ttk::label .s.nav.title -text Quiremark -font [uiFont 16 bold]
    pack .s.nav.title -anchor w -pady {0 16}
    foreach {view key} {classes classes exams exams administrations administrations
                        review grading results results analysis analysis} {
        ttk::button .s.nav.$view -text [dutch $key] -width 18 -command [list showView $view]
        pack .s.nav.$view -fill x -pady 3
    }
    pack .s.nav -side left -fill y
    ttk::separator .s.rule -orient vertical
    pack .s.rule -side left -fill y
    ttk::frame .s.host
    pack .s.host -side left -fill both -expand 1
    buildLibrary
    buildReview
    buildResults
    buildAnalysis
    applyLayout 0

    setupUpdateMenu
    trace add execution applyLanguage leave reviewLanguageApplied
    languageMenu
    setupGradeScaleMenu
    showView classes

    bindReviewPaging
    bindReviewPoints
    bind all <Control-o> {scanOpen ""}
    bind all <Control-O> {scanOpen ""}
    # The modifier state goes along: on X11 these bindings also fire for
    # Alt-a and Control-a, which must not toggle an option.
    bind all <Left> {keyboard %W previous %s}
    bind all <Right> {keyboard %W next %s}
    bind all <Return> {keyboard %W next %s}
    # With Caps Lock on a letter key gives the capital's keysym.
    foreach letter [split abcdefghijklmnopqrstuvwxyz ""] {
        bind all <Key-$letter> [list keyboard %W [string toupper $letter] %s]
        bind all <Key-[string toupper $letter]> [list keyboard %W [string toupper $letter] %s]
    }
    wm protocol . WM_DELETE_WINDOW exitApp

    # Mapped once, still transparent; then sized by the real frame and shown.
    update idletasks
    wm deiconify .
    update
    lassign [qm outerrect [winfo id .]] x1 y1 x2 y2
    set dw [expr {$x2 - $x1 - [winfo width .]}]
    set dh [expr {$y2 - $y1 - [winfo height .]}]
    set w [expr {max(1, min($w, $right - $left - $dw))}]
    set h [expr {max(1, min($h, $bottom - $top - $dh))}]
    wm minsize . [expr {min(960, $w)}] [expr {min(680, $h)}]
    set x [expr {$left + ($right - $left - $w - $dw) / 2}]
    set y [expr {$top + ($bottom - $top - $h - $dh) / 2}]
    wm geometry . ${w}x${h}+$x+$y
    update idletasks
    wm attributes . -alpha 1
}

proc exitApp {} {
    if {[winfo exists .printjobs]} {
        raise .printjobs
        return
    }
    if {![saveDraft]} {
        return
    }
    # Each answer takes effect at once: typed class rows that were dropped
    # are gone, and an editor whose changes were saved or dropped closes,
    # even when a later question keeps the program open.
    if {![classMayLeave]} {
        return
    }
    foreach id [lsort [array names ::makerOpen]] {
        if {![makerMayClose $id]} {
            return
        }
        destroy .maker$id
    }
    destroy .
}
