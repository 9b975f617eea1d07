# The library views: classes and their students, tests, test sessions.
source [file join [file dirname [info script]] harness.tcl]

set library {
    {list classes} = {{c1 Demoklas 2024-2025 2} {c2 {4 havo B} 2024-2025 0}}
    {list exams} = {{e2 Cellen Biologie 2 4} {e1 Demotoets Biologie 1 2}}
    {list administrations} = {
        {a1 {Demotoets - Demoklas} Demotoets Demoklas 2025-03-01 exported}
        {a2 {Cellen - 4 havo B} Cellen {4 havo B} 2025-02-11 corrupted}
    }
    {students c1} = {{s1 F01 {Demo A}} {s2 F02 {Demo B}}}
    {students c2} = {}
}

ui::helpers {
    # Rows of a button bar laid out by width: {row {children}} pairs, and a
    # failure for every row that overruns the width with more than one child.
    proc flowRows {bar width} {
        set rows [dict create]
        foreach child [winfo children $bar] {
            dict lappend rows [dict get [grid info $child] -row] $child
        }
        dict for {row children} $rows {
            set used 0
            foreach child $children {
                incr used [winfo reqwidth $child]
            }
            if {[llength $children] > 1 && $used > $width} {
                failCase "$bar row $row: $used px in $width"
            }
        }
        return $rows
    }

    # A double click as the X server delivers it: two clicks close in time.
    proc doubleClick {w x y} {
        set t [clock milliseconds]
        foreach dt {0 0 50 50} event {ButtonPress-1 ButtonRelease-1 ButtonPress-1 ButtonRelease-1} {
            event generate $w <$event> -x $x -y $y -time [expr {($t + $dt) & 0x7fffffff}]
        }
    }

    proc rosterRows {} {
        set out {}
        foreach n $::rows {
            lappend out [list $::student($n,id) $::student($n,num) $::student($n,name)]
        }
        return $out
    }

    # The bytes go on the clipboard of another X client, as when a teacher
    # copies from a spreadsheet.
    proc pasteFromOtherClient {bytes} {
        set file [file join [pwd] clipboard-[pid].txt]
        set channel [open $file w]
        fconfigure $channel -translation binary
        puts -nonewline $channel $bytes
        close $channel
        set owner [open |[list [info nameofexecutable] [file join $::testRoot tests ui clipboard_owner.tcl] $file] r+]
        gets $owner
        return [list $owner $file]
    }
}

# ---- Lists ----------------------------------------------------------------------------

ui::test "lists show the program's rows and translated statuses" -answers [concat $library {
    {setpref interface_language en} = {}
}] {
    showView administrations
    set list $::tree(administrations)
    expect [$list children {}] {a1 a2} "item ids are the record ids"
    expect [$list item a1 -values] {{Demotoets - Demoklas} Demotoets Demoklas 2025-03-01 Geëxporteerd}
    expect [$list set a2 status] corrupted "an unknown status is shown as it is"
    chooseLanguage en
    expect [$list set a1 status] Exported "status follows the language"
    expect [$list set a2 status] corrupted
}

foreach {view message} {
    classes         "Selecteer eerst een klas."
    exams           "Selecteer eerst een toets."
    administrations "Selecteer eerst een afname."
} {
    ui::test "an action on $view without a selection asks for one" -answers $library [list apply {{view message} {
        showView $view
        clearCalls
        switch -- $view {
            classes {expect [selected classes] ""}
            exams {editExam; deleteExam}
            administrations {editAdmin; deleteAdmin; pdfAdmin; printAdmin; reviewAdmin}
        }
        expect $::stat($view) [dutch library_select_$view] "status line"
        expect $message [dutch library_select_$view]
        expect [calls] {} "nothing asked of the program"
        expect [fileDialogs] {} "no dialog"
    }} $view $message]
}

ui::test "double-clicking a session opens its results, outside the rows nothing" -answers [concat $library {
    {results} = {{a2 {Toets - 4B} 4B 2025-03-01 0 2 {} 1}}
    {results a2} = {scale {worstGrade 1.0 bestGrade 10.0 decimals 1} questions {} maximum 0 pupils {}}
}] {
    showView administrations
    update
    set list $::tree(administrations)
    lassign [$list bbox a2] bx by bw bh
    doubleClick $list 5 [expr {$by + 2}]
    expect $::view results "double click on a row"
    expect $::resultSelected a2 "its results shown"
    expect [$list selection] a2 "that row selected"
    showView administrations
    $list selection set {}
    doubleClick $list 5 [expr {[winfo height $list] - 3}]
    expect $::view administrations "double click below the rows"
}

# ---- Classes -----------------------------------------------------------------------

ui::test "selecting a class loads its students" -answers $library {
    $::tree(classes) selection set c1
    update
    expect $::classId c1
    expect "$::className|$::classYear" "Demoklas|2024-2025"
    expect [rosterRows] {{s1 F01 {Demo A}} {s2 F02 {Demo B}}}
    expect [$::roster.remove1 cget -textvariable] ::editorCaption(library_remove)
}

ui::test "a new class is asked for, created and loaded" -answers [concat $library {
    {class {} {3 vwo} 2025-2026} = c9
    {list classes} = {{c9 {3 vwo} 2025-2026 0} {c1 Demoklas 2024-2025 2}}
    {students c9} = {}
}] {
    onWait .ask {
        expect [wm title .ask] "Nieuwe klas"
        expect [.ask.f.l cget -text] [tr library_class_prompt]
        set ::askVal "3 vwo"
        .ask.f.b.ok invoke
    }
    onWait .ask {
        expect [.ask.f.l cget -text] [tr library_year_prompt]
        set ::askVal 2025-2026
        .ask.f.b.ok invoke
    }
    newClass
    expect $::classId c9
    expect [$::tree(classes) selection] c9 "selected"
    expect $::className "3 vwo" "loaded"
}

ui::test "a cancelled class name creates nothing" -answers $library {
    onWait .ask {.ask.f.b.cancel invoke}
    newClass
    expect [calls class] {}
}

ui::test "three CRLF lines pasted from another X client add three rows" -answers $library {
    $::tree(classes) selection set c1
    update
    lassign [pasteFromOtherClient [encoding convertto utf-8 "1001\tEva\tJansen\r\n\tPiet\r\nProef Eén\r\n"]] owner file
    pasteRows
    close $owner
    file delete $file
    expect [lrange [rosterRows] 2 end] {{{} 1001 {Eva Jansen}} {{} {} Piet} {{} {} {Proef Eén}}}
    expect [calls roster] {} "nothing stored before saving"
}

ui::test "names beyond Latin-1 arrive intact from another X client" -answers $library {
    $::tree(classes) selection set c2
    update
    lassign [pasteFromOtherClient [encoding convertto utf-8 "1\tŁukasz Wróbel\n2\tŞükrü Öztürk\n3\t王小明\n"]] owner file
    pasteRows
    close $owner
    file delete $file
    expect [rosterRows] {{{} 1 {Łukasz Wróbel}} {{} 2 {Şükrü Öztürk}} {{} 3 王小明}}
}

foreach {name text rows} {
    "blank and white space lines are skipped"  "A\n\n  \t \nB\n"      {{{} {} A} {{} {} B}}
    "more columns join with blanks"            "7\tJan\tde\tVries\n"  {{{} 7 {Jan de Vries}}}
    "the number is trimmed, the name too"      " 12 \t  Ann  \n"      {{{} 12 Ann}}
    "a line without a line feed counts"        "Solo"                 {{{} {} Solo}}
} {
    ui::test "paste: $name" -answers $library [list apply {{text rows} {
        $::tree(classes) selection set c2
        update
        clipboard clear
        clipboard append -- $text
        pasteRows
        expect [rosterRows] $rows
    }} $text $rows]
}

ui::test "paste with no class loaded adds nothing; an empty clipboard says what to copy" -answers $library {
    clipboard clear
    clipboard append "1\tA\n"
    pasteRows
    expect $::rows {} "no class loaded"
    $::tree(classes) selection set c2
    update
    clipboard clear
    pasteRows
    expect $::stat(classes) [tr library_copy_columns]
}

ui::test "saving sends the removed stored id and the remaining rows" -answers [concat $library {
    {roster **} = {}
}] {
    $::tree(classes) selection set c1
    update
    addStudentRow
    set ::student(3,num) F03
    set ::student(3,name) "Demo C"
    addStudentRow
    set ::student(4,name) "Weg"
    removeRow 1
    removeRow 4
    set ::className " Demoklas 2 "
    clearCalls
    saveClass
    expect [lindex [calls roster] 0] {roster c1 { Demoklas 2 } 2024-2025 1 s1 s2 F02 {Demo B} {} F03 {Demo C}}
    expect [lrange [calls] 1 end] {{list classes} {students c1}} "list and students read again"
    expect $::stat(classes) [tr library_class_saved]
}

ui::test "a failed save shows why and keeps every row" -answers [concat $library {
    {roster **} ! "Ongeldige klasgegevens"
}] {
    $::tree(classes) selection set c1
    update
    removeRow 2
    addStudentRow
    set ::student(3,name) "Nieuw"
    saveClass
    set box [lindex [boxes] 0]
    expect [dict get $box -title] [tr library_class_not_saved]
    expect [dict get $box -message] "Ongeldige klasgegevens"
    expect [rosterRows] {{s1 F01 {Demo A}} {{} {} Nieuw}} "rows as typed"
    expect $::removed s2 "removal kept"
    saveClass
    expect [lindex [calls roster] end] {roster c1 Demoklas 2024-2025 1 s2 s1 F01 {Demo A} {} {} Nieuw} "saved again as typed"
}

# ---- Typed class changes -------------------------------------------------------------

# Every way off a class with a typed row, answered in each of the three ways:
# what the teacher sees afterwards and what was stored.
foreach {way leave} {
    "another view"  {showView exams}
    "another class" {$::tree(classes) selection set c2; update}
    "a new class"   {newClass}
    "exit"          {exitApp}
} {
    foreach answer {stay discard save} {
        ui::test "typed class rows, $way: $answer" -answers [concat $library {
            {roster **} = {}
            {class {} Nieuw {}} = c9
        }] [list apply {{way leave answer} {
            $::tree(classes) selection set c1
            update
            addStudentRow
            set ::student(3,name) "Getypt"
            clearCalls
            onWait .unsaved [list apply {{answer} {
                expect [wm title .unsaved] [tr editor_unsaved_title]
                expect [.unsaved.f.message cget -text] [trf library_class_unsaved Demoklas]
                expect [.unsaved.f.b.save cget -text] [tr save_changes]
                .unsaved.f.b.$answer invoke
            }} $answer]
            if {$way eq "a new class" && $answer ne "stay"} {
                onWait .ask {set ::askVal Nieuw; .ask.f.b.ok invoke}
                onWait .ask {.ask.f.b.ok invoke}
            }
            eval $leave
            set stored [llength [calls roster]]
            expect $stored [expr {$answer eq "save"}] "stored"
            if {$stored} {
                expect [lindex [calls roster] 0] {roster c1 Demoklas 2024-2025 0 s1 F01 {Demo A} s2 F02 {Demo B} {} {} Getypt}
            }
            if {$way eq "exit"} {
                expect [catch {winfo exists .}] [expr {$answer ne "stay"}] "program ended"
                return
            }
            if {$answer eq "stay"} {
                expect "$::view $::classId" "classes c1" "where the teacher was"
                expect [$::tree(classes) selection] c1 "the class still selected"
                expect [lindex [rosterRows] end] {{} {} Getypt} "the typed row"
                return
            }
            switch -- $way {
                "another view" {expect $::view exams}
                "another class" {expect $::classId c2}
                "a new class" {expect [calls class] {{class {} Nieuw {}}}}
            }
            if {$way eq "another view"} {
                expect [rosterRows] {{s1 F01 {Demo A}} {s2 F02 {Demo B}}} "the class as stored"
            }
        }} $way $leave $answer]
    }
}

ui::test "no question when nothing differs from the library" -answers $library {
    $::tree(classes) selection set c1
    update
    addStudentRow
    set ::student(1,name) "Anders"
    set ::student(1,name) "Demo A"
    expect [classDirty] 0 "typed back, and an empty new row"
    showView exams
    expect $::view exams "no question was asked"
}

ui::test "a saved class no longer reads as saved once typed in" -answers [concat $library {
    {roster **} = {}
}] {
    $::tree(classes) selection set c1
    update
    saveClass
    expect $::stat(classes) [tr library_class_saved]
    addStudentRow
    expect $::stat(classes) [tr library_class_saved] "an empty row changes nothing"
    set ::student(3,num) 7
    expect $::stat(classes) "" "a typed number"
    saveClass
    removeRow 1
    expect $::stat(classes) "" "a removed student"
    saveClass
    set ::classYear 2030
    expect $::stat(classes) "" "a typed year"
    editorStatus stat(classes) library_copy_columns
    set ::className Ander
    expect $::stat(classes) [tr library_copy_columns] "other lines stay"
}

ui::test "reading the class list again and changing the language keep typed rows" -answers [concat $library {
    {setpref interface_language *} = {}
}] {
    $::tree(classes) selection set c1
    update
    set ::student(2,name) "Demo B getypt"
    showView classes
    chooseLanguage de
    update
    expect [rosterRows] {{s1 F01 {Demo A}} {s2 F02 {Demo B getypt}}}
    expect [classDirty] 1 "still to be saved"
}

ui::test "a refused save keeps the view and the typed rows" -answers [concat $library {
    {roster **} ! "Ongeldige klasgegevens"
}] {
    $::tree(classes) selection set c1
    update
    set ::className " "
    onWait .unsaved {.unsaved.f.b.save invoke}
    showView exams
    expect $::view classes
    expect [dict get [lindex [boxes] 0] -message] "Ongeldige klasgegevens"
    expect $::className " " "as typed"
}

# ---- Tests --------------------------------------------------------------------------

foreach {used paragraphs} {
    2 3
    0 2
} {
    ui::test "deleting a test used $used times warns in $paragraphs paragraphs" -answers [concat $library [list \
        [list usage e1] = $used \
        {deleteexam e1} = {} \
    ]] [list apply {{used paragraphs} {
        showView exams
        $::tree(exams) selection set e1
        boxAnswer no
        deleteExam
        set box [lindex [boxes] 0]
        expect [dict get $box -default] no "No is the default"
        expect [dict get $box -type] yesno
        expect [dict get $box -icon] warning
        expect [dict get $box -title] [tr delete_test]
        set parts [split [string map [list \n\n \x01] [dict get $box -message]] \x01]
        expect [llength $parts] $paragraphs "paragraphs"
        expect [lindex $parts 0] [trf library_delete_test_confirm Demotoets]
        if {$used} {
            expect [lindex $parts 1] [trf library_delete_used_test $used]
        }
        expect [lindex $parts end] [tr library_keep_files]
        expect [calls deleteexam] {} "No deletes nothing"
    }} $used $paragraphs]
}

foreach {name loadedExam reset} {
    "the loaded scan belongs to it"  e1 1
    "another test's scan is loaded"  e2 0
} {
    ui::test "deleting a test resets the review only when $name" -answers [concat $library [list \
        {usage e1} = 1 {deleteexam e1} = {} [list examfor a9] = $loadedExam \
        {draft e1} = {e1 Demotoets Biologie} {questions e1} = {} {closedraft e1} = {} \
    ]] -before {
        proc resetReview {} {lappend ::resets 1}
    } [list apply {{reset} {
        set ::resets {}
        set ::scanAdmin a9
        maker e1
        showView exams
        $::tree(exams) selection set e1
        boxAnswer yes
        clearCalls
        deleteExam
        expect [lrange [calls] 0 2] {{usage e1} {examfor a9} {deleteexam e1}} "asked before deleting"
        expect [winfo exists .makere1] 0 "its editor closed"
        expect [calls closedraft] {{closedraft e1}} "its draft dropped"
        expect [llength $::resets] $reset "review reset"
        expect $::stat(exams) [tr library_test_deleted]
    }} $reset]
}

ui::test "importing: the file types, a failure, warnings and a clean import" -answers [concat $library {
    {import /tmp/bad.json} ! "Ongeldige JSON op regel 3"
    {import /tmp/warn.json} = {{Hoofdstuk 4} {Vraag 2 heeft geen punten.}}
    {import /tmp/good.json} = {{Hoofdstuk 5} {}}
}] {
    showView exams
    importExam
    lassign [lindex [fileDialogs] 0] kind
    set options [lrange [lindex [fileDialogs] 0] 1 end]
    expect $kind open
    expect [dict get $options -filetypes] [list [list [tr editor_json_type] {.json .JSON}]] "both cases"
    expect [calls import] {} "cancelled: nothing imported"

    fileAnswer /tmp/bad.json
    importExam
    expect [wm title .report] [tr library_import_failed]
    expect [.report.f.heading cget -text] [tr library_import_failed_message]
    expect [.report.f.body.text get 1.0 end-1c] "Ongeldige JSON op regel 3"

    fileAnswer /tmp/warn.json
    importExam
    expect [wm title .report] [tr library_import_warnings]
    expect [.report.f.body.text get 1.0 end-1c] \
        "[tr library_test_heading]\nHoofdstuk 4\n\n[tr library_warnings_heading]\n\nVraag 2 heeft geen punten."
    destroy .report

    fileAnswer /tmp/good.json
    importExam
    expect [winfo exists .report] 0
    expect $::stat(exams) [tr library_imported]
}

# ---- Test sessions -------------------------------------------------------------------

ui::test "a new session needs a test and a class" -answers {
    {list exams} = {{e1 Demotoets Biologie 1 2}}
} {
    showView administrations
    newAdmin
    expect [winfo exists .ad] 0
    expect $::stat(administrations) [tr library_need_test_class]
}

ui::test "the new-session dialog numbers equal captions and follows the choices until edited" -answers {
    {list exams} = {{e3 Toets {} 1 1} {e2 Toets Bio 1 2} {e1 Anders {} 2 2}}
    {list classes} = {{c2 4B 2025 10} {c1 4A {} 9}}
    {admin e2 c1 {Mijn titel} 2030-01-02} = a7
    {list administrations} = {{a7 {Mijn titel} Toets 4A 2030-01-02 prepared}}
} {
    showView administrations
    newAdmin
    set f .ad.f
    expect [$f.exam cget -values] {{Toets - versie 1} {Toets - versie 1 (2)} {Anders - versie 2}}
    expect [$f.class cget -values] {{4B - 2025} 4A}
    expect [$f.exam get] "Toets - versie 1" "first test chosen"
    expect $::adTitle "Toets - 4B"
    expect $::adDate [clock format [clock seconds] -format %Y-%m-%d] "today"
    $f.class current 1
    event generate $f.class <<ComboboxSelected>>
    expect $::adTitle "Toets - 4A" "follows the class"
    set ::adTitle "Mijn titel"
    $f.exam current 1
    event generate $f.exam <<ComboboxSelected>>
    expect $::adTitle "Mijn titel" "a typed title stays"
    set ::adDate 2030-01-02
    $f.create invoke
    expect [winfo exists .ad] 0 "closed"
    expect [calls admin] {{admin e2 c1 {Mijn titel} 2030-01-02}}
    expect $::stat(administrations) [tr library_admin_created]
}

ui::test "a refused session keeps the dialog with its values" -answers [concat $library {
    {admin **} ! "Vul een geldige datum in."
}] {
    showView administrations
    newAdmin
    set ::adDate 2030-13-40
    after 0 {.ad.f.create invoke}
    update
    expect [winfo exists .ad] 1 "still open"
    expect $::adDate 2030-13-40
    expect [dict get [lindex [boxes] 0] -message] "Vul een geldige datum in."
    destroy .ad
}

ui::test "editing a session asks title and date; a cancel changes nothing" -answers [concat $library {
    {editadmin a1 {Nieuwe titel} 2025-03-02} = {}
}] {
    showView administrations
    $::tree(administrations) selection set a1
    onWait .ask {expect $::askVal "Demotoets - Demoklas"; set ::askVal "Nieuwe titel"; .ask.f.b.ok invoke}
    onWait .ask {expect $::askVal 2025-03-01; .ask.f.b.cancel invoke}
    editAdmin
    expect [calls editadmin] {} "cancelled date"
    onWait .ask {set ::askVal "Nieuwe titel"; .ask.f.b.ok invoke}
    onWait .ask {set ::askVal 2025-03-02; .ask.f.b.ok invoke}
    editAdmin
    expect [calls editadmin] {{editadmin a1 {Nieuwe titel} 2025-03-02}}
    expect $::stat(administrations) [tr library_admin_updated]
    expect [$::tree(administrations) selection] a1 "still selected"
}

ui::test "deleting the loaded session clears the review" -answers [concat $library {
    {deleteadmin a1} = {}
}] -before {
    proc resetReview {} {set ::resetDone 1}
} {
    set ::scanAdmin a1
    showView administrations
    $::tree(administrations) selection set a1
    boxAnswer yes
    deleteAdmin
    set box [lindex [boxes] 0]
    expect [dict get $box -default] no
    expect [dict get $box -message] \
        "[trf library_admin_delete_confirm {Demotoets - Demoklas} 2025-03-01]\n\n[tr library_admin_delete_warning]"
    expect [info exists ::resetDone] 1
    expect $::stat(administrations) [tr library_admin_deleted]
}

ui::test "the session PDF proposes the title with slashes replaced" -answers {
    {list administrations} = {{a1 {Toets 3/4: H1} T K 2025-03-01 prepared}}
    {pdf a1 /tmp/out.pdf} = {}
    {pdf a1 /tmp/bad.pdf} ! "Kies een bestand dat eindigt op .pdf"
} {
    showView administrations
    $::tree(administrations) selection set a1
    fileAnswer /tmp/out.pdf /tmp/bad.pdf
    pdfAdmin
    set options [lrange [lindex [fileDialogs] 0] 1 end]
    expect [dict get $options -initialfile] "Toets 3_4: H1.pdf"
    expect [dict get $options -defaultextension] .pdf
    expect [dict get $options -filetypes] [list [list PDF {.pdf .PDF}]]
    expect $::stat(administrations) [trf library_exported /tmp/out.pdf]
    pdfAdmin
    expect [wm title .report] [tr library_export_failed]
}

foreach width {620 420 2000 1} {
    ui::test "session buttons at width $width stay in their pairs" -answers $library [list apply {{width} {
        showView administrations
        update
        layoutAdminActions $width
        update idletasks
        set bar .s.host.administrations.buttons
        foreach group [winfo children $bar] {
            set previous ""
            foreach button [winfo children $group] {
                if {$previous ne ""} {
                    expect [winfo rooty $button] [winfo rooty $previous] "$button on the row of $previous"
                    expect [expr {[winfo rootx $button] - [winfo rootx $previous] - [winfo width $previous]}] 4 \
                        "$button 4 px after $previous"
                }
                set previous $button
            }
        }
        # A row never overruns the width, except by a group alone on it.
        set rows [flowRows $bar $width]
        if {$width == 620} {
            expect [dict size $rows] 2 "wraps once"
            expect [dict get $rows 1] [list $bar.g2 $bar.g3] "PDF with print, then grading, on the second row"
        }
    }} $width]
}

foreach code {en de fr es it} {
    ui::test "button bars reflow in a narrow window after switching to $code" -answers [concat $library {
        {setpref interface_language *} = {}
    }] [list apply {{code} {
        wm minsize . 1 1
        wm geometry . 820x700
        showView exams
        update
        chooseLanguage $code
        update
        foreach view {exams administrations} {
            showView $view
            update
            set bar .s.host.$view.buttons
            expect [expr {[winfo width $bar] < 620}] 1 "narrow"
            flowRows $bar [winfo width $bar]
        }
    }} $code]
}

ui::finish
