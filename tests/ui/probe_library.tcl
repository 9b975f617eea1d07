# A small program for the probe run with the fake qm: tests, classes and
# sessions, sheets "printed" as PDF files, scans of them read into review
# rows, grading, results with grade scales, and an item analysis, each as
# far as the probe's steps use it and with the program's kind of answers.
# Source after harness.tcl and review_fixture.tcl.

namespace eval library {
    variable catalog [dict create]
    foreach line [split [ui::catalogText] \n] {
        set fields [split [string trimright $line \r] |]
        if {[llength $fields] == 7} {
            foreach code {en nl de fr es it} text [lrange $fields 1 end] {
                dict set catalog [lindex $fields 0] $code $text
            }
        }
    }

    proc reset {} {
        variable classes [dict create]
        variable exams [dict create]
        variable sessions [dict create]
        variable rows [dict create]
        variable current ""
        variable scan ""
        variable prefs [dict create]
        variable language nl
        variable defaultScale NL
        variable next [dict create]
    }

    # A program message in the language the program speaks, "{0}"… filled.
    proc text {key args} {
        variable catalog
        variable language
        set text [dict get $catalog $key $language]
        set n 0
        foreach value $args {
            set text [string map [list "\{$n\}" $value] $text]
            incr n
        }
        return $text
    }

    proc fresh {prefix} {
        variable next
        dict incr next $prefix
        return $prefix[dict get $next $prefix]
    }

    proc question {number args} {
        return [dict merge [dict create answer_lines 5 correct {} drawing_grid none drawing_height_mm 100.0 \
            drawing_width_mm 170.0 image_path {} kind single max_points 1.0 model_answer {} number $number \
            options {A {} B {} C {} D {}} source_style text source_text {} text {}] $args]
    }

    # ---- Tests ---------------------------------------------------------------------

    proc draft {id} {
        variable exams
        if {$id eq ""} {
            set id [fresh p]
            dict set exams $id [dict create title "Nieuwe toets" subject "" questions [dict create]]
        }
        return [list $id [dict get $exams $id title] [dict get $exams $id subject]]
    }

    proc newQuestion {id} {
        variable exams
        return [question [expr {[dict size [dict get $exams $id questions]] + 1}]]
    }

    proc setq {words} {
        variable exams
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
        if {$kind ni {single multiple}} {
            set letters {}
        }
        dict set exams $id questions $number [question $number kind $kind text $text options $letters \
            correct $correct model_answer $model max_points [expr {double([string map {, .} $points])}] \
            source_style $style source_text $source]
        return {}
    }

    proc savedraft {words} {
        variable exams
        lassign $words - id title subject operation path
        dict set exams $id title $title
        dict set exams $id subject $subject
        if {$operation in {pdf key}} {
            writePdf $path $title
        }
        return {}
    }

    proc examList {} {
        variable exams
        set out {}
        dict for {id exam} $exams {
            if {[dict size [dict get $exam questions]]} {
                lappend out [list $id [dict get $exam title] [dict get $exam subject] 1 1]
            }
        }
        return $out
    }

    # ---- Classes and sessions --------------------------------------------------------

    proc newClass {name year} {
        variable classes
        set id [fresh k]
        dict set classes $id [dict create name $name year $year students {}]
        return $id
    }

    proc roster {words} {
        variable classes
        set id [lindex $words 1]
        set removed [lindex $words 4]
        set students {}
        foreach {student number name} [lrange $words [expr {5 + $removed}] end] {
            if {$student eq ""} {
                set student [fresh st]
            }
            lappend students [list $student $number $name]
        }
        dict set classes $id [dict create name [lindex $words 2] year [lindex $words 3] students $students]
        return {}
    }

    proc classList {} {
        variable classes
        set out {}
        dict for {id class} $classes {
            lappend out [list $id [dict get $class name] [dict get $class year] [llength [dict get $class students]]]
        }
        return $out
    }

    proc students {id} {
        variable classes
        return [expr {[dict exists $classes $id] ? [dict get $classes $id students] : {}}]
    }

    proc admin {exam class title date} {
        variable sessions
        variable defaultScale
        set id [fresh a]
        dict set sessions $id [dict create exam $exam class $class title $title date $date status prepared \
            scale [scale $defaultScale]]
        return $id
    }

    proc sessionList {} {
        variable sessions
        variable exams
        variable classes
        set out {}
        dict for {id s} $sessions {
            lappend out [list $id [dict get $s title] [dict get $exams [dict get $s exam] title] \
                [dict get $classes [dict get $s class] name] [dict get $s date] [dict get $s status]]
        }
        return $out
    }

    proc people {session} {
        variable sessions
        return [lsort -index 2 [students [dict get $sessions $session class]]]
    }

    # ---- Files -----------------------------------------------------------------------

    # A one-page PDF with one line of text, enough for a PDF reader.
    proc writePdf {path line} {
        set line [string map {\\ \\\\ ( \\( ) \\)} [encoding convertto cp1252 $line]]
        set content "BT /F1 9 Tf 20 800 Td ($line) Tj ET"
        set objects [list "<</Type/Catalog/Pages 2 0 R>>" "<</Type/Pages/Kids\[3 0 R\]/Count 1>>" \
            "<</Type/Page/Parent 2 0 R/MediaBox\[0 0 595 842\]/Resources<</Font<</F1 4 0 R>>>>/Contents 5 0 R>>" \
            "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>" \
            "<</Length [string length $content]>>\nstream\n$content\nendstream"]
        set pdf "%PDF-1.4\n"
        set offsets {}
        set n 0
        foreach object $objects {
            lappend offsets [string length $pdf]
            append pdf "[incr n] 0 obj\n$object\nendobj\n"
        }
        set xref [string length $pdf]
        append pdf "xref\n0 [expr {$n + 1}]\n0000000000 65535 f \n"
        foreach offset $offsets {
            append pdf [format "%010d 00000 n \n" $offset]
        }
        append pdf "trailer\n<</Size [expr {$n + 1}]/Root 1 0 R>>\nstartxref\n$xref\n%%EOF\n"
        set channel [open $path wb]
        puts -nonewline $channel $pdf
        close $channel
    }

    proc writeText {path text} {
        set channel [open $path w]
        fconfigure $channel -encoding utf-8
        puts -nonewline $channel $text
        close $channel
    }

    # ---- Scans and review rows -------------------------------------------------------

    proc startscan {path session} {
        variable scan
        if {$scan ne ""} {
            return -code error [text desk_analysis_or_print_busy]
        }
        set scan $session
        return {}
    }

    # The blank booklets read back: one row per student and question, no
    # marks; a session read before keeps its rows as graded.
    proc poll {} {
        variable scan
        variable rows
        variable current
        variable sessions
        variable exams
        if {$scan eq ""} {
            return -code error [text desk_no_analysis]
        }
        set session $scan
        set scan ""
        if {![dict exists $rows $session]} {
            set list {}
            set questions [dict get $exams [dict get $sessions $session exam] questions]
            foreach person [people $session] {
                lassign $person student number name
                dict for {q question} $questions {
                    set kind [dict get $question kind]
                    lappend list [review::row $student "$number $name" $q kind $kind \
                        options [dict keys [dict get $question options]] \
                        model [expr {$kind in {single multiple} ? [join [dict get $question correct] ", "] \
                            : [dict get $question model_answer]}] \
                        max_points [dict get $question max_points] confidence 0.0]
                }
            }
            dict set rows $session $list
        }
        set current $session
        set review::rows [dict get $rows $session]
        return [list done $session [llength $review::rows] 0]
    }

    # Every grading goes to the session's rows too.
    proc grade {words} {
        variable rows
        variable current
        set answer [review::grade $words]
        dict set rows $current $review::rows
        return $answer
    }

    proc row {index} {
        set row [lindex $review::rows $index]
        if {$row eq ""} {
            return -code error [text desk_no_question_selected]
        }
        return $row
    }

    proc reasons {index filter} {
        set counts [dict create]
        set open 0
        foreach r $review::rows {
            if {[dict get $r review] || [dict get $r points] eq ""} {
                incr open
                dict incr counts [reason $r]
            }
        }
        set out ""
        if {$index ne ""} {
            set r [row $index]
            set this [expr {[dict get $r review] || [dict get $r points] eq "" ? [reason $r] \
                : [text desk_review_not_needed]}]
            append out [text desk_review_this $this] \n\n
        }
        if {$filter ne "1"} {
            append out [text desk_filter_off] \n\n
        }
        append out [text desk_review_remaining $open [llength $review::rows]] \n
        foreach reason [lsort [dict keys $counts]] {
            append out "\n[dict get $counts $reason] × $reason"
        }
        return $out
    }

    proc reason {r} {
        if {![dict get $r unedited]} {
            return [text desk_reason_unfinished]
        }
        if {[dict get $r kind] in {open drawing}} {
            return [text desk_reason_manual]
        }
        return [text desk_reason_empty]
    }

    proc progress {} {
        variable current
        set people [llength [people $current]]
        set open 0
        foreach r $review::rows {
            if {[dict get $r points] eq "" || [dict get $r review]} {
                incr open
            }
        }
        return [text desk_scan_progress $people $people $open]
    }

    # ---- Results -------------------------------------------------------------------

    proc scale {profile} {
        foreach s [scales] {
            if {[dict get $s profile] eq $profile} {
                return $s
            }
        }
    }

    proc scales {} {
        return {
            {profile NL worstGrade 1.0 bestGrade 10.0 passingGrade 5.5 decimals 1}
            {profile DE worstGrade 6.0 bestGrade 1.0 passingGrade 4.0 decimals 0}
            {profile ES worstGrade 0.0 bestGrade 10.0 passingGrade 5.0 decimals 1}
            {profile FR worstGrade 0.0 bestGrade 20.0 passingGrade 10.0 decimals 1}
            {profile IT worstGrade 1.0 bestGrade 10.0 passingGrade 6.0 decimals 0}
            {profile GB-ENG worstGrade 1.0 bestGrade 9.0 passingGrade 4.0 decimals 0}
        }
    }

    proc gradescale {target} {
        variable sessions
        variable defaultScale
        return [expr {$target eq "" ? [scale $defaultScale] : [dict get $sessions $target scale]}]
    }

    proc savegradescale {words} {
        variable sessions
        variable defaultScale
        lassign $words - target profile
        if {$target eq ""} {
            set defaultScale $profile
        } else {
            dict set sessions $target scale [scale $profile]
        }
        return {}
    }

    # Each student's points per question (empty when not final).
    proc scores {session} {
        variable rows
        set out [dict create]
        if {[dict exists $rows $session]} {
            foreach r [dict get $rows $session] {
                set points [expr {[dict get $r review] ? "" : [dict get $r points]}]
                dict lappend out [dict get $r student] $points
            }
        }
        return $out
    }

    proc results {session} {
        variable sessions
        variable exams
        set s [dict get $sessions $session]
        set scale [dict get $s scale]
        set questions {}
        set maximum 0.0
        dict for {number q} [dict get $exams [dict get $s exam] questions] {
            lappend questions [list $number [dict get $q max_points]]
            set maximum [expr {$maximum + [dict get $q max_points]}]
        }
        set scores [scores $session]
        set pupils {}
        foreach person [people $session] {
            lassign $person id number name
            set list [expr {[dict exists $scores $id] ? [dict get $scores $id] : [lrepeat [llength $questions] {}]}]
            set total ""
            set grade ""
            set passed ""
            if {"" ni $list} {
                set total [tcl::mathop::+ 0.0 {*}$list]
                set worst [dict get $scale worstGrade]
                set best [dict get $scale bestGrade]
                set grade [expr {$worst + ($best - $worst) * $total / $maximum}]
                set passed [expr {$best > $worst ? $grade >= [dict get $scale passingGrade] \
                    : $grade <= [dict get $scale passingGrade]}]
            }
            lappend pupils [dict create id $id number $number name $name total $total grade $grade scores $list \
                passed $passed]
        }
        return [dict create scale $scale questions $questions maximum $maximum pupils $pupils finished 0 mean {}]
    }

    proc resultList {} {
        variable sessions
        variable classes
        set out {}
        dict for {id s} $sessions {
            set r [results $id]
            set grades [lmap p [dict get $r pupils] {expr {[dict get $p grade] eq "" ? [continue] : [dict get $p grade]}}]
            set mean [expr {[llength $grades] ? [tcl::mathop::+ 0.0 {*}$grades] / [llength $grades] : ""}]
            lappend out [list $id [dict get $s title] [dict get $classes [dict get $s class] name] [dict get $s date] \
                [llength $grades] [llength [dict get $r pupils]] $mean [dict get $s scale decimals]]
        }
        return $out
    }

    proc csv {session path} {
        set lines {}
        foreach p [dict get [results $session] pupils] {
            lappend lines [join [list [dict get $p number] [dict get $p name] {*}[lmap v [dict get $p scores] \
                {expr {$v eq "" ? "" : [format %g $v]}}] [format %g [dict get $p total]]] ";"]
        }
        writeText $path [join $lines \n]\n
        return {}
    }

    # ---- Analysis -----------------------------------------------------------------

    proc analysis {words} {
        variable sessions
        variable exams
        set exam [lindex $words 1]
        set minimum [lindex $words 4]
        set attempts {}
        set people {}
        set administrations 0
        dict for {id s} $sessions {
            if {[dict get $s exam] ne $exam} {
                continue
            }
            set scores [scores $id]
            if {![dict size $scores]} {
                continue
            }
            incr administrations
            dict for {student list} $scores {
                lappend attempts $list
                lappend people $student
            }
        }
        set people [lsort -unique $people]
        set items {}
        set position 0
        dict for {number q} [dict get $exams $exam questions] {
            set column [lmap a $attempts {lindex $a $position}]
            set valid [lmap v $column {expr {$v eq "" ? [continue] : $v}}]
            set mean [expr {[llength $valid] ? [tcl::mathop::+ 0.0 {*}$valid] / [llength $valid] : ""}]
            set distractors {}
            foreach letter [dict keys [dict get $q options]] {
                set chosen [expr {$letter in [dict get $q correct] ? [llength $valid] : 0}]
                lappend distractors [dict create optionId $letter count $chosen \
                    selectionRate [expr {[llength $valid] ? $chosen / double([llength $valid]) : ""}] \
                    isCorrect [expr {$letter in [dict get $q correct]}] meanRestScore {} nRestScore 0]
            }
            lappend items [dict create position $number label [dict get $q text] topic "" type [dict get $q kind] \
                maxScore [dict get $q max_points] nUsed [llength $valid] pValue [expr {$mean eq "" ? "" \
                : $mean / [dict get $q max_points]}] rit {} rir {} flags {} nObserved [llength $valid] nMissing 0 \
                nForCorrelation [llength $valid] meanScore $mean scoreStdDev {} pLabel {} pReason {} ritReason {} \
                rirLabel {} rirReason {} modelAnswer [dict get $q model_answer] correct [dict get $q correct] \
                scoreDistribution {} distractors $distractors noSelectionCount 0 invalidChoiceCount 0]
            incr position
        }
        set totals [lmap a $attempts {tcl::mathop::+ 0.0 {*}$a}]
        set mean [expr {[llength $totals] ? [tcl::mathop::+ 0.0 {*}$totals] / [llength $totals] : ""}]
        set warnings {}
        if {[llength $attempts] < $minimum} {
            lappend warnings [dict create message [text analysis_warn_small]]
        }
        return [dict create analysisId [fresh an] items $items warnings $warnings topics {} \
            summary [dict create nAdministrations $administrations nStudents [llength $people] \
                nAttempts [llength $attempts] nCompleteCases [llength $attempts] nExcluded 0 \
                nItems [llength $items] maxTotalScore 1.0 meanScore $mean meanPercent {} medianScore {} \
                sampleStdDev {} minScore {} maxScoreObserved {} cronbachAlpha {} alphaReason {} sem {} \
                passingThreshold {} passCount {} passRate {}] \
            distribution {bins {}} pDistribution {} calculation {settings {lowP 0.3 highP 0.7 veryHighP 0.9}}]
    }

    # ---- The fake qm's table ---------------------------------------------------------

    proc answers {} {
        return {
            {pref * *} do {
                set name [lindex $words 1]
                expr {[dict exists $::library::prefs $name] ? [dict get $::library::prefs $name] : [lindex $words 2]}
            }
            {setpref * *} do {
                dict set ::library::prefs [lindex $words 1] [lindex $words 2]
                if {[lindex $words 1] eq "interface_language"} {
                    set ::library::language [lindex $words 2]
                }
                list
            }
            {draft *} do {library::draft [lindex $words 1]}
            {questions *} do {dict values [dict get $::library::exams [lindex $words 1] questions]}
            {question * *} do {dict get $::library::exams [lindex $words 1] questions [lindex $words 2]}
            {question * {}} do {library::newQuestion [lindex $words 1]}
            {setq **} do {library::setq $words}
            {savedraft **} do {library::savedraft $words}
            {closedraft *} = {}
            {list exams} do {library::examList}
            {list classes} do {library::classList}
            {list administrations} do {library::sessionList}
            {class {} * *} do {library::newClass [lindex $words 2] [lindex $words 3]}
            {students *} do {library::students [lindex $words 1]}
            {roster **} do {library::roster $words}
            {admin * * * *} do {library::admin {*}[lrange $words 1 end]}
            {examfor *} do {
                set id [lindex $words 1]
                expr {[dict exists $::library::sessions $id] ? [dict get $::library::sessions $id exam] : ""}
            }
            {pdf * *} do {library::writePdf [lindex $words 2] [library::text doc_fill_instruction]; list}
            {startscan * *} do {library::startscan {*}[lrange $words 1 end]}
            {poll} do {library::poll}
            {row *} do {library::row [lindex $words 1]}
            {navigation * *} do {review::navigation [lindex $words 1] [lindex $words 2]}
            {grade * * * * *} do {library::grade $words}
            {image * * * *} do {review::picture [lindex $words 2] [lindex $words 3]}
            {progress} do {library::progress}
            {progressinfo} do {library::progress}
            {reviewreasons * *} do {library::reasons [lindex $words 1] [lindex $words 2]}
            {remember * * * * *} = {}
            {results} do {library::resultList}
            {results *} do {library::results [lindex $words 1]}
            {csv * *} do {library::csv [lindex $words 1] [lindex $words 2]}
            {reviewedpdf **} do {library::writePdf [lindex $words 3] [lindex $words 2]; list}
            {printpeople *} do {library::people [lindex $words 1]}
            {printgraded **} = 0
            {printpoll} do {return -code error [library::text desk_no_print_job]}
            {gradescale *} do {library::gradescale [lindex $words 1]}
            {gradescales} do {library::scales}
            {savegradescale **} do {library::savegradescale $words}
            {analysis **} do {library::analysis $words}
            {analysisexport **} do {library::writeText [lindex $words 3] [lrange $words 4 end]; list}
        }
    }
}

ui::share library::text
