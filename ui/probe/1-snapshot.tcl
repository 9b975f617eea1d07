# The probe's report: the output blocks and the rows of the menus.

set ::shots {}

proc menus {menu} {
    set rows {}
    set last [$menu index end]
    if {$last eq "none"} {
        return $rows
    }
    for {set i 0} {$i <= $last} {incr i} {
        set type [$menu type $i]
        set label [expr {[catch {$menu entrycget $i -label} l] ? "" : $l}]
        set accel [expr {[catch {$menu entrycget $i -accelerator} a] ? "" : $a}]
        lappend rows "MENU|$type|$label|$accel"
        if {$type eq "cascade"} {
            lappend rows {*}[menus [$menu entrycget $i -menu]]
        }
    }
    return $rows
}
