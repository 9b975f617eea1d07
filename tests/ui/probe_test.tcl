# The interface probe run against a small library kept by the fake qm: it
# passes on the interface as built and fails, with its own message, where
# the interface breaks its contract.
source [file join [file dirname [info script]] harness.tcl]

source [file join [file dirname [info script]] review_fixture.tcl]
source [file join [file dirname [info script]] probe_library.tcl]

proc probeCase {name expected args} {
    library::reset
    set body [list apply {{expected} {
        if {$expected eq ""} {
            expect $::probeResult "" "probe result"
        } else {
            expectMatch $expected $::probeResult "probe failure"
        }
    }} $expected]
    # A case's own answers come after the library's, so they win.
    set answers [library::answers]
    if {[dict exists $args -answers]} {
        lappend answers {*}[dict get $args -answers]
        dict unset args -answers
    }
    ui::test "probe: $name" -probe 1 -answers $answers {*}$args $body
}

# ---- A passing run -------------------------------------------------------------------

library::reset
ui::test "probe: passes and describes menus and views in order" -probe 1 -answers [library::answers] {
    expect $::probeResult "" "probe result"
    set text [join $shots \n]
    set lines [split $text \n]
    expectMatch MENU|* [lindex $lines 0] "menu rows first"
    set heads {}
    foreach line $lines {
        if {[string match VIEW|* $line]} {
            lappend heads [lindex [split $line |] 1]
        }
    }
    expect $heads [list classes exams administrations review review-vertical maker question-single \
        question-multiple question-open question-drawing class-with-student administration-dialog \
        review-filled review-confirmed]
    expect [lsearch -inline -all $lines MENU|command|*|Ctrl+O] [list "MENU|command|[tr open_scan]|Ctrl+O"]
    expect [lsearch -inline -all $lines MENU|command|*|F1] [list "MENU|command|[tr help_offline]|F1"]
    set settings [lsearch $lines "MENU|cascade|[tr settings]|"]
    expect [lrange $lines $settings+1 $settings+9] [list \
        "MENU|cascade|[tr language]|" \
        MENU|radiobutton|English| MENU|radiobutton|Nederlands| MENU|radiobutton|Deutsch| \
        MENU|radiobutton|Français| MENU|radiobutton|Español| MENU|radiobutton|Italiano| \
        MENU|separator|| "MENU|command|[tr grading_default_menu]|"] "Settings: the language and the default scale"
    expectMatch "*TEntry|Proef Eén|*" $text "the student's name intact"
    expectMatch "*\nTCombobox|[trf library_version_label UI-proef 1]|*" $text "the test in the session dialog"
    expect [calls closedraft] {{closedraft p1} {closedraft p1}} "the editor closed, and again after the language probe"
    expect [lindex [calls roster] 0] {roster k1 Proefklas 2030 0 {} F01 {Proef Eén}}
    set block [lindex $shots [lsearch -glob $shots VIEW|question-single|*]]
    expectMatch "VIEW|question-single|[trf editor_question_number 1]|*" $block
}

# ---- Runs that must fail, each at its step ---------------------------------------------

probeCase "deiconifying before alpha 0 fails step 1" "Hoofdvenster niet onzichtbaar geplaatst: map=1.0 alpha=1.0" \
    -before {
        rename startApp realStartApp
        proc startApp {} {
            wm deiconify .
            update
            realStartApp
        }
    }

probeCase "a window off centre fails step 2" "Venster niet gecentreerd: * binnen 0 0 1600 1000" \
    -before {
        rename startApp realStartApp
        proc startApp {} {
            realStartApp
            wm geometry . +0+0
            update
        }
    }

probeCase "a third Settings entry fails step 3" "Onverwachte instellingen in menu: *Extra" \
    -before {
        rename setupGradeScaleMenu realSetupGradeScaleMenu
        proc setupGradeScaleMenu {} {
            realSetupGradeScaleMenu
            .menu.settings add command -label Extra
        }
    }

probeCase "notes that run fail step 4" "Onjuist updatevenster" \
    -before {
        rename releaseNotes realReleaseNotes
        proc releaseNotes {release} {
            set notes [realReleaseNotes $release]
            catch {subst $notes}
            return $notes
        }
    }

probeCase "Later answering 1 fails step 4" "Onjuist updatevenster" \
    -before {
        rename updateOffer realUpdateOffer
        proc updateOffer {release} {
            realUpdateOffer $release
            return 1
        }
    }

probeCase "a print button in the header fails step 8" "Afdrukknop niet naast PDF-knop" \
    -before {
        rename buildLibrary realBuildLibrary
        proc buildLibrary {} {
            realBuildLibrary
            ttk::button .s.host.administrations.head.print -text Afdrukken -command printAdmin
            pack .s.host.administrations.head.print -side right
        }
    }

probeCase "PDF and print apart fail step 8" "PDF- en afdrukknop niet direct naast elkaar" \
    -before {
        rename buildAdminActions realBuildAdminActions
        proc buildAdminActions {bar} {
            realBuildAdminActions $bar
            pack configure $bar.g2.pdfAdmin -padx {0 12}
        }
    }

probeCase "printing without a selection that prints fails step 9" "Afdrukken zonder afnameselectie" \
    -before {
        proc selected {view} {
            return [firstSelected $view]
        }
    }

probeCase "a source that is not sent fails step 13" "Bron niet met vraag bewaard" \
    -before {
        rename acceptSource realAcceptSource
        proc acceptSource {id w q} {
            destroy $w
        }
    }

probeCase "grading not above results fails step 23" "Resultaten niet direct onder Nakijken" \
    -before {
        rename startApp realStartApp
        proc startApp {} {
            realStartApp
            pack .s.nav.results -before .s.nav.review -fill x -pady 3
        }
    }

probeCase "an unexpected message box fails the probe" "Onverwachte melding: *" \
    -before {
        rename saveClass realSaveClass
        proc saveClass {} {
            tk_messageBox -message "Klas opgeslagen"
            realSaveClass
        }
    }

probeCase "an overlap dialog that shows ids fails step 5" "Niet uitsluitend namen of foutieve standaardkeuze" \
    -before {
        rename chooseScanConflicts realChooseScanConflicts
        proc chooseScanConflicts {students} {
            realChooseScanConflicts [dict map {id name} $students {string cat $name " ($id)"}]
        }
    }

probeCase "a replacement not asked for fails step 6" "Selectief vervangen of bevestigen mislukt" \
    -before {
        proc confirmScanChoices {} {
            set ::overlapDecision [list apply {*}[lmap id [dict keys $::overlapStudents] \
                {expr {$::replacePupil($id) ? $id : [continue]}}]]
            destroy .scanconflicts
        }
    }

probeCase "a CSV button without results fails step 10" "CSV-knop staat niet correct bij lege resultaten" \
    -before {
        rename resultButton realResultButton
        proc resultButton {name on} {
            realResultButton $name 1
        }
    }

probeCase "a question number not drawn fails step 17" "Blauwe vraagcode niet op de herkende plaats getekend" \
    -before {
        rename drawScan realDrawScan
        proc drawScan {} {
            realDrawScan
            $::canvas delete vraagcode
        }
    }

probeCase "a proposal stored without confirming fails step 20" "Voorstel zonder bevestiging opgeslagen" \
    -before {
        rename saveDraft realSaveDraft
        proc saveDraft {{warn 1} {confirm 0}} {
            set ::saved {}
            realSaveDraft $warn $confirm
        }
    }

probeCase "a draft lost on a jump fails step 33" "Concept bij springen niet behouden" \
    -before {
        rename saveDraft realSaveDraft
        proc saveDraft {{warn 1} {confirm 0}} {
            expr {$confirm ? [realSaveDraft $warn $confirm] : 1}
        }
    }

probeCase "digits taken out of the fields fail step 35" "Decimale punteninvoer: 5" \
    -before {
        proc reviewKeyIgnored {widget state} {
            return [expr {$::view ne "review" || ![reviewHasRow] || [winfo toplevel $widget] ne "."}]
        }
    }

probeCase "a language switch that confirms the row fails step 37" "Language switch damaged review: en" \
    -before {
        rename chooseLanguage realChooseLanguage
        proc chooseLanguage {code} {
            saveDraft 1 1
            realChooseLanguage $code
        }
    }

probeCase "a second reading that keeps the filter on fails step 38" \
    "Heropenen begint niet bij de eerste leerling en vraag met behoud van beoordeling" \
    -before {
        rename scanFinished realScanFinished
        proc scanFinished {answer} {
            realScanFinished $answer
            set ::filter [qm pref review_only 1]
        }
    }

probeCase "an analysis not run again in a new language fails the language probe" \
    "locale en, type of item 1: expected <Single choice>, got <Eén keuze>" \
    -before {
        proc analysisRefreshLanguage {} {
            analysisCaptions
        }
    }

probeCase "the language probe without its fixture says so" \
    "locale_probe requires the completed synthetic ui_probe fixture" \
    -answers {
        {pdf * *} do {
            if {[file tail [lindex $words 2]] ne "puntenblad.pdf"} {
                library::writePdf [lindex $words 2] x
            }
        }
    }

probeCase "a background error fails the probe at the next check" "achtergrondfout" \
    -before {
        rename startApp realStartApp
        proc startApp {} {
            realStartApp
            after idle {error achtergrondfout}
        }
    }

ui::finish
