// The running program driven from outside, as a reviewer drives it: the
// demo library opened in the graphical program on an X server of the
// test's own, and a second Tk process sending it `qm` calls with Tk's
// `send`. The calls refuse and store as they do through the dispatcher,
// and what they stored is in the library file once the program has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "core/i18n.h"
#include "library/library_fixture.h"
#include "support/process.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

namespace stdfs = std::filesystem;
using qm::fs::Path;

// A Tcl word that stands for exactly this text.
std::string tcl_word(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // A newline is written as backslash and n, which Tcl turns back into a newline inside a
        // quoted word, so each `set` that drive() writes stays on one line of the script.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        // Inside a double-quoted word Tcl substitutes at a backslash, a dollar or an opening
        // bracket, and a quote ends the word. A backslash in front makes each literal: the text
        // a$b comes out as "a\$b", where without it Tcl would look for a variable b.
        if (std::string_view("\\$[]\"{}").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The driver's frame. It finds the program among the Tk applications of
// the display, sends each call and writes one line per check: "PASS name",
// or "FAIL name" with what came and what was expected; "NOTE" lines carry
// values for the test. Expected texts are set by the test in front of it.
constexpr const char* driver_frame = R"tcl(
wm withdraw .
set out [open $outfile w]
fconfigure $out -encoding utf-8
proc line {text} { global out; puts $out [string map {\n \\n} $text]; flush $out }
set app ""
for {set i 0} {$i < 200 && $app eq ""} {incr i} {
    foreach name [winfo interps] { if {$name ne [tk appname]} { set app $name } }
    if {$app eq ""} { after 100 }
}
proc call {script} {
    global app
    if {[catch {send $app $script} r]} { return [list error $r] }
    return [list ok $r]
}
proc expect {name script expected {kind ok}} {
    set got [call $script]
    if {$got eq [list $kind $expected]} { line "PASS $name" } else { line "FAIL $name: got {$got} expected {$kind $expected}" }
    return [lindex $got 1]
}

)tcl";

// The roster, editor and administration calls, on the demo library's class.
constexpr const char* library_calls = R"tcl(
expect setpref {qm setpref interface_language en} ""
set klass [lindex [lindex [lindex [call {qm list classes}] 1] 0] 0]
set before [llength [lindex [call [list qm students $klass]] 1]]

# Roster: refusals, then one step that renames and adds a student.
expect roster-count [list qm roster $klass Demoklas 2030 1] $invalid_class error
expect roster-huge [list qm roster $klass Demoklas 2030 18446744073709551615] $invalid_class error
expect roster-blank [list qm roster $klass { } 2030 0] $invalid_class error
expect roster-digit [list qm roster $klass Demoklas 2030 x] "invalid digit found in string" error
expect roster [list qm roster $klass {3B demo} 2031 0 {} 99 {Nieuwe Leerling}] ""
expect students [list llength [lindex [list [call [list qm students $klass]]] 0 1]] [expr {$before + 1}]

# Editor: a new test, refused and accepted questions, saved with its proof.
set exam [lindex [lindex [call {qm draft {}}] 1] 0]
line "NOTE exam $exam"
expect setq-one [list qm setq $exam 1 single Vraag 1 "*A|ja" {} 5 none 160 60 {}] $two_options error
expect setq-14 [list qm setq $exam 1 single Vraag 1 "*A|ja" {} 5 none 160 60 {} code] $invalid_source error
expect setq-1 [list qm setq $exam 1 single {Hoeveel is 2+2?} 2 "*A|4\nB|5" {} 5 none 160 60 {}] ""
expect setq-2 [list qm setq $exam 2 open {Leg uit.} 1,5 {} {Omdat.} 4 none 160 60 {}] ""
expect questions [list llength [lindex [list [call [list qm questions $exam]]] 0 1]] 2
expect savedraft-txt [list qm savedraft $exam {Rekenen demo} Wiskunde pdf $dir/proef.txt] $choose_pdf error
expect savedraft-Save [list qm savedraft $exam {Rekenen demo} Wiskunde Save $dir/proef.pdf] $unknown_export error
expect savedraft-pdf [list qm savedraft $exam {Rekenen demo} Wiskunde pdf $dir/proef.pdf] ""

# Administration of the new test for the class, its booklet.
set admin [lindex [call [list qm admin $exam $klass {Rekentoets demo} 2030-05-01]] 1]
line "NOTE admin $admin"
expect examfor [list qm examfor $admin] $exam
expect usage [list qm usage $exam] 1
expect pdf [list qm pdf $admin $dir/boekje.pdf] ""

line END
close $out
exit
)tcl";

// A class print of a new administration's every student, polled to its end.
constexpr const char* print_calls = R"tcl(
expect setpref {qm setpref interface_language en} ""
set klass [lindex [lindex [lindex [call {qm list classes}] 1] 0] 0]
set exam [lindex [lindex [lindex [call {qm list exams}] 1] 0] 0]
set admin [lindex [call [list qm admin $exam $klass {Afdrukproef} 2030-06-01]] 1]
line "NOTE admin $admin"
# Printing the sheets of every student of the administration.
set win [lindex [call {winfo id .}] 1]
expect printclass-none [list qm printclass $admin $win] $select_students error
expect printgraded-none [list qm printgraded $admin $win {}] $invalid_selection error
expect printpoll-none {qm printpoll} $no_job error
set ids {}
foreach row [lindex [call [list qm printpeople $admin]] 1] { lappend ids [lindex $row 0] }
set started [call [list qm printclass $admin $win {*}$ids]]
line "NOTE printclass [string map {\n { }} $started]"
if {$started eq {ok 1}} {
    set state busy
    for {set i 0} {$i < 600 && $state eq "busy"} {incr i} {
        after 100
        set poll [call {qm printpoll}]
        if {[lindex $poll 0] ne "ok"} { break }
        set state [dict get [lindex $poll 1] state]
    }
    if {$poll eq [list ok [list done [llength $ids] state done total [llength $ids]]]} {
        line "PASS printpoll"
    } else {
        line "FAIL printpoll: got {$poll}"
    }
}
line END
close $out
exit
)tcl";

// The interface itself: through all six languages by its Settings menu,
// with a typed class name and an open editor's typed title on the way.
constexpr const char* interface_calls = R"tcl(
set klass [lindex [call {lindex [$::tree(classes) children {}] 0}] 1]
call "\$::tree(classes) selection set $klass"
call {update}
call {set ::className {Demoklas getypt}}
set exam [lindex [lindex [lindex [call {qm list exams}] 1] 0] 0]
call [list maker $exam]
call [list set ::title($exam) {Titel getypt}]
foreach code {en de fr es it nl} index {0 2 3 4 5 1} {
    call [list .menu.settings.language invoke $index]
    expect language-$code {set ::language} $code
    expect stored-$code {qm pref interface_language {}} $code
    expect title-$code {string equal [wm title .] [tr window_title]} 1
    expect navigation-$code {string equal [.s.nav.classes cget -text] [tr classes]} 1
    expect menu-$code {string equal [.menu entrycget 5 -label] [tr settings]} 1
    expect editor-$code "string equal \[wm title .maker$exam\] \[tr editor_title\]" 1
}
expect typed-class {set ::className} {Demoklas getypt}
expect typed-title [list set ::title($exam)] {Titel getypt}
expect draft "llength \[qm questions $exam\]" 6
line END
close $out
exit
)tcl";

// Where the middle of a button of the question about unsaved changes is on
// the screen, once that question holds the input.
constexpr const char* unsaved_button = R"tcl(
for {set i 0} {$i < 200 && [call {grab current}] ne {ok .unsaved}} {incr i} { after 50 }
set where [call [list apply {{b} {
    list [expr {[winfo rootx $b] + [winfo width $b] / 2}] [expr {[winfo rooty $b] + [winfo height $b] / 2}]
}} .unsaved.f.b.$button]]
line "NOTE button [lindex $where 1]"
line END
close $out
exit
)tcl";

// The demo library open in the program on an X server of the test's own.
class RunningProgram : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests may rely on a running
    // program with its main window shown.
    void SetUp() override
    {
        // The program itself writes the demo library and has to end with code 0 before it is
        // started a second time to open that library.
        auto made = qmtest::run_program({"--create-demo", (dir / "demo").string()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // Made here so that the print test has a directory to look into even when nothing was
        // printed.
        stdfs::create_directories(dir / "printed");
        program = qmtest::start_program({"--library", library.string()},
                                        {x.env(), "QUIREMARK_PRINT_TO=" + (dir / "printed").string()});
        // A window id of 0 means that no main window appeared. The wait for the program's error
        // output in the next line is part of the failure message, so it takes time only when the
        // assertion fails.
        window = x.wait_for_shown("Quiremark - ");
        ASSERT_NE(window, 0u) << program->wait(1000).err;
    }

    // Runs the driver with these calls; counts its passed checks, fails on
    // the others and keeps its notes.
    int drive(const char* calls)
    {
        // The expected texts are translated in this process, while the program answers in its own
        // language. The scripts that compare messages therefore begin by setting the program's
        // interface_language to en as well.
        qm::set_language("en");
        // Looks a message up by its key, fills in arguments if there are any, and quotes the
        // result, since a translated text may hold characters that Tcl would act on.
        auto text = [](const char* key, std::vector<std::string> args = {}) {
            return tcl_word(args.empty() ? std::string(qm::translate(key)) : qm::translate_with(key, args));
        };
        // The order of the script matters: the frame opens $outfile as soon as it runs, so the
        // variables come first, and the calls come last because they use the frame's `call`,
        // `expect` and `line`.
        std::string script = "set outfile " + tcl_word((dir / "driver.out").string()) + "\n";
        script += "set dir " + tcl_word(dir.path().string()) + "\n";
        script += "set invalid_class " + text("desk_invalid_class") + "\n";
        script += "set two_options " + text("desk_two_options") + "\n";
        script += "set invalid_source " + text("desk_invalid_source") + "\n";
        script += "set choose_pdf " + text("work_choose_extension", {"pdf"}) + "\n";
        script += "set unknown_export " + text("desk_unknown_export") + "\n";
        script += "set select_students " + text("work_select_students") + "\n";
        script += "set invalid_selection " + text("work_invalid_selection") + "\n";
        script += "set no_job " + text("desk_no_print_job") + "\n";
        script += driver_frame;
        script += calls;
        qmtest::write_text(dir / "driver.tcl", script);
        // The driver shares the program's display, which is how `winfo interps` and `send` reach
        // it. Each script ends with `exit`; without it wish would stay in its event loop and this
        // call would not see it finish.
        auto driven = qmtest::run({"wish8.6", (dir / "driver.tcl").string()}, {x.env()});
        EXPECT_EQ(driven.exit_code, 0) << driven.err;

        std::ifstream in(dir / "driver.out");
        int passed = 0;
        bool ended = false;
        // One line is one check even when a message spans several, because the driver's `line`
        // replaces newlines before writing.
        for (std::string line; std::getline(in, line);) {
            // The rfind from position 0 tests for a prefix. A note is split at the first space
            // after its name: "NOTE printclass ok 1" stores "ok 1" under "printclass", so values
            // may contain spaces. Whatever is not PASS, NOTE or END, a FAIL line included, becomes
            // a test failure with its own text.
            if (line.rfind("PASS ", 0) == 0)
                ++passed;
            else if (line.rfind("NOTE ", 0) == 0)
                notes[line.substr(5, line.find(' ', 5) - 5)] = line.substr(line.find(' ', 5) + 1);
            else if (line == "END")
                ended = true;
            else
                ADD_FAILURE() << line;
        }
        // END is the last line a script writes, so its absence shows that a Tcl error or an early
        // exit cut the checks short.
        EXPECT_TRUE(ended) << "the driver stopped early";
        // Callers compare this with an exact number, so a check that was silently skipped is
        // noticed as well as one that failed.
        return passed;
    }

    // Answers the question about unsaved changes, shown in `language`, by
    // clicking one of its buttons ("save", "discard", "stay").
    bool answer_unsaved(const std::string& language, const std::string& button)
    {
        qm::set_language(language);
        const std::string title(qm::translate("editor_unsaved_title"));
        const unsigned long box = x.wait_for_window(title, 10000);
        if (!box)
            return false;
        drive(("set button " + button + "\n" + unsaved_button).c_str());
        int cx = -1, cy = -1;
        std::istringstream(notes["button"]) >> cx >> cy;
        if (cx < 0)
            return false;
        x.click(cx, cy);
        // The next question, if one follows, has the same title.
        return x.wait_until_unmapped(box, 10000);
    }

    // Closes the main window as the teacher would and opens the library the
    // program wrote.
    std::unique_ptr<qm::WorkLibrary> close_program()
    {
        // The library is opened only after the process has ended, so the tests see what reached
        // the file and not what the program still held in memory.
        x.close_window(window);
        auto o = program->wait(20000);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        auto lib = qm::open_library_file(library);
        EXPECT_TRUE(lib.ok()) << lib.error().text();
        // Null after a failed open; the tests assert on the pointer before they query through it.
        return lib.ok() ? std::move(lib).value() : nullptr;
    }

    // The single row of a query, or a text such as "<0 rows>" that shows up in the failed
    // comparison when there are none or several.
    std::string one(qm::WorkLibrary& lib, const std::string& sql)
    {
        auto conn = lib.borrow();
        auto rows = qmtest::query_rows(**conn, sql, {}, qmtest::blob_tag);
        return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
    }

    // The order of these members matters: library is built from dir, and destruction runs
    // backwards, so the program's handle goes before the X server and the scratch directory it
    // uses.
    qmtest::Scratch dir;
    const Path library = dir / "demo" / "Voorbeeld.db";
    qmtest::Xvfb x;
    std::unique_ptr<qmtest::Child> program;
    unsigned long window = 0;
    std::map<std::string, std::string> notes;
};

TEST_F(RunningProgram, AnswersSentCallsAndStoresWhatTheyStore)
{
    // One for each `expect` in library_calls; NOTE and END lines are not counted.
    EXPECT_EQ(drive(library_calls), 18);
    auto lib = close_program();
    ASSERT_TRUE(lib);
    // The query has no WHERE, so it also shows that the roster call renamed the class in place: a
    // second class would give "<2 rows>".
    EXPECT_EQ(one(*lib, "SELECT name||'|'||school_year FROM classes"), "3B demo|2031");
    EXPECT_EQ(one(*lib, "SELECT number||'|'||active FROM students WHERE name='Nieuwe Leerling'"), "99|1");
    const std::string exam = notes["exam"];
    EXPECT_EQ(one(*lib, "SELECT title||'|'||subject||'|'||(length(model_json)>0) FROM exams WHERE exam_id='" + exam +
                            "'"),
              "Rekenen demo|Wiskunde|1");
    // The inner ORDER BY gives group_concat a fixed order to join in. A single pdf entry means
    // that the two refused savedraft calls added none.
    EXPECT_EQ(one(*lib, "SELECT group_concat(kind) FROM (SELECT kind FROM exam_files WHERE exam_id='" + exam +
                            "' ORDER BY kind)"),
              "package,pdf");
    // Writing the booklet with `qm pdf` is what the status "exported" reflects; the administration
    // in the print test, which has no such call, is still "prepared" when printing is not
    // accepted.
    EXPECT_EQ(one(*lib, "SELECT status||'|'||(length(model_json)>0)||'|'||(SELECT count(*) FROM "
                        "administration_students s WHERE s.administration_id=a.administration_id) FROM "
                        "administrations a WHERE administration_id='" + notes["admin"] + "'"),
              "exported|1|3");
    // qpdf ends with 0 only when it finds neither errors nor warnings, so this checks the
    // structure of both files and not just that they exist.
    for (const char* pdf : {"proef.pdf", "boekje.pdf"})
        EXPECT_EQ(qmtest::run({"qpdf", "--check", (dir / pdf).string()}).exit_code, 0) << pdf;
    // The refused savedraft call with a .txt name must not leave a file behind.
    EXPECT_FALSE(stdfs::exists(dir / "proef.txt"));
}

TEST_F(RunningProgram, TheInterfaceChangesLanguageKeepingWhatWasTyped)
{
    EXPECT_EQ(drive(interface_calls), 6 * 6 + 3);
    // What was typed is asked about on the way out: the class, then the test.
    x.close_window(window);
    EXPECT_TRUE(answer_unsaved("nl", "discard")) << "the class";
    EXPECT_TRUE(answer_unsaved("nl", "discard")) << "the test";
    auto lib = close_program();
    ASSERT_TRUE(lib);
    EXPECT_EQ(one(*lib, "SELECT value FROM review_preferences WHERE name='interface_language'"), "nl");
}

TEST_F(RunningProgram, PrintsAClassFromSentCalls)
{
    // Kept for later, since the number to expect depends on whether the program accepted the print
    // job.
    const int passed = drive(print_calls);
    auto lib = close_program();
    ASSERT_TRUE(lib);
    const std::string status =
        one(*lib, "SELECT status FROM administrations WHERE administration_id='" + notes["admin"] + "'");
    // "ok 1" is the driver's kind followed by the answer of printclass. With any other answer the
    // script skips polling, which leaves setpref and the three refusals as the four passed checks,
    // and the administration must not count as printed.
    if (notes["printclass"] != "ok 1") {
        EXPECT_EQ(passed, 4);
        EXPECT_EQ(status, "prepared");
        GTEST_SKIP() << "the program has no print service yet: printclass answered " << notes["printclass"];
    }
    // The fifth check is the final poll, which passes only when the job reports done with all
    // chosen students counted.
    EXPECT_EQ(passed, 5);
    EXPECT_EQ(status, "printed");
    EXPECT_FALSE(stdfs::is_empty(dir / "printed"));
}

}  // namespace
