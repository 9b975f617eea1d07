// Storing a scan import: the result rows, what the teacher already graded,
// overlapping sheets, the status move and all-or-nothing failure.
#include "library/scan_store.h"

#include <gtest/gtest.h>

#include "core/faults.h"
#include "library/administrations.h"
#include "library/scan_fixture.h"

using qm::fs::Path;
using namespace qmtest;

namespace {

// The borrowed connection goes back when this returns, so a store can borrow it next. EXPECT is
// used because GoogleTest's ASSERT macros work only in functions that return void.
qm::ScanOverlaps overlaps_of(ScanLibrary& fx, const qm::ScanImport& imp)
{
    auto conn = fx.lib->borrow();
    auto o = qm::find_scan_overlaps(**conn, admin_id, imp);
    EXPECT_TRUE(o.ok()) << err(o);
    return o.ok() ? *o : qm::ScanOverlaps{};
}

// expected is the overlap state the user was shown, and chosen names the students whose
// overlapping sheets are to be replaced. The defaults fit an import without overlaps. The import
// is taken by value, so callers can go on comparing with their own.
qm::Result<qm::StoredScan> store(ScanLibrary& fx, qm::ScanImport imp, const qm::ScanOverlaps& expected = {},
                                 const std::set<std::string>& chosen = {})
{
    return qm::store_page_results(*fx.lib, admin_id, std::move(imp), expected, chosen);
}

// Stores an import that must not overlap anything.
void store_fresh(ScanLibrary& fx, const qm::ScanImport& imp)
{
    auto r = store(fx, imp);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(r.ok()) << err(r);
}

// A teacher's grading as the grading operation leaves it.
void teacher_grades(ScanLibrary& fx, const std::string& student, int question, const std::string& answer,
                    std::optional<double> points, const std::string& note, bool pending)
{
    // reviewed and pending are always set as opposites here, while teacher_edit is 1 in both
    // cases. Absent points are stored as NULL, which is not the same as zero points.
    fx.sql("UPDATE question_results SET detected_answer=?,points=?,note=?,reviewed=?,teacher_edit=1,pending=? "
           "WHERE administration_id='a1' AND student_id=? AND question_number=?",
           {answer, points ? qm::sql::Param(*points) : qm::sql::Param(nullptr), note, int64_t(!pending),
            int64_t(pending), student, int64_t(question)});
}

std::vector<std::string> keys(const std::vector<qm::ScanRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.student + "/" + std::to_string(r.number));
    return out;
}

}  // namespace

TEST(ScanStore, StoresEveryRowOfAFreshImport)
{
    ScanLibrary fx;
    auto imp = two_students("x");
    // Noted for the expectations below, since the fingerprint appears in every stored row and page
    // and names the archive file.
    const std::string f = imp.fingerprint;
    auto r = store(fx, imp);
    ASSERT_TRUE(r.ok()) << err(r);
    EXPECT_EQ(r->kept, 0u);
    EXPECT_EQ(keys(r->rows), (std::vector<std::string>{"s1/1", "s1/2", "s1/3", "s2/1", "s2/2", "s2/3"}));
    // An absent stored_answer means that no teacher's row was in the way; an empty but present one
    // would mean the teacher stored an empty answer.
    for (const auto& row : r->rows) {
        EXPECT_FALSE(row.stored_answer);
        EXPECT_EQ(row.note, "");
    }
    // Labels joined without separator in detected_answer and proposal, no
    // labels as the empty text, absent points as NULL, pending = review.
    EXPECT_EQ(fx.results(), (std::vector<std::string>{
                                "s1|1|B|1.0|0.9|0||B|0|0|5|" + f,
                                "s1|2|AC|2.0|0.9|0||AC|0|0|5|" + f,
                                "s1|3||NULL|0.0|0|||0|1|5|" + f,
                                "s2|1|A|0.0|0.9|0||A|0|0|5|" + f,
                                "s2|2||NULL|0.2|0|||0|1|5|" + f,
                                "s2|3||NULL|0.0|0|||0|1|5|" + f,
                            }));
    // The third field from the left is the student, then the sheet and the active flag. Source
    // pages count through the whole PDF, so s2's sheets 1 and 2 are pages 3 and 4.
    EXPECT_EQ(fx.pages(), (std::vector<std::string>{f + "|1|s1|1|1", f + "|2|s1|2|1", f + "|3|s2|1|1",
                                                    f + "|4|s2|2|1"}));
    // The archive copy is named after the fingerprint and must match the imported PDF byte for
    // byte.
    EXPECT_EQ(std::move(qm::fs::read_file(fx.archive() / (f + ".pdf"))).value(), imp.pdf);
    EXPECT_EQ(fx.status(), "grading");
}

TEST(ScanStore, StatusMovesToGradingUnlessCompletedOrArchived)
{
    struct Case {
        std::string before, after;
    };
    // Five statuses move to grading, including grading itself. Completed and archived stay as they
    // are, although the rows are stored there as well.
    for (const Case& k : {Case{"prepared", "grading"}, Case{"exported", "grading"}, Case{"printed", "grading"},
                          Case{"grading", "grading"}, Case{"scanned", "grading"}, Case{"completed", "completed"},
                          Case{"archived", "archived"}}) {
        ScanLibrary fx(k.before);
        auto r = store(fx, two_students("x"));
        ASSERT_TRUE(r.ok()) << err(r);
        EXPECT_EQ(fx.status(), k.after) << k.before;
    }
}

TEST(ScanStore, RowsTheTeacherEditedOrReviewedKeepEveryColumn)
{
    ScanLibrary fx;
    auto first = two_students("x");
    store_fresh(fx, first);
    teacher_grades(fx, "s1", 1, "C", 0.5, "half right", false);   // edited and confirmed
    teacher_grades(fx, "s1", 3, "", std::nullopt, "look again", true);  // edited, still pending
    // Reviewed without teacher_edit (an older edition's confirmation).
    fx.sql("UPDATE question_results SET reviewed=1,pending=NULL,note='ok',confidence=0.25,analysis_version=3 "
           "WHERE student_id='s2' AND question_number=2");
    // This row stays untouched by the teacher. Its version is set to 4 so that the 5 expected
    // later can only come from the second store.
    fx.sql("UPDATE question_results SET analysis_version=4 WHERE student_id='s1' AND question_number=2");
    const auto before = fx.results();

    // The same PDF again with different readings.
    auto again = two_students("x");
    // Every row gets the same new reading, with a confidence that occurs nowhere else, so a
    // teacher's row that was overwritten would show at once.
    for (auto& row : again.rows) {
        row.answer = {"A"};
        row.points = 0.0;
        row.review = false;
        row.confidence = 0.75;
    }
    // The equal seed gives equal bytes and so the same fingerprint, which is why no overlap state
    // or selection has to be passed below.
    ASSERT_TRUE(overlaps_of(fx, again).empty());  // the same PDF twice is no overlap
    auto r = store(fx, again);
    ASSERT_TRUE(r.ok()) << err(r);
    const auto after = fx.results();
    ASSERT_EQ(after.size(), before.size());
    // Teacher rows: every column as it was.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[4], before[4]);
    // Untouched rows take the new reading and analysis version 5.
    const std::string f = again.fingerprint;
    EXPECT_EQ(after[1], "s1|2|A|0.0|0.75|0||A|0|0|5|" + f);
    EXPECT_EQ(after[3], "s2|1|A|0.0|0.75|0||A|0|0|5|" + f);

    // The returned rows show the teacher's stored values.
    const auto& rows = r->rows;
    ASSERT_EQ(rows.size(), 6u);
    // A kept row comes back with both sides: stored_answer, points, note and review from the
    // library, and answer from the new reading.
    EXPECT_EQ(rows[0].stored_answer, "C");
    EXPECT_EQ(rows[0].points, 0.5);
    EXPECT_EQ(rows[0].note, "half right");
    EXPECT_FALSE(rows[0].review);
    EXPECT_EQ(rows[0].answer, std::vector<std::string>{"A"});  // the recognition stays as read
    // Present but empty: the teacher stored an answer without labels. The 0.0 points of the new
    // reading must not fill in for the points the teacher left open.
    EXPECT_EQ(rows[2].stored_answer, "");
    EXPECT_FALSE(rows[2].points);
    EXPECT_EQ(rows[2].note, "look again");
    EXPECT_TRUE(rows[2].review);
    EXPECT_EQ(rows[4].stored_answer, "");
    EXPECT_EQ(rows[4].note, "ok");
    EXPECT_FALSE(rows[4].review);  // pending NULL: not reviewed counts
    // This row was neither edited nor reviewed, so it has no stored answer and carries the points
    // of the new reading.
    EXPECT_FALSE(rows[1].stored_answer);
    EXPECT_EQ(rows[1].points, 0.0);
}

TEST(ScanStore, AReplacedSheetLosesItsOldResultsAKeptSheetKeepsThem)
{
    ScanLibrary fx;
    auto first = two_students("first");
    store_fresh(fx, first);
    teacher_grades(fx, "s1", 1, "C", 0.5, "teacher", false);
    teacher_grades(fx, "s2", 1, "B", 1.0, "teacher", false);
    const auto before = fx.results();

    // Questions 1 and 2 both lie on the first sheet, so each student brings two rows. s1 and s2
    // already have that sheet from the first scan; s3 has none.
    auto second = scan_import("second", {{"s1", 1}, {"s2", 1}, {"s3", 1}},
                              {scan_row("s1", 1, {"B"}, 1.0, false), scan_row("s1", 2, {"A"}, 0.0, false),
                               scan_row("s2", 1, {"A"}, 0.0, false), scan_row("s2", 2, {"A"}, 0.0, false),
                               scan_row("s3", 1, {"B"}, 1.0, false), scan_row("s3", 2, {"C"}, 0.0, false)});
    auto shown = overlaps_of(fx, second);
    ASSERT_EQ(shown.size(), 2u);
    // Only s1 is chosen, so s1's sheet is replaced and s2's is kept. s3 overlaps nothing and is
    // stored without having to be chosen.
    auto r = store(fx, second, shown, {"s1"});
    ASSERT_TRUE(r.ok()) << err(r);
    // This does not count rows: two rows of s2 are dropped here for one kept sheet.
    EXPECT_EQ(r->kept, 1u);
    EXPECT_EQ(keys(r->rows), (std::vector<std::string>{"s1/1", "s1/2", "s3/1", "s3/2"}));
    EXPECT_FALSE(r->rows[0].stored_answer);  // the teacher's grading went with the old sheet

    const std::string s = second.fingerprint;
    auto after = fx.results();
    // Six rows from the first scan plus two for s3. The two replaced rows of s1 take the place of
    // the old ones.
    ASSERT_EQ(after.size(), 8u);
    EXPECT_EQ(after[0], "s1|1|B|1.0|0.9|0||B|0|0|5|" + s);
    EXPECT_EQ(after[1], "s1|2|A|0.0|0.9|0||A|0|0|5|" + s);
    EXPECT_EQ(after[2], before[2]);  // s1's second sheet was not in the new scan
    EXPECT_EQ(after[3], before[3]);  // s2 kept: its first sheet's results stay
    EXPECT_EQ(after[4], before[4]);
    EXPECT_EQ(after[5], before[5]);
    EXPECT_EQ(after[6].substr(0, 5), "s3|1|");
    auto pages = fx.pages();
    // Both scans keep their page rows, and the active flag tells whose results count. The new s1
    // sheet is active and the old one is not; for s2 it is the other way round.
    EXPECT_NE(std::find(pages.begin(), pages.end(), s + "|1|s1|1|1"), pages.end());
    EXPECT_NE(std::find(pages.begin(), pages.end(), s + "|2|s2|1|0"), pages.end());
    EXPECT_NE(std::find(pages.begin(), pages.end(), first.fingerprint + "|1|s1|1|0"), pages.end());
    EXPECT_NE(std::find(pages.begin(), pages.end(), first.fingerprint + "|3|s2|1|1"), pages.end());
}

TEST(ScanStore, KeepingEveryOverlappingSheetStoresNoRows)
{
    ScanLibrary fx("exported");
    auto first = two_students("first");
    auto r1 = store(fx, first);
    ASSERT_TRUE(r1.ok());
    // The first store moved the status to grading. It is set back so that a second move would be
    // visible.
    fx.sql("UPDATE administrations SET status='printed'");
    const auto before = fx.results();

    auto second = scan_import("second", {{"s1", 1}, {"s2", 1}},
                              {scan_row("s1", 1, {"A"}, 0.0, false), scan_row("s2", 1, {"B"}, 1.0, false)});
    auto shown = overlaps_of(fx, second);
    ASSERT_EQ(shown.size(), 2u);
    // With nothing chosen, both overlapping sheets are kept, so no row of the import is left to
    // store.
    auto r = store(fx, second, shown, {});
    ASSERT_TRUE(r.ok()) << err(r);
    EXPECT_TRUE(r->rows.empty());
    EXPECT_EQ(r->kept, 2u);
    EXPECT_EQ(fx.results(), before);
    EXPECT_EQ(fx.status(), "printed");  // nothing stored, status untouched
}

TEST(ScanStore, AChangedOverlapStateStoresNothing)
{
    ScanLibrary fx;
    auto first = two_students("first");
    store_fresh(fx, first);
    auto second = scan_import("second", {{"s1", 1}}, {scan_row("s1", 1, {"A"}, 0.0, false)});
    // The state is taken now and used only after the library has changed, as happens when a user
    // takes time to answer. The store compares it with what it finds at that moment.
    auto shown = overlaps_of(fx, second);
    ASSERT_EQ(shown.size(), 1u);

    // A grading saved between the question and the answer.
    teacher_grades(fx, "s1", 1, "C", 0.5, "changed", false);
    const auto results = fx.results();
    const auto pages = fx.pages();
    // Moved off grading so that a refused store that still touched the status would be noticed.
    fx.sql("UPDATE administrations SET status='printed'");
    EXPECT_EQ(err(store(fx, second, shown, {"s1"})),
              "The results have changed. Reopen the scan; nothing was replaced.");
    EXPECT_EQ(fx.results(), results);
    EXPECT_EQ(fx.pages(), pages);
    EXPECT_EQ(fx.status(), "printed");

    // Another scan of the same sheet stored in between.
    auto fresh = overlaps_of(fx, second);
    auto third = scan_import("third", {{"s1", 1}}, {scan_row("s1", 1, {"B"}, 1.0, false)});
    // The third scan asks for its overlaps right before storing, so the earlier grading does not
    // stop it. Its sheet then replaces the first one, which makes the state held in fresh
    // outdated.
    auto r3 = store(fx, third, overlaps_of(fx, third), {"s1"});
    ASSERT_TRUE(r3.ok()) << err(r3);
    EXPECT_EQ(err(store(fx, second, fresh, {"s1"})),
              "The results have changed. Reopen the scan; nothing was replaced.");

    // An overlap state shown where none exists now.
    ScanLibrary other;
    // The comparison works both ways: a state that lists an overlap is refused where none exists,
    // even though no student was chosen.
    EXPECT_EQ(err(store(other, second, shown)), "The results have changed. Reopen the scan; nothing was replaced.");
    // The refusal leaves no trace, not even the page table that a successful store would have
    // created.
    EXPECT_EQ(other.pages(), std::vector<std::string>{"no table"});
}

TEST(ScanStore, AChosenStudentMustHaveAnOverlappingSheet)
{
    ScanLibrary fx;
    // s1 is in this import, but nothing is stored yet, so there is no sheet to replace and the
    // choice is refused.
    EXPECT_EQ(err(store(fx, two_students("x"), {}, {"s1"})), "Invalid student selection");
    EXPECT_TRUE(fx.results().empty());
    store_fresh(fx, two_students("x"));
    auto second = scan_import("second", {{"s1", 1}}, {scan_row("s1", 1, {"A"}, 0.0, false)});
    auto shown = overlaps_of(fx, second);
    const auto before = fx.results();
    // Ids compare as exact texts.
    for (std::string bad : {"s2", "S1", "s1 ", ""}) {
        // s1 is a valid choice here, so each refusal is due to the second id alone. s2 does have
        // stored sheets, but the new scan does not contain them.
        EXPECT_EQ(err(store(fx, second, shown, {"s1", bad})), "Invalid student selection") << bad;
    }
    EXPECT_EQ(fx.results(), before);
}

TEST(ScanStore, ArchiveFailuresStoreNothing)
{
    ScanLibrary fx;
    auto imp = two_students("x");
    ASSERT_TRUE(qm::fs::create_directories(fx.archive()).ok());
    // A file already has the name the archive copy needs but holds other bytes. The store must
    // notice the difference, refuse, and leave that file as it is.
    write_text(fx.archive() / (imp.fingerprint + ".pdf"), "damaged");
    EXPECT_EQ(err(store(fx, imp)),
              "Cannot save the unmodified scan in the scan archive; no grades were imported: "
              "The existing archive copy is damaged; nothing was overwritten");
    EXPECT_TRUE(fx.results().empty());
    EXPECT_EQ(fx.pages(), std::vector<std::string>{"no table"});
    EXPECT_EQ(fx.status(), "printed");
    EXPECT_EQ(std::move(qm::fs::read_file(fx.archive() / (imp.fingerprint + ".pdf"))).value(), "damaged");

    // ScanArchive was created above, so now both folder names exist and the store refuses to pick
    // one.
    ASSERT_TRUE(qm::fs::create_directories(fx.dir / "Scanarchief").ok());
    EXPECT_EQ(err(store(fx, imp)), "Both ScanArchive and Scanarchief exist. No archive selected; check the folders.");
}

TEST(ScanStore, ALockedLibraryFailsBeforeAnythingIsWritten)
{
    ScanLibrary fx;
    // This second connection takes the write lock with BEGIN IMMEDIATE, just as another program
    // working in the library would.
    auto other = qm::sql::Connection::open(fx.path().string(), qm::sql::open_readwrite);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->exec("PRAGMA busy_timeout=0; BEGIN IMMEDIATE").ok());
    {
        auto conn = fx.lib->borrow();
        // Without a waiting time the store fails at once instead of waiting for the lock. The
        // block ends the borrow before the store needs the connection.
        ASSERT_TRUE((*conn)->exec("PRAGMA busy_timeout=0").ok());
    }
    EXPECT_EQ(err(store(fx, two_students("x"))), "database is locked");
    ASSERT_TRUE((*other)->exec("ROLLBACK").ok());
    EXPECT_TRUE(fx.results().empty());
    // The lock is met before the archive is touched, so not even the folder has been created.
    EXPECT_FALSE(qm::fs::is_directory(fx.archive()));
}

// Every step of the store fails once in turn: each time the library is
// exactly as before (the archive copy may stay; it is correct by its name),
// and the last run, past every checkpoint, stores the import.
TEST(ScanStore, AnInjectedFailureAnywhereLeavesTheLibraryAsItWas)
{
    ScanLibrary fx;
    auto first = two_students("first");
    store_fresh(fx, first);
    teacher_grades(fx, "s1", 3, "", 1.0, "teacher", false);
    // The scan is mixed on purpose so that a store has to do all kinds of work: s1's two sheets
    // are replaced, s2's first sheet is kept and s3's is new. That makes three overlapping sheets.
    auto second = scan_import("second", {{"s1", 1}, {"s1", 2}, {"s2", 1}, {"s3", 1}},
                              {scan_row("s1", 1, {"A"}, 0.0, false), scan_row("s1", 2, {"B"}, 0.0, false),
                               scan_row("s1", 3, {}, std::nullopt, true), scan_row("s2", 1, {"C"}, 0.0, false),
                               scan_row("s2", 2, {"C"}, 0.0, false), scan_row("s3", 1, {"B"}, 1.0, false),
                               scan_row("s3", 2, {"B"}, 0.0, false)});
    const auto shown = overlaps_of(fx, second);
    ASSERT_EQ(shown.size(), 3u);
    // With the status off grading, its move becomes one more change that a failed run has to undo.
    fx.sql("UPDATE administrations SET status='printed'");
    const auto results = fx.results();
    const auto pages = fx.pages();

    int failures = 0;
    // The loop has no end condition of its own. Run n makes checkpoint n fail, and the loop ends
    // with the first run that meets fewer than n checkpoints. If a store passed 12, runs 1 to 12
    // would fail and run 13 would succeed.
    for (int n = 1;; ++n) {
        qm::faults::fail_at(n);
        auto r = store(fx, second, shown, {"s1"});
        // The count is read before fail_at(0) is called, and that call comes before the checks so
        // that no failure is still armed while they use the library.
        const int passed = qm::faults::passed();
        qm::faults::fail_at(0);
        // The failing checkpoint was never reached, so this was a complete store. It still accepts
        // the state taken before the loop, which the failed runs must therefore have left valid.
        if (passed < n) {
            ASSERT_TRUE(r.ok()) << err(r);
            break;
        }
        ++failures;
        ASSERT_FALSE(r.ok()) << "checkpoint " << n;
        EXPECT_EQ(r.error().root(), "injected failure") << "checkpoint " << n;
        EXPECT_EQ(fx.results(), results) << "checkpoint " << n;
        EXPECT_EQ(fx.pages(), pages) << "checkpoint " << n;
        EXPECT_EQ(fx.status(), "printed") << "checkpoint " << n;
        auto conn = fx.lib->borrow();
        // A transaction left open would keep its lock and be carried into the next run on this
        // connection.
        EXPECT_FALSE((*conn)->in_transaction()) << "checkpoint " << n;
    }
    // If the checkpoints disappeared, the very first run would succeed and the loop would prove
    // nothing; the lower bound catches that.
    EXPECT_GE(failures, 10);
    EXPECT_NE(fx.results(), results);
    EXPECT_EQ(fx.status(), "grading");
}

// The administration deleted while its scan was read or parked: the store
// refuses before it reads or writes anything, the archive copy included,
// where SQLite alone would only have refused the archive rows.
TEST(ScanStore, AnAdministrationDeletedMeanwhileGetsNothing)
{
    for (bool stored_before : {false, true}) {
        SCOPED_TRACE(stored_before ? "after an earlier scan" : "first scan");
        ScanLibrary fx;
        if (stored_before)
            store_fresh(fx, two_students("first"));
        auto imp = two_students("second");
        // Taken while the administration still exists. After an earlier scan all four sheets
        // overlap, two for each student.
        const auto shown = overlaps_of(fx, imp);
        ASSERT_EQ(shown.size(), stored_before ? 4u : 0u);
        ASSERT_TRUE(qm::delete_administration(*fx.lib, admin_id).ok());
        // Read after the deletion, so whatever the deletion did to the page rows is part of the
        // starting point and only the store's own changes would show.
        const auto pages = fx.pages();

        // State and selection both fit the moment before the deletion, so the missing
        // administration is the reason for the refusal, not the choice of s1.
        EXPECT_EQ(err(store(fx, imp, shown, stored_before ? std::set<std::string>{"s1"} : std::set<std::string>{})),
                  "Test administration or model schema not found: Query returned no rows");
        EXPECT_TRUE(fx.results().empty());
        EXPECT_EQ(fx.pages(), pages);
        EXPECT_FALSE(qm::fs::is_regular_file(fx.archive() / (imp.fingerprint + ".pdf")));
        auto conn = fx.lib->borrow();
        EXPECT_FALSE((*conn)->in_transaction());
    }
}

// A row in review is stored and handed back without points, whatever points
// the reading attached; a certain row keeps its own.
TEST(ScanStore, ARowInReviewNeverKeepsAutomaticPoints)
{
    struct Case {
        bool review;
        std::optional<double> points;
        const char* stored;
    };
    // The case of 0.0 in review matters most: it must become NULL, because a stored zero would
    // look like a graded wrong answer.
    const Case cases[] = {
        {true, 1.0, "NULL"},
        {true, 0.0, "NULL"},
        {true, std::nullopt, "NULL"},
        {false, 1.0, "1.0"},
        {false, 0.0, "0.0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored + std::string(k.review ? " review" : " certain"));
        ScanLibrary fx;
        auto imp = scan_import("x", {{"s1", 1}}, {scan_row("s1", 1, {"B"}, k.points, k.review)});
        auto r = store(fx, imp);
        ASSERT_TRUE(r.ok()) << err(r);
        ASSERT_EQ(r->rows.size(), 1u);
        EXPECT_EQ(r->rows[0].points, k.review ? std::nullopt : k.points);
        // coalesce turns a NULL into the text "NULL", so absent points can be compared as text and
        // stay distinct from "0.0".
        EXPECT_EQ(fx.one("SELECT coalesce(points,'NULL') FROM question_results"), k.stored);
        EXPECT_EQ(fx.one("SELECT pending FROM question_results"), k.review ? "1" : "0");
    }
}
