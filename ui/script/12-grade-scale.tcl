# The grade-scale dialog, for the library's default scale (Settings menu) and
# for one session's scale (results view). The Settings entry exists from the
# start; the dialog itself is filled in separately.

namespace eval ::grading {
    variable target ""
    variable title ""
}

# After the caption pass: the entry is registered by hand so that it follows
# the language like the captions the pass found.
proc setupGradeScaleMenu {} {
    set m .menu.settings
    $m add separator
    $m add command -label [tr grading_default_menu] -command {::grading::dialog ""}
    dict set ::localized [list $m entryconfigure [$m index end] -label] grading_default_menu
}

proc ::grading::dialog {target {title ""}} {}

proc ::grading::fillFields {scale} {}

proc ::grading::captions {} {}

proc ::grading::fieldState {} {}

proc ::grading::pick {} {}

proc ::grading::values {} {}

proc ::grading::preview {args} {}

proc ::grading::save {} {}
