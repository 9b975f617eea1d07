# The interface's fonts show every character of its texts: for each
# character of the message catalog, the caption table and the script's own
# texts, the face Tk draws it with (its fallback through fontconfig
# included) has that character. A missing one is drawn as an empty box.
source [file join [file dirname [info script]] harness.tcl]

namespace eval glyphs {}

# Character → where it first occurs ("key" of a catalog or caption row, or
# "file:line" of a script piece). Comment lines of the script are not shown.
proc glyphs::used {} {
    set found [dict create]
    set texts [list [ui::catalogText] [ui::captionText]]
    foreach text $texts {
        foreach line [split $text \n] {
            set key [lindex [split $line |] 0]
            foreach c [split $line ""] {
                if {![dict exists $found $c]} {
                    dict set found $c $key
                }
            }
        }
    }
    foreach path [ui::pieces script] {
        set n 0
        foreach line [split [ui::readFile $path] \n] {
            incr n
            if {[string match #* [string trimleft $line]]} {
                continue
            }
            foreach c [split $line ""] {
                if {![dict exists $found $c]} {
                    dict set found $c [file tail $path]:$n
                }
            }
        }
    }
    return [dict filter $found script {c where} {expr {[scan $c %c] >= 32}}]
}

# The character set of the face fontconfig gives for a family, weight and
# slant, as a list of code ranges {first last}.
proc glyphs::charset {family weight slant} {
    set pattern "$family:weight=[expr {$weight eq "bold" ? "bold" : "regular"}]"
    append pattern ":slant=[expr {$slant eq "italic" ? "italic" : "roman"}]"
    set ranges {}
    foreach range [exec fc-match -f %{charset} $pattern] {
        lassign [split $range -] first last
        if {$last eq ""} {
            set last $first
        }
        lappend ranges [list [scan $first %x] [scan $last %x]]
    }
    return $ranges
}

proc glyphs::covers {ranges code} {
    foreach range $ranges {
        lassign $range first last
        if {$code >= $first && $code <= $last} {
            return 1
        }
    }
    return 0
}

ui::share glyphs::used glyphs::charset glyphs::covers

ui::test "glyphs: every character of the interface's texts is in the font that draws it" {
    # The plain and the bold face: labels, buttons and lists, and headings.
    set missing {}
    set used [glyphs::used]
    foreach font {TkDefaultFont TkHeadingFont} {
        set faces [dict create]
        dict for {c where} $used {
            lassign [font actual $font -- $c] - family - - - weight - slant
            set face [list $family $weight $slant]
            if {![dict exists $faces $face]} {
                dict set faces $face [glyphs::charset {*}$face]
            }
            if {![glyphs::covers [dict get $faces $face] [scan $c %c]]} {
                lappend missing [format "U+%04X %s (%s, %s) in %s" [scan $c %c] $c $font $family $where]
            }
        }
    }
    expect [join $missing \n] "" "characters without a glyph"
}

ui::finish
