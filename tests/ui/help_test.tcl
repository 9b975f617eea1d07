# The Help menu: the user guide, updates checked by hand and once a day, the
# offer of a new release and its download.
source [file join [file dirname [info script]] harness.tcl]

ui::helpers {
    proc release {notes args} {
        return [dict merge [dict create state new version 5.4.3 filename Quiremark-Setup-5.4.3.exe notes $notes] $args]
    }

    proc offer {notes driver} {
        onWait .updateOffer $driver
        return [updateOffer [release $notes]]
    }

    proc helpLabel {} {
        return [.menu entrycget [.menu index end] -label]
    }
}

# ---- The menu ------------------------------------------------------------------------

ui::test "the Help menu: guide, version, checks" {
    set m .menu.help
    expect [helpLabel] [dutch help]
    expect [$m entrycget 0 -label] [tr help_offline]
    expect [$m entrycget 0 -accelerator] F1
    expect [$m type 2] separator
    expect [$m entrycget 3 -label] "Quiremark 0.3.20"
    expect [$m entrycget 3 -state] disabled
    expect [$m type 5] checkbutton
    expect $::upAuto 1 "daily check on by default"
}

ui::test "F1 opens the offline guide; a failure says so" -answers {
    {openhelp offline} ! "De lokale handleiding ontbreekt."
    {openhelp online} = {}
} {
    focus -force .s.nav.classes
    event generate .s.nav.classes <F1>
    expect [calls openhelp] {{openhelp offline}}
    set box [lindex [boxes] 0]
    expect [dict get $box -title] [tr help_open_failed]
    expect [dict get $box -message] "De lokale handleiding ontbreekt."
    .menu.help invoke 1
    expect [lindex [calls openhelp] end] {openhelp online}
}

ui::test "the daily check button stores its choice" -answers {{setpref check_updates *} = {}} {
    .menu.help invoke 5
    expect $::upAuto 0
    expect [calls setpref] {{setpref check_updates 0}}
}

# ---- The offer -------------------------------------------------------------------------

foreach {name driver expected} {
    "Later"            {.updateOffer.f.buttons.later invoke}    0
    "Escape"           {focus -force .updateOffer.f.buttons.later; event generate .updateOffer.f.buttons.later <Escape>} 0
    "the close button" {eval [wm protocol .updateOffer WM_DELETE_WINDOW]} 0
    "Download"         {.updateOffer.f.buttons.download invoke} 1
    "Return on Later"  {focus -force .updateOffer.f.buttons.later; event generate .updateOffer.f.buttons.later <Return>} 0
} {
    ui::test "the offer closed with $name answers $expected" [list apply {{driver expected} {
        expect [offer "Sneller." $driver] $expected
        expect [calls updatedownload] {} "closing never downloads"
    }} $driver $expected]
}

ui::test "release notes are shown as text, never run" {
    set notes "Nieuw in deze versie:\n\[exit 3\] \[set ::ran 1\] \$env(HOME)"
    expect [offer $notes {
        set f .updateOffer.f
        expect [$f.notes.text get 1.0 end-1c] "\[exit 3\] \[set ::ran 1\] \$env(HOME)"
        expect [$f.notes.text cget -state] disabled
        expect [$f.versions.current cget -text] "Quiremark 0.3.20"
        expect [$f.versions.new cget -text] "Quiremark 5.4.3"
        expect [$f.notesHeading cget -text] "Nieuw in deze versie"
        expect [focus] $f.buttons.later "Later has the focus"
        expect [grab current] .updateOffer
        $f.buttons.later invoke
    }] 0
    expect [info exists ::ran] 0 "nothing ran"
}

foreach {name notes shown} {
    "heading in any case"  "  NIEUW IN DEZE VERSIE:   \n Sneller openen.  " "Sneller openen."
    "no notes"             "   "                                          ""
    "only the heading"     "Nieuw in deze versie:"                         ""
    "heading inside"       "Sneller. Nieuw in deze versie: meer"           "Sneller. Nieuw in deze versie: meer"
} {
    ui::test "release notes: $name" [list apply {{notes shown} {
        if {$shown eq ""} {
            set shown [tr output_no_notes]
        }
        offer $notes [list apply {{shown} {
            expect [.updateOffer.f.notes.text get 1.0 end-1c] $shown
            .updateOffer.f.buttons.later invoke
        }} $shown]
    }} $notes $shown]
}

foreach {lines height scroll} {1 2 0 20 8 1 7 8 0 8 8 0 9 8 1} {
    ui::test "$lines lines of notes show $height lines, scroll bar $scroll" [list apply {{lines height scroll} {
        set notes {}
        for {set i 1} {$i <= $lines} {incr i} {
            lappend notes "Regel $i"
        }
        offer [join $notes \n] [list apply {{height scroll} {
            expect [.updateOffer.f.notes.text cget -height] $height "height"
            expect [winfo ismapped .updateOffer.f.notes.scroll] $scroll "scroll bar"
            .updateOffer.f.buttons.later invoke
        }} $height $scroll]
    }} $lines $height $scroll]
}

# ---- Checking --------------------------------------------------------------------------

foreach {filename target} {
    Quiremark-Setup-5.4.3.exe       /tmp/inst/Quiremark-Setup-5.4.3.exe
    ../x.exe                        /tmp/inst/x.exe
    /etc/cron.d/x.exe               /tmp/inst/x.exe
} {
    ui::test "a manual check downloads <$filename> into the chosen folder" -answers [list \
        {updatecheck} = {} \
        {updatepoll} do [list apply {{filename} {
            if {[llength [ui::calls updatedownload]]} {
                return {state saved path /tmp/inst/x.exe}
            }
            return [list state new version 5.4.3 notes Sneller. filename $filename]
        }} $filename] \
        {updatedownload *} = {} \
    ] [list apply {{target} {
        onWait .updateOffer {.updateOffer.f.buttons.download invoke}
        fileAnswer /tmp/inst
        checkUpdate 1
        expect [waitFor {[llength [boxes]]}] 1 "finished"
        expect [calls updatedownload] [list [list updatedownload $target]]
        expect [lindex [fileDialogs] 0 0] folder
        set box [lindex [boxes] 0]
        expect [dict get $box -message] [tr output_downloaded]
        expect [dict get $box -detail] "[tr output_install_tip]\n\n/tmp/inst/x.exe"
        expect [helpLabel] [tr output_help_update]
    }} $target]
}

ui::test "a manual check that finds nothing says so" -answers {
    {updatecheck} = {}
    {updatepoll} do {expr {[llength [ui::calls updatepoll]] < 2 ? {state busy} : {state current}}}
} {
    checkUpdate 1
    expect [waitFor {[llength [boxes]]}] 1
    set box [lindex [boxes] 0]
    expect [dict get $box -message] [tr output_up_to_date]
    expect [dict get $box -detail] [trf output_version_detail 0.3.20]
    expect [llength [calls updatepoll]] 2 "polled until answered"
}

ui::test "a failed manual check shows the message; an automatic one is silent" -answers {
    {updatecheck} = {}
    {updatepoll} ! "Geen verbinding met de server"
} {
    checkUpdate 1
    expect [waitFor {[llength [boxes]]}] 1
    set box [lindex [boxes] 0]
    expect [dict get $box -title] [tr output_update_check]
    expect [dict get $box -message] "[tr output_update_failed]\n\nGeen verbinding met de server"
    clearBoxes
    checkUpdate 0
    expect [waitFor {!$::upBusy}] 1
    update
    expect [boxes] {} "automatic: silent"
}

ui::test "a newer release found automatically only relabels Help, in every language" -answers {
    {updatecheck} = {}
    {updatepoll} = {state new version 5.4.3 notes {} filename Quiremark-Setup-5.4.3.exe}
    {setpref interface_language *} = {}
} {
    checkUpdate 0
    expect [waitFor {!$::upBusy}] 1
    expect [winfo exists .updateOffer] 0 "no offer"
    foreach code {en de fr es it nl} {
        chooseLanguage $code
        expect [helpLabel] [tr output_help_update] $code
    }
}

ui::test "a manual check while an automatic one runs shows its result" -answers {
    {updatecheck} = {}
    {updatepoll} do {expr {[llength [ui::calls updatepoll]] < 3 ? {state busy} : {state current}}}
} {
    checkUpdate 0
    checkUpdate 1
    expect [llength [calls updatecheck]] 1 "one job"
    expect [waitFor {[llength [boxes]]}] 1 "the result is shown"
}

set today [clock format [clock seconds] -format %Y-%m-%d]
foreach {name answers checked} [list \
    "first of the day"        [list {pref last_update_check {}} = 2000-01-01 {setpref last_update_check *} = {}] 1 \
    "already checked today"   [list {pref last_update_check {}} = $today] 0 \
    "date cannot be read"     [list {pref last_update_check {}} ! "database is locked"] 0 \
    "date cannot be stored"   [list {pref last_update_check {}} = {} {setpref last_update_check *} ! "readonly"] 0 \
] {
    ui::test "the daily check: $name" -answers [concat $answers {
        {updatecheck} = {}
        {updatepoll} = {state current}
    }] [list apply {{checked} {
        autoUpdateCheck
        expect [llength [calls updatecheck]] $checked "checked"
        set pending {}
        foreach id [after info] {
            if {[lindex [after info $id] 0] eq "autoUpdateCheck"} {
                lappend pending $id
            }
        }
        expect [llength $pending] 1 "rescheduled first, whatever happens"
        if {$checked} {
            expect [lindex [calls setpref] 0] [list setpref last_update_check [clock format [clock seconds] -format %Y-%m-%d]]
        }
        expect [waitFor {!$::upBusy}] 1
        update
        expect [boxes] {} "silent"
    }} $checked]
}

ui::test "the daily check is off when switched off" {
    set ::upAuto 0
    autoUpdateCheck
    expect [calls pref last_update_check] {}
}

ui::finish
