// The scan job and the review through the running program: the demo
// library opened with --library on an X server of the test's own, scans of
// its booklets with painted marks, and `qm` driven from a second Tk
// program with `send`, as the interface's own calls would reach it. The
// library file is read alongside to see what each call stored.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/demo_scans.h"
#include "core/digest.h"
#include "core/sqlite.h"
#include "support/library_holder.h"
#include "support/process.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

using qm::fs::Path;
using qmtest::Xvfb;

using qmtest::english;

// Every line of a query, columns joined by "|".
std::vector<std::string> dump(const Path& library, const std::string& sql)
{
    std::vector<std::string> out;
    auto c = qm::sql::Connection::open(library.string(), qm::sql::open_readonly);
    if (!c.ok()) {
        ADD_FAILURE() << c.error().text();
        return out;
    }
    auto st = (*c)->prepare(sql);
    if (!st.ok()) {
        ADD_FAILURE() << st.error().text();
        return out;
    }
    while (*st->step()) {
        std::string line;
        for (int i = 0; i < st->column_count(); ++i) {
            if (i)
                line += "|";
            if (st->is_null(i))
                line += "NULL";
            else if (auto t = st->text(i); t.ok())
                line += *t;
            else if (auto n = st->integer(i); n.ok())
                line += std::to_string(*n);
            else
                line += qm::format_shortest(*st->real(i));
        }
        out.push_back(line);
    }
    return out;
}

std::string one(const Path& library, const std::string& sql)
{
    auto rows = dump(library, sql);
    return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
}

using qmtest::with;

const char* results_sql =
    "SELECT administration_id,student_id,question_number,detected_answer,points,reviewed,note,teacher_edit,pending,"
    "scan_fingerprint FROM question_results ORDER BY 1,2,3";

struct Session {
    Xvfb x;
    qmtest::Scratch dir;
    qmtest::ScanClass cls;
    qmtest::ScanClass other;
    std::unique_ptr<qmtest::Child> program;
    Path scans;
    int calls = 0;

    // A Tcl script run in a Tk program of its own on the same display:
    // `q word ...` calls `qm` in the program and answers "OK result" or
    // "ERR message"; `poll_to_end` polls until the answer is no longer busy.
    std::string tk(const std::string& body)
    {
        const Path script = dir / ("send" + std::to_string(++calls) + ".tcl");
        qmtest::write_text(script, R"(wm withdraw .
set target [lsearch -inline -not -exact [winfo interps] [tk appname]]
proc q {args} {
    global target
    if {[catch {send -- $target [list qm {*}$args]} r]} {return "ERR $r"}
    return "OK $r"
}
proc poll_to_end {} {
    for {set i 0} {$i < 3000} {incr i} {
        set r [q poll]
        if {![string match "OK busy *" $r]} {return $r}
        after 20
    }
    return "still busy"
}
)" + body + "\nexit\n");
        auto o = qmtest::run({"wish8.6", script.string()}, with(english, {x.env()}));
        EXPECT_EQ(o.exit_code, 0) << o.err;
        std::string out = o.out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::string q(const std::string& words) { return tk("puts [q " + words + "]"); }

    Path write_scan(const std::string& name, const std::vector<qmtest::ScanPage>& pages)
    {
        const Path p = scans / name;
        qmtest::write_text(p, qmtest::scan_of_all(pages));
        return p;
    }
    std::vector<std::string> results() { return dump(cls.library, results_sql); }

    // The first scan of the demo's filled booklets, written once.
    Path first_scan()
    {
        if (first.empty()) {
            auto filled = qmtest::filled_booklets(cls, qmtest::demo_marks, {0.7, -1.1, 0.3, -0.4});
            EXPECT_TRUE(filled.ok()) << filled.error().text();
            first = write_scan("first.pdf", filled.ok() ? *filled : std::vector<qmtest::ScanPage>{});
        }
        return first;
    }
    // What a test that runs on its own needs of the ones before it: the
    // first scan stored, and review rows.
    void ensure_scanned()
    {
        if (one(cls.library, "SELECT count(*) FROM question_results") != "0" && q("row 0").rfind("OK ", 0) == 0)
            return;
        EXPECT_EQ(tk("q startscan " + first_scan().string() + " " + cls.administration_id + "; puts [poll_to_end]"),
                  "OK done " + cls.administration_id + " 12 0");
    }
    Path first;
    std::string status(const std::string& admin)
    {
        return one(cls.library, "SELECT status FROM administrations WHERE administration_id='" + admin + "'");
    }
};

std::string fingerprint(const Path& pdf) { return qm::sha256_hex(std::move(qm::fs::read_file(pdf)).value()); }

class ScanReview : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_ = new Session;
        auto cls = qmtest::demo_class(s_->dir / "Demo", english);
        ASSERT_TRUE(cls.ok()) << cls.error().text();
        s_->cls = std::move(cls).value();
        auto other = qmtest::add_administration(s_->cls, "Tweede afname", s_->dir / "Other.pdf");
        ASSERT_TRUE(other.ok()) << other.error().text();
        s_->other = std::move(other).value();
        {
            auto c = qm::sql::Connection::open(s_->cls.library.string(), qm::sql::open_readwrite);
            ASSERT_TRUE(c.ok());
            ASSERT_TRUE((*c)->exec("INSERT OR REPLACE INTO review_preferences VALUES ('interface_language','en')").ok());
        }
        s_->scans = s_->dir / "scans";
        ASSERT_TRUE(qm::fs::create_directories(s_->scans).ok());
        s_->program = qmtest::start_program({"--library", s_->cls.library.string()},
                                            with(english, {s_->x.env()}));
        ASSERT_NE(s_->x.wait_for_shown("Quiremark - ", 30000), 0u) << "no main window";
    }
    static void TearDownTestSuite()
    {
        delete s_;
        s_ = nullptr;
    }
    void SetUp() override
    {
        if (!s_ || !s_->program || !s_->program->running())
            GTEST_SKIP() << "the program did not start";
    }
    static Session* s_;
};
Session* ScanReview::s_ = nullptr;

// One test in steps: each step starts from what the one before stored. The
// tests after it, when run in the same process, go on from its state; run
// alone they first store the first scan themselves.
TEST_F(ScanReview, AScanFromStartToGradedResults)
{
    Session& s = *s_;
    const std::string admin = s.cls.administration_id;
    const Path first = s.first_scan();

    // ---- The job ---------------------------------------------------------------
    EXPECT_EQ(s.q("poll"), "ERR No analysis in progress");
    // Start, poll and start again in one go, before the thread can finish.
    std::string started = s.tk("puts [send -- $target [list apply {{pdf admin} {"
                               "list [qm startscan $pdf $admin] [qm poll] [catch {qm startscan $pdf $admin} e] $e}} " +
                               first.string() + " " + admin + "]]");
    EXPECT_EQ(started.substr(0, 8), "{} {busy") << started;
    EXPECT_NE(started.find("} 1 {An analysis or print job is still running}"), std::string::npos) << started;
    EXPECT_EQ(s.tk("puts [poll_to_end]"), "OK done " + admin + " 12 0");
    EXPECT_EQ(s.q("poll"), "ERR No analysis in progress");
    EXPECT_EQ(s.results().size(), 12u);
    EXPECT_EQ(one(s.cls.library, "SELECT count(*) FROM question_results WHERE pending AND points IS NOT NULL"), "0");
    EXPECT_EQ(s.status(admin), "grading");
    EXPECT_TRUE(qm::fs::is_regular_file(s.cls.library.parent_path() / "ScanArchive" / (fingerprint(first) + ".pdf")));

    // ---- Review rows -------------------------------------------------------------
    EXPECT_EQ(s.tk("puts [dict keys [lrange [q row 0] 1 end]]"),
              "answer bounds confidence fixed hasVision kind marked marker max_points model name note number "
              "options page points review student unedited visionText vision_answer width");
    EXPECT_EQ(s.tk("puts [dict get [lrange [q row 0] 1 end] name]"), "F01 - Proef E\xC3\xA9n");
    EXPECT_EQ(s.tk("puts [dict get [lrange [q row 0] 1 end] visionText]"), "");  // no vision model in the demo
    const std::string walk = s.q("navigation horizontal 1");
    EXPECT_EQ(walk.substr(0, 3), "OK ");
    EXPECT_EQ(s.q("peers 0 vertical 1"), "OK 1 3");  // question 1 is certain and filtered out
    EXPECT_EQ(s.q("position " + admin), "OK ");
    EXPECT_EQ(s.q("remember " + admin + " " + s.cls.students[1].student_id + " 4 1 horizontal"), "OK ");
    EXPECT_EQ(s.q("position " + admin), "OK " + s.cls.students[1].student_id + " 4 1 1");
    EXPECT_EQ(s.q("progressinfo"), "OK 2 of 2 students scanned \xC2\xB7 6 answers pending (including missing scans).");

    // ---- Refused gradings leave the results and the row as they were -----------------
    const auto stored = s.results();
    const std::string row1 = s.q("row 1");  // question 2 of the first student: multiple, maximum 1
    struct Refusal {
        std::string words;
        std::string error;
    } refusals[] = {
        {"grade 0 F 1,5 {} 1", "Points must be between 0 and 1"},
        {"grade 0 F {} {} 1", "Enter the points before confirming the grade"},
        {"grade 0 F 1.000,5 {} 1", "Enter a valid number.: invalid float literal"},
        {"grade 0 F +-1 {} 1", "Enter a valid number.: invalid float literal"},
        {"grade 0 F inf {} 1", "Enter a finite number."},
        {"grade 0 F 1e400 {} 1", "Enter a finite number."},
        {"grade 0 AB 1 {} 1", "Invalid choice"},
        {"grade 1 Z 1 {} 1", "Invalid choice"},
        {"grade abc F 1 {} 1", "invalid digit found in string"},
        {"grade 12 F 1 {} 1", "No question"},
        {"grade 12 F x {} 1", "Enter a valid number.: invalid float literal"},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(s.q(r.words), "ERR " + r.error) << r.words;
        EXPECT_EQ(s.q("row 1"), row1) << r.words;
    }
    EXPECT_EQ(s.results(), stored);

    // ---- An accepted draft ---------------------------------------------------------
    EXPECT_EQ(s.q("grade 2 {} { 0,5 } draft 0"), "OK ");
    EXPECT_EQ(s.tk("set d [lrange [q row 2] 1 end]; puts [list [dict get $d points] [dict get $d review] "
                   "[dict get $d unedited] [dict get $d note]]"),
              "0.5 1 0 draft");
    EXPECT_EQ(one(s.cls.library, "SELECT points,pending,teacher_edit,reviewed FROM question_results WHERE "
                                 "student_id='" + s.cls.students[0].student_id + "' AND question_number=3"),
              "0.5|1|1|0");

    // ---- The same PDF again: stored without asking, every grading kept -----------------
    const auto graded = s.results();
    EXPECT_EQ(s.tk("q startscan " + first.string() + " " + admin + "; puts [poll_to_end]"),
              "OK done " + admin + " 12 0");
    EXPECT_EQ(s.results(), graded);

    // ---- Grading to the end: completed, and back ---------------------------------------
    EXPECT_EQ(s.tk("foreach item [lrange [q navigation vertical 1] 1 end] {"
                   " set r [q grade [lindex $item 0] {} 0 {} 1]; if {$r ne {OK }} {puts $r} }; "
                   "puts [q progress]"),
              "OK 2 of 2 students scanned \xC2\xB7 0 answers pending (including missing scans).");
    EXPECT_EQ(s.status(admin), "completed");
    EXPECT_EQ(s.q("grade 0 F 1 {} 0"), "OK ");
    EXPECT_EQ(s.q("progress"), "OK 2 of 2 students scanned \xC2\xB7 1 answers pending (including missing scans).");
    EXPECT_EQ(s.status(admin), "grading");
    EXPECT_EQ(s.q("grade 0 F 1 {} 1"), "OK ");
    EXPECT_EQ(s.q("reviewreasons {} 1"),
              "OK Still to grade in this scan: 0 of 12 answers.");
}

TEST_F(ScanReview, AnotherScanOfTheSameSheetsIsPutToTheTeacher)
{
    Session& s = *s_;
    const std::string admin = s.cls.administration_id;
    const std::string s0 = s.cls.students[0].student_id, s1 = s.cls.students[1].student_id;
    s.ensure_scanned();
    auto turned = qmtest::filled_booklets(s.cls, qmtest::demo_marks, {-0.5, 0.9, 0.2, -0.8});
    ASSERT_TRUE(turned.ok()) << turned.error().text();
    const Path second = s.write_scan("second.pdf", *turned);
    const std::string scan = "q startscan " + second.string() + " " + admin + "; puts [poll_to_end]";
    // One entry per student, by student id.
    const std::string choose = s0 < s1 ? "OK choose {" + s0 + " {Proef E\xC3\xA9n} " + s1 + " {Proef Twee}}"
                                       : "OK choose {" + s1 + " {Proef Twee} " + s0 + " {Proef E\xC3\xA9n}}";

    const auto before = s.results();
    const std::string rows_of_s1 = "SELECT * FROM question_results WHERE student_id='" + s1 + "' ORDER BY 3";
    const auto graded_s1 = dump(s.cls.library, rows_of_s1);
    ASSERT_EQ(s.tk(scan), choose);
    EXPECT_EQ(s.q("startscan " + second.string() + " " + admin), "ERR An analysis or print job is still running");
    EXPECT_EQ(s.q("applyoverlap"), "OK overlap " + admin + " 0 4");
    EXPECT_EQ(s.results(), before);

    ASSERT_EQ(s.tk(scan), choose);
    EXPECT_EQ(s.q("applyoverlap " + s0), "OK done " + admin + " 6 2");
    const std::string fp = fingerprint(second);
    EXPECT_EQ(dump(s.cls.library, "SELECT DISTINCT student_id FROM question_results WHERE scan_fingerprint='" + fp +
                                      "'"),
              std::vector<std::string>{s0});
    EXPECT_EQ(dump(s.cls.library, rows_of_s1), graded_s1);  // the other student's gradings stay

    // Only the other student's sheets overlap now; an id without one is refused.
    ASSERT_EQ(s.tk(scan), "OK choose {" + s1 + " {Proef Twee}}");
    EXPECT_EQ(s.q("applyoverlap " + s0), "ERR Invalid student selection");
    EXPECT_EQ(s.q("applyoverlap " + s1), "ERR No pending scan");
    EXPECT_EQ(s.q("canceloverlap"), "OK ");
}

TEST_F(ScanReview, TheReviewPicture)
{
    Session& s = *s_;
    s.ensure_scanned();
    auto size = [&](const std::string& w, const std::string& h) {
        return s.tk("puts [send -- $target {set p [image create photo -data [qm image 0 " + w + " " + h +
                    " {}]]; set s [list [image width $p] [image height $p]]; image delete $p; set s}]");
    };
    const std::string bounds = s.tk("puts [dict get [lrange [q row 0] 1 end] bounds]");
    std::istringstream in(bounds);
    uint32_t left = 0, top = 0, w = 0, bottom = 0;
    in >> left >> top >> w >> bottom;
    ASSERT_EQ(w, 1241u) << bounds;
    const uint32_t h = bottom - top;
    ASSERT_LT(h, 900u);
    auto expect = [&](double sc) {
        auto floor_of = [](double v) { return uint32_t(v) == 0 ? 1u : uint32_t(v); };
        return std::to_string(floor_of(double(w) * sc)) + " " + std::to_string(floor_of(double(h) * sc));
    };
    const double least = std::min(300.0 / w, 250.0 / h);
    EXPECT_EQ(size("900", "700"), expect(std::min(880.0 / w, 680.0 / h)));
    EXPECT_EQ(size("900", "700").substr(0, 4), "879 ");
    EXPECT_EQ(size("100", "100"), expect(least));
    EXPECT_EQ(size("0", "0"), expect(least));
    EXPECT_EQ(size("nan", "nan"), expect(least));
    EXPECT_EQ(size("1e5", "1e5"), expect(1.5));
    EXPECT_EQ(s.q("image 0 900"), "ERR Unexpected Quiremark error");
    EXPECT_EQ(s.q("image 0 900 x {}"), "ERR invalid float literal");
    // A chosen option changes the picture; a letter that is no option does not.
    EXPECT_EQ(s.tk("puts [send -- $target {string equal [qm image 0 900 700 {}] [qm image 0 900 700 Z]}]"), "1");
    EXPECT_EQ(s.tk("puts [send -- $target {string equal [qm image 0 900 700 {}] [qm image 0 900 700 F]}]"), "0");
}

// Deleting an administration stays allowed while its scan is read or
// parked; nothing of that scan is stored, not even its archive copy.
TEST_F(ScanReview, AnAdministrationDeletedDuringItsScanGetsNothing)
{
    Session& s = *s_;
    const std::string other = s.other.administration_id;
    auto blank = qmtest::blank_sheets(s.other.sheets_pdf);
    ASSERT_TRUE(blank.ok()) << blank.error().text();
    const Path pdf = s.write_scan("other.pdf", *blank);
    const auto before = s.results();
    EXPECT_EQ(s.tk("q startscan " + pdf.string() + " " + other +
                   "\nfor {set i 0} {$i < 3000} {incr i} {"
                   " set r [q poll]; if {![string match {OK busy 0 *} $r]} break; after 5 }\n"
                   "puts [string match {OK busy [1-9]* 4} $r]; puts [q deleteadmin " + other + "]; puts [poll_to_end]"),
              "1\nOK \nERR Test administration or model schema not found: Query returned no rows");
    EXPECT_EQ(s.results(), before);
    EXPECT_FALSE(qm::fs::exists(s.cls.library.parent_path() / "ScanArchive" / (fingerprint(pdf) + ".pdf")).value());
    EXPECT_EQ(one(s.cls.library, "SELECT count(*) FROM administrations WHERE administration_id='" + other + "'"), "0");

    // The same while parked: another scan of the first administration waits
    // for the teacher, and the administration goes.
    const std::string admin = s.cls.administration_id;
    s.ensure_scanned();
    auto third = qmtest::filled_booklets(s.cls, qmtest::demo_marks, {0.4, 0.4, -0.6, 1.0});
    ASSERT_TRUE(third.ok());
    const Path parked = s.write_scan("third.pdf", *third);
    EXPECT_EQ(s.tk("q startscan " + parked.string() + " " + admin + "; puts [lindex [poll_to_end] 1]"), "choose");
    EXPECT_EQ(s.q("deleteadmin " + admin), "OK ");
    EXPECT_EQ(s.q("applyoverlap " + s.cls.students[0].student_id),
              "ERR Test administration or model schema not found: Query returned no rows");
    EXPECT_EQ(s.results(), std::vector<std::string>{});
    EXPECT_FALSE(qm::fs::exists(s.cls.library.parent_path() / "ScanArchive" / (fingerprint(parked) + ".pdf")).value());
    // The slot is free: the next scan is accepted (and fails on its own terms).
    EXPECT_EQ(s.tk("q startscan " + pdf.string() + " " + other + "; puts [lindex [poll_to_end] 0]"), "ERR");
}

// Another program (a database tool with a transaction open) holds the
// library's lock while a scan is opened: the scan says the library is busy,
// stores nothing, and opens once the other program has let go.
TEST_F(ScanReview, AScanOpenedWhileAnotherProgramLocksTheLibrarySaysItIsBusy)
{
    Session& s = *s_;
    const std::string admin = s.cls.administration_id;
    const Path pdf = s.first_scan();
    const auto before = s.results();
    const std::string status = s.status(admin);
    qmtest::LibraryHolder holder(s.dir.path(), s.cls.library);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(s.tk("q startscan " + pdf.string() + " " + admin + "; puts [poll_to_end]"),
              "ERR The library is busy in another program; try again in a moment: database is locked");
    EXPECT_EQ(holder.release().exit_code, 0);
    EXPECT_EQ(s.results(), before);
    EXPECT_EQ(s.status(admin), status);

    EXPECT_EQ(s.tk("q startscan " + pdf.string() + " " + admin + "; puts [poll_to_end]"),
              "OK done " + admin + " 12 0");
    EXPECT_EQ(s.results().size(), 12u);
}

}  // namespace
