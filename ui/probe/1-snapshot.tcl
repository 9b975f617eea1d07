# The probe's description of the interface: menu rows and snapshots of a
# window's mapped widgets, so that a run can be read and compared as text.

# What a widget shows: the value of fields, the content of texts, columns and
# rows of lists, else its caption (through its text variable when it has one).
proc snapText {w} {
    switch -- [winfo class $w] {
        TEntry - TSpinbox - TCombobox - Entry - Spinbox {
            set text [$w get]
        }
        Text {
            set text [$w get 1.0 end-1c]
        }
        Treeview {
            set text {}
            foreach column [$w cget -columns] {
                lappend text [list [$w heading $column -text] [$w column $column -width] \
                    [$w column $column -anchor]]
            }
            foreach item [$w children {}] {
                lappend text [$w item $item -values]
            }
        }
        default {
            set text ""
            if {![catch {$w cget -textvariable} variable] && $variable ne ""} {
                upvar #0 $variable value
                if {[info exists value]} {
                    set text $value
                }
            } elseif {[catch {$w cget -text} text]} {
                set text ""
            }
        }
    }
    return [string map {\n \\n \r {}} $text]
}

proc snapRow {w top} {
    set style {}
    foreach option {-font -foreground -background -state -wraplength -padding} {
        if {![catch {$w cget $option} value] && $value ne ""} {
            lappend style $option $value
        }
    }
    set x [expr {[winfo rootx $w] - [winfo rootx $top]}]
    set y [expr {[winfo rooty $w] - [winfo rooty $top]}]
    return "[winfo class $w]|[snapText $w]|$x,$y,[winfo width $w],[winfo height $w]|$style"
}

# Appends a row for every mapped descendant of the widget within the
# toplevel. Tk's own menubar clone and paths holding "#" are not ours.
proc snapWalk {w top var} {
    upvar 1 $var rows
    foreach child [winfo children $w] {
        if {[string first # $child] >= 0 || [winfo toplevel $child] ne $top || ![winfo viewable $child]} {
            continue
        }
        lappend rows [snapRow $child $top]
        snapWalk $child $top rows
    }
}

proc menus {m} {
    set rows {}
    set last [$m index end]
    if {$last eq "none"} {
        return $rows
    }
    for {set i 0} {$i <= $last} {incr i} {
        set type [$m type $i]
        if {[catch {$m entrycget $i -label} label]} {
            set label ""
        }
        if {[catch {$m entrycget $i -accelerator} accelerator]} {
            set accelerator ""
        }
        lappend rows "MENU|$type|$label|$accelerator"
        if {$type eq "cascade"} {
            lappend rows {*}[menus [$m entrycget $i -menu]]
        }
    }
    return $rows
}

proc snapshot {key top} {
    update idletasks
    update
    set rows {}
    snapWalk $top $top rows
    set head "VIEW|$key|[wm title $top]|[winfo width $top]x[winfo height $top]"
    return [join [list $head {*}[lsort $rows]] \n]
}
