# The probe run: how the main window was first shown, where it lies, and
# the menu rows.

set alpha [wm attributes . -alpha]
if {[llength $::startupMaps] != 1 || [lindex $::startupMaps 0] != 0 || $alpha != 1} {
    error "Hoofdvenster niet onzichtbaar geplaatst: map=$::startupMaps alpha=$alpha"
}

lassign [qm outerrect [winfo id .]] x1 y1 x2 y2
lassign [qm workarea] left top right bottom
if {$x1 < $left || $y1 < $top || $x2 > $right || $y2 > $bottom
        || abs(($x1 - $left) - ($right - $x2)) > 1 || abs(($y1 - $top) - ($bottom - $y2)) > 1} {
    error "Venster niet gecentreerd: $x1 $y1 $x2 $y2 binnen $left $top $right $bottom"
}

lappend ::shots [join [menus .menu] \n]
