# The list of pieces that the program and these tests evaluate in order.
source [file join [file dirname [info script]] harness.tcl]

proc checkPieces {} {
    set listed [split [string trimright [ui::readFile [file join $ui::root ui pieces.txt]] \n] \n]
    set files {}
    foreach kind {script probe} {
        foreach path [lsort [glob -directory [file join $ui::root ui $kind] *.tcl]] {
            lappend files $kind/[file tail $path]
        }
    }
    set problems {}
    if {$listed ne $files} {
        lappend problems "ui/pieces.txt lists <$listed>, the folders hold <$files>"
    }
    set script [lsearch -all -inline $listed script/*]
    set probe [lsearch -all -inline $listed probe/*]
    if {[llength $script] != 13 || [llength $probe] != 3} {
        lappend problems "[llength $script] script and [llength $probe] probe pieces"
    }
    foreach name $script {
        if {![regexp {^script/[0-9][0-9]-[a-z-]+\.tcl$} $name]} {
            lappend problems "script piece name $name"
        }
    }
    foreach name $probe {
        if {![regexp {^probe/[0-9]-[a-z-]+\.tcl$} $name]} {
            lappend problems "probe piece name $name"
        }
    }
    return $problems
}

ui::test "the piece list names every piece once, in name order" -start 0 [list apply {{problems} {
    foreach problem $problems {
        failCase $problem
    }
}} [checkPieces]]

ui::finish
