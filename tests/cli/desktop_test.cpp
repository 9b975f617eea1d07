// The running program at a teacher's hands: keys typed and wheel clicks
// through XTest, windows closed through the window manager's protocol and
// buttons clicked where they are shown, on the demo library on an X server
// of the test's own. What the interface holds is read with Tk's `send` from
// a second Tk program. Control-A selects a field's whole text, a wheel click
// moves a list by three rows, and typed changes never go unasked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/i18n.h"
#include "library/library_fixture.h"
#include "support/process.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

using qm::fs::Path;

using qmtest::english;

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = qmtest::run_program({"--create-demo", (dir / "demo").string()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        std::vector<std::string> env = english;
        env.push_back(x.env());
        program = qmtest::start_program({"--library", library.string()}, env);
        main = x.wait_for_shown("Quiremark - ", 30000);
        ASSERT_NE(main, 0u) << program->wait(1000).err;
        ASSERT_EQ(ui("chooseLanguage en"), "");
        qm::set_language("en");
        unsaved_title = std::string(qm::translate("editor_unsaved_title"));
        klass = ui("lindex [qm list classes] 0 0");
        exam = ui("lindex [qm list exams] 0 0");
        ASSERT_FALSE(klass.empty());
        ASSERT_FALSE(exam.empty());
    }

    // Evaluates a script in the running program: its result, or "ERR " and
    // the error. The script travels in a file, so that it needs no quoting.
    std::string ui(const std::string& script)
    {
        const Path body = dir / ("call" + std::to_string(++calls) + ".tcl");
        const Path driver = dir / "driver.tcl";
        qmtest::write_text(body, script);
        qmtest::write_text(driver, R"(wm withdraw .
fconfigure stdout -encoding utf-8
set channel [open [lindex $argv 0] r]
fconfigure $channel -encoding utf-8
set script [read $channel]
close $channel
set target [lsearch -inline -not -exact [winfo interps] [tk appname]]
if {[catch {send -- $target $script} result]} {set result "ERR $result"}
puts -nonewline $result
exit
)");
        std::vector<std::string> env = english;
        env.push_back(x.env());
        auto o = qmtest::run({"wish8.6", driver.string(), body.string()}, env);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        return o.out;
    }

    // Asks until the condition holds in the program, for at most `ms`.
    bool until(const std::string& condition, int ms = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (ui("expr {" + condition + "}") == "1")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The middle of a widget on the screen.
    std::pair<int, int> centre(const std::string& widget)
    {
        std::istringstream in(ui("list [expr {[winfo rootx " + widget + "] + [winfo width " + widget +
                                 "] / 2}] [expr {[winfo rooty " + widget + "] + [winfo height " + widget + "] / 2}]"));
        int cx = -1, cy = -1;
        in >> cx >> cy;
        EXPECT_GE(cx, 0) << widget;
        return {cx, cy};
    }

    void click(const std::string& widget)
    {
        auto [cx, cy] = centre(widget);
        x.click(cx, cy);
    }

    // Waits for the question about unsaved changes and answers it with one
    // of its buttons ("save", "discard", "stay"); false when none came.
    bool answer(const std::string& button)
    {
        // Shown, and holding the input as a person would find it.
        const unsigned long box = x.wait_for_window(unsaved_title, 10000);
        if (!box || !until("[grab current] eq {.unsaved}"))
            return false;
        click(".unsaved.f.b." + button);
        // The next question, if one follows, has the same title.
        return x.wait_until_unmapped(box, 10000);
    }

    // Keys go to this field from now on, its insert cursor at the end.
    void type_into(const std::string& widget)
    {
        ASSERT_EQ(ui("focus -force " + widget + "; " + widget +
                     (widget.find(".text") != std::string::npos ? " mark set insert end" : " icursor end") +
                     "; update; expr {[focus] eq \"" + widget + "\"}"),
                  "1")
            << widget;
    }

    qmtest::Scratch dir;
    const Path library = dir / "demo" / "Voorbeeld.db";
    qmtest::Xvfb x;
    std::unique_ptr<qmtest::Child> program;
    unsigned long main = 0;
    std::string unsaved_title, klass, exam;
    int calls = 0;
};

TEST_F(Desktop, ControlASelectsTheWholeTextOfEveryKindOfField)
{
    const std::string editor = ".maker" + exam;
    const std::string dialog = editor + ".q.f";
    // Field, how its text is set and read, with Caps Lock on or not.
    struct Field {
        std::string widget, set, get;
        bool caps;
    };
    const Field main_fields[] = {
        {".s.host.classes.panes.editor.names.name", "set ::className Oud", "set ::className", false},
        {".s.host.classes.panes.editor.names.year", "set ::classYear 2024", "set ::classYear", true},
    };
    const Field editor_fields[] = {
        {editor + ".top.title", "set ::title(" + exam + ") Oud", "set ::title(" + exam + ")", false},
    };
    const std::string text = dialog + ".text", model = dialog + ".model.text";
    const Field dialog_fields[] = {
        {text, text + " delete 1.0 end; " + text + " insert end {Oude vraag}", text + " get 1.0 end-1c", false},
        {text, text + " insert end \"\\nop twee regels\"", text + " get 1.0 end-1c", true},
        {dialog + ".row.points", "set ::qpts 1", "set ::qpts", false},
        {dialog + ".lines.count", "set ::qlines 5", "set ::qlines", false},
        {model, model + " insert end {Oud antwoord}", model + " get 1.0 end-1c", false},
    };
    auto check = [&](const Field& f) {
        SCOPED_TRACE(f.widget + (f.caps ? " with Caps Lock" : ""));
        ASSERT_EQ(ui(f.set + "; list"), "");
        type_into(f.widget);
        if (f.caps)
            x.key("Caps_Lock");
        x.chord("Control_L", "a");
        x.type("xy");
        if (f.caps)
            x.key("Caps_Lock");
        const std::string typed = f.caps ? "XY" : "xy";
        EXPECT_TRUE(until("[" + f.get + "] eq {" + typed + "}")) << "reads " << ui(f.get);
    };
    for (const auto& f : main_fields)
        check(f);
    ASSERT_EQ(ui("maker " + exam + "; update; list"), "");
    for (const auto& f : editor_fields)
        check(f);
    ASSERT_EQ(ui("question " + exam + " add; set ::qkind [dict get $::kindNames open]; kindFields " + dialog +
                 "; update; list"),
              "");
    for (const auto& f : dialog_fields)
        check(f);
}

TEST_F(Desktop, TheMouseWheelMovesTheRosterAndTheListsByThreeRows)
{
    // Thirty more students in the class, sixty more classes in the list.
    const int stored = std::stoi(ui("llength [qm students " + klass + "]"));
    ASSERT_EQ(ui("$::tree(classes) selection set " + klass + "; update; "
                 "for {set i 1} {$i <= 30} {incr i} {classRow {} $i \"Leerling $i\"}; saveClass; "
                 "for {set i 1} {$i <= 60} {incr i} {qm class {} \"Klas $i\" 2020}; refresh classes; update; "
                 "list [llength $::rows] [llength [$::tree(classes) children {}]]"),
              std::to_string(stored + 30) + " 61");
    const std::string canvas = ".s.host.classes.panes.editor.students.canvas";
    const std::string top = "[" + canvas + " canvasy 0]";
    auto [rx, ry] = centre(canvas);
    x.wheel(rx, ry, 1);
    // The third row below the header starts at the top.
    EXPECT_TRUE(until(top + " == [lindex [grid bbox $::roster 0 3] 1]")) << ui("list " + top);
    x.wheel(rx, ry, 2);
    EXPECT_TRUE(until(top + " == [lindex [grid bbox $::roster 0 9] 1]")) << ui("list " + top);
    x.wheel(rx, ry, -1);
    EXPECT_TRUE(until(top + " == [lindex [grid bbox $::roster 0 6] 1]")) << ui("list " + top);

    const std::string first = "round([lindex [$::tree(classes) yview] 0] * 61)";
    auto [lx, ly] = centre("$::tree(classes)");
    x.wheel(lx, ly, 1);
    EXPECT_TRUE(until(first + " == 3")) << ui("expr {" + first + "}");
    x.wheel(lx, ly, 2);
    EXPECT_TRUE(until(first + " == 9")) << ui("expr {" + first + "}");
    x.wheel(lx, ly, -1);
    EXPECT_TRUE(until(first + " == 6")) << ui("expr {" + first + "}");
}

TEST_F(Desktop, TypedClassRowsAreAskedAboutBeforeAnotherViewIsShown)
{
    const std::string saved(qm::translate("library_class_saved"));
    ASSERT_EQ(ui("$::tree(classes) selection set " + klass + "; update; saveClass; set ::stat(classes)"), saved);
    const std::string stored = ui("llength [qm students " + klass + "]");
    const std::string names = "[lmap s [qm students " + klass + "] {lindex $s 2}]";

    // A new row typed in: "saved" no longer stands.
    ASSERT_EQ(ui("addStudentRow; update; list"), "");
    type_into("$::roster.num$::seq");
    x.type("77");
    x.key("Tab");
    x.type("nieuwe leerling");
    ASSERT_TRUE(until("$::student($::seq,name) eq {nieuwe leerling}"));
    EXPECT_EQ(ui("set ::stat(classes)"), "");

    // Staying keeps the view and the row; dropping shows the other view
    // and leaves the class as stored.
    click(".s.nav.exams");
    ASSERT_TRUE(answer("stay"));
    EXPECT_EQ(ui("list $::view $::student($::seq,num) $::student($::seq,name)"), "classes 77 {nieuwe leerling}");
    click(".s.nav.exams");
    ASSERT_TRUE(answer("discard"));
    EXPECT_TRUE(until("$::view eq {exams}"));
    click(".s.nav.classes");
    EXPECT_TRUE(until("$::view eq {classes}"));
    EXPECT_EQ(ui("llength $::rows"), stored);
    EXPECT_EQ(ui("llength [qm students " + klass + "]"), stored);

    // Saving stores the row, then shows the other view.
    ASSERT_EQ(ui("addStudentRow; update; list"), "");
    type_into("$::roster.num$::seq");
    x.type("88");
    x.key("Tab");
    x.type("tweede leerling");
    ASSERT_TRUE(until("$::student($::seq,name) eq {tweede leerling}"));
    click(".s.nav.exams");
    ASSERT_TRUE(answer("save"));
    EXPECT_TRUE(until("$::view eq {exams}"));
    EXPECT_EQ(ui("expr {{tweede leerling} in " + names + "}"), "1");
    EXPECT_EQ(ui("expr {{nieuwe leerling} in " + names + "}"), "0");
}

TEST_F(Desktop, ClosingAnEditorOrItsQuestionWithTypedChangesAsks)
{
    const std::string editor = ".maker" + exam;
    const std::string before = ui("lindex [lsearch -inline -index 0 [qm list exams] " + exam + "] 1");
    ASSERT_EQ(ui("maker " + exam + "; update; list"), "");
    const std::string questions = ui("llength [qm questions " + exam + "]");
    const unsigned long window = x.wait_for_window("Quiremark - edit test");
    ASSERT_NE(window, 0u);
    type_into(editor + ".top.title");
    x.chord("Control_L", "a");
    x.type("herziene toets");
    ASSERT_TRUE(until("$::title(" + exam + ") eq {herziene toets}"));

    // The editor's close button: staying keeps it open with the typed title.
    x.close_window(window);
    ASSERT_TRUE(answer("stay"));
    EXPECT_EQ(ui("list [winfo exists " + editor + "] $::title(" + exam + ")"), "1 {herziene toets}");

    // The question dialog: Escape and the close button ask too.
    click(editor + ".buttons.add");
    const unsigned long question = x.wait_for_window("Question ");
    ASSERT_NE(question, 0u);
    type_into(editor + ".q.f.text");
    x.type("waarom");
    ASSERT_TRUE(until("[" + editor + ".q.f.text get 1.0 end-1c] eq {waarom}"));
    x.key("Escape");
    ASSERT_TRUE(answer("stay"));
    EXPECT_EQ(ui(editor + ".q.f.text get 1.0 end-1c"), "waarom");
    x.close_window(question);
    ASSERT_TRUE(answer("discard"));
    EXPECT_TRUE(until("![winfo exists " + editor + ".q]"));
    EXPECT_EQ(ui("llength [qm questions " + exam + "]"), questions) << "the draft is unchanged";
    EXPECT_EQ(ui("lindex [lsearch -inline -index 0 [qm list exams] " + exam + "] 1"), before);

    // Saving from the question stores the test and closes the editor.
    x.close_window(window);
    ASSERT_TRUE(answer("save"));
    EXPECT_TRUE(until("![winfo exists " + editor + "]"));
    EXPECT_EQ(ui("lindex [lsearch -inline -index 0 [qm list exams] " + exam + "] 1"), "herziene toets");
}

TEST_F(Desktop, ClosingTheProgramWithTypedChangesAsksForEach)
{
    const std::string stored = ui("llength [qm students " + klass + "]");
    ASSERT_EQ(ui("$::tree(classes) selection set " + klass + "; update; addStudentRow; maker " + exam +
                 "; update; list"),
              "");
    type_into(".maker" + exam + ".top.title");
    x.type(" getypt");
    ASSERT_TRUE(until("[string match {* getypt} $::title(" + exam + ")]"));
    type_into("$::roster.name$::seq");
    x.type("weg");
    ASSERT_TRUE(until("$::student($::seq,name) eq {weg}"));

    // Staying keeps the program running with what was typed.
    x.close_window(main);
    ASSERT_TRUE(answer("stay"));
    EXPECT_TRUE(program->running());
    EXPECT_EQ(ui("set ::student($::seq,name)"), "weg");

    // The class first, then the test; both dropped, the program ends.
    x.close_window(main);
    ASSERT_TRUE(answer("discard"));
    ASSERT_TRUE(answer("discard"));
    auto o = program->wait(20000);
    EXPECT_EQ(o.exit_code, 0) << o.err;

    auto lib = qm::open_library_file(library);
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    auto conn = lib.value()->borrow();
    EXPECT_EQ(qmtest::query_rows(**conn, "SELECT count(*) FROM students WHERE active=1", {}, qmtest::blob_tag),
              std::vector<std::string>{stored});
    EXPECT_EQ(qmtest::query_rows(**conn, "SELECT count(*) FROM exams WHERE title LIKE '%getypt'", {},
                                 qmtest::blob_tag),
              std::vector<std::string>{"0"});
}

}  // namespace
