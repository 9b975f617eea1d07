// The scan job's subcommands with scripted thread bodies: the job slot and
// its refusals, the poll answers, the overlap decision, and an
// administration deleted while its scan was read or parked.
#include "shell/actions/scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/i18n.h"
#include "library/administrations.h"
#include "library/scan_fixture.h"
#include "shell/actions/scripted_scan.h"

using namespace qmtest;

namespace {

std::string answer(const qm::Result<qm::json::Value>& r) { return r.ok() ? qm::json::write(*r) : r.error().text(); }

struct ScanJobTest : ::testing::Test {
    ScanLibrary fx;
    qm::ScanJob job;
    qm::ReviewRows review;

    std::string start(const ScriptedScan& script, bool printing = false, const std::string& expected = "a1")
    {
        return answer(qm::start_scan(job, printing, fx.path(), "/scans/in.pdf", expected, script.body()));
    }
    std::string poll() { return answer(qm::poll_scan(job, *fx.lib, review)); }
    std::string apply(const std::vector<std::string>& ids)
    {
        return answer(qm::apply_overlap(job, *fx.lib, review, ids));
    }
    // A whole job with this final import, polled to its answer.
    std::string scan(qm::ScanImport imp)
    {
        ScriptedScan script({progress(1, 2), progress(2, 2), finished("a1", std::move(imp))});
        EXPECT_EQ(start(script), "null");
        script.run_to_end();
        return poll();
    }
    std::vector<std::string> review_keys()
    {
        std::vector<std::string> out;
        for (const auto& r : review.rows)
            out.push_back(r.student + "/" + std::to_string(r.number) + (r.points ? "" : "?"));
        return out;
    }
};

TEST_F(ScanJobTest, TheSlotFromStartToTheFinalPoll)
{
    EXPECT_EQ(poll(), "No analysis in progress");
    ScriptedScan script({progress(1, 4), progress(2, 4), finished("a1", two_students("x"))});
    EXPECT_EQ(start(script), "null");
    EXPECT_EQ(poll(), R"(["busy",0,1])");  // nothing sent yet
    // A second job, also while the first waits to be polled.
    ScriptedScan second;
    EXPECT_EQ(start(second), "An analysis or print job is still running");
    script.run_to_end();
    EXPECT_EQ(script.args(), (std::vector<std::string>{"a1", "/scans/in.pdf", fx.path().string()}));
    EXPECT_EQ(start(second), "An analysis or print job is still running");
    // Progress and the final message in one poll: the outcome.
    EXPECT_EQ(poll(), R"(["done","a1",6,0])");
    EXPECT_EQ(review.administration_id, "a1");
    EXPECT_EQ(review_keys(),
              (std::vector<std::string>{"s1/1", "s1/2", "s1/3?", "s2/1", "s2/2?", "s2/3?"}));
    EXPECT_EQ(poll(), "No analysis in progress");
    EXPECT_EQ(fx.status(), "grading");

    // A print job blocks a scan too.
    ScriptedScan third;
    EXPECT_EQ(start(third, true), "An analysis or print job is still running");
    EXPECT_FALSE(job.receiver);
}

TEST_F(ScanJobTest, ProgressIsTheLatestPage)
{
    ScriptedScan script({progress(1, 3), progress(2, 3)});
    ASSERT_EQ(start(script), "null");
    script.run_to_end();
    // The thread ended without its final message.
    EXPECT_EQ(poll(), "Analysis interrupted");
    EXPECT_EQ(poll(), "No analysis in progress");

    // A thread that sends progress and then waits.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool sent = false, go = false;
    };
    auto gate = std::make_shared<Gate>();
    qm::ScanThreadBody body = [gate](qm::ScanSender out, std::string, qm::fs::Path, qm::fs::Path) {
        out.send(qm::ScanProgress{1, 3});
        out.send(qm::ScanProgress{2, 3});
        std::unique_lock lock(gate->m);
        gate->sent = true;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->go; });
        out.send(qm::ScanFinished{"a1", qm::Error("scan failed on page 3")});
    };
    ASSERT_EQ(answer(qm::start_scan(job, false, fx.path(), "p.pdf", "", body)), "null");
    {
        std::unique_lock lock(gate->m);
        gate->cv.wait(lock, [&] { return gate->sent; });
    }
    EXPECT_EQ(poll(), R"(["busy",2,3])");
    EXPECT_EQ(poll(), R"(["busy",2,3])");
    {
        std::lock_guard lock(gate->m);
        gate->go = true;
        gate->cv.notify_all();
    }
    std::string last;
    for (int i = 0; i < 2000 && (last = poll()) == R"(["busy",2,3])"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The scan's own message; the slot is free again.
    EXPECT_EQ(last, "scan failed on page 3");
    EXPECT_EQ(poll(), "No analysis in progress");
    ScriptedScan next;
    EXPECT_EQ(start(next), "null");
}

TEST_F(ScanJobTest, TheSamePdfAgainKeepsEveryGrading)
{
    ASSERT_EQ(scan(two_students("x")), R"(["done","a1",6,0])");
    fx.sql("UPDATE question_results SET teacher_edit=1,detected_answer='C',points=0.5,note='mine' WHERE "
           "student_id='s1' AND question_number=1");
    const auto before = fx.results();
    EXPECT_EQ(scan(two_students("x")), R"(["done","a1",6,0])");
    EXPECT_EQ(fx.results(), before);
    EXPECT_EQ(review.rows[0].stored_answer, "C");
    EXPECT_EQ(review.rows[0].note, "mine");
}

TEST_F(ScanJobTest, OverlapsAreParkedForTheTeacher)
{
    ASSERT_EQ(scan(two_students("first")), R"(["done","a1",6,0])");
    const auto results = fx.results();
    const auto rows_before = review_keys();

    // Both sheets of both students overlap: one entry per student.
    EXPECT_EQ(scan(two_students("second")), R"(["choose",{"s1":"Anna","s2":"Bram"}])");
    ASSERT_TRUE(job.pending);
    EXPECT_FALSE(job.receiver);
    EXPECT_EQ(poll(), "No analysis in progress");
    ScriptedScan blocked;
    EXPECT_EQ(start(blocked), "An analysis or print job is still running");

    // Keeping every sheet stores nothing and leaves the review rows.
    review.rows.resize(1);
    EXPECT_EQ(apply({}), R"(["overlap","a1",0,4])");
    EXPECT_EQ(fx.results(), results);
    EXPECT_EQ(review.rows.size(), 1u);
    EXPECT_FALSE(job.pending);
    EXPECT_EQ(apply({}), "No pending scan");

    // Replacing one student's sheets: only they take the new scan.
    auto second = two_students("second");
    EXPECT_EQ(scan(second), R"(["choose",{"s1":"Anna","s2":"Bram"}])");
    EXPECT_EQ(apply({"s1", "s1"}), R"(["done","a1",3,2])");
    EXPECT_EQ(review_keys(), (std::vector<std::string>{"s1/1", "s1/2", "s1/3?"}));
    EXPECT_EQ(fx.rows("SELECT DISTINCT student_id FROM question_results WHERE scan_fingerprint=? ORDER BY 1",
                      {second.fingerprint}),
              std::vector<std::string>{"s1"});

    // An id without an overlapping sheet: refused, and the import is gone.
    EXPECT_EQ(scan(two_students("third")), R"(["choose",{"s1":"Anna","s2":"Bram"}])");
    const auto now = fx.results();
    EXPECT_EQ(apply({"s3"}), "Invalid student selection");
    EXPECT_EQ(apply({"s1"}), "No pending scan");
    EXPECT_EQ(fx.results(), now);

    // Cancelling drops the import; without one it is no error.
    EXPECT_EQ(scan(two_students("fourth")), R"(["choose",{"s1":"Anna","s2":"Bram"}])");
    EXPECT_EQ(qm::json::write(qm::cancel_overlap(job)), "null");
    EXPECT_FALSE(job.pending);
    EXPECT_EQ(qm::json::write(qm::cancel_overlap(job)), "null");
    EXPECT_EQ(fx.results(), now);
    ScriptedScan free;
    EXPECT_EQ(start(free), "null");
}

// Deleting the administration stays allowed while its scan is read or
// parked; the import then stores nothing at all, and the slot is free.
TEST_F(ScanJobTest, AnAdministrationDeletedDuringTheScanGetsNothing)
{
    const std::string gone = "Test administration or model schema not found: Query returned no rows";
    auto imp = two_students("x");
    const std::string copy = imp.fingerprint + ".pdf";
    ScriptedScan script({progress(1, 4), finished("a1", imp)});
    ASSERT_EQ(start(script), "null");
    ASSERT_TRUE(qm::delete_administration(*fx.lib, admin_id).ok());
    script.run_to_end();
    EXPECT_EQ(poll(), gone);
    EXPECT_TRUE(fx.results().empty());
    EXPECT_EQ(fx.pages(), std::vector<std::string>{"no table"});
    EXPECT_FALSE(qm::fs::exists(fx.archive() / copy).value());
    EXPECT_TRUE(review.rows.empty());
    ScriptedScan next;
    EXPECT_EQ(start(next), "null");
}

TEST_F(ScanJobTest, AnAdministrationDeletedWhileParkedGetsNothing)
{
    ASSERT_EQ(scan(two_students("first")), R"(["done","a1",6,0])");
    auto second = two_students("second");
    ASSERT_EQ(scan(second), R"(["choose",{"s1":"Anna","s2":"Bram"}])");
    ASSERT_TRUE(qm::delete_administration(*fx.lib, admin_id).ok());
    EXPECT_EQ(apply({"s1"}), "Test administration or model schema not found: Query returned no rows");
    EXPECT_TRUE(fx.results().empty());
    EXPECT_FALSE(qm::fs::exists(fx.archive() / (second.fingerprint + ".pdf")).value());
    EXPECT_EQ(review.rows.size(), 6u);  // the earlier review stays until the script resets it
    EXPECT_EQ(apply({"s1"}), "No pending scan");
    ScriptedScan next;
    EXPECT_EQ(start(next), "null");
}

TEST_F(ScanJobTest, AFailingOverlapSearchDiscardsTheImport)
{
    fx.sql("ALTER TABLE question_results RENAME TO elsewhere");
    EXPECT_EQ(scan(two_students("x")), "no such table: question_results");
    EXPECT_FALSE(job.pending);
    EXPECT_EQ(poll(), "No analysis in progress");
}

// Through the dispatcher with the real thread body: a PDF that cannot be
// read ends the job with the scan's message.
TEST(ScanDispatch, StartscanRunsTheScanThread)
{
    ScanLibrary fx;
    qm::AppState app(std::move(fx.lib));
    auto started = qm::dispatch_command(app, {"startscan", (fx.dir / "missing.pdf").string(), "a1"});
    ASSERT_TRUE(started.ok()) << started.error().text();
    qm::Result<qm::json::Value> r = qm::Error("");
    for (int i = 0; i < 5000; ++i) {
        r = qm::dispatch_command(app, {"poll"});
        if (!r.ok() || qm::json::write(*r) != R"(["busy",0,1])")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().chain().at(0), qm::translate("desk_scan_open_failed"));
    EXPECT_EQ(answer(qm::dispatch_command(app, {"poll"})), "No analysis in progress");
    EXPECT_EQ(answer(qm::dispatch_command(app, {"canceloverlap"})), "null");
    EXPECT_EQ(answer(qm::dispatch_command(app, {"applyoverlap", "x"})), "No pending scan");
}

}  // namespace
