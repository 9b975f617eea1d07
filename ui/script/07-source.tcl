# The source text printed before a question: a reading text with light marks
# or a piece of code kept verbatim. Nothing reaches the program before the
# question itself is saved.

proc sourceCaption {id q} {
    set key [expr {[string trim $::sourceValue($id)] eq "" ? "source_add" : "source_edit"}]
    $q.f.source configure -textvariable [editorCaption $key]
}

proc sourceEditor {id q} {
    set w $q.source
    newDialog $w [tr source_title] $q
    set f [ttk::frame $w.f -padding 12]

    ttk::frame $f.bar
    ttk::combobox $f.bar.mode -state readonly -width 12 -textvariable ::sourceModeName \
        -values [list [tr source_reading] [tr source_code]]
    fitCombo $f.bar.mode 12
    $f.bar.mode current [expr {$::sourceStyle($id) eq "code" ? 1 : 0}]
    bind $f.bar.mode <<ComboboxSelected>> [list sourceMode $w]
    pack $f.bar.mode -side left
    set pad {12 0}
    foreach {name key mark} {title source_mark_title "# " bold source_mark_bold ** italic source_mark_italic *} {
        ttk::button $f.bar.$name -text [tr $key] -takefocus 0 -command [list sourceMark $f.body.text $mark]
        pack $f.bar.$name -side left -padx $pad
        set pad {5 0}
    }
    ttk::label $f.help -textvariable ::sourceHelp -wraplength 505 -justify left

    ttk::frame $f.body
    text $f.body.text -width 70 -height 15 -undo 1 \
        -xscrollcommand [list $f.body.x set] -yscrollcommand [list $f.body.y set]
    ttk::scrollbar $f.body.y -orient vertical -command [list $f.body.text yview]
    ttk::scrollbar $f.body.x -orient horizontal -command [list $f.body.text xview]
    grid $f.body.text $f.body.y -sticky nsew
    grid $f.body.x -sticky ew
    grid rowconfigure $f.body 0 -weight 1
    grid columnconfigure $f.body 0 -weight 1
    $f.body.text insert end $::sourceValue($id)

    ttk::frame $f.buttons
    ttk::button $f.buttons.apply -text [tr source_apply] -command [list acceptSource $id $w $q]
    ttk::button $f.buttons.cancel -text [tr cancel] -command [list destroy $w]
    pack $f.buttons.apply -side right
    pack $f.buttons.cancel -side right -padx {0 5}

    pack $f.bar -fill x
    pack $f.help -fill x -pady 8
    pack $f.buttons -side bottom -fill x -pady {8 0}
    pack $f.body -fill both -expand 1
    pack $f -fill both -expand 1
    bind $w <Escape> [list destroy $w]
    sourceMode $w
    showModal $w $q
    focus $f.body.text
    tkwait window $w
    grabWhenViewable $q
}

# Code is printed verbatim in a fixed-width font; a tab spans four columns.
proc sourceMode {w} {
    set f $w.f
    set text $f.body.text
    if {[$f.bar.mode current] == 1} {
        set tab [expr {4 * [font measure TkFixedFont 0]}]
        $text configure -font TkFixedFont -wrap none -tabs $tab -tabstyle wordprocessor
        foreach name {title bold italic} {
            $f.bar.$name state disabled
        }
        set ::sourceHelp [tr source_code_help]
    } else {
        $text configure -font TkTextFont -wrap word -tabs {} -tabstyle tabular
        foreach name {title bold italic} {
            $f.bar.$name state !disabled
        }
        set ::sourceHelp [tr source_text_help]
    }
}

proc sourceMark {text mark} {
    if {$mark eq "# "} {
        $text insert "insert linestart" $mark
    } elseif {[llength [$text tag ranges sel]]} {
        lassign [$text tag ranges sel] first last
        $text insert $last $mark
        $text insert $first $mark
    } else {
        $text insert insert $mark$mark
        $text mark set insert "insert - [string length $mark] chars"
    }
    focus $text
}

proc acceptSource {id w q} {
    set ::sourceValue($id) [textValue $w.f.body.text]
    set ::sourceStyle($id) [expr {[$w.f.bar.mode current] == 1 ? "code" : "text"}]
    if {[winfo exists $q]} {
        sourceCaption $id $q
    }
    destroy $w
}
