// The teacher's grading of one result: what is refused before anything is
// written, what the stored row and the review row show afterwards, the tie
// to the scan the row came from, and the training sample of a confirmed
// grading.
#include "library/result_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/faults.h"
#include "library/scan_fixture.h"
#include "library/scan_store.h"

using namespace qmtest;

namespace {

qm::RowSample option_area()
{
    qm::RowSample s;
    s.width = 8;
    s.height = 6;
    s.grey.assign(48, 200);
    s.labels = {"A", "B", "C"};
    s.bands = {{0, 2}, {2, 4}, {4, 6}};
    return s;
}

struct ResultEdit : ::testing::Test {
    ScanLibrary fx;
    std::vector<qm::ScanRow> rows;  // s1/1 single, s1/2 multiple, s1/3 open, s2/...

    void SetUp() override
    {
        auto stored = qm::store_page_results(*fx.lib, admin_id, two_students("x"), {}, {});
        ASSERT_TRUE(stored.ok()) << err(stored);
        rows = std::move(stored->rows);
        for (auto& r : rows)
            r.sample = option_area();
    }

    qm::Status save(qm::ScanRow& row, const std::string& answer, std::optional<double> points,
                    const std::string& note = "", bool pending = false)
    {
        return qm::save_result_edit(*fx.lib, admin_id, row, answer, points, note, pending);
    }

    std::string stored(const qm::ScanRow& row)
    {
        return fx.one("SELECT detected_answer,points,note,reviewed,teacher_edit,pending,proposal,scan_fingerprint "
                      "FROM question_results WHERE student_id=? AND question_number=?",
                      {row.student, int64_t{row.number}});
    }
    std::string samples() { return fx.one("SELECT count(*) FROM training_samples"); }
};

// Every refusal, in the order of the checks; nothing is written and the row
// is as it was.
TEST_F(ResultEdit, RefusalsWriteNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        size_t row;  // 0 single (max 1), 1 multiple (max 2), 2 open (max 3, no options)
        std::string answer;
        std::optional<double> points;
        bool pending;
        const char* error;
    } cases[] = {
        {0, "B", 1.5, false, "Points must be between 0 and 1"},
        {1, "A", 2.25, false, "Points must be between 0 and 2"},
        {0, "B", -0.5, false, "Points must be between 0 and 1"},
        {0, "B", inf, false, "Points must be between 0 and 1"},
        {0, "B", -inf, true, "Points must be between 0 and 1"},
        {0, "B", std::nan(""), false, "Points must be between 0 and 1"},
        {0, "Z", 1.5, false, "Points must be between 0 and 1"},  // points first
        {0, "B", std::nullopt, false, "Enter the points before confirming the grade"},
        {0, "Z", std::nullopt, false, "Enter the points before confirming the grade"},
        {0, "AB", 1.0, false, "Invalid choice"},  // single choice
        {0, "Z", 1.0, true, "Invalid choice"},
        {1, "AD", 1.0, false, "Invalid choice"},
        {1, "a", 1.0, false, "Invalid choice"},  // letters compare exactly
        {2, "A", 1.0, false, "Invalid choice"},  // no options at all
        {0, "\xC3\x89", 1.0, false, "Invalid choice"},
    };
    const auto before = fx.results();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer + " " + (c.points ? std::to_string(*c.points) : "none"));
        qm::ScanRow row = rows[c.row];
        EXPECT_EQ(err(save(row, c.answer, c.points, "n", c.pending)), c.error);
        EXPECT_FALSE(row.stored_answer);
        EXPECT_EQ(row.points, rows[c.row].points);
        EXPECT_EQ(row.review, rows[c.row].review);
        EXPECT_EQ(row.note, "");
    }
    EXPECT_EQ(fx.results(), before);
    EXPECT_EQ(samples(), "0");
}

TEST_F(ResultEdit, AcceptedGradingsAsStoredAndShown)
{
    struct Case {
        size_t row;
        std::string answer;
        std::optional<double> points;
        bool pending;
        const char* stored;  // detected|points|note|reviewed|teacher_edit|pending|proposal
    } cases[] = {
        {0, "B", 1.0, false, "B|1.0|note|1|1|0|B"},     // the maximum
        {0, "", 0.0, false, "|0.0|note|1|1|0|B"},       // nothing chosen, 0 points
        {0, "C", -0.0, false, "C|0.0|note|1|1|0|B"},    // -0 stored as 0
        {1, "CA", 1.5, false, "CA|1.5|note|1|1|0|AC"},  // letters as given; proposal is the reading
        {1, "AA", 2.0, false, "AA|2.0|note|1|1|0|AC"},  // a repeated letter is not refused
        {2, "", std::nullopt, true, "|NULL|note|0|1|1|"},  // open question left open
        {2, "", 3.0, false, "|3.0|note|1|1|0|"},
        {3, "B", 0.5, true, "B|0.5|note|0|1|1|A"},      // a draft with points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored));
        qm::ScanRow& row = rows[c.row];
        ASSERT_TRUE(save(row, c.answer, c.points, "note", c.pending).ok());
        EXPECT_EQ(stored(row), std::string(c.stored) + "|" + row.fingerprint);
        EXPECT_EQ(row.stored_answer, c.answer);
        EXPECT_EQ(row.points, c.points);
        if (row.points) {
            EXPECT_FALSE(std::signbit(*row.points));
        }
        EXPECT_EQ(row.note, "note");
        EXPECT_EQ(row.review, c.pending);
    }
}

// A grading belongs to the scan its row came from: once another scan
// replaced the sheet, the old row's grading is refused and changes nothing.
TEST_F(ResultEdit, AResultOfAnotherScanIsNotOverwritten)
{
    auto second = scan_import("second", {{"s1", 1}}, {scan_row("s1", 1, {"A"}, 0.0, false)});
    auto shown = [&] {
        auto conn = fx.lib->borrow();
        return std::move(qm::find_scan_overlaps(**conn, admin_id, second)).value();
    }();
    ASSERT_TRUE(qm::store_page_results(*fx.lib, admin_id, second, shown, {"s1"}).ok());
    const auto before = fx.results();
    qm::ScanRow old = rows[0];
    EXPECT_EQ(err(save(old, "B", 1.0)),
              "The result was not found or has been replaced by another scan. Reopen the current scan.");
    EXPECT_EQ(fx.results(), before);
    EXPECT_FALSE(old.stored_answer);

    // A result deleted meanwhile is refused the same way.
    fx.sql("DELETE FROM question_results WHERE student_id='s2' AND question_number=1");
    EXPECT_EQ(err(save(rows[3], "A", 0.0)),
              "The result was not found or has been replaced by another scan. Reopen the current scan.");

    // A result typed in without a scan takes the row's fingerprint.
    fx.sql("UPDATE question_results SET scan_fingerprint='' WHERE student_id='s2' AND question_number=2");
    ASSERT_TRUE(save(rows[4], "A", 1.0).ok());
    EXPECT_EQ(fx.one("SELECT scan_fingerprint FROM question_results WHERE student_id='s2' AND question_number=2"),
              rows[4].fingerprint);
}

TEST_F(ResultEdit, AConfirmedGradingKeepsATrainingSampleWhenCollecting)
{
    struct Case {
        bool collecting;
        bool pending;
        bool has_sample;
        const char* samples;
    } cases[] = {
        {true, false, true, "1"},
        {true, true, true, "0"},
        {false, false, true, "0"},
        {true, false, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.collecting) + std::to_string(c.pending) + std::to_string(c.has_sample));
        fx.sql("DELETE FROM training_samples");
        fx.sql("INSERT OR REPLACE INTO review_preferences VALUES ('lumo_training_opt_in',?)",
               {std::string(c.collecting ? "1" : "0")});
        qm::ScanRow row = rows[0];
        if (!c.has_sample)
            row.sample.reset();
        ASSERT_TRUE(save(row, "B", 1.0, "", c.pending).ok());
        EXPECT_EQ(samples(), c.samples);
    }
    // The sample holds the teacher's answer.
    fx.sql("UPDATE review_preferences SET value='1'");
    qm::ScanRow row = rows[1];
    ASSERT_TRUE(save(row, "AB", 1.0).ok());
    EXPECT_NE(fx.one("SELECT metadata FROM training_samples WHERE metadata LIKE '%\"gekozen\":[\"A\",\"B\"]%'"),
              "<0 rows>");
}

// A failing sample store, or a failure at any step after the update, takes
// the grading back with it.
TEST_F(ResultEdit, AFailureAfterTheUpdateRollsTheGradingBack)
{
    fx.sql("INSERT INTO review_preferences VALUES ('lumo_training_opt_in','1')");
    fx.sql("CREATE TRIGGER no_samples BEFORE INSERT ON training_samples BEGIN SELECT RAISE(ABORT,'disk full'); END");
    const auto before = fx.results();
    qm::ScanRow row = rows[0];
    EXPECT_EQ(err(save(row, "B", 1.0)), "disk full");
    EXPECT_EQ(fx.results(), before);
    EXPECT_FALSE(row.stored_answer);
    fx.sql("DROP TRIGGER no_samples");

    for (int n = 1;; ++n) {
        qm::faults::fail_at(n);
        auto r = save(row, "B", 1.0);
        const int passed = qm::faults::passed();
        qm::faults::fail_at(0);
        if (passed < n) {
            ASSERT_TRUE(r.ok()) << err(r);
            break;
        }
        EXPECT_EQ(err(r), "injected failure");
        EXPECT_EQ(fx.results(), before);
        EXPECT_FALSE(row.stored_answer);
        auto conn = fx.lib->borrow();
        EXPECT_FALSE((*conn)->in_transaction());
    }
    EXPECT_EQ(row.stored_answer, "B");
    EXPECT_EQ(samples(), "1");
}

}  // namespace
