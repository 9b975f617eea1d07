# Languages and captions: the six interface languages, the one lookup `tr`
# over the interface's caption table and the program's message catalog, the
# caption registry that relabels fixed widgets, and the language switch.
#
# The program sets `embeddedCaptions` (ui/captions.txt) and
# `embeddedCatalogs` (the catalog pieces, an empty line between two) before
# this piece runs; both are merged here and unset.

set ::languageCodes {en nl de fr es it}
set ::languageNames {English Nederlands Deutsch Français Español Italiano}

# The stored language is read before any table exists. A library whose
# preference cannot be read still starts, in the library default.
if {[catch {qm pref interface_language nl} ::language]} {
    set ::language nl
}
if {$::language ni $::languageCodes} {
    set ::language nl
}

# key -> code -> text, and Dutch text -> key for the caption pass.
set ::messages [dict create]
set ::captionId [dict create]

proc mergeTableRow {line ownRow} {
    set fields [split $line |]
    set key [lindex $fields 0]
    foreach code $::languageCodes text [lrange $fields 1 6] {
        dict set ::messages $key $code $text
    }
    # The interface's own rows win over the catalog, and an earlier catalog
    # row over a later one, so that a Dutch caption leads to one key.
    set dutch [lindex $fields 2]
    if {$ownRow || ![dict exists $::captionId $dutch]} {
        dict set ::captionId $dutch $key
    }
}

foreach line [split [string trim $::embeddedCaptions] \n] {
    mergeTableRow [string trimright $line \r] 1
}
unset ::embeddedCaptions
foreach line [split $::embeddedCatalogs \n] {
    set line [string trimright $line \r]
    if {$line ne ""} {
        mergeTableRow $line 0
    }
}
unset ::embeddedCatalogs
rename mergeTableRow {}

# A Tk command prefix -> the key whose text it is given on a language change.
set ::localized [dict create]

# The text of a key in the current language, as it stands: `tr` never formats.
proc tr {key} {
    if {![dict exists $::messages $key $::language]} {
        error "unknown message key: $key"
    }
    return [dict get $::messages $key $::language]
}

# A number followed by the percent sign as the language writes it: French
# puts a narrow no-break space between them, as its catalog texts do.
proc percentText {number} {
    return [expr {$::language eq "fr" ? "$number\u202f%" : "$number%"}]
}

# A text followed by a colon and a blank as the language writes them: French
# puts a no-break space before the colon, as its catalog texts do.
proc colonAfter {text} {
    return [expr {$::language eq "fr" ? "$text\u00a0: " : "$text: "}]
}

# The Dutch text of a key: fixed captions are created with it, so that the
# caption pass can find their key.
proc dutch {key} {
    if {![dict exists $::messages $key nl]} {
        error "unknown message key: $key"
    }
    return [dict get $::messages $key nl]
}

# The one place where a text is formatted, for the keys written with "%s" and
# "%d". Every other text is used as it stands: a "%" in it is no placeholder.
proc trf {key args} {
    return [format [tr $key] {*}$args]
}

proc registerCaption {prefix label} {
    if {[dict exists $::captionId $label]} {
        dict set ::localized $prefix [dict get $::captionId $label]
    }
}

# The caption pass over a widget and its descendants. Tk's menubar clone
# (".#menu") and every other path holding "#" belong to Tk and are skipped.
proc registerStatic {w} {
    if {[string first # $w] >= 0} {
        return
    }
    switch -- [winfo class $w] {
        TButton - TLabel - TLabelframe - TRadiobutton - TCheckbutton {
            if {[catch {$w cget -textvariable} variable] || $variable eq ""} {
                registerCaption [list $w configure -text] [$w cget -text]
            }
        }
        Treeview {
            foreach column [$w cget -columns] {
                registerCaption [list $w heading $column -text] [$w heading $column -text]
            }
        }
        TNotebook {
            foreach tab [$w tabs] {
                registerCaption [list $w tab $tab -text] [$w tab $tab -text]
            }
        }
        Menu {
            set last [$w index end]
            if {$last ne "none"} {
                for {set i 0} {$i <= $last} {incr i} {
                    if {![catch {$w entrycget $i -label} label]} {
                        registerCaption [list $w entryconfigure $i -label] $label
                    }
                }
            }
        }
    }
    foreach child [winfo children $w] {
        registerStatic $child
    }
}

proc applyLanguage {} {
    if {[llength [info commands ::msgcat::mclocale]]} {
        ::msgcat::mclocale $::language
    }
    dict for {prefix key} $::localized {
        if {[winfo exists [lindex $prefix 0]]} {
            {*}$prefix [tr $key]
        } else {
            dict unset ::localized $prefix
        }
    }
    wm title . [tr window_title]
    if {$::current eq ""} {
        set ::item [tr no_question]
    } else {
        syncReviewNavigation
    }
    if {$::scanAdmin eq "" && !$::busy} {
        set ::stat(review) [tr start_scan]
    }
}

# After each language change (an execution trace on applyLanguage, "leave"):
# the views whose texts are not captions. Only a normal return counts.
proc reviewLanguageApplied {command code result operation} {
    if {$code != 0} {
        return
    }
    if {[winfo exists .gradescale]} {
        ::grading::captions
    }
    refreshReviewLanguage
}

proc chooseLanguage {code} {
    if {$code ni $::languageCodes} {
        error "Unsupported language"
    }
    if {[catch {qm setpref interface_language $code} message options]} {
        set ::menuLanguage $::language
        return -options $options $message
    }
    set ::menuLanguage $code
    # The write traces on ::language relabel the views (analysis, print,
    # library, most recently added first) before the captions follow.
    set ::language $code
    applyLanguage
    if {$::view eq "results"} {
        refreshResultsLanguage
    }
}

# A text variable for a widget's caption, kept in the current language.
proc editorCaption {key} {
    set ::editorCaption($key) [tr $key]
    return ::editorCaption($key)
}

# Writes a message to a (global) status variable and records how it was made,
# so that a language change can render it again while it is still shown.
proc editorStatus {variable key args} {
    if {[llength $args]} {
        set text [trf $key {*}$args]
    } else {
        set text [tr $key]
    }
    upvar #0 $variable shown
    set shown $text
    set ::editorStatus($variable) [list $text $key $args]
}

# Renders every recorded status line that still shows its text again, and
# forgets the others; every caption variable follows too.
proc refreshStatusTexts {} {
    foreach variable [array names ::editorStatus] {
        lassign $::editorStatus($variable) text key arguments
        upvar #0 $variable shown
        if {[info exists shown] && $shown eq $text} {
            editorStatus $variable $key {*}$arguments
        } else {
            unset ::editorStatus($variable)
        }
    }
    foreach key [array names ::editorCaption] {
        set ::editorCaption($key) [tr $key]
    }
}

proc editorTableHeadings {tree keys} {
    foreach column [$tree cget -columns] key $keys {
        if {$column ne "" && $key ne ""} {
            setHeading $tree $column [tr $key]
        }
    }
}
