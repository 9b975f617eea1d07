# The main window: placed invisibly on the work area of the pointer's
# monitor, shown once, then centred with its frame and made opaque.

proc startApp {} {
    if {[catch {qm workarea} area]} {
        set area [list 0 0 [winfo screenwidth .] [winfo screenheight .]]
    }
    lassign $area left top right bottom
    set w [expr {min(1180, $right - $left)}]
    set h [expr {min(820, $bottom - $top)}]
    update idletasks
    wm attributes . -alpha 0
    wm title . [tr window_title]
    wm geometry . ${w}x${h}+${left}+${top}
    catch {
        image create photo ::appIconImage -file $::appIcon
        wm iconphoto . -default ::appIconImage
    }
    menu .menu -tearoff 0
    menu .menu.file -tearoff 0
    .menu add cascade -label [tr file] -menu .menu.file
    .menu.file add command -label [tr exit] -command exitApp
    . configure -menu .menu
    wm protocol . WM_DELETE_WINDOW exitApp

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
    wm geometry . ${w}x${h}+${x}+${y}
    update idletasks
    wm attributes . -alpha 1
}

proc exitApp {} {
    destroy .
}
