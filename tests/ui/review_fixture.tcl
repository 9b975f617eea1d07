# A scanned session as the fake qm keeps it, for the review and scan tests
# and the benchmark: review rows the program would hold, answered by `row`,
# walked by `navigation`, stored by `grade` as the program's checks allow,
# and a strip picture for `image`. Source after harness.tcl.
#
#   review::rows ROWS        the rows (each a dict, see review::row)
#   review::answers          fake-qm answers serving them
#   review::stored INDEX KEY a value as last stored
#   review::graded           the grade calls so far (their words)

namespace eval review {
    variable rows {}
    variable png ""

    # A row of one student's answer; the rest of its dictionary as the
    # program answers it, with a question-number marker and a key of "A".
    proc row {student name number args} {
        return [dict merge [dict create answer {} bounds {0 0 1240 260} confidence 0.35 fixed "" \
            hasVision 0 kind single marked "" marker {40 60 60 60} max_points 1.0 model A name $name \
            note "" number $number options {A B C D} page 1 points {} review 1 student $student \
            unedited 1 visionText {} vision_answer {} width 1240] $args]
    }

    # Students × questions, walked by student in the program's order; the
    # question kinds repeat from KINDS.
    proc grid {students questions {kinds {single}}} {
        set out {}
        for {set s 1} {$s <= $students} {incr s} {
            for {set q 1} {$q <= $questions} {incr q} {
                set kind [lindex $kinds [expr {($q - 1) % [llength $kinds]}]]
                set extra {}
                if {$kind in {open drawing}} {
                    set extra [list options {} model "Een modelantwoord." max_points 2.0]
                }
                lappend out [row s$s [format "F%02d - Leerling %d" $s $s] $q kind $kind {*}$extra]
            }
        }
        return $out
    }

    proc rows {list} {
        variable rows
        variable graded
        set rows $list
        set graded {}
    }

    proc stored {index key} {
        variable rows
        return [dict get [lindex $rows $index] $key]
    }

    proc graded {} {
        variable graded
        return $graded
    }

    proc navigation {order filter} {
        variable rows
        set keep {}
        set i 0
        foreach r $rows {
            if {$filter ne "1" || [dict get $r review] || [dict get $r points] eq ""} {
                lappend keep [list $i [dict get $r student] [dict get $r number] [dict get $r name]]
            }
            incr i
        }
        if {$order eq "horizontal"} {
            set keep [lsort -integer -index 2 $keep]
        }
        return $keep
    }

    # The checks of the program's grading, with its kind of messages.
    proc grade {words} {
        variable rows
        variable graded
        lappend graded $words
        lassign $words - index letters points note confirm
        set r [lindex $rows $index]
        set points [string trim $points]
        if {$points ne ""} {
            set points [string map {, .} $points]
            if {![string is double -strict $points]} {
                return -code error "Voer een geldig getal in.: invalid float literal"
            }
            if {$points < 0 || $points > [dict get $r max_points]} {
                return -code error "Punten moeten tussen 0 en [dict get $r max_points] liggen."
            }
        } elseif {$confirm eq "1"} {
            return -code error "Vul eerst punten in."
        }
        dict set r marked $letters
        dict set r unedited 0
        dict set r points [expr {$points eq "" ? "" : double($points)}]
        dict set r note $note
        dict set r review [expr {$confirm eq "1" ? 0 : 1}]
        lset rows $index $r
        return ""
    }

    # The strip fitted to the canvas as the program fits it, drawn by the
    # interface's own Tk; one picture per size, as a scanner's strips are
    # all alike here.
    variable pictures
    array set pictures {}
    proc picture {width height} {
        variable pictures
        set w 1240
        set h 260
        set s [expr {min(max($width - 20, 300) / double($w), max($height - 20, 250) / double($h), 1.5)}]
        set size [list [expr {max(1, int($w * $s))}] [expr {max(1, int($h * $s))}]]
        if {![info exists pictures($ui::child,$size)]} {
            array unset pictures
            set pictures($ui::child,$size) [$ui::child eval [list apply $::review::drawing {*}$size]]
        }
        return $pictures($ui::child,$size)
    }

    # A page band drawn in the interface's interpreter (also while the probe
    # runs, before any case helper exists).
    variable drawing {{width height} {
        image create photo stripSource -width $width -height $height
        stripSource put #f4f4f0 -to 0 0 $width $height
        stripSource put #202020 -to 20 [expr {$height / 2}] [expr {$width - 20}] [expr {$height / 2 + 2}]
        set data [stripSource data -format png]
        image delete stripSource
        return $data
    }}

    proc progress {} {
        variable rows
        set open 0
        foreach r $rows {
            if {[dict get $r points] eq "" || [dict get $r review]} {
                incr open
            }
        }
        return "1 van 1 leerlingen gescand · $open antwoorden open (inclusief ontbrekende scans)."
    }

    proc answers {} {
        return {
            {row *} do {lindex $::review::rows [lindex $words 1]}
            {navigation * *} do {review::navigation [lindex $words 1] [lindex $words 2]}
            {grade * * * * *} do {review::grade $words}
            {image * * * *} do {review::picture [lindex $words 2] [lindex $words 3]}
            {progress} do {review::progress}
            {progressinfo} do {review::progress}
            {reviewreasons * *} = "Dit antwoord: Geen keuze herkend."
            {setpref **} = {}
        }
    }
}

ui::share review::stored review::rows review::progress

# In the interface's interpreter: a strip picture of the program's kind,
# and a loaded scan of the rows without reading a PDF.
ui::helpers {
    # As the end of a scan of COUNT rows leaves the view.
    proc loadRows {count {administration a1}} {
        scanFinished [list done $administration $count 0]
        update
    }

    proc typeKey {keysym {state 0}} {
        event generate [focus] <KeyPress> -keysym $keysym -state $state
        event generate [focus] <KeyRelease> -keysym $keysym -state $state
        update
    }
}
