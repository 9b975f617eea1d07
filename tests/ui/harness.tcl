# Test harness for the interface script: the real pieces of ui/ in a real Tk,
# one fresh interpreter per case, with a fake `qm` that answers from the
# case's table, records every call and fails on a call the table does not
# answer. Message boxes and file dialogs are recording stubs; dialogs that
# wait for themselves (`tkwait window`) are driven by scripts the case queues.
#
# Run a test file with tclsh8.6 under Xvfb; it sources this file, declares
# cases with `ui::test` and ends with `ui::finish`.
#
# Inside a case body (evaluated in the interface's interpreter) these
# commands are available besides the interface's own:
#   expect ACTUAL EXPECTED ?WHAT?     compare two values
#   expectMatch PATTERN ACTUAL ?WHAT? glob match
#   answers {PATTERN OP VALUE ...}    add answers to the fake qm (later wins)
#   calls ?PREFIX?                    the qm calls so far (each a word list)
#   clearCalls                        forget the calls so far
#   boxes / clearBoxes                message boxes shown (their options)
#   boxAnswer ANSWER...               answers for the next message boxes
#   fileDialogs / fileAnswer PATH...  file dialogs shown and their answers
#   onWait WINDOW SCRIPT              drive the next wait of WINDOW
#   failCase MESSAGE                  record a failure
#   waitFor CONDITION                 run the event loop until the condition
#                                     holds (at most 3 s); answers whether it did
# and the procedures that the file declared with `ui::helpers SCRIPT`, and
# the harness's own commands a file named with `ui::share NAME...`; the
# global `testRoot` is the source tree. A body runs at the interpreter's
# global level, so its variables are the interface's globals: pick names the
# interface does not use.
#
# A table row is PATTERN OP VALUE: PATTERN is a list of words, "*" matching
# any one word and a final "**" any rest; OP is "=" (answer VALUE), "!"
# (fail with VALUE) or "do" (VALUE is a script run in the harness with the
# call's words in `words`; its result is the answer).

namespace eval ui {
    variable root [file normalize [file join [file dirname [info script]] .. ..]]
    variable passed 0
    variable failed 0
    variable failures {}
    variable only {}
    if {[info exists ::env(UI_TEST)]} {
        set only $::env(UI_TEST)
    }
    variable child ""
    variable case ""
    variable active 0
    variable table {}
    variable calls {}
    variable boxes {}
    variable boxAnswers {}
    variable dialogs {}
    variable fileAnswers {}
    variable frame {0 0 0 0}
    variable helpers {}
    variable shared {}
    variable probeRuns 0
}

# Commands of the harness (a fixture's state, say) that every case's
# interpreter can call by the same name.
proc ui::share {args} {
    variable shared
    lappend shared {*}$args
}

# Procedures for the case bodies of a file, defined in every case's
# interpreter before its body runs.
proc ui::helpers {script} {
    variable helpers
    append helpers $script \n
}

proc ui::readFile {path} {
    set channel [open $path r]
    fconfigure $channel -encoding utf-8
    set text [read $channel]
    close $channel
    return $text
}

# The pieces in the order the program evaluates them (ui/pieces.txt).
proc ui::pieces {kind} {
    variable root
    set out {}
    foreach line [split [readFile [file join $root ui pieces.txt]] \n] {
        if {[string match $kind/* $line]} {
            lappend out [file join $root ui $line]
        }
    }
    return $out
}

# The catalog as the program hands it over: its pieces joined with one line
# feed, so that an empty line separates two pieces.
proc ui::catalogText {} {
    variable root
    set texts {}
    foreach path [lsort [glob -directory [file join $root ui catalog] *.txt]] {
        lappend texts [readFile $path]
    }
    return [join $texts \n]
}

proc ui::captionText {} {
    variable root
    return [readFile [file join $root ui captions.txt]]
}

# ---- The fake qm ----------------------------------------------------------------------

# Answers of an empty library, enough for the interface to start.
proc ui::emptyLibrary {} {
    return {
        {pref **} do {lindex $words 2}
        {learning} = {0 0 0}
        {appversion} = 0.3.20
        {list *} = {}
        {workarea **} = {0 0 1600 1000}
        {outerrect *} do {ui::outerRect}
    }
}

proc ui::match {pattern words} {
    set n [llength $pattern]
    if {$n && [lindex $pattern end] eq "**"} {
        set fixed [lrange $pattern 0 end-1]
        if {[llength $words] < [llength $fixed]} {
            return 0
        }
        set words [lrange $words 0 [llength $fixed]-1]
        set pattern $fixed
    } elseif {[llength $words] != $n} {
        return 0
    }
    foreach p $pattern w $words {
        if {$p ne "*" && $p ne $w} {
            return 0
        }
    }
    return 1
}

proc ui::qm {args} {
    variable active
    variable calls
    variable table
    if {!$active} {
        return ""
    }
    lappend calls $args
    for {set i [expr {[llength $table] - 3}]} {$i >= 0} {incr i -3} {
        lassign [lrange $table $i $i+2] pattern op value
        if {[match $pattern $args]} {
            switch -- $op {
                = {return $value}
                ! {return -code error $value}
                do {
                    set words $args
                    return [eval $value]
                }
                default {error "bad answer operator $op"}
            }
        }
    }
    failCase "unexpected qm call: $args"
    return -code error "unexpected qm call: $args"
}

# The window's outer rectangle as a window manager reports it: the frame's
# corner where the window was placed, the frame the case sets (left top
# right bottom) around the client area and its menubar.
proc ui::outerRect {} {
    variable child
    variable frame
    lassign [$child eval {list [winfo rootx .] [winfo rooty .] [winfo width .] [winfo height .]}] x y w h
    set menubar [$child eval {expr {[winfo exists .#menu] ? [winfo height .#menu] : 0}}]
    lassign $frame left top right bottom
    set y [expr {$y - $menubar}]
    return [list $x $y [expr {$x + $left + $w + $right}] [expr {$y + $top + $menubar + $h + $bottom}]]
}

# ---- Stubs for dialogs -----------------------------------------------------------------

proc ui::box {args} {
    variable boxes
    variable boxAnswers
    variable active
    if {!$active} {
        return ok
    }
    lappend boxes $args
    if {[llength $boxAnswers]} {
        set answer [lindex $boxAnswers 0]
        set boxAnswers [lrange $boxAnswers 1 end]
        return $answer
    }
    set type [expr {[dict exists $args -type] ? [dict get $args -type] : "ok"}]
    if {$type ne "ok"} {
        failCase "unanswered message box: $args"
        return cancel
    }
    return ok
}

proc ui::fileDialog {kind args} {
    variable dialogs
    variable fileAnswers
    lappend dialogs [list $kind {*}$args]
    if {[llength $fileAnswers]} {
        set answer [lindex $fileAnswers 0]
        set fileAnswers [lrange $fileAnswers 1 end]
        return $answer
    }
    return ""
}

proc ui::tkwait {child what args} {
    variable drivers
    set w [lindex $args 0]
    if {$what ne "window"} {
        return [$child eval [list ui_realTkwait $what {*}$args]]
    }
    if {![$child eval [list winfo exists $w]]} {
        return
    }
    if {![info exists drivers($w)] || ![llength $drivers($w)]} {
        failCase "unexpected wait for $w"
        $child eval [list destroy $w]
        return
    }
    set script [lindex $drivers($w) 0]
    set drivers($w) [lrange $drivers($w) 1 end]
    # As the event loop would before a person acts: the dialog is laid out
    # and has the keyboard focus it asked for.
    $child eval {update}
    if {[catch {$child eval $script} message]} {
        failCase "driving $w: $message"
    }
    if {[$child eval [list winfo exists $w]]} {
        failCase "$w left open"
        $child eval [list destroy $w]
    }
}

# ---- Commands for case bodies ----------------------------------------------------------

proc ui::failCase {message} {
    variable caseFailures
    lappend caseFailures $message
}

proc ui::expect {actual expected {what ""}} {
    if {$actual ne $expected} {
        failCase "[expr {$what eq "" ? "" : "$what: "}]expected <$expected>, got <$actual>"
    }
    return [expr {$actual eq $expected}]
}

proc ui::expectMatch {pattern actual {what ""}} {
    if {![string match $pattern $actual]} {
        failCase "[expr {$what eq "" ? "" : "$what: "}]expected to match <$pattern>, got <$actual>"
    }
}

proc ui::answers {rows} {
    variable table
    lappend table {*}$rows
    return
}

proc ui::calls {args} {
    variable calls
    set out {}
    foreach call $calls {
        if {[lrange $call 0 [llength $args]-1] eq $args} {
            lappend out $call
        }
    }
    return $out
}

proc ui::clearCalls {} {
    variable calls
    set calls {}
}

proc ui::boxes {} {
    variable boxes
    return $boxes
}

proc ui::clearBoxes {} {
    variable boxes
    set boxes {}
}

proc ui::boxAnswer {args} {
    variable boxAnswers
    lappend boxAnswers {*}$args
    return
}

proc ui::fileDialogs {} {
    variable dialogs
    return $dialogs
}

proc ui::fileAnswer {args} {
    variable fileAnswers
    lappend fileAnswers {*}$args
    return
}

proc ui::onWait {w script} {
    variable drivers
    lappend drivers($w) $script
    return
}

# ---- Cases ---------------------------------------------------------------------------

# ui::test NAME ?-answers ROWS? ?-workarea RECT? ?-frame {L T R B}?
#          ?-before SCRIPT? ?-start 0|1? ?-probe 0|1? BODY
# Makes a fresh interface interpreter, loads the pieces, runs `startApp`
# (unless -start 0; -before runs in the interpreter just before it), then
# BODY. -probe 1 evaluates the probe pieces after startApp, as the program's
# probe mode does; their error becomes the case's result `probeError`.
proc ui::test {name args} {
    variable only
    variable child
    variable case
    variable active
    variable table
    variable calls
    variable boxes
    variable boxAnswers
    variable dialogs
    variable fileAnswers
    variable drivers
    variable caseFailures
    variable frame
    variable passed
    variable failed
    variable failures

    set body [lindex $args end]
    set options [dict merge {-answers {} -workarea {} -frame {0 0 0 0} -before {} -start 1 -probe 0} \
        [lrange $args 0 end-1]]
    if {$only ne "" && ![string match $only $name]} {
        return
    }
    set case $name
    set table [emptyLibrary]
    if {[dict get $options -workarea] ne ""} {
        lappend table {workarea **} = [dict get $options -workarea]
    }
    lappend table {*}[dict get $options -answers]
    set calls {}
    set boxes {}
    set boxAnswers {}
    set dialogs {}
    set fileAnswers {}
    array unset drivers
    set caseFailures {}
    set frame [dict get $options -frame]

    set child [interp create]
    set active 1
    set started [clock milliseconds]
    if {[catch {setupChild $child $options $body} message]} {
        failCase "$message\n[$child eval {set ::errorInfo}]"
    }
    set active 0
    catch {$child eval {update}}
    interp delete $child
    set child ""
    if {[info exists ::ui::probeDir]} {
        file delete -force $::ui::probeDir
        unset ::ui::probeDir
    }

    set elapsed [expr {[clock milliseconds] - $started}]
    if {[llength $caseFailures]} {
        incr failed
        lappend failures $name
        puts "FAIL $name ($elapsed ms)"
        foreach f $caseFailures {
            puts "    $f"
        }
    } else {
        incr passed
        puts "ok   $name ($elapsed ms)"
    }
    flush stdout
}

proc ui::setupChild {c options body} {
    $c eval {package require Tk}
    $c eval {wm withdraw .}
    $c eval {encoding system utf-8}
    interp alias $c qm {} ::ui::qm
    interp alias $c tk_messageBox {} ::ui::box
    interp alias $c tk_getOpenFile {} ::ui::fileDialog open
    interp alias $c tk_getSaveFile {} ::ui::fileDialog save
    interp alias $c tk_chooseDirectory {} ::ui::fileDialog folder
    $c eval {rename tkwait ui_realTkwait}
    interp alias $c tkwait {} ::ui::tkwait $c
    foreach command {expect expectMatch answers calls clearCalls boxes clearBoxes boxAnswer
                     fileDialogs fileAnswer onWait failCase} {
        interp alias $c $command {} ::ui::$command
    }
    foreach command $::ui::shared {
        interp alias $c $command {} $command
    }
    $c eval [list set ::embeddedCatalogs [catalogText]]
    $c eval [list set ::embeddedCaptions [captionText]]
    $c eval [list set ::appIcon [file join $::ui::root build dist tk favicon.png]]
    $c eval [list set ::testRoot $::ui::root]
    foreach path [pieces script] {
        if {[catch {$c eval [readFile $path]} message]} {
            error "[file tail $path]: $message"
        }
    }
    $c eval {
        set ::startupMaps {}
        bind . <Map> {if {[string equal %W .]} {lappend ::startupMaps [wm attributes . -alpha]}}
    }
    $c eval [dict get $options -before]
    if {[dict get $options -start]} {
        $c eval startApp
        # No window manager gives the new window the keyboard focus here.
        $c eval {focus -force .}
    }
    if {[dict get $options -probe]} {
        # The probe writes its files into a folder of its own, as the
        # program gives it the folder of its temporary library.
        set ::ui::probeDir [file join [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}] \
            quiremark-probe-[pid]-[incr ::ui::probeRuns]]
        file delete -force $::ui::probeDir
        file mkdir $::ui::probeDir
        $c eval [list set ::probeDir $::ui::probeDir]
        set ::ui::probeError ""
        foreach path [pieces probe] {
            if {[catch {$c eval [readFile $path]} message]} {
                set ::ui::probeError $message
                break
            }
        }
        $c eval [list set ::probeResult $::ui::probeError]
    }
    $c eval {
        proc waitFor {condition} {
            set end [expr {[clock milliseconds] + 3000}]
            while {![uplevel 1 [list expr $condition]]} {
                if {[clock milliseconds] > $end} {
                    return 0
                }
                after 5
                update
            }
            return 1
        }
    }
    $c eval $::ui::helpers
    $c eval $body
}

proc ui::finish {} {
    variable passed
    variable failed
    variable failures
    if {$failed} {
        puts "\nFailed cases:"
        foreach name $failures {
            puts "  $name"
        }
    }
    puts "\n$passed passed, $failed failed"
    exit [expr {$failed ? 1 : 0}]
}

# A test file that hangs is a failed test, not a stuck build.
after 240000 {
    puts "\ntimed out in case $::ui::case"
    exit 2
}
