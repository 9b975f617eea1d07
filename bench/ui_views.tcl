# The interface's own share of the grading views, with the fake qm of the
# interface tests answering at once, so that what is measured is the
# script: walking a class's review queue with its strips, searching the item
# table, filling the results table and translating it, and the memory that
# redraws of the strip keep. Run under Xvfb:
#
#   xvfb-run -a -s "-screen 0 1600x1000x24" tclsh8.6 bench/ui_views.tcl
#
# Prints one line per figure; exits 1 when the memory over the redraws is not
# flat (more than 2 MB kept).
set here [file dirname [info script]]
source [file join $here .. tests ui harness.tcl]
source [file join $here .. tests ui review_fixture.tcl]

# ---- The review queue: 35 students × 40 questions, every row graded ------------------

set queue {}
foreach r [review::grid 35 40] {
    lappend queue [dict replace $r points 1.0 unedited 0 marked A review 1]
}
review::rows $queue

# A results table of 35 students × 60 questions.
set questions {}
for {set q 1} {$q <= 60} {incr q} {
    lappend questions [list $q 1.0]
}
set pupils {}
for {set s 1} {$s <= 35} {incr s} {
    set scores [lmap q $questions {expr {($s + [lindex $q 0]) % 3 ? 1.0 : 0.0}}]
    lappend pupils [dict create id s$s number [format F%02d $s] name "Leerling $s" total 40.0 grade 7.0 \
        scores $scores passed 1]
}
set results [dict create scale {profile NL worstGrade 1.0 bestGrade 10.0 passingGrade 5.5 decimals 1} \
    questions $questions maximum 60.0 pupils $pupils finished 1 mean 7.0]

# An analysis of 400 items.
set items {}
for {set i 1} {$i <= 400} {incr i} {
    lappend items [dict create position $i label "Vraag $i over onderwerp [expr {$i % 17}]" topic "Hoofdstuk [expr {$i % 9}]" \
        type single maxScore 1.0 nUsed 35 pValue [expr {$i / 401.0}] rit 0.3 rir [expr {$i % 5 ? 0.2 : ""}] \
        flags {} nObserved 35 nMissing 0 nForCorrelation 35 meanScore 0.5 scoreStdDev 0.2]
}
set document [dict create analysisId an1 items $items warnings {} topics {} \
    summary [dict create nAdministrations 1 nStudents 35 nAttempts 35 nCompleteCases 35 nExcluded 0 nItems 400 \
        maxTotalScore 400.0 meanScore 200.0 meanPercent 50.0 medianScore 200.0 sampleStdDev 20.0 minScore 150.0 \
        maxScoreObserved 260.0 cronbachAlpha 0.9 alphaReason {} sem 6.0 passingThreshold {} passCount {} passRate {}] \
    distribution {bins {}} pDistribution {} calculation {settings {lowP 0.3 highP 0.7 veryHighP 0.9}}]

proc residentKb {} {
    set channel [open /proc/self/status]
    set status [read $channel]
    close $channel
    regexp {VmRSS:\s+(\d+)} $status -> kb
    return $kb
}
set benchGrown 0
proc benchMemory {kb} {
    set ::benchGrown $kb
}
ui::share residentKb benchMemory

ui::test "bench" -answers [concat [review::answers] [list \
    {results} = {{a1 Klas 4B 2030-01-01 35 35 7.0 1}} \
    {results a1} = $results \
    {list exams} = {{e1 Toets {} 1 1}} \
    {analysis **} = $document \
    {setpref interface_language *} = {}]] {
    wm geometry . 1180x820
    update

    # A next confirms the row, shows the following one and draws its strip.
    loadRows 1400
    update
    set count 300
    set started [clock microseconds]
    for {set i 0} {$i < $count} {incr i} {
        next
        update idletasks
    }
    set perNext [expr {([clock microseconds] - $started) / 1000.0 / $count}]
    puts [format "review: %.2f ms per next over a 35 × 40 queue with 1240 × 260 strips (%d rows walked)" \
        $perNext $count]

    # The redraws' memory, after the first ones have settled.
    for {set i 0} {$i < 50} {incr i} {
        drawScan
    }
    set before [residentKb]
    for {set i 0} {$i < 500} {incr i} {
        drawScan
        update idletasks
    }
    set grown [expr {[residentKb] - $before}]
    puts [format "review: memory %+d KB over 500 redraws (%d images alive)" $grown [llength [image names]]]
    benchMemory $grown

    # A search key release refills the item table from the kept document.
    showView analysis
    update
    $::anBook select $::anBook.list
    set entry .s.host.analysis.book.list.filter.search
    focus -force $entry
    update
    set started [clock microseconds]
    set keys 0
    foreach round {1 2 3 4 5} {
        foreach char [split "vraag 1" ""] {
            $entry insert end $char
            event generate $entry <KeyRelease> -keysym a
            incr keys
        }
        $entry delete 0 end
        event generate $entry <KeyRelease> -keysym BackSpace
        incr keys
    }
    set perKey [expr {([clock microseconds] - $started) / 1000.0 / $keys}]
    puts [format "analysis: %.2f ms per search key release over 400 items (%d keys)" $perKey $keys]

    # The results table filled, then translated in place.
    set started [clock microseconds]
    showView results
    update idletasks
    set render [expr {([clock microseconds] - $started) / 1000.0}]
    set started [clock microseconds]
    chooseLanguage en
    update idletasks
    set refresh [expr {([clock microseconds] - $started) / 1000.0}]
    set started [clock microseconds]
    refreshResultsLanguage
    update idletasks
    set table [expr {([clock microseconds] - $started) / 1000.0}]
    puts [format "results: %.1f ms to render a table of 35 students × 60 questions, %.1f ms to translate it\
        (%.1f ms for the whole language switch)" $render $table $refresh]
}

exit [expr {$benchGrown > 2048 || $ui::failed ? 1 : 0}]
