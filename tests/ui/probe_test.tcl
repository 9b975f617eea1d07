# The interface probe run against a small library kept by the fake qm: it
# passes on the interface as built and fails, with its own message, where
# the interface breaks its contract.
source [file join [file dirname [info script]] harness.tcl]

# A library of one test editor's draft, classes and sessions, as far as the
# probe's steps use it.
namespace eval library {
    proc reset {} {
        variable classes {}
        variable students [dict create]
        variable exams {}
        variable sessions {}
        variable questions [dict create]
    }

    proc question {number args} {
        return [dict merge [dict create answer_lines 5 correct {} drawing_grid none drawing_height_mm 100.0 \
            drawing_width_mm 170.0 image_path {} kind single max_points 1.0 model_answer {} number $number \
            options {A {} B {} C {} D {}} source_style text source_text {} text {}] $args]
    }

    proc setq {words} {
        variable questions
        lassign $words - id number kind text points options model lines grid width height image style source
        set letters {}
        set correct {}
        foreach line [split $options \n] {
            if {[regexp {^(\*?)([A-Z])\|(.*)$} $line -> star letter rest]} {
                lappend letters $letter $rest
                if {$star ne ""} {
                    lappend correct $letter
                }
            }
        }
        dict set questions $number [question $number kind $kind text $text options $letters correct $correct \
            model_answer $model source_style $style source_text $source]
        return {}
    }

    proc roster {words} {
        variable students
        variable classes
        set id [lindex $words 1]
        set removed [lindex $words 4]
        set rows {}
        foreach {student number name} [lrange $words [expr {5 + $removed}] end] {
            if {$student eq ""} {
                set student st[incr ::library::next]
            }
            lappend rows [list $student $number $name]
        }
        dict set students $id $rows
        set classes [list [list $id [lindex $words 2] [lindex $words 3] [llength $rows]]]
        return {}
    }

    proc answers {} {
        return {
            {draft {}} = {p1 {Nieuwe toets} {}}
            {questions p1} do {dict values $::library::questions}
            {question p1 *} do {dict get $::library::questions [lindex $words 2]}
            {question p1 {}} do {library::question [expr {[dict size $::library::questions] + 1}]}
            {setq **} do {library::setq $words}
            {savedraft p1 **} do {set ::library::exams [list [list p1 [lindex $words 2] {} 1 0]]; list}
            {closedraft p1} = {}
            {list exams} do {set ::library::exams}
            {list classes} do {set ::library::classes}
            {list administrations} do {set ::library::sessions}
            {class {} Proefklas 2030} do {set ::library::classes {{k1 Proefklas 2030 0}}; list k1}
            {students k1} do {expr {[dict exists $::library::students k1] ? [dict get $::library::students k1] : {}}}
            {roster **} do {library::roster $words}
            {admin p1 k1 **} do {
                set ::library::sessions [list [list a1 [lindex $words 3] UI-proef Proefklas [lindex $words 4] prepared]]
                list a1
            }
        }
    }
}

proc probeCase {name expected args} {
    library::reset
    set body [list apply {{expected} {
        if {$expected eq ""} {
            expect $::probeResult "" "probe result"
        } else {
            expectMatch $expected $::probeResult "probe failure"
        }
    }} $expected]
    ui::test "probe: $name" -probe 1 -answers [library::answers] {*}$args $body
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
        question-multiple question-open question-drawing class-with-student administration-dialog]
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
    expect [llength [calls closedraft]] 1 "the editor closed"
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

probeCase "a background error fails the probe at the next check" "achtergrondfout" \
    -before {
        rename startApp realStartApp
        proc startApp {} {
            realStartApp
            after idle {error achtergrondfout}
        }
    }

ui::finish
