# The grade-scale dialog, for the library's default scale (Settings menu,
# copied by new sessions) and for one session's scale (results view). The
# program validates and stores; the preview only illustrates.

namespace eval ::grading {
    variable target ""
    variable title ""
    variable presets {}
    variable profile custom
    variable fieldNames {worstGrade bestGrade passingGrade decimals}
    variable field
    array set field {worstGrade "" bestGrade "" passingGrade "" decimals ""}
}

# After the caption pass: the entry is registered by hand so that it follows
# the language like the captions the pass found.
proc setupGradeScaleMenu {} {
    set m .menu.settings
    $m add separator
    $m add command -label [tr grading_default_menu] -command {::grading::dialog ""}
    dict set ::localized [list $m entryconfigure [$m index end] -label] grading_default_menu
}

proc ::grading::dialog {target {title ""}} {
    variable presets
    variable profile
    variable fieldNames
    set w .gradescale
    if {[winfo exists $w]} {
        raise $w
        return
    }
    if {[catch {
        set scale [qm gradescale $target]
        set profiles [qm gradescales]
    } message]} {
        errorBox [tr grading_title] $message
        return
    }
    set ::grading::target $target
    set ::grading::title $title
    set presets [dict create]
    foreach preset $profiles {
        dict set presets [dict get $preset profile] $preset
    }
    set profile [dict get $scale profile]
    if {![dict exists $presets $profile]} {
        set profile custom
    }
    fillFields $scale

    newDialog $w [tr grading_title]
    wm resizable $w 0 0
    set f [ttk::frame $w.f -padding 16]
    grid columnconfigure $f 1 -weight 1
    ttk::label $f.scope -wraplength 440 -justify left
    grid $f.scope - -sticky w -pady {0 10}
    ttk::label $f.profileLabel -textvariable [editorCaption grading_profile]
    ttk::combobox $f.profile -state readonly -width 27
    bind $f.profile <<ComboboxSelected>> ::grading::pick
    grid $f.profileLabel $f.profile -sticky w
    grid configure $f.profile -padx {10 0} -pady 2 -sticky ew
    # A profile's values can be read, not typed: they look it.
    ttk::style map Scale.TEntry -fieldbackground [list readonly [ttk::style lookup . -background]]
    foreach name $fieldNames {
        ttk::label $f.${name}Label -textvariable [editorCaption grading_$name]
        ttk::entry $f.$name -textvariable ::grading::field($name) -width 10 -style Scale.TEntry
        grid $f.${name}Label $f.$name -sticky w -pady 2
        grid configure $f.$name -padx {10 0}
    }
    ttk::label $f.preview -textvariable ::grading::previewText -justify left -wraplength 440
    grid $f.preview - -sticky w -pady {10 4}
    ttk::label $f.inclusion -textvariable [editorCaption grading_inclusion] -wraplength 440 -justify left \
        -foreground "#555"
    grid $f.inclusion - -sticky w
    ttk::frame $f.buttons
    ttk::button $f.buttons.save -textvariable [editorCaption save_changes] -command ::grading::save
    ttk::button $f.buttons.cancel -textvariable [editorCaption cancel] -command [list destroy $w]
    pack $f.buttons.save -side right
    pack $f.buttons.cancel -side right -padx {0 6}
    grid $f.buttons - -sticky ew -pady {12 0}
    pack $f -fill both -expand 1
    bind $w <Escape> [list destroy $w]
    wm protocol $w WM_DELETE_WINDOW [list destroy $w]

    trace add variable ::grading::field write ::grading::preview
    captions
    showModal $w .
    focus $f.profile
    tkwait window $w
    trace remove variable ::grading::field write ::grading::preview
}

# The values as the language writes them: a decimal comma outside English.
proc ::grading::fillFields {scale} {
    variable fieldNames
    variable field
    foreach name $fieldNames {
        set field($name) [string map [list . [decimalMark]] [dict get $scale $name]]
    }
}

proc ::grading::captions {} {
    variable presets
    variable profile
    set f .gradescale.f
    wm title .gradescale [tr grading_title]
    if {$::grading::target eq ""} {
        $f.scope configure -text [tr grading_future]
    } else {
        $f.scope configure -text [trf grading_selected $::grading::title]
    }
    set entries {}
    dict for {id preset} $presets {
        lappend entries "[tr grading_preset_$id] · [resultNumber [dict get $preset worstGrade]] → [resultNumber \
            [dict get $preset bestGrade]]"
    }
    lappend entries [tr grading_custom]
    $f.profile configure -values $entries
    set at [lsearch -exact [dict keys $presets] $profile]
    $f.profile current [expr {$at < 0 ? [llength $entries] - 1 : $at}]
    fieldState
    preview
}

proc ::grading::fieldState {} {
    variable fieldNames
    foreach name $fieldNames {
        .gradescale.f.$name state [expr {$::grading::profile eq "custom" ? "!readonly" : "readonly"}]
    }
}

proc ::grading::pick {} {
    variable presets
    variable profile
    set at [.gradescale.f.profile current]
    set ids [dict keys $presets]
    if {$at < 0 || $at >= [llength $ids]} {
        set profile custom
    } else {
        set profile [lindex $ids $at]
        fillFields [dict get $presets $profile]
    }
    fieldState
    preview
}

proc ::grading::values {} {
    variable fieldNames
    variable field
    set out {}
    foreach name $fieldNames {
        lappend out [string map {, .} [string trim $field($name)]]
    }
    return $out
}

# A number as a teacher types it (after the comma became a point): decimal
# digits, not hexadecimal and not Inf or NaN, which Tcl's own reading takes.
proc ::grading::isNumber {text} {
    return [expr {[regexp {^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$} $text] && abs(double($text)) < Inf}]
}

proc ::grading::previewLines {} {
    lassign [values] worst best pass places
    if {![regexp {^\+?[0-9]+$} $places] || [scan $places %d] > 3} {
        return [tr grading_preview_invalid]
    }
    set places [scan $places %d]
    foreach value [list $worst $best $pass] {
        if {![isNumber $value]} {
            return [tr grading_preview_invalid]
        }
    }
    if {$worst == $best || $pass < min($worst, $best) || $pass > max($worst, $best)
        || [string map {, .} [fixedDecimal $pass $places]] != $pass} {
        return [tr grading_preview_invalid]
    }
    set factor [expr {10 ** $places}]
    set lines {}
    foreach percent {0 50 100} raw [list $worst [expr {$worst / 2.0 + $best / 2.0}] $best] {
        set raw [expr {double($raw)}]
        set rounded [expr {abs($raw) >= 2 ** 52 ? $raw : round($raw * $factor) / double($factor)}]
        set passes [expr {($best > $worst && $rounded >= $pass) || ($best < $worst && $rounded <= $pass)}]
        lappend lines "[percentText $percent] → [fixedDecimal $rounded $places]    ·    [tr [expr {$passes \
            ? "grading_sufficient" : "grading_insufficient"}]]"
    }
    lappend lines [trf grading_threshold [expr {$best > $worst ? "≥" : "≤"}] [fixedDecimal $pass $places]]
    return [join $lines \n]
}

proc ::grading::preview {args} {
    set ::grading::previewText [previewLines]
}

proc ::grading::save {} {
    set target $::grading::target
    if {$target ne ""} {
        set answer [tk_messageBox -parent .gradescale -icon warning -type yesno -default no \
            -title [tr grading_title] -message [trf grading_confirm $::grading::title]]
        if {$answer ne "yes"} {
            return
        }
    }
    if {[catch {qm savegradescale $target $::grading::profile {*}[values]} message]} {
        errorBox [tr grading_title] $message .gradescale
        return
    }
    destroy .gradescale
    if {$target ne "" && $::view eq "results"} {
        refreshResults $target
    }
}
