# The Help menu: the user guide, the program's version, and updates, checked
# on request and once a day. Checking, verifying and downloading are the
# program's background update job, polled here every 150 ms.

proc setupUpdateMenu {} {
    set ::upAuto [qm pref check_updates 1]
    set ::upBusy 0
    set ::upManual 0
    set m .menu.help
    menu $m -tearoff 0
    .menu add cascade -label [dutch help] -menu $m
    $m add command -label [dutch help_offline] -accelerator F1 -command {openManual offline}
    $m add command -label [dutch help_online] -command {openManual online}
    $m add separator
    $m add command -label "Quiremark [qm appversion]" -state disabled
    $m add command -label [dutch check_updates] -command {checkUpdate 1}
    $m add checkbutton -label [dutch daily_updates] -variable ::upAuto -onvalue 1 -offvalue 0 \
        -command {qm setpref check_updates $::upAuto}
    bind . <F1> {openManual offline; break}
}

proc openManual {mode} {
    if {[catch {qm openhelp $mode} message]} {
        errorBox [tr help_open_failed] $message
    }
}

# First evaluated by the program 1800 ms after start. An automatic check is
# silent whatever fails: it must never interrupt the teacher.
proc autoUpdateCheck {} {
    after 86400000 autoUpdateCheck
    if {!$::upAuto || $::upBusy} {
        return
    }
    if {[catch {qm pref last_update_check ""} last]} {
        return
    }
    set day [today]
    if {$last eq $day} {
        return
    }
    if {[catch {qm setpref last_update_check $day}]} {
        return
    }
    checkUpdate 0
}

proc checkUpdate {manual} {
    if {$::upBusy} {
        # The running job's result will be shown.
        if {$manual} {
            set ::upManual 1
        }
        return
    }
    if {[catch {qm updatecheck} message]} {
        if {$manual} {
            errorBox Quiremark $message
        }
        return
    }
    set ::upBusy 1
    set ::upManual $manual
    after 150 pollUpdate
}

proc pollUpdate {} {
    if {[catch {qm updatepoll} answer]} {
        set ::upBusy 0
        if {$::upManual} {
            errorBox [tr output_update_check] "[tr output_update_failed]\n\n$answer"
        }
        return
    }
    switch -- [dict get $answer state] {
        busy {
            after 150 pollUpdate
        }
        current {
            set ::upBusy 0
            updateHelpLabel help
            if {$::upManual} {
                tk_messageBox -parent . -icon info -type ok -title [tr output_update_title] \
                    -message [tr output_up_to_date] -detail [trf output_version_detail [qm appversion]]
            }
        }
        new {
            set ::upBusy 0
            updateHelpLabel output_help_update
            if {$::upManual} {
                offerDownload $answer
            }
        }
        saved {
            set ::upBusy 0
            tk_messageBox -parent . -icon info -type ok -title [tr output_update_title] \
                -message [tr output_downloaded] -detail "[tr output_install_tip]\n\n[dict get $answer path]"
        }
        default {
            set ::upBusy 0
        }
    }
}

proc offerDownload {release} {
    if {![updateOffer $release]} {
        return
    }
    set folder [tk_chooseDirectory -parent . -mustexist 1 -title [tr output_installer_folder]]
    if {$folder eq ""} {
        return
    }
    # Only the file's own name is taken from the release, so that the
    # installer lands in the chosen folder and nowhere else.
    set target [file join $folder [file tail [dict get $release filename]]]
    if {[catch {qm updatedownload $target} message]} {
        errorBox [tr output_download_failed] $message
        return
    }
    set ::upBusy 1
    after 150 pollUpdate
}

# The Help cascade is the menu bar's last entry; addressed by index, since
# its label is what changes.
proc updateHelpLabel {key} {
    set last [.menu index end]
    .menu entryconfigure $last -label [tr $key]
    dict set ::localized [list .menu entryconfigure $last -label] $key
}

# The release's notes without the heading the publisher writes above them.
proc releaseNotes {release} {
    set notes [string trim [dict get $release notes]]
    regsub -nocase {^nieuw in deze versie:\s*} $notes "" notes
    if {$notes eq ""} {
        set notes [tr output_no_notes]
    }
    return $notes
}

# Answers 1 when the teacher chose to download, else 0. The notes come from
# the network and are shown as plain text only.
proc updateOffer {release} {
    set w .updateOffer
    newDialog $w [tr output_update_title]
    wm resizable $w 0 0
    set ::upAccept 0
    set f [ttk::frame $w.f -padding {20 16}]
    ttk::label $f.heading -text [tr output_update_available] -font [uiFont 15 bold]
    ttk::frame $f.versions
    ttk::label $f.versions.currentLabel -text [tr output_current_version]
    ttk::label $f.versions.current -text "Quiremark [qm appversion]"
    ttk::label $f.versions.newLabel -text [tr output_new_version]
    ttk::label $f.versions.new -text "Quiremark [dict get $release version]"
    grid $f.versions.currentLabel $f.versions.current -sticky w
    grid $f.versions.newLabel $f.versions.new -sticky w
    grid configure $f.versions.current $f.versions.new -padx {18 0}
    ttk::label $f.notesHeading -text [tr output_release_notes] -font [uiFont 11 bold]
    ttk::frame $f.notes
    text $f.notes.text -font TkDefaultFont -width 53 -height 2 -wrap word -relief flat -borderwidth 0 \
        -highlightthickness 0 -padx 8 -pady 6 -yscrollcommand [list $f.notes.scroll set]
    ttk::scrollbar $f.notes.scroll -orient vertical -command [list $f.notes.text yview]
    $f.notes.text insert end [releaseNotes $release]
    $f.notes.text configure -state disabled
    pack $f.notes.text -side left -fill both -expand 1
    ttk::separator $f.rule -orient horizontal
    ttk::label $f.tip -text [tr output_update_tip] -wraplength 420 -justify left
    ttk::frame $f.buttons
    ttk::button $f.buttons.download -text [tr output_download] -command [list acceptUpdate $w]
    ttk::button $f.buttons.later -text [tr output_later] -command [list destroy $w]
    pack $f.buttons.download -side right
    pack $f.buttons.later -side right -padx {0 8}
    pack $f.heading -anchor w
    pack $f.versions -anchor w -pady {10 14}
    pack $f.notesHeading -anchor w
    pack $f.notes -fill both -expand 1 -pady {4 0}
    pack $f.rule -fill x -pady {12 0}
    pack $f.tip -anchor w -pady 12
    pack $f.buttons -fill x
    pack $f -fill both -expand 1
    dialogKeys $w [list destroy $w]

    # A withdrawn window is laid out only once it has a size: give it its
    # requested one to count the wrapped lines, then let it follow again.
    update idletasks
    wm geometry $w [winfo reqwidth $w]x[winfo reqheight $w]
    update idletasks
    set lines [$f.notes.text count -update -displaylines 1.0 end]
    wm geometry $w ""
    $f.notes.text configure -height [expr {max(2, min(8, $lines + 1))}]
    if {$lines > 8} {
        pack $f.notes.scroll -side right -fill y -before $f.notes.text
    }
    showModal $w .
    focus $f.buttons.later
    tkwait window $w
    return $::upAccept
}

proc acceptUpdate {w} {
    set ::upAccept 1
    destroy $w
}
