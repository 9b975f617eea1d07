// The review view's scan jobs in the running program: the demo library
// opened on an X server of the test's own, the interface's own procedures
// called from a second Tk program with `send`. A scan whose view is reset
// while it is read is still polled to its end, so the program frees its job
// slot and takes the next scan; deleting the loaded session empties the view.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/demo_scans.h"
#include "core/i18n.h"
#include "support/process.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

using qm::fs::Path;

using qmtest::english;

// Runs `body` in a Tk program of its own on the display; `ui script` evaluates
// a script in the running program and answers "OK result" or "ERR message";
// `until condition ms` sends the condition every 20 ms until it answers 1.
std::string drive(const qmtest::Xvfb& x, const qmtest::Scratch& dir, const std::string& body)
{
    static int runs = 0;
    const Path script = dir / ("drive" + std::to_string(++runs) + ".tcl");
    qmtest::write_text(script, R"(wm withdraw .
set target [lsearch -inline -not -exact [winfo interps] [tk appname]]
proc ui {script} {
    global target
    if {[catch {send -- $target $script} r]} {return "ERR $r"}
    return "OK $r"
}
proc until {condition ms} {
    set end [expr {[clock milliseconds] + $ms}]
    while {[clock milliseconds] < $end} {
        if {[ui [list expr $condition]] eq "OK 1"} {return 1}
        after 20
    }
    return 0
}
)" + body + "\nexit\n");
    std::vector<std::string> env = english;
    env.push_back(x.env());
    auto o = qmtest::run({"wish8.6", script.string()}, env);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    std::string out = o.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A Tcl word that stands for exactly this text (paths here hold no braces).
std::string word(const std::string& text) { return "{" + text + "}"; }

// The demo class, its filled booklets scanned into one PDF, and the program
// shown on its library; the program is closed by its window at the end.
class ScanView : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = qmtest::demo_class(dir / "Demo", english);
        ASSERT_TRUE(made.ok()) << made.error().text();
        cls = std::move(made).value();
        auto filled = qmtest::filled_booklets(cls, qmtest::demo_marks, {0.7, -1.1, 0.3, -0.4});
        ASSERT_TRUE(filled.ok()) << filled.error().text();
        qmtest::write_text(pdf, qmtest::scan_of_all(*filled));
        program = qmtest::start_program({"--library", cls.library.string()}, qmtest::with(english, {x.env()}));
        ASSERT_NE(x.wait_for_shown("Quiremark - ", 30000), 0u) << program->wait(1000).err;
    }

    void TearDown() override
    {
        if (!program)
            return;
        x.close_window(x.wait_for_window("Quiremark - "));
        auto o = program->wait(20000);
        EXPECT_EQ(o.exit_code, 0) << o.err;
    }

    qmtest::Xvfb x;
    qmtest::Scratch dir;
    qmtest::ScanClass cls;
    const Path pdf = dir / "klas.pdf";
    std::unique_ptr<qmtest::Child> program;
};

TEST_F(ScanView, AResetScanFreesTheJobAndDeletingTheSessionEmptiesTheView)
{
    const std::string admin = cls.administration_id;
    // Message boxes are recorded instead of shown; a refused start shows one.
    qm::set_language("en");
    EXPECT_EQ(drive(x, dir, "puts [ui {chooseLanguage en; set ::boxes {}; proc tk_messageBox {args} "
                            "{lappend ::boxes $args; return yes}; list}]"),
              "OK ");

    // Started and reset at once: the view is free while the program reads.
    EXPECT_EQ(drive(x, dir, "puts [ui {beginScan " + word(pdf.string()) + " " + admin +
                                "; resetReview; list $::busy $::scanAdmin}]"),
              "OK 0 {}");
    // The program refuses a new scan until the old job's final poll, and
    // takes it as soon as that came; the dropped result loaded nothing.
    std::string next = drive(x, dir, R"(
set tries 0
set started 0
set end [expr {[clock milliseconds] + 60000}]
while {!$started && [clock milliseconds] < $end} {
    incr tries
    set r [ui [list apply {{pdf admin} {
        if {$::scanAdmin ne "" || $::current ne ""} {return loaded}
        beginScan $pdf $admin
        return $::busy
    }} )" + word(pdf.string()) + " " + admin + R"(]]
    if {$r eq "OK loaded"} {break}
    if {$r eq "OK 1"} {set started 1} else {after 50}
}
puts "$started [until {!$::busy && $::scanAdmin ne {} && $::current ne {}} 60000]"
puts [ui {llength $::boxes}]
puts [ui {lindex $::boxes 0}]
)");
    std::istringstream lines(next);
    std::string started, refusals, box;
    std::getline(lines, started);
    std::getline(lines, refusals);
    std::getline(lines, box);
    EXPECT_EQ(started, "1 1") << "the second scan was never taken and read: " << next;
    if (refusals != "OK 0") {
        // Refused while the first was still read: with the program's message.
        EXPECT_NE(box.find("Could not read the PDF"), std::string::npos) << box;
        EXPECT_NE(box.find(qm::translate("desk_analysis_or_print_busy")), std::string::npos) << box;
    }
    const std::string loaded = drive(x, dir, "puts [ui {list $::scanAdmin $::current [lindex $::progress 0]}]");
    EXPECT_EQ(loaded, "OK " + admin + " 0 1") << "loaded at the first answer";

    // Deleting the loaded session empties the view.
    EXPECT_EQ(drive(x, dir, "puts [ui {showView administrations; $::tree(administrations) selection set " + admin +
                                "; deleteAdmin; list $::scanAdmin $::current $::item $::progress}]"),
              "OK {} {} {No question selected} {0 / 0}");
    EXPECT_EQ(drive(x, dir, "puts [ui {expr {[qm list administrations] eq {}}}]"), "OK 1");
}

// Opened from another view, a scan shows the review view with its progress
// bar before the first page is read. While it is read the points and the
// note take nothing: the rows they belong to are replaced when the read
// ends, so whatever the fields showed during the read is what the loaded
// row shows after it, and what was typed before the read is stored.
TEST_F(ScanView, AScanShowsItsProgressAtOnceAndNothingTypedDuringTheReadIsLost)
{
    // The file dialog answers with the scan; message boxes are recorded.
    EXPECT_EQ(drive(x, dir, "puts [ui {chooseLanguage en; set ::boxes {}; proc tk_messageBox {args} "
                            "{lappend ::boxes $args; return ok}; proc tk_getOpenFile {args} {return " +
                                word(pdf.string()) + "}; list}]"),
              "OK ");

    // Control-O in the sessions view.
    EXPECT_EQ(drive(x, dir, R"(puts [ui {
        showView administrations
        focus -force .s.nav.administrations
        event generate .s.nav.administrations <KeyPress> -keysym o -state 4
        update idletasks
        list $::view $::busy [winfo ismapped $::scanBar] $::stat(review)
    }])"),
              "OK review 1 1 {Analyzing PDF…}");
    EXPECT_EQ(drive(x, dir, "puts [until {!$::busy && $::current ne {}} 60000]"), "1");

    // A note typed on the first row, the scan opened again from the note,
    // and more typed into the note and the points while it is read.
    const std::string during = drive(x, dir, R"(puts [ui {
        focus -force $::reviewNote
        foreach key {e e r s t} {event generate $::reviewNote <KeyPress> -keysym $key}
        event generate $::reviewNote <KeyPress> -keysym o -state 4
        set reading $::busy
        foreach key {x y} {event generate $::reviewNote <KeyPress> -keysym $key}
        focus -force $::reviewPoints
        foreach key {0 comma 5} {event generate $::reviewPoints <KeyPress> -keysym $key}
        set ::shownDuring [list $::points [textValue $::reviewNote]]
        list $reading [$::reviewNote cget -state] [$::reviewPoints instate disabled]
    }])");
    ASSERT_EQ(during.substr(0, 5), "OK 1 ") << "the second read did not start: " << during;
    EXPECT_EQ(during, "OK 1 disabled 1") << "the fields take input during the read";
    EXPECT_EQ(drive(x, dir, "puts [until {!$::busy && $::current ne {}} 60000]"), "1");
    const std::string after = drive(x, dir, "puts [ui {set shown [list $::points [textValue $::reviewNote]]; "
                                            "list [expr {$shown eq $::shownDuring}] $::shownDuring $shown}]");
    EXPECT_EQ(after.substr(0, 5), "OK 1 ") << "what the fields showed during the read is gone after it: " << after;
    EXPECT_EQ(drive(x, dir, "puts [ui {list [dict get [qm row $::current] note] [$::reviewNote cget -state] "
                            "[$::reviewPoints instate disabled] [llength $::boxes]}]"),
              "OK eerst normal 0 0")
        << "the note typed before the read is stored as typed";
}

}  // namespace
