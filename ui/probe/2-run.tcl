# The probe run: drives the real interface on the fresh, empty library and
# asserts its contract step by step. A failed step raises an error whose text
# says what broke; the program reports it and exits 1.

# No message box may reach a person: one that a step does not expect fails.
rename tk_messageBox _realBox
proc tk_messageBox {args} {
    error "Onverwachte melding: $args"
}
foreach dialog {tk_getOpenFile tk_getSaveFile tk_chooseDirectory} {
    proc $dialog {args} [list error "Onverwacht bestandsvenster: [list $dialog] \$args"]
}
# Background errors are recorded and fail the probe at the next check.
set ::probeError ""
proc bgerror {message} {
    if {$::probeError eq ""} {
        set ::probeError $message
    }
}

set shots {}

# Dialogs that wait for themselves are driven where they wait: a step queues
# a script for the window, and `tkwait window` runs it before waiting. A
# dialog left open after its script is closed, so that a run never hangs.
rename tkwait _probeTkwait
proc tkwait {what args} {
    set w [lindex $args 0]
    if {$what eq "window"} {
        if {![winfo exists $w]} {
            return
        }
        if {![info exists ::probeDrivers($w)] || ![llength $::probeDrivers($w)]} {
            destroy $w
            error "Onverwacht venster: $w"
        }
        set script [lindex $::probeDrivers($w) 0]
        set ::probeDrivers($w) [lrange $::probeDrivers($w) 1 end]
        update
        try {
            uplevel #0 $script
        } finally {
            if {[winfo exists $w]} {
                destroy $w
            }
        }
        return
    }
    return [_probeTkwait $what {*}$args]
}

proc probeDrive {w script} {
    lappend ::probeDrivers($w) $script
}

proc probeCheck {} {
    if {$::probeError ne ""} {
        error $::probeError
    }
}

proc probeFail {message} {
    error $message
}

# Every descendant of a widget, depth first.
proc probeDescendants {w} {
    set out {}
    foreach child [winfo children $w] {
        lappend out $child {*}[probeDescendants $child]
    }
    return $out
}

proc probeTexts {w} {
    set out {}
    foreach child [probeDescendants $w] {
        lappend out [snapText $child]
    }
    return $out
}

# ---- 1, 2: the main window is shown once, invisible until placed, centred -----------

set alpha [wm attributes . -alpha]
if {[llength $::startupMaps] != 1 || [lindex $::startupMaps 0] != 0 || $alpha != 1 || ![winfo ismapped .]} {
    probeFail "Hoofdvenster niet onzichtbaar geplaatst: map=$::startupMaps alpha=$alpha"
}
lassign [qm outerrect [winfo id .]] x1 y1 x2 y2
lassign [qm workarea] left top right bottom
if {$x1 < $left || $y1 < $top || $x2 > $right || $y2 > $bottom
    || abs(($x1 - $left) - ($right - $x2)) > 1 || abs(($y1 - $top) - ($bottom - $y2)) > 1} {
    probeFail "Venster niet gecentreerd: $x1 $y1 $x2 $y2 binnen $left $top $right $bottom"
}
probeCheck

# ---- 3: the Settings menu holds the language and the default grade scale ------------

set labels {}
set last [.menu.settings index end]
for {set i 0} {$last ne "none" && $i <= $last} {incr i} {
    if {[.menu.settings type $i] ne "separator"} {
        lappend labels [.menu.settings entrycget $i -label]
    }
}
if {$labels ne [list [tr language] [tr grading_default_menu]]} {
    probeFail "Onverwachte instellingen in menu: $labels"
}
probeCheck

# ---- 4: the update offer shows the notes as text and answers as chosen ---------------

proc probeCheckOffer {button} {
    set w .updateOffer
    set texts [probeTexts $w]
    set notes [$w.f.notes.text get 1.0 end-1c]
    if {"Quiremark [qm appversion]" ni $texts || "Quiremark 5.4.3" ni $texts
        || [tr output_release_notes] ni $texts || $notes ne "\[set ::probeInjected 1\]"} {
        probeFail "Onjuist updatevenster"
    }
    $w.f.buttons.$button invoke
}
set release [dict create version 5.4.3 filename Quiremark-Setup-5.4.3.exe \
    notes "Nieuw in deze versie:\n\[set ::probeInjected 1\]"]
foreach {button expected} {later 0 download 1} {
    probeDrive .updateOffer [list probeCheckOffer $button]
    if {[updateOffer $release] ne $expected} {
        probeFail "Onjuist updatevenster"
    }
}
if {[info exists ::probeInjected]} {
    probeFail "Onjuist updatevenster"
}
probeCheck

# ---- 8: the print button sits right of the PDF button, never in the header ---------

showView administrations
update
set view .s.host.administrations
set bar $view.buttons
foreach w [probeDescendants $view.head] {
    if {[winfo class $w] eq "TButton" && [$w cget -command] eq "printAdmin"} {
        probeFail "Afdrukknop niet naast PDF-knop"
    }
}
if {[winfo children $bar.g2] ne [list $bar.g2.pdfAdmin $bar.g2.printAdmin]
    || [$bar.g2.printAdmin cget -command] ne "printAdmin"} {
    probeFail "Afdrukknop niet naast PDF-knop"
}
foreach width [list 620 [winfo width $bar]] {
    layoutAdminActions $width
    update idletasks
    set pdf $bar.g2.pdfAdmin
    set print $bar.g2.printAdmin
    if {[winfo rooty $pdf] != [winfo rooty $print]
        || [winfo rootx $print] != [winfo rootx $pdf] + [winfo width $pdf] + 4} {
        probeFail "PDF- en afdrukknop niet direct naast elkaar"
    }
}
probeCheck

# ---- 9: printing without a chosen session only asks for one ---------------------------

$::tree(administrations) selection set {}
printAdmin
if {$::stat(administrations) ne "Selecteer eerst een afname."} {
    probeFail "Afdrukken zonder afnameselectie"
}
probeCheck

# ---- 11: the menu rows and the main views ------------------------------------------

lappend shots [join [menus .menu] \n]
foreach view {classes exams administrations review} {
    showView $view
    lappend shots [snapshot $view .]
}
set layout $::layout
set ::layout vertical
applyLayout 0
lappend shots [snapshot review-vertical .]
set ::layout $layout
applyLayout 0
probeCheck

# ---- 12: a new test in its editor, and the question dialog for each kind ------------

showView exams
set probeExam [maker ""]
set editor .maker$probeExam
lappend shots [snapshot maker $editor]
question $probeExam add
set dialog $editor.q
foreach kind {single multiple open drawing} {
    set ::qkind [dict get $::kindNames $kind]
    kindFields $dialog.f
    lappend shots [snapshot question-$kind $dialog]
}
probeCheck

# ---- 13: a code source is kept with its question ----------------------------------

probeDrive $dialog.source {
    set source .maker${probeExam}.q.source
    $source.f.bar.mode current 1
    sourceMode $source
    $source.f.body.text insert end "if klaar:\n    print(1)"
    $source.f.buttons.apply invoke
}
$dialog.f.source invoke
set ::qkind [dict get $::kindNames single]
kindFields $dialog.f
$dialog.f.text insert end "Kies een optie."
$dialog.f.options.text delete 1.0 end
$dialog.f.options.text insert end "*A|Eerste\nB|Tweede"
$dialog.f.save invoke
if {[winfo exists $dialog]} {
    probeFail "Bron niet met vraag bewaard"
}
set saved [qm question $probeExam 1]
if {[dict get $saved source_style] ne "code" || [dict get $saved source_text] ne "if klaar:\n    print(1)"} {
    probeFail "Bron niet met vraag bewaard"
}
probeCheck

# ---- 14: the test saved, a class with a student, a new session ----------------------

set ::title($probeExam) UI-proef
saveMaker $probeExam save
destroy $editor
showView classes
probeDrive .ask {set ::askVal Proefklas; .ask.f.b.ok invoke}
probeDrive .ask {set ::askVal 2030; .ask.f.b.ok invoke}
newClass
classRow "" F01 "Proef Eén"
saveClass
lappend shots [snapshot class-with-student .]
showView administrations
newAdmin
lappend shots [snapshot administration-dialog .ad]
.ad.f.create invoke
if {[winfo exists .ad] || [llength [$::tree(administrations) children {}]] != 1} {
    probeFail "Afname niet aangemaakt"
}
probeCheck

# ---- 23: results and analysis follow grading in the navigation ----------------------

set commands {}
foreach w [lrange [pack slaves .s.nav] end-2 end] {
    lappend commands [$w cget -command]
}
if {$commands ne [list {showView review} {showView results} {showView analysis}]} {
    probeFail "Resultaten niet direct onder Nakijken"
}

# ---- 39: nothing went wrong in the background ------------------------------------

probeCheck
