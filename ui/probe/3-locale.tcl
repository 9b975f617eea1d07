# The language probe: every language in turn, switched through the menu, on
# the graded fixture of the second piece. The Help menu, the program's own
# messages, the test editor with its question and source dialogs, the
# graded-work dialog, the analysis and the printed sheets follow the
# language, and a round trip through an editor in any language changes
# nothing.

if {![info exists ::probeDir] || ![info exists ::aid] || ![file exists [file join $::probeDir puntenblad.pdf]]
    || ![llength [info commands _realBox]]} {
    error "locale_probe requires the completed synthetic ui_probe fixture"
}

proc tk_getOpenFile {args} {
    error "unexpected file dialog in locale_probe"
}

proc localeExpect {what expected actual} {
    if {$expected ne $actual} {
        error "locale $::language, $what: expected <$expected>, got <$actual>"
    }
}

proc localeContains {what part text} {
    if {[string first $part $text] < 0} {
        error "locale $::language, $what: expected <$part>, got <$text>"
    }
}

proc localeMenuCommand {menu key} {
    set last [$menu index end]
    for {set i 0} {$i <= $last} {incr i} {
        if {![catch {$menu entrycget $i -label} label] && $label eq [tr $key]} {
            return [$menu entrycget $i -command]
        }
    }
    return ""
}

# White space collapsed, as text taken out of a PDF comes.
proc localeWords {text} {
    return [regsub -all {\s+} [string trim $text] " "]
}

proc localeEditor {exam question} {
    set w .maker$exam
    set tree [makerTree $exam]
    localeExpect "editor title" [tr editor_title] [wm title $w]
    localeExpect "options heading" [tr editor_options] [$tree heading options -text]
    localeExpect "type of question 1" [tr single] [$tree set 1 type]
    $tree selection set 1
    question $exam edit
    set f $w.q.f
    localeExpect "question dialog title" [trf editor_question_number 1] [wm title $w.q]
    localeExpect "question caption" [tr question_text] [$f.textLabel cget -text]
    localeExpect "question kind" [tr single] $::qkind
    localeExpect "question text" [dict get $question text] [textValue $f.text]
    localeExpect "source button" [tr source_edit] [$f.source cget -text]
    probeDrive $w.q.source [list apply {{w question} {
        set f $w.f
        localeExpect "source title" [tr source_title] [wm title $w]
        localeExpect "source modes" [list [tr source_reading] [tr source_code]] [$f.bar.mode cget -values]
        localeExpect "source mode" [tr source_code] [$f.bar.mode get]
        localeExpect "source text" [dict get $question source_text] [textValue $f.body.text]
        localeExpect "source apply" [tr source_apply] [$f.buttons.apply cget -text]
        $f.buttons.apply invoke
    }} $w.q.source $question]
    $f.source invoke
    $f.save invoke
    localeExpect "question after a round trip" $question [qm question $exam 1]
}

proc localeGraded {} {
    probeDrive .gradedpdf {
        set f .gradedpdf.f
        localeExpect "graded-work title" [tr graded_work] [wm title .gradedpdf]
        localeExpect "graded-work heading" "Puntenproef · Proef Eén" [$f.heading cget -text]
        localeExpect "graded-work question" [tr include_what] [$f.what cget -text]
        foreach {key word on} $::gradedOptionRows {
            localeExpect "graded-work option $word" [tr $key] [$f.$word cget -text]
        }
        localeExpect "graded-work action" [tr save_as] [$f.buttons.go cget -text]
        $f.answers invoke
        $f.buttons.go invoke
    }
    localeExpect "graded-work options" "scans key answers points notes grade" \
        [gradedOptions Puntenproef "Proef Eén" save_as]
}

proc localeAnalysis {} {
    localeExpect "item tab" [tr analysis_tab_list] [$::anBook tab $::anBook.list -text]
    localeExpect "type heading" [tr analysis_col_type] [$::anTree heading type -text]
    localeExpect "type of item 1" [tr analysis_type_single] [$::anTree set 1 type]
    localeContains "analysis summary" [tr analysis_warn_small] $::ana(stats)
}

proc localeSheets {} {
    set path [file join $::probeDir locale-$::language.pdf]
    qm pdf $::aid $path
    set channel [open $path rb]
    set head [read $channel 5]
    close $channel
    localeExpect "sheets" %PDF- $head
    if {[auto_execok pdftotext] ne ""} {
        set channel [open |[list pdftotext -enc UTF-8 $path -] r]
        fconfigure $channel -encoding utf-8
        set text [read $channel]
        close $channel
        localeContains "sheet instruction" [localeWords [tr doc_fill_instruction]] [localeWords $text]
    }
}

set localeStart $::language
set localeView $::view
set localeExam [qm examfor $::aid]
try {
    maker $localeExam
    set localeQuestion [qm question $localeExam 1]
    set ::ana(previous) $localeExam
    showView analysis
    update
    foreach localeCode {en de fr es it nl} {
        .menu.settings.language invoke [lsearch -exact $::languageCodes $localeCode]
        update
        localeExpect language $localeCode $::language
        localeExpect "offline guide" {openManual offline} [localeMenuCommand .menu.help help_offline]
        localeExpect "online guide" {openManual online} [localeMenuCommand .menu.help help_online]
        localeExpect "stored language" $localeCode [qm pref interface_language ""]
        catch {qm printpoll} localeMessage
        localeExpect "program message" [tr desk_no_print_job] $localeMessage
        localeEditor $localeExam $localeQuestion
        localeGraded
        localeAnalysis
        localeSheets
    }
} finally {
    destroy .maker$localeExam
    chooseLanguage $localeStart
    showView $localeView
}
probeCheck
