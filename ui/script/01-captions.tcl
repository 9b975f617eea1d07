# Languages, the caption table and the message catalog, and the lookup tr.
# The program sets embeddedCaptions and embeddedCatalogs (rows
# key|en|nl|de|fr|es|it) before this piece; both are merged and unset here.

set ::languageCodes {en nl de fr es it}
if {[catch {qm pref interface_language nl} ::language] || $::language ni $::languageCodes} {
    set ::language nl
}

proc mergeTexts {text} {
    foreach line [split [string trim $text] \n] {
        set line [string trimright $line \r]
        if {$line eq ""} continue
        set fields [split $line |]
        set key [lindex $fields 0]
        if {[dict exists $::messages $key]} continue
        foreach code $::languageCodes text [lrange $fields 1 6] {
            dict set ::messages $key $code $text
        }
    }
}

set ::messages [dict create]
mergeTexts $::embeddedCaptions
mergeTexts $::embeddedCatalogs
unset ::embeddedCaptions ::embeddedCatalogs

proc tr {key} {
    return [dict get $::messages $key $::language]
}
