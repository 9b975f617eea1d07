# The test editor, its question dialog and the source editor.
source [file join [file dirname [info script]] harness.tcl]

# One question as the program describes it, with the fields given replaced.
proc questionAnswer {args} {
    return [dict merge {
        answer_lines 5 correct {A} drawing_grid none drawing_height_mm 100.0 drawing_width_mm 170.0
        image_path {} kind single max_points 1.0 model_answer {} number 1
        options {A {} B {} C {} D {}} source_style text source_text {} text {}
    } $args]
}

set fresh [list \
    {draft {}} = {n1 {Nieuwe toets} {}} \
    {questions n1} = {} \
    {closedraft n1} = {} \
    {setpref interface_language *} = {} \
    {question n1 {}} = [questionAnswer] \
]

set stored [list \
    {list exams} = {{e1 Demotoets Biologie 1 2}} \
    {draft e1} = {e1 Demotoets Biologie} \
    {questions e1} = [list \
        [questionAnswer options {A Eerste B "Tweede\nregel"} correct A image_path /tmp/pics/cel.png \
            text "Welke cel?\nKies er een." source_text "# Bron\nTekst" max_points 2.5] \
        [questionAnswer number 2 kind open options {} correct {} text "Leg uit" model_answer "Omdat."] \
        [questionAnswer number 3 kind drawing options {} correct {} drawing_grid 5mm]] \
    {question e1 1} = [questionAnswer options {A Eerste B "Tweede\nregel"} correct A image_path /tmp/pics/cel.png \
            text "Welke cel?\nKies er een." source_text "# Bron\nTekst" max_points 2.5] \
    {question e1 2} = [questionAnswer number 2 kind open options {} correct {} text "Leg uit" model_answer "Omdat."] \
    {question e1 {}} = [questionAnswer number 4] \
    {closedraft e1} = {} \
    {setpref interface_language *} = {} \
]

ui::helpers {
    proc visibleBoxes {f} {
        set out {}
        foreach box {drawing lines options model} {
            if {[winfo ismapped $f.$box]} {
                lappend out $box
            }
        }
        return $out
    }
}

# ---- The editor window ---------------------------------------------------------------

ui::test "a new test's title follows the language until the teacher types" -answers $fresh {
    set id [maker ""]
    expect $id n1
    expect $::title(n1) [dutch new_test] "generated title, not the program's"
    chooseLanguage en
    expect $::title(n1) "New test" "follows the language"
    chooseLanguage de
    expect $::title(n1) [tr new_test]
    expect [info exists ::makerDefault(n1)] 1 "still the default"
    .maker${id}.top.title insert end " 2"
    expect [info exists ::makerDefault(n1)] 0 "typing removes the mark"
    chooseLanguage en
    expect $::title(n1) "[dict get $::messages new_test de] 2" "a typed title stays"
}

ui::test "save proof on a default title only asks for a title; key and save proceed" -answers [concat $fresh {
    {savedraft n1 {Nieuwe toets} {} key /tmp/sleutel.pdf} = {}
    {savedraft n1 {Nieuwe toets} {} save {}} = {}
}] {
    maker ""
    saveMaker n1 pdf
    expect $::makerStat(n1) [tr editor_name_first] "status"
    expect [fileDialogs] {} "no file dialog"
    expect [calls savedraft] {} "nothing saved"
    fileAnswer /tmp/sleutel.pdf
    saveMaker n1 key
    set options [lrange [lindex [fileDialogs] 0] 1 end]
    expect [dict get $options -initialfile] [tr editor_key_file]
    expect [dict get $options -parent] .makern1
    expect $::makerStat(n1) [trf editor_key_made /tmp/sleutel.pdf]
    saveMaker n1 save
    expect [calls savedraft] {{savedraft n1 {Nieuwe toets} {} key /tmp/sleutel.pdf} {savedraft n1 {Nieuwe toets} {} save {}}}
    expect $::makerStat(n1) [tr editor_saved]
}

ui::test "a title of blanks is saved as the generated title" -answers [concat $fresh {
    {savedraft n1 * {} save {}} = {}
    {list exams} = {}
}] {
    maker ""
    set ::title(n1) "   "
    saveMaker n1 save
    expect [calls savedraft] [list [list savedraft n1 [dutch new_test] {} save {}]]
    expect [info exists ::makerDefault(n1)] 1 "marked as default again"
}

ui::test "a failed save shows the program's message over the editor" -answers [concat $stored {
    {savedraft e1 Demotoets Biologie save {}} ! "Vraag 3 heeft geen tekst."
}] {
    maker e1
    saveMaker e1 save
    set box [lindex [boxes] 0]
    expect [dict get $box -title] [tr editor_not_saved]
    expect [dict get $box -parent] .makere1
    expect [dict get $box -message] "Vraag 3 heeft geen tekst."
    expect $::makerStat(e1) "" "no success line"
}

ui::test "the list shows letters, correct letters, points and the image's name" -answers $stored {
    maker e1
    set list .makere1.list.tree
    expect [$list children {}] {1 2 3} "item ids are question numbers"
    expect [$list item 1 -values] [list [dutch single] AB A 2.5 cel.png {Welke cel? Kies er een.}]
    expect [$list item 1 -tags] single
    expect [$list set 2 type] [dict get $::messages open nl]
    chooseLanguage en
    expect [$list set 1 type] "Single choice" "type cells follow the language"
    expect [$list set 3 type] "Drawing question"
    expect [$list heading options -text] Options
    expect [wm title .makere1] "Quiremark - edit test"
}

ui::test "opening a test twice raises its editor" -answers $stored {
    maker e1
    set ::title(e1) "Getypt"
    maker e1
    expect [llength [calls draft]] 1 "one draft"
    expect $::title(e1) Getypt "nothing reloaded"
}

foreach {name file opened} {
    "cancelled" ""            0
    "restored"  /tmp/oud.db   1
} {
    ui::test "a missing package offers the restore dialog: $name" -answers [list \
        {draft e1} ! "Dit pakket ontbreekt" \
        {recover e1 /tmp/oud.db} do {ui::answers {{draft e1} = {e1 Demotoets Biologie}}} \
        {questions e1} = {} {closedraft e1} = {} \
    ] [list apply {{file opened} {
        fileAnswer $file
        maker e1
        lassign [lindex [fileDialogs] 0] kind
        set options [lrange [lindex [fileDialogs] 0] 1 end]
        expect $kind open
        expect [dict get $options -title] [tr editor_recover]
        expect [dict get $options -filetypes] [list [list [tr editor_database] {.db .DB}]]
        expect [winfo exists .makere1] $opened "editor"
        expect [llength [calls recover]] $opened "recover"
    }} $file $opened]
}

ui::test "closing the question dialog keeps the draft; closing the editor drops it" -answers $stored {
    maker e1
    .makere1.list.tree selection set 1
    question e1 edit
    expect [winfo exists .makere1.q] 1
    destroy .makere1.q
    update
    expect [calls closedraft] {} "draft kept"
    destroy .makere1
    expect [calls closedraft] {{closedraft e1}} "closed once"
    expect [info exists ::title(e1)] 0 "forgotten"
}

foreach {points shown} {
    1.0   1
    2.5   2.5
    0.25  0.25
    10.0  10
    0     0
} {
    ui::test "points $points are listed as $shown" -answers [list \
        {draft e1} = {e1 Demotoets Biologie} \
        {questions e1} = [list [questionAnswer max_points $points]] \
        {closedraft e1} = {} \
    ] [list apply {{shown} {
        maker e1
        expect [.makere1.list.tree set 1 points] $shown
    }} $shown]
}

# ---- Closing with typed changes -------------------------------------------------------

# What the teacher did in the editor, and whether closing it asks.
foreach {name change asks} {
    "nothing"                  {}                                                0
    "a typed title"            {set ::title(e1) "Demotoets 2"}                    1
    "a typed subject"          {set ::subject(e1) Natuurkunde}                    1
    "a saved question"         {question e1 add; .makere1.q.f.text insert end x;
                                answers {{setq **} = {}}; .makere1.q.f.save invoke} 1
    "a deleted question"       {.makere1.list.tree selection set 2; boxAnswer yes;
                                answers {{delq e1 2} = {}}; question e1 delete} 1
    "a title typed back"       {set ::title(e1) X; set ::title(e1) Demotoets}    0
    "a saved change"           {set ::title(e1) "Demotoets 2";
                                answers {{savedraft **} = {} {list exams} = {}}; saveMaker e1 save} 0
    "an answer key only"       {set ::title(e1) "Demotoets 2"; fileAnswer /tmp/k.pdf;
                                answers {{savedraft **} = {} {list exams} = {}}; saveMaker e1 key} 1
} {
    ui::test "closing the editor after $name [expr {$asks ? {asks} : {closes at once}}]" -answers $stored \
        [list apply {{change asks} {
            maker e1
            eval $change
            clearCalls
            if {$asks} {
                onWait .unsaved {
                    expect [wm transient .unsaved] .makere1 "over the editor"
                    expect [.unsaved.f.message cget -text] [trf editor_test_unsaved [string trim $::title(e1)]]
                    .unsaved.f.b.stay invoke
                }
            }
            eval [wm protocol .makere1 WM_DELETE_WINDOW]
            expect [winfo exists .makere1] $asks "open after the close button"
            expect [calls closedraft] [expr {$asks ? {} : {{closedraft e1}}}]
        }} $change $asks]
}

ui::test "a new test nobody typed in closes at once, in any language" -answers $fresh {
    maker ""
    chooseLanguage en
    eval [wm protocol .makern1 WM_DELETE_WINDOW]
    expect [winfo exists .makern1] 0
}

foreach {answer outcome} {
    discard {closed}
    save    {closed saved}
    refused {open}
} {
    ui::test "closing a typed editor answered $answer" -answers [concat $stored {
        {savedraft e1 {Demotoets 2} Biologie save {}} = {}
        {list exams} = {}
    }] [list apply {{answer outcome} {
        maker e1
        set ::title(e1) "Demotoets 2"
        if {$answer eq "refused"} {
            answers {{savedraft **} ! "Vraag 3 heeft geen tekst."}
        }
        onWait .unsaved [list .unsaved.f.b.[expr {$answer eq "refused" ? "save" : $answer}] invoke]
        eval [wm protocol .makere1 WM_DELETE_WINDOW]
        expect [winfo exists .makere1] [expr {"open" in $outcome}] "editor"
        expect [llength [calls savedraft]] [expr {$answer ne "discard"}] "saved"
        expect [llength [calls closedraft]] [expr {"closed" in $outcome}] "draft dropped"
        if {$answer eq "refused"} {
            expect [dict get [lindex [boxes] 0] -message] "Vraag 3 heeft geen tekst."
            expect $::title(e1) "Demotoets 2" "as typed"
        }
    }} $answer $outcome]
}

ui::test "an editor's saved line goes once it is typed in again" -answers [concat $stored {
    {savedraft **} = {}
    {list exams} = {}
    {setq **} = {}
}] {
    maker e1
    saveMaker e1 save
    expect $::makerStat(e1) [tr editor_saved]
    set ::title(e1) "Demotoets 2"
    expect $::makerStat(e1) "" "a typed title"
    saveMaker e1 save
    question e1 add
    .makere1.q.f.save invoke
    expect $::makerStat(e1) "" "a saved question"
}

# The editor closed with its question dialog open: the question first.
foreach {questionAnswer editorAsked closed} {
    stay    0 0
    discard 1 1
    save    1 1
} {
    ui::test "closing the editor over a typed question: $questionAnswer" -answers [concat $stored {
        {setq **} = {}
    }] [list apply {{questionAnswer editorAsked closed} {
        maker e1
        .makere1.list.tree selection set 2
        question e1 edit
        .makere1.q.f.model.text insert end " Meer."
        onWait .unsaved [list apply {{answer} {
            expect [wm transient .unsaved] .makere1.q "over the question"
            expect [.unsaved.f.message cget -text] [trf editor_question_unsaved 2]
            expect [.unsaved.f.b.save cget -text] [tr editor_save_question]
            .unsaved.f.b.$answer invoke
        }} $questionAnswer]
        if {$editorAsked} {
            onWait .unsaved {
                expect [wm transient .unsaved] .makere1 "then over the editor"
                .unsaved.f.b.discard invoke
            }
        }
        eval [wm protocol .makere1 WM_DELETE_WINDOW]
        expect [winfo exists .makere1] [expr {!$closed}]
        expect [llength [calls setq]] [expr {$questionAnswer eq "save"}] "question saved"
        if {!$closed} {
            expect [grab current] .makere1.q "the question holds the input again"
            expect [textValue .makere1.q.f.model.text] "Omdat. Meer." "as typed"
        }
    }} $questionAnswer $editorAsked $closed]
}

# ---- The question dialog ---------------------------------------------------------------

ui::test "the question dialog shows the question as the option text says" -answers $stored {
    maker e1
    .makere1.list.tree selection set 1
    question e1 edit
    set f .makere1.q.f
    expect [wm title .makere1.q] [trf editor_question_number 1]
    expect [textValue $f.options.text] "*A|Eerste\nB|Tweede\n|regel\n"
    expect [textValue $f.text] "Welke cel?\nKies er een."
    expect $::qpts 2.5
    expect "$::qwidth $::qheight" "170 100" "%g form"
    expect $::qkind [dutch single]
    expect [$f.source cget -textvariable] ::editorCaption(source_edit) "a source exists"
    expect [grab current] .makere1.q
    expect $::qhelp [format [dutch editor_help_single] | |]
}

foreach {kind boxes} {
    single   options
    multiple options
    open     {lines model}
    drawing  {drawing model}
} {
    ui::test "kind $kind shows its boxes" -answers $stored [list apply {{kind boxes} {
        maker e1
        question e1 add
        set ::qkind [dict get $::kindNames $kind]
        kindFields .makere1.q.f
        update
        expect [visibleBoxes .makere1.q.f] $boxes
    }} $kind $boxes]
}

ui::test "single to open and back keeps the typed options; every field is sent" -answers [concat $stored {
    {setq **} = {}
}] {
    maker e1
    question e1 add
    set f .makere1.q.f
    $f.options.text delete 1.0 end
    $f.options.text insert end "*A|Eerste\nB|Tweede"
    $f.text insert end "Kies."
    foreach kind {open single} {
        set ::qkind [dict get $::kindNames $kind]
        kindFields $f
    }
    expect [textValue $f.options.text] "*A|Eerste\nB|Tweede"
    set ::qpts 1,5
    $f.save invoke
    expect [calls setq] {{setq e1 4 single Kies. 1,5 {*A|Eerste
B|Tweede} {} 5 none 170 100 {} text {}}}
    expect [winfo exists .makere1.q] 0 "closed on success"
}

ui::test "a refused question keeps the dialog and warns over it" -answers [concat $stored {
    {setq **} ! "Voeg minstens twee antwoordopties toe."
}] {
    maker e1
    question e1 add
    .makere1.q.f.save invoke
    set box [lindex [boxes] 0]
    expect [dict get $box -icon] warning
    expect [dict get $box -parent] .makere1.q
    expect [dict get $box -message] "Voeg minstens twee antwoordopties toe."
    expect [winfo exists .makere1.q] 1
}

ui::test "deleting a question asks first" -answers [concat $stored {
    {delq e1 2} = {}
}] {
    maker e1
    .makere1.list.tree selection set 2
    boxAnswer no yes
    question e1 delete
    expect [calls delq] {} "no: kept"
    question e1 delete
    expect [calls delq] {{delq e1 2}}
    expect [dict get [lindex [boxes] 0] -message] [trf editor_delete_confirm 2]
    expect $::makerStat(e1) [trf editor_question_deleted 2]
}

ui::test "edit and delete need a selected question" -answers $stored {
    maker e1
    clearCalls
    question e1 edit
    question e1 delete
    expect [calls] {}
    expect [boxes] {}
}

ui::test "a language change relabels an open question dialog and keeps its kind" -answers $stored {
    maker e1
    .makere1.list.tree selection set 2
    question e1 edit
    chooseLanguage en
    expect $::qkind "Open question"
    expect [wm title .makere1.q] "Question 2"
    expect [.makere1.q.f.row.kind cget -values] {{Single choice} {Multiple choice} {Open question} {Drawing question}}
    expect $::editorCaption(editor_answer_lines) "Number of answer lines"
}

# Each field of the question dialog: a change makes closing it ask; a
# language change alone does not.
foreach {name change} {
    "the question text"  {.makere1.q.f.text insert end x}
    "the kind"           {set ::qkind [dict get $::kindNames multiple]}
    "the points"         {set ::qpts 3}
    "the options"        {.makere1.q.f.options.text insert end "C|Derde\n"}
    "the model answer"   {.makere1.q.f.model.text insert end x}
    "the answer lines"   {set ::qlines 7}
    "the grid"           {set ::qgrid [dict get $::gridNames 10mm]}
    "the drawing size"   {set ::qwidth 120}
    "the image"          {set ::qimage /tmp/foto.png}
    "the source"         {set ::sourceValue(e1) "Nieuwe bron"}
} {
    ui::test "a question dialog with $name changed asks before it closes" -answers $stored [list apply {{change} {
        maker e1
        .makere1.list.tree selection set 1
        question e1 edit
        eval $change
        onWait .unsaved {.unsaved.f.b.stay invoke}
        eval [wm protocol .makere1.q WM_DELETE_WINDOW]
        expect [winfo exists .makere1.q] 1 "stayed open"
        onWait .unsaved {.unsaved.f.b.discard invoke}
        focus -force .makere1.q.f.text
        event generate .makere1.q.f.text <Escape>
        expect [winfo exists .makere1.q] 0 "Escape asks too; dropped"
        expect [calls setq] {} "nothing sent"
    }} $change]
}

ui::test "an untouched question dialog closes at once, also after a language change" -answers $stored {
    maker e1
    .makere1.list.tree selection set 1
    question e1 edit
    chooseLanguage fr
    eval [wm protocol .makere1.q WM_DELETE_WINDOW]
    expect [winfo exists .makere1.q] 0
}

ui::test "saving from the question's close asks the program and closes on success only" -answers [concat $stored {
    {setq **} ! "Voeg minstens twee antwoordopties toe."
}] {
    maker e1
    question e1 add
    .makere1.q.f.text insert end "Kies."
    onWait .unsaved {.unsaved.f.b.save invoke}
    eval [wm protocol .makere1.q WM_DELETE_WINDOW]
    expect [winfo exists .makere1.q] 1 "refused: still open"
    expect [dict get [lindex [boxes] 0] -message] "Voeg minstens twee antwoordopties toe."
    answers {{setq **} = {}}
    onWait .unsaved {.unsaved.f.b.save invoke}
    eval [wm protocol .makere1.q WM_DELETE_WINDOW]
    expect [winfo exists .makere1.q] 0 "saved and closed"
    expect [llength [calls setq]] 2
}

# ---- The source editor ---------------------------------------------------------------

ui::test "code source: kept verbatim and sent with style code" -answers [concat $stored {
    {setq **} = {}
}] {
    maker e1
    question e1 add
    onWait .makere1.q.source {
        set s .makere1.q.source.f
        expect [$s.bar.mode get] [tr source_reading] "a new source starts as reading text"
        $s.bar.mode current 1
        sourceMode .makere1.q.source
        expect [$s.body.text cget -wrap] none
        expect [$s.bar.bold instate disabled] 1 "marks off in code"
        expect $::sourceHelp [tr source_code_help]
        $s.body.text insert end "if klaar:\n\tprint(1)\n"
        $s.buttons.apply invoke
    }
    .makere1.q.f.source invoke
    expect [grab current] .makere1.q "the question dialog grabs again"
    expect [.makere1.q.f.source cget -textvariable] ::editorCaption(source_edit)
    .makere1.q.f.save invoke
    expect [lrange [lindex [calls setq] 0] end-1 end] [list code "if klaar:\n\tprint(1)\n"]
}

ui::test "a cancelled source leaves the previous one" -answers $stored {
    maker e1
    .makere1.list.tree selection set 1
    question e1 edit
    onWait .makere1.q.source {
        .makere1.q.source.f.body.text insert end "weg"
        .makere1.q.source.f.buttons.cancel invoke
    }
    .makere1.q.f.source invoke
    expect $::sourceValue(e1) "# Bron\nTekst"
}

ui::test "a source applied in a discarded dialog does not ride along" -answers [concat $stored {
    {setq **} = {}
}] {
    maker e1
    .makere1.list.tree selection set 1
    question e1 edit
    onWait .makere1.q.source {
        .makere1.q.source.f.body.text insert end "\nMeer"
        .makere1.q.source.f.buttons.apply invoke
    }
    .makere1.q.f.source invoke
    destroy .makere1.q
    .makere1.list.tree selection set 2
    question e1 edit
    expect [.makere1.q.f.source cget -textvariable] ::editorCaption(source_add)
    .makere1.q.f.save invoke
    expect [lrange [lindex [calls setq] 0] end-1 end] {text {}}
}

foreach {name text selection mark result cursor} {
    "heading at the line start"   "regel een\nregel twee" {}        "# " "regel een\n# regel twee" 2.5
    "bold around the selection"   "een twee drie"         {1.4 1.8} **   "een **twee** drie"      1.0
    "italic twice at the cursor"  "een"                   {}        *    "een**"                  1.4
} {
    ui::test "source marks: $name" -answers $stored [list apply {{text selection mark result cursor} {
        maker e1
        question e1 add
        onWait .makere1.q.source [list apply {{text selection mark result cursor} {
            set t .makere1.q.source.f.body.text
            $t insert end $text
            if {$selection ne ""} {
                $t tag add sel {*}$selection
                $t mark set insert 1.0
            } elseif {$mark eq "# "} {
                $t mark set insert 2.3
            } else {
                $t mark set insert end-1c
            }
            sourceMark $t $mark
            expect [textValue $t] $result
            if {$mark ne "**"} {
                expect [$t index insert] [expr {$mark eq "# " ? "2.5" : "1.4"}] "cursor"
            }
            .makere1.q.source.f.buttons.cancel invoke
        }} $text $selection $mark $result $cursor]
        .makere1.q.f.source invoke
    }} $text $selection $mark $result $cursor]
}

# ---- The conversion instruction ---------------------------------------------------------

ui::test "the conversion instruction goes to the clipboard and its notice follows the language" -answers {
    {instruction} = "Zet deze toets om naar JSON.\n{\n  \"schema_version\": \"1.0\"\n}\n"
    {setpref interface_language *} = {}
} {
    showView exams
    copyInstruction
    expect [clipboard get] "Zet deze toets om naar JSON.\n{\n  \"schema_version\": \"1.0\"\n}\n"
    expect $::stat(exams) [tr review_instruction_copied]
    chooseLanguage fr
    expect $::stat(exams) [tr review_instruction_copied] "re-rendered"
    set ::stat(exams) other
    chooseLanguage en
    expect $::stat(exams) other "a replaced line is left alone"
}

ui::finish
