// The graded-work print on a scanned and graded class, through the file back
// end: every student prepared before anything prints, a stop or a failure
// in preparation printing nothing, the temporary folder always gone, and a
// job that reads while the teacher commits a grading.
#include <gtest/gtest.h>

#include <thread>

#include "core/i18n.h"
#include "library/graded_class.h"
#include "library/library_fixture.h"
#include "library/print_jobs.h"

namespace {

namespace fs = std::filesystem;

// Runs the graded-work print against one class that is built on first use and shared by the tests,
// while each test has its own scratch folder with a printer folder and a folder for temporary
// files. SetUp points TMPDIR there and fills the student labels from the shared class; run() opens
// the file device and starts the job. The tests then compare the returned count or error, the
// progress calls and what is left in both folders. A test that changes the shared library in a way
// the others would notice has to undo it.
std::string tr(std::string_view key, std::vector<std::string> args) { return qm::translate_with(key, args); }

const qmtest::GradedClass* graded()
{
    // Initialised before `made`, whose initialiser builds the class in this folder. Neither
    // pointer is deleted, so the library stays usable until the process ends.
    static qmtest::Scratch* dir = new qmtest::Scratch;
    static qmtest::GradedClass* made = [] {
        qm::set_language("en");
        auto g = qmtest::make_graded_class(dir->path(), "11\tAlan Turing\n12\tAda Lovelace\n13\tGrace Hopper");
        if (!g.ok()) {
            // The initialiser runs once, so a failed build is remembered as null and each later
            // test stops in SetUp instead of building again.
            ADD_FAILURE() << g.error().text();
            return static_cast<qmtest::GradedClass*>(nullptr);
        }
        return new qmtest::GradedClass(std::move(g).value());
    }();
    return made;
}

// Sorted because directory iteration has no defined order. printer.json is left out: run() puts it
// there as the device's setup, so it is not printed output.
std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "printer.json")
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class GradedPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        qm::set_language("en");
        // A fatal failure here keeps gtest from running the test body, and returns before the loop
        // below would dereference null.
        ASSERT_TRUE(graded());
        fs::create_directories(tmp());
        fs::create_directories(printer());
        // The environment belongs to the whole process, so TearDown removes the variable again.
        setenv("TMPDIR", tmp().c_str(), 1);
        for (const auto& p : graded()->cls.students)
            students.emplace_back(p.student_id, qm::participant_label(p));
    }
    void TearDown() override { unsetenv("TMPDIR"); }
    fs::path tmp() const { return dir.path() / "tmp"; }
    fs::path printer() const { return dir.path() / "printer"; }

    // `stop` is passed by reference, so a progress callback can raise it while the job runs. A
    // non-empty `setup` is written to printer.json before the device is chosen.
    qm::Result<uint64_t> run(const std::vector<std::string>& sections, const std::atomic<bool>& stop,
                             const qm::PrintProgressFn& progress, const std::string& setup = "")
    {
        if (!setup.empty())
            qmtest::write_text(printer() / "printer.json", setup);
        auto chosen = qm::choose_file_device(printer().string());
        if (!chosen.ok())
            return std::move(chosen).error();
        return qm::print_graded_job(graded()->cls.library, graded()->cls.administration_id, students, sections,
                                    *chosen->device, stop, progress);
    }

    qmtest::Scratch dir;
    qm::StudentLabels students;
};

TEST_F(GradedPrint, PreparesEveryoneThenPrintsEach)
{
    std::vector<std::pair<uint64_t, std::string>> seen;
    std::atomic<bool> stop{false};
    auto r = run({"scans", "points", "key", "grade"}, stop,
                 [&](uint64_t i, const std::string& label) { seen.emplace_back(i, label); });
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, 3u);
    ASSERT_EQ(seen.size(), 6u);
    // Preparation reports 0 with a "1 of 3" style label for each student; printing reports the
    // zero-based position with the plain label. For i = 1, seen[1] is (0, preparing 2 of 3) and
    // seen[4] is (1, second student).
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i], std::make_pair(uint64_t(0), tr("doc_preparing_job", {std::to_string(i + 1), "3",
                                                                               students[i].second})));
        EXPECT_EQ(seen[3 + i], std::make_pair(uint64_t(i), students[i].second));
    }
    EXPECT_EQ(entries(printer()), (std::vector<std::string>{"0001", "0002", "0003"}));
    // Job folders count from 1 and `students` from 0, so 0002 belongs to students[1].
    EXPECT_EQ(qm::fs::read_file(printer() / "0002" / "name.txt").value(),
              "Quiremark \u2013 " + std::string(qm::translate("doc_reviewed")) + " \u2013 " + students[1].second);
    // Two scanned sheets and the appendix page.
    EXPECT_EQ(entries(printer() / "0001"), (std::vector<std::string>{"name.txt", "page-001.png", "page-002.png",
                                                                     "page-003.png"}));
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(GradedPrint, StoppedOrFailingInPreparationPrintsNothing)
{
    std::atomic<bool> stop{false};
    // The first progress call already raises the flag, during preparation. A stop is a normal
    // result with count 0, not an error.
    auto stopped = run({"grade"}, stop, [&](uint64_t, const std::string&) { stop = true; });
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(*stopped, 0u);
    EXPECT_TRUE(entries(printer()).empty());
    EXPECT_TRUE(entries(tmp()).empty());

    // The third student has no second sheet in the archive.
    {
        auto lib = qm::open_library_file(graded()->cls.library);
        ASSERT_TRUE(lib.ok());
        auto conn = (*lib)->borrow();
        // The last student is the one broken: two others are prepared before the failure, so an
        // empty printer folder shows that printing waits for everyone.
        qmtest::exec(**conn, "UPDATE qm_scan_pages SET active=0 WHERE student_id=? AND sheet=2",
                     {students[2].first});
    }
    // The callback above left the flag raised; without this the second job would stop instead of
    // failing.
    stop = false;
    auto failed = run({"scans"}, stop, [](uint64_t, const std::string&) {});
    {
        // The sheet is restored before any assertion on `failed`, because a failing ASSERT leaves
        // the test and the shared library would stay damaged for later tests.
        auto lib = qm::open_library_file(graded()->cls.library);
        auto conn = (*lib)->borrow();
        qmtest::exec(**conn, "UPDATE qm_scan_pages SET active=1 WHERE student_id=? AND sheet=2",
                     {students[2].first});
    }
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), tr("doc_preparation_failed", {students[2].second}) + ": " +
                                         tr("doc_missing_sheets", {"2"}));
    EXPECT_TRUE(entries(printer()).empty());
    EXPECT_TRUE(entries(tmp()).empty());
}

// The library file moved away (or deleted) after the teacher chose the
// printer: the job ends with SQLite's own word for the file, before any
// folder is made or anything printed.
TEST_F(GradedPrint, ALibraryMovedAwayEndsTheJobWithSqlitesError)
{
    // Works on a copy, so the shared library stays where the other tests expect it; the job is
    // given the path that the rename has emptied.
    const fs::path moved = dir.path() / "moved.db";
    fs::copy_file(graded()->cls.library, moved);
    const fs::path gone = dir.path() / "gone.db";
    fs::rename(moved, gone);
    auto chosen = qm::choose_file_device(printer().string());
    ASSERT_TRUE(chosen.ok()) << chosen.error().text();
    std::atomic<bool> stop{false};
    bool progressed = false;
    auto r = qm::print_graded_job(moved, graded()->cls.administration_id, students, {"grade"}, *chosen->device, stop,
                                  [&](uint64_t, const std::string&) { progressed = true; });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "unable to open database file");
    EXPECT_FALSE(progressed);
    EXPECT_TRUE(entries(printer()).empty());
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(GradedPrint, AFailingPageEndsTheJobWithWhatWasSent)
{
    std::atomic<bool> stop{false};
    // Each student's document has three pages: the fifth is the second student's second.
    auto r = run({"scans", "grade"}, stop, [](uint64_t, const std::string&) {}, R"({"fail_page":5})");
    ASSERT_FALSE(r.ok());
    // The "1" counts the students printed before the failure. The second student's first page had
    // gone through, yet only 0001 remains in the printer folder.
    EXPECT_EQ(r.error().chain().front(), tr("doc_review_job_unconfirmed", {students[1].second, "1"}));
    EXPECT_EQ(entries(printer()), std::vector<std::string>{"0001"});
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(GradedPrint, ReadsWhileTheTeacherCommitsAGrading)
{
    // The teacher writes through this handle, while the job opens the same file by its path.
    auto lib = qm::open_library_file(graded()->cls.library);
    ASSERT_TRUE(lib.ok());
    std::atomic<bool> done{false};
    std::atomic<int> commits{0};
    std::thread teacher([&] {
        // The limit ends the thread even if `done` is never raised; 400 rounds of 15 ms are about
        // six seconds.
        for (int i = 0; !done && i < 400; ++i) {
            auto conn = (*lib)->borrow();
            auto tx = qm::sql::Transaction::begin(**conn, true);
            if (!tx.ok())
                continue;
            (void)(*conn)->execute("UPDATE question_results SET note=? WHERE question_number=7",
                                   {std::string("seen ") + std::to_string(i)});
            if (tx->commit().ok())
                ++commits;
            // A teacher saves one grading at a time, not back to back.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    std::atomic<bool> stop{false};
    auto r = run({"notes", "grade"}, stop, [](uint64_t, const std::string&) {});
    // Raised and joined before the assertions: leaving the test with the thread still joinable
    // would terminate the process.
    done = true;
    teacher.join();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, 3u);
    // Without at least one commit there would have been no competing writer, and the job's success
    // would prove nothing.
    EXPECT_GT(commits.load(), 0);
}

}  // namespace
