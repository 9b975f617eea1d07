# The interface probe of the real program: `quiremark --ui-contract` under
# xvfb-run on an empty temporary library, and once without a display.
#
#   tclsh8.6 tests/ui/contract_check.tcl build/quiremark
#
# Checks the report's order and content, that the temporary folder is gone
# on both paths, and prints the run's wall time.

set program [lindex $argv 0]
set failures {}
proc check {condition message} {
    if {![uplevel 1 [list expr $condition]]} {
        lappend ::failures $message
    }
}

# Runs the program with the environment changes given; answers exit code,
# standard output and standard error (both read as UTF-8).
proc run {command changes} {
    set saved [array get ::env]
    foreach {name value} $changes {
        if {$value eq "-"} {
            unset -nocomplain ::env($name)
        } else {
            set ::env($name) $value
        }
    }
    set errFile [file join $::scratch stderr.txt]
    set code 0
    set channel [open |[list {*}$command 2> $errFile] r]
    fconfigure $channel -encoding utf-8 -translation lf
    set out [read $channel]
    if {[catch {close $channel} message options]} {
        set status [lindex [dict get $options -errorcode] 0]
        if {$status eq "CHILDSTATUS"} {
            set code [lindex [dict get $options -errorcode] 2]
        } else {
            set code -1
        }
    }
    array unset ::env
    array set ::env $saved
    set channel [open $errFile r]
    fconfigure $channel -encoding utf-8
    set err [read $channel]
    close $channel
    return [list $code $out $err]
}

set scratch [file join [pwd] contract-[pid]]
file delete -force $scratch
set tmp [file join $scratch tmp]
file mkdir $tmp

# ---- With a display ---------------------------------------------------------------

set started [clock milliseconds]
lassign [run [list xvfb-run -a -s "-screen 0 1600x1000x24" $program --ui-contract] [list TMPDIR $tmp]] code out err
set elapsed [expr {[clock milliseconds] - $started}]

check {$code == 0} "exit code $code: $err"
check {[llength [glob -nocomplain -directory $tmp *]] == 0} "the temporary folder left [glob -nocomplain -directory $tmp *]"
check {[string index $out end] eq "\n"} "the report ends with a line feed"
set lines [split [string trimright $out \n] \n]
check {[string match MENU|* [lindex $lines 0]]} "the menu rows come first: [lindex $lines 0]"
set firstView [lsearch -glob $lines VIEW|*]
set menu [lrange $lines 0 [expr {$firstView - 1}]]
foreach line $menu {
    check {[string match MENU|* $line]} "a menu row: $line"
}
check {[llength [lsearch -all -glob $menu MENU|command|*|Ctrl+O]] == 1} "Ctrl+O on one menu entry"
check {[llength [lsearch -all -glob $menu MENU|command|*|F1]] == 1} "F1 on one menu entry"

# The Settings cascade: the language cascade with six languages, a
# separator and the default grade scale, nothing else.
set at [lsearch $menu MENU|cascade|Instellingen|]
set settings [lrange $menu [expr {$at + 1}] [expr {$at + 9}]]
set expected [list MENU|cascade|Taal| MENU|radiobutton|English| MENU|radiobutton|Nederlands| \
    MENU|radiobutton|Deutsch| MENU|radiobutton|Français| MENU|radiobutton|Español| \
    MENU|radiobutton|Italiano| MENU|separator|| MENU|command|Standaardcijferschaal…|]
check {$at >= 0 && $settings eq $expected} "the Settings menu: $settings"
check {[lindex $menu [expr {$at + 10}]] eq "MENU|cascade|Help|"} "Help follows Settings"

set views {}
foreach line $lines {
    if {[string match VIEW|* $line]} {
        lappend views [lindex [split $line |] 1]
    }
}
set blocks {classes exams administrations review review-vertical maker question-single question-multiple
            question-open question-drawing class-with-student administration-dialog review-filled review-confirmed}
check {$views eq [list {*}$blocks]} "the fourteen blocks in order: $views"
# The scanned booklet's answer, chosen, commented and confirmed.
set confirmed [lrange $lines [lsearch $lines VIEW|review-confirmed|*] end]
check {[llength [lsearch -all -glob $confirmed "Text|Gecontroleerd|*"]] == 1} "the confirmed note"
check {[llength [lsearch -all -glob $confirmed "TLabel|Gekozen: A|*"]] == 1} "the confirmed choice"
check {[llength [lsearch -all -glob $lines "TEntry|Proef Eén|*"]] == 1} "the student's name intact"
check {[llength [lsearch -all -glob $lines "TEntry|Proefklas|*"]] == 1} "the class name"

# ---- Without a display -----------------------------------------------------------------

lassign [run [list $program --ui-contract] [list TMPDIR $tmp DISPLAY -]] code out err
check {$code == 1} "without a display: exit code $code"
check {$out eq ""} "without a display: nothing on standard output"
check {[string match *display* $err]} "without a display: Tk's message, got <$err>"
check {[llength [glob -nocomplain -directory $tmp *]] == 0} "without a display: the temporary folder left"

file delete -force $scratch
puts "--ui-contract ran in $elapsed ms"
foreach failure $failures {
    puts "FAIL $failure"
}
puts "[expr {[llength $failures] ? 0 : 1}] passed, [expr {[llength $failures] ? 1 : 0}] failed"
exit [expr {[llength $failures] ? 1 : 0}]
