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

# ---- 5, 6, 7: overlapping sheets are put to the teacher by name only -------------

proc probeConflictNames {} {
    set names {}
    foreach w [probeDescendants .scanconflicts] {
        if {[winfo class $w] eq "TCheckbutton"} {
            lappend names [$w cget -text]
        }
    }
    return $names
}
set probeOverlap [dict create F02 "Demo B" F01 "Demo A"]
probeDrive .scanconflicts {
    set ::probeSeen [list [probeConflictNames] [string trim [.scanconflicts.f.list.text get 1.0 end]]]
    .scanconflicts.f.buttons.apply invoke
}
set probeDecision [chooseScanConflicts $probeOverlap]
if {$::probeSeen ne [list [list "Demo A" "Demo B"] ""] || $probeDecision ne "apply"} {
    probeFail "Niet uitsluitend namen of foutieve standaardkeuze"
}

# A replacement is asked for with "no" as the default answer.
proc tk_messageBox {args} {
    if {![dict exists $args -default] || [dict get $args -default] ne "no"} {
        error "Onveilige standaardkeuze"
    }
    set answer [lindex $::probeAnswers 0]
    set ::probeAnswers [lrange $::probeAnswers 1 end]
    return $answer
}
set ::probeAnswers {no yes}
probeDrive .scanconflicts {
    .scanconflicts.f.list.text.pupil2 invoke
    .scanconflicts.f.buttons.apply invoke
    set ::probeStillOpen [winfo exists .scanconflicts]
    if {$::probeStillOpen} {
        .scanconflicts.f.buttons.apply invoke
    }
}
set probeDecision [chooseScanConflicts $probeOverlap]
if {!$::probeStillOpen || $probeDecision ne [list apply F02] || [llength $::probeAnswers]} {
    probeFail "Selectief vervangen of bevestigen mislukt"
}
proc tk_messageBox {args} {
    error "Onverwachte melding: $args"
}
probeDrive .scanconflicts {.scanconflicts.f.buttons.cancel invoke}
if {[chooseScanConflicts $probeOverlap] ne "cancel"} {
    probeFail "Annuleren scanselectie mislukt"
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

# ---- 10: without results nothing can be saved as CSV ------------------------------

showView results
set csvButtons {}
foreach w [probeDescendants .s.host.administrations] {
    if {[winfo class $w] eq "TButton" && [$w cget -command] eq "exportResultsCsv"} {
        lappend csvButtons $w
    }
}
if {![[dict get $::resultButtons csv] instate disabled] || [llength $csvButtons]} {
    probeFail "CSV-knop staat niet correct bij lege resultaten"
}
probeCheck

# ---- 11: the menu rows and the main views ------------------------------------------

lappend shots [join [menus .menu] \n]
foreach view {classes exams administrations review} {
    showView $view
    lappend shots [snapshot $view .]
}
set probeLayout $::layout
set ::layout vertical
applyLayout 0
lappend shots [snapshot review-vertical .]
set ::layout $probeLayout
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

# ---- 15: the session's booklets read back as a scan -------------------------------

# Reads a PDF for a session as the teacher would, waiting at most 15 s for a
# row to be shown; answers when the view holds one.
proc probeReadScan {path administration message} {
    beginScan $path $administration
    set end [expr {[clock milliseconds] + 15000}]
    while {($::busy || $::current eq "") && [clock milliseconds] < $end} {
        after 5
        update
    }
    probeCheck
    if {$::busy || $::current eq ""} {
        probeFail $message
    }
}

# A program text with its "{0}" placeholders filled in.
proc probeProgramText {key args} {
    set text [tr $key]
    set n 0
    foreach value $args {
        set text [string map [list "\{$n\}" $value] $text]
        incr n
    }
    return $text
}

proc probeReasons {} {
    event generate $::reviewStatusLabel <Button-1>
    update
    if {![winfo exists .report]} {
        return ""
    }
    set text [.report.f.body.text get 1.0 end-1c]
    destroy .report
    return $text
}

set probeClass [lindex [lindex [qm list classes] 0] 0]
set probeSession [lindex [$::tree(administrations) children {}] 0]
qm pdf $probeSession [file join $::probeDir blad.pdf]
probeReadScan [file join $::probeDir blad.pdf] $probeSession "Geen vraag na PDF-analyse"
if {$::progress ne "1 / 1"} {
    probeFail "Geen vraag na PDF-analyse"
}

# ---- 16: the status line explains why the answer is to be reviewed ----------------

set probeReasonText [probeReasons]
set probeEmpty [tr desk_reason_empty]
foreach probePart [list [probeProgramText desk_review_this $probeEmpty] [probeProgramText desk_review_remaining 1 1] \
        "1 × $probeEmpty"] {
    if {[string first $probePart $probeReasonText] < 0} {
        probeFail "Onjuiste uitleg van de controlelijst"
    }
}
probeCheck

# ---- 17: the strip with the question number on its grid -----------------------------

lappend shots [snapshot review-filled .]
if {"strip" ni [image names] || [image width strip] < 10} {
    probeFail "Geen scanbeeld op canvas"
}
set probeMarks [$::canvas find withtag vraagcode]
if {[llength $probeMarks] != 2 || [$::canvas itemcget [lindex $probeMarks 1] -text] ne "1"} {
    probeFail "Blauwe vraagcode niet op de herkende plaats getekend"
}
set probeMarker [dict get $::r marker]
dict set ::r marker {}
drawScan
if {[llength [$::canvas find withtag vraagcode]]} {
    probeFail "Ongelezen vraagcode toch gemarkeerd"
}
dict set ::r marker $probeMarker
drawScan
probeCheck

# ---- 18: an answer chosen, commented and confirmed ---------------------------------

toggle A
$::reviewNote insert end Gecontroleerd
next
lappend shots [snapshot review-confirmed .]
probeCheck

# ---- 19: a second session of the test, read as a scan ---------------------------------

set ::aid [qm admin $probeExam $probeClass Puntenproef 2030-02-01]
refresh administrations
qm pdf $::aid [file join $::probeDir puntenblad.pdf]
probeReadScan [file join $::probeDir puntenblad.pdf] $::aid "Puntenproef niet geopend"
if {$::scanAdmin ne $::aid} {
    probeFail "Puntenproef niet geopend"
}

# ---- 20: the points proposal, and that a proposal alone is never stored -------------

# The program's answers to `row`, with test values laid over them.
rename qm _probeQm
proc qm {args} {
    set answer [_probeQm {*}$args]
    if {[lindex $args 0] eq "row" && [info exists ::probeRowOverlay]} {
        set answer [dict merge $answer $::probeRowOverlay]
    }
    return $answer
}
foreach {probeOverlay probeExpected} {
    {marked B} 0
    {marked AB} {}
    {kind multiple model {B, A} max_points 2.5 marked AB} 2.5
    {kind open marked A} {}
    {model {} marked A} {}
    {unedited 0 marked A} {}
    {unedited 0 points 0.5 marked A} 0.5
    {marked A} 1
} {
    set ::probeRowOverlay $probeOverlay
    renderReview
    if {$::points ne $probeExpected} {
        probeFail "Onjuist puntenvoorstel bij $probeOverlay"
    }
    saveDraft 0
    set probeStored [_probeQm row $::current]
    if {[dict get $probeStored points] ne "" || ![dict get $probeStored unedited] || ![dict get $probeStored review]} {
        probeFail "Voorstel zonder bevestiging opgeslagen"
    }
}
unset ::probeRowOverlay

# ---- 21: confirming stores the proposal ----------------------------------------------

next
set probeStored [_probeQm row $::current]
if {[dict get $probeStored points] eq "" || [dict get $probeStored points] != 1} {
    probeFail "Bevestigen zonder letter opnieuw te kiezen mislukt"
}
if {[dict get $probeStored review] || [string first [probeProgramText desk_review_remaining 0 1] [probeReasons]] < 0} {
    probeFail "Bevestigd antwoord telt nog als twijfel"
}
rename qm ""
rename _probeQm qm
probeCheck

# ---- 22: the confirmed points in the results CSV --------------------------------------

proc probeRead {path} {
    set channel [open $path r]
    fconfigure $channel -encoding utf-8
    set text [read $channel]
    close $channel
    return $text
}
set probeCsv [file join $::probeDir punten.csv]
qm csv $::aid $probeCsv
if {![file exists $probeCsv] || [string first "F01;Proef Eén;1;1" [probeRead $probeCsv]] < 0} {
    probeFail "Bevestigen of CSV-export mislukt"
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

# ---- 24: the results view saves the chosen session's CSV ------------------------------

# A file dialog that records what it proposed and answers the given file.
proc probeSaveAs {name} {
    set ::probeProposed ""
    set ::probeSaveName $name
    proc tk_getSaveFile {args} {
        set ::probeProposed [dict get $args -initialfile]
        return [file join $::probeDir $::probeSaveName]
    }
}
showView results
$::resultAdmins selection set [list $::aid]
loadResults
probeSaveAs resultaten.csv
[dict get $::resultButtons csv] invoke
if {$::resultSelected ne $::aid || $::probeProposed ne "Puntenproef-resultaten.csv"} {
    probeFail "CSV gebruikt niet de geselecteerde resultaatafname"
}
if {![file exists [file join $::probeDir resultaten.csv]]
    || [probeRead [file join $::probeDir resultaten.csv]] ne [probeRead $probeCsv]} {
    probeFail "Export via Resultaten wijkt af van de geselecteerde scoregegevens"
}
probeCheck

# ---- 25: one student's graded work as a PDF --------------------------------------------

$::resultPupils selection set {}
update
if {![[dict get $::resultButtons pdf] instate disabled]} {
    probeFail "Onjuiste PDF-actie zonder leerling"
}
$::resultPupils selection set [list [lindex [$::resultPupils children {}] 0]]
update
rename qm _probeQm
proc qm {args} {
    if {[lindex $args 0] in {reviewedpdf printgraded}} {
        set ::probeSent($::probeWord) $args
        if {[lindex $args 0] eq "printgraded"} {
            return 0
        }
    }
    return [_probeQm {*}$args]
}
set ::probeWord reviewedpdf
probeDrive .gradedpdf {
    .gradedpdf.f.model invoke
    .gradedpdf.f.grade invoke
    .gradedpdf.f.buttons.go invoke
}
probeSaveAs nagekeken.pdf
[dict get $::resultButtons pdf] invoke
set probePdf [file join $::probeDir nagekeken.pdf]
if {![info exists ::probeSent(reviewedpdf)] || [lrange $::probeSent(reviewedpdf) 4 end] ne "scans key points notes model"
    || ![file exists $probePdf] || [string range [probeRead $probePdf] 0 4] ne "%PDF-"} {
    probeFail "PDF vanuit Resultaten niet opgeslagen: $::resultInfo $::probeError"
}
probeCheck

# ---- 26: graded class work goes to the print route with every student -----------------

set ::probeWord printgraded
probeDrive .gradedpdf {.gradedpdf.f.buttons.go invoke}
probeDrive .printpick {.printpick.f.buttons.ok invoke}
[dict get $::resultButtons print] invoke
set probeSentWords [expr {[info exists ::probeSent(printgraded)] ? $::probeSent(printgraded) : ""}]
if {[lindex $probeSentWords 1] ne $::aid || [lindex $probeSentWords 3] ne "scans key points notes grade"
    || [lrange $probeSentWords 4 end] ne [$::resultPupils children {}]} {
    probeFail "Verkeerde klas of gegevens naar afdrukroute"
}
rename qm ""
rename _probeQm qm
proc tk_getSaveFile {args} [list error "Onverwacht bestandsvenster: tk_getSaveFile \$args"]
probeCheck

# ---- 27: the session's figures as the program computed them ----------------------------

set probeSessionRow [$::resultAdmins item $::aid -values]
set probeStudentRow [$::resultPupils item [lindex [$::resultPupils children {}] 0] -values]
if {[lrange $probeSessionRow end-1 end] ne {{1 / 1} 10,0}
    || $probeStudentRow ne {F01 {Proef Eén} {1 / 1} 10,0 1 Voldoende}} {
    probeFail "Resultaten: $probeSessionRow / $probeStudentRow"
}

# ---- 28: the results view takes over the session chosen in the list ------------------

showView administrations
$::tree(administrations) selection set [list $probeSession]
showView results
if {$::resultSelected ne $probeSession || [$::resultAdmins selection] ne [list $probeSession]} {
    probeFail "Geselecteerde afname niet overgenomen"
}
probeCheck

# ---- 29: the item analysis of that session's test -------------------------------------

showView analysis
update
set probeSummary [expr {$::ana(data) eq "" ? "" : [dict get $::ana(data) summary]}]
set probeDetails [list $::ana(last) $::ana(stats)]
if {$::ana(last) ne $probeExam || $probeSummary eq "" || [dict get $probeSummary nAdministrations] != 2
    || [dict get $probeSummary nAttempts] != 2 || [dict get $probeSummary nStudents] != 1
    || [dict get $probeSummary meanScore] != 1 || [dict get $probeSummary nItems] != 1} {
    probeFail "Toetsanalyse: $probeDetails"
}
probeCheck

# ---- 30: item details, search and the exports -------------------------------------------

set probeDetail [analysisDetailText [dict get $::ana(items) 1]]
if {[string first [tr analysis_options] $probeDetail] < 0 || [string first "2 (100,0%)" $probeDetail] < 0
    || [string first " · [tr analysis_key]" $probeDetail] < 0} {
    probeFail "Afleiderdetails ontbreken"
}
set ::ana(search) nietgevonden
analysisTable
if {[llength $::ana(visible)] || [llength [$::anTree children {}]] || $::ana(pages) ne [trf analysis_pages 0 1 1]} {
    probeFail "Zoekfilter werkt niet"
}
set ::ana(search) ""
analysisTable
foreach probeFormat {json csv html} {
    probeSaveAs toetsanalyse.$probeFormat
    analysisExport $probeFormat
    if {![file exists [file join $::probeDir toetsanalyse.$probeFormat]] || $::ana(visible) ne "1"} {
        probeFail "Export $probeFormat van de toetsanalyse mislukt"
    }
}
proc tk_getSaveFile {args} [list error "Onverwacht bestandsvenster: tk_getSaveFile \$args"]
probeCheck

# ---- 31: a class of two, a test with a choice and an open question, read as a scan --

set springClass [qm class "" Springtest 2030]
qm roster $springClass Springtest 2030 0 "" F01 Aap "" F02 Zebra
set springExam [lindex [qm draft ""] 0]
qm setq $springExam 1 single Letter 1 "*A|Ja\nB|Nee" {} 5 none 160 60 {}
qm setq $springExam 2 open Uitleg 2 {} [string repeat "Een volledig modelantwoord met uitleg. " 12] \
    4 none 160 60 {}
qm savedraft $springExam Springtoets Proef save ""
set springSession [qm admin $springExam $springClass Springtest 2030-03-01]
refresh administrations
set springPdf [file join $::probeDir spring.pdf]
qm pdf $springSession $springPdf
probeReadScan $springPdf $springSession "Navigatieproef niet geopend"
if {$::scanAdmin ne $springSession || [llength $::queue] < 2} {
    probeFail "Navigatieproef niet geopend"
}
set springStudents [lmap probeRowIndex [qm printpeople $springSession] {lindex $probeRowIndex 0}]
probeCheck

# ---- 32: the student picker for printing ------------------------------------------------

probeDrive .printpick {
    set f .printpick.f
    set ::probePicker [list $::pickCount]
    $f.bar.none invoke
    lappend ::probePicker [$f.buttons.ok instate disabled]
    $f.list.canvas.inner.pupil2 invoke
    $f.buttons.ok invoke
}
set probePicked [choosePrintPeople Springtest [qm printpeople $springSession]]
if {$::probePicker ne [list "2 van 2 geselecteerd" 1] || $probePicked ne [list [lindex $springStudents 1]]} {
    probeFail "Vinklijst voor afdrukken wijkt af"
}
probeDrive .printpick {
    set ::probePicker $::pickCount
    .printpick.f.buttons.cancel invoke
}
if {[choosePrintPeople Springtest [qm printpeople $springSession]] ne "" || $::probePicker ne "2 van 2 geselecteerd"} {
    probeFail "Annuleren of opnieuw selecteren mislukt"
}
probeCheck

# ---- 33: jumps, page keys and drafts in both layouts and orders -----------------------

proc probeButtons {} {
    update idletasks
    set out {}
    foreach w [list $::reviewNav.previous $::reviewNav.next] {
        lappend out [winfo rootx $w] [winfo rooty $w]
    }
    return $out
}

proc probeAt {} {
    return [list [dict get $::r student] [dict get $::r number]]
}

proc probeJump {which value} {
    set box $::reviewNav.[expr {$which eq "q" ? "question" : "student"}]
    if {$which eq "q"} {
        $box set $value
    } else {
        $box current [lsearch -exact $::jumpIds $value]
    }
    event generate $box <<ComboboxSelected>>
    update
}

proc probeKey {w keysym} {
    focus -force $w
    update
    event generate $w <KeyPress> -keysym $keysym
    event generate $w <KeyRelease> -keysym $keysym
    update
}

lassign $springStudents aap zebra
set ::filter 0
foreach probeLayoutNow {horizontal vertical} {
    set ::layout $probeLayoutNow
    applyLayout 0
    foreach probeOrderNow {horizontal vertical} {
        set ::order $probeOrderNow
        reviewOrder
        update
        probeJump s $aap
        probeJump q 1
        set probeButtonsAt [probeButtons]
        probeJump q 2
        if {[probeAt] ne [list $aap 2] || [probeButtons] ne $probeButtonsAt} {
            probeFail "Vraagselectie of vaste knoppositie mislukt"
        }
        probeJump s $zebra
        if {[probeAt] ne [list $zebra 2] || [probeButtons] ne $probeButtonsAt} {
            probeFail "Leerlingselectie of knoppositie laatste vraag mislukt"
        }
        set ::points 0.5
        $::reviewNote delete 1.0 end
        $::reviewNote insert end Concept
        probeJump q 1
        probeJump q 2
        if {$::points ne "0.5" || [textValue $::reviewNote] ne "Concept"
            || ![dict get [qm row $::current] review]} {
            probeFail "Concept bij springen niet behouden"
        }
        probeJump s $aap
        probeKey $::reviewPoints Next
        if {[probeAt] ne [list $zebra 2]} {
            probeFail "PgDn vanuit Punten niet naar volgende leerling"
        }
        probeKey $::reviewPoints Next
        if {[probeAt] ne [list $zebra 2]} {
            probeFail "PgDn voorbij laatste leerling"
        }
        set zebraRow $::current
        set ::points 0.75
        probeKey $::reviewNote Prior
        set probeStored [qm row $zebraRow]
        if {[probeAt] ne [list $aap 2] || [dict get $probeStored points] != 0.75 || ![dict get $probeStored review]} {
            probeFail "PgUp of bewaren zonder bevestigen mislukt"
        }
        probeKey $::reviewNote Prior
        if {[probeAt] ne [list $aap 2]} {
            probeFail "PgUp voorbij eerste leerling"
        }
    }
}
set ::layout $probeLayout
applyLayout 0
probeCheck

# ---- 34: a jump keeps to the filter ------------------------------------------------------

probeJump s $aap
probeJump q 1
toggle A
next
set ::filter 1
reviewOrder
probeJump q 1
if {[probeAt] ne [list $zebra 1]} {
    probeFail "Sprong verlaat het actieve filter"
}
set ::filter 0
reviewOrder
probeCheck

# ---- 35: digits go to the points, except where text is typed ----------------------------

probeJump q 2
probeJump s $aap
update
if {[focus] ne $::reviewPoints} {
    probeFail "Open vraag heeft niet vanzelf de puntenfocus"
}
probeKey $::reviewPoints 2
if {$::points ne "2"} {
    probeFail "Direct cijfer na sprong naar open vraag niet ingevuld"
}
focus -force $::reviewNote
update
event generate $::canvas <Button-1> -x 10 -y 10
update
if {[focus] ne $::canvas} {
    probeFail "Scanklik laat focus in opmerking staan"
}
set probeBefore [qm row $::current]
probeKey $::canvas 1
if {$::points ne "1" || [focus] ne $::reviewPoints || [qm row $::current] ne $probeBefore} {
    probeFail "Cijfer vervangt niet uitsluitend het puntenvoorstel"
}
probeKey $::reviewPoints comma
probeKey $::reviewPoints 5
if {$::points ne "1,5"} {
    probeFail "Decimale punteninvoer: $::points"
}
$::reviewNote delete 1.0 end
probeKey $::reviewNote 7
if {[textValue $::reviewNote] ne "7" || $::points ne "1,5" || ![dict get [qm row $::current] review]} {
    probeFail "Cijfer in opmerking of conceptstatus onjuist"
}
set probeRowIndex $::current
probeKey $::reviewPoints Return
set probeStored [qm row $probeRowIndex]
if {[dict get $probeStored points] != 1.5 || [dict get $probeStored review]} {
    probeFail "Enter vanuit punten bevestigt de score niet"
}
probeJump q 2
probeJump s $aap
probeKey $::reviewNote Next
update
if {[focus] ne $::reviewPoints} {
    probeFail "Puntenfocus na leerlingwissel ontbreekt"
}
probeKey $::reviewPoints 0
if {$::points ne "0"} {
    probeFail "Nul punten na leerlingwissel niet ingevuld"
}
probeCheck

# ---- 36: the default grade scale and one session's own --------------------------------

proc probeGradeProfile {index} {
    .gradescale.f.profile current $index
    event generate .gradescale.f.profile <<ComboboxSelected>>
    update
    .gradescale.f.buttons.save invoke
}
set reviewRow $::current
set probeLast [.menu.settings index end]
probeDrive .gradescale {probeGradeProfile 1}
.menu.settings invoke $probeLast
if {[dict get [qm gradescale ""] profile] ne "DE" || [dict get [qm gradescale $::aid] profile] ne "NL"} {
    probeFail "Grading scale scope"
}
showView results
$::resultAdmins selection set [list $::aid]
loadResults
set probeStudent [lindex [$::resultPupils children {}] 0]
$::resultPupils selection set [list $probeStudent]
update
proc tk_messageBox {args} {
    if {[dict get $args -default] ne "no"} {
        error "Onveilige standaardkeuze"
    }
    return yes
}
probeDrive .gradescale {probeGradeProfile 1}
[dict get $::resultButtons scale] invoke
proc tk_messageBox {args} {
    error "Onverwachte melding: $args"
}
if {[$::resultPupils selection] ne [list $probeStudent] || [$::resultPupils set $probeStudent grade] ne "1"} {
    probeFail "Session override did not preserve student or descending grade"
}
probeCheck

# ---- 37: every language through the menu, the review untouched ------------------------

showView review
set reviewRow $::current
set reviewState [qm row $reviewRow]
set probeLanguage $::language
foreach probeCode {en de fr es it nl} {
    set probeIndex [lsearch -exact $::languageCodes $probeCode]
    .menu.settings.language invoke $probeIndex
    update
    set probeConfirm [list [tr confirm_next] [tr confirm_answer]]
    if {$::language ne $probeCode || [qm pref interface_language ""] ne $probeCode
        || [.s.nav.review cget -text] ne [tr grading] || [wm title .] ne [tr window_title]
        || $::reviewConfirm ni $probeConfirm || $::current ne $reviewRow || [qm row $reviewRow] ne $reviewState} {
        probeFail "Language switch damaged review: $probeCode"
    }
}
set probePoints $::points
showView classes
showView review
update
if {$::current ne $reviewRow || $::points ne $probePoints || $probePoints ne "0" || ![dict get [qm row $reviewRow] review]} {
    probeFail "Schermwissel verliest positie of bevestigt concept"
}
probeCheck

# ---- 38: reading a scan again starts at the first student's first question -------------

set probeFirstRow [qm row 0]
qm remember $springSession $zebra 2 1 horizontal
qm setpref review_only 1
foreach probeReset {0 1} {
    if {$probeReset} {
        resetReview
        showView classes
    }
    set ::current ""
    probeReadScan $springPdf $springSession "Heropenen begint niet bij de eerste leerling en vraag met behoud van beoordeling"
    set probeRowIndex [qm row $::current]
    if {$::current ne 0 || $::filter ne "0" || [qm pref review_only ""] ne "1"
        || [dict get $probeRowIndex points] ne [dict get $probeFirstRow points] || [dict get $probeRowIndex review]} {
        probeFail "Heropenen begint niet bij de eerste leerling en vraag met behoud van beoordeling"
    }
}
probeCheck

# ---- 39: nothing went wrong in the background ------------------------------------

probeCheck
