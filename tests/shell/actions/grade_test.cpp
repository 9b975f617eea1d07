// The grade subcommand: the script's texts read in the right order, refused
// gradings that leave the library and the row as they were, and accepted
// ones as the row and the library show them afterwards.
#include "shell/actions/grade.h"

#include <gtest/gtest.h>

#include "library/scan_fixture.h"
#include "library/scan_store.h"
#include "shell/actions/review.h"

using namespace qmtest;

namespace {

// Turns both outcomes into text, so a table can compare them directly. An accepted grading reads
// "null".
std::string answer(const qm::Result<qm::json::Value>& r) { return r.ok() ? qm::json::write(*r) : r.error().text(); }

// Calls the grading functions directly, without the dispatcher. A grading has to change two
// places, the library and the row held in review, and the tests compare both.
struct GradeTest : ::testing::Test {
    ScanLibrary fx;
    qm::ReviewRows review;

    void SetUp() override
    {
        auto stored = qm::store_page_results(*fx.lib, admin_id, two_students("x"), {}, {});
        ASSERT_TRUE(stored.ok()) << err(stored);
        review.administration_id = admin_id;
        // The rows come from the same store call that filled the library, so they belong to the
        // scan whose results are stored there.
        review.rows = std::move(stored->rows);
    }
    std::string grade(const std::string& index, const std::string& letters, const std::string& points,
                      const std::string& confirm, const std::string& note = "")
    {
        // The order differs from that of the helper, which puts the note last so that it can be
        // left out.
        return answer(qm::grade_row(*fx.lib, review, index, letters, points, note, confirm));
    }
    std::string row(const std::string& index) { return answer(qm::review_row(*fx.lib, review, index)); }
};

TEST_F(GradeTest, RefusedGradingsChangeNothing)
{
    // Row 0: single choice A/B/C, maximum 1; six rows in all.
    const struct {
        // There are six rows, so 6 is the first index past the end. The index is parsed first,
        // then the points, and only then is the row looked up.
        const char* index;
        // Row 0 takes one letter from A to C, so both "AB" and "D" are refused.
        const char* letters;
        // The comma becomes a point, so "1.000,5" turns into 1.000.5 and is no number. 1e400 is
        // too large for a double and counts as not finite.
        const char* points;
        // The range also holds for a draft, as "-0,5" with "0" shows. Empty points are refused
        // only when confirming.
        const char* confirm;
        const char* error;
    } cases[] = {
        {"0", "B", "1,5", "1", "Points must be between 0 and 1"},
        {"0", "B", "-0,5", "0", "Points must be between 0 and 1"},
        {"0", "B", "", "1", "Enter the points before confirming the grade"},
        {"0", "B", " \t", "1", "Enter the points before confirming the grade"},
        {"0", "B", "1.000,5", "1", "Enter a valid number.: invalid float literal"},
        {"0", "B", "+-1", "1", "Enter a valid number.: invalid float literal"},
        {"0", "B", "1 5", "1", "Enter a valid number.: invalid float literal"},
        {"0", "B", "0x1", "1", "Enter a valid number.: invalid float literal"},
        {"0", "B", "nan(1)", "1", "Enter a valid number.: invalid float literal"},
        {"0", "B", "inf", "1", "Enter a finite number."},
        {"0", "B", "-Infinity", "1", "Enter a finite number."},
        {"0", "B", "NaN", "1", "Enter a finite number."},
        {"0", "B", "1e400", "1", "Enter a finite number."},
        {"0", "AB", "1", "1", "Invalid choice"},
        {"0", "D", "1", "1", "Invalid choice"},
        {"abc", "B", "1", "1", "invalid digit found in string"},
        {"", "B", "1", "1", "cannot parse integer from empty string"},
        {"6", "B", "1", "1", "No question"},
        {"6", "B", "x", "1", "Enter a valid number.: invalid float literal"},  // points before the row
        {"abc", "B", "x", "1", "invalid digit found in string"},               // the index before the points
    };
    const auto dump = fx.results();
    const std::string shown = row("0");
    for (const auto& c : cases) {
        EXPECT_EQ(grade(c.index, c.letters, c.points, c.confirm), c.error)
            << c.index << " " << c.letters << " " << c.points;
        EXPECT_EQ(fx.results(), dump);
        // The row in memory must not run ahead of the library when a grading is refused.
        EXPECT_EQ(row("0"), shown);
    }
}

TEST_F(GradeTest, AnAcceptedGradingIsWhatTheRowShows)
{
    // An unconfirmed draft: the comma is the decimal mark, blanks go.
    ASSERT_EQ(grade("0", "C", " 0,5 ", "0", "half"), "null");
    auto r = qm::review_row(*fx.lib, review, "0");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(qm::json::write(*r->find("points")), "0.5");
    // Without confirmation the row stays up for review, although its points are already stored.
    EXPECT_TRUE(r->find("review")->as_bool());
    EXPECT_FALSE(r->find("unedited")->as_bool());
    EXPECT_EQ(r->find("marked")->as_string(), "C");
    EXPECT_EQ(r->find("note")->as_string(), "half");
    EXPECT_EQ(fx.one("SELECT detected_answer,points,note,reviewed,teacher_edit,pending FROM question_results WHERE "
                     "student_id='s1' AND question_number=1"),
              "C|0.5|half|0|1|1");
    // Still queued with the filter on; confirmed with points it leaves.
    auto queued = [&] { return qm::json::write(qm::review_navigation(review, "vertical", "1")); };
    EXPECT_EQ(queued().substr(0, 7), "[[0,\"s1");
    ASSERT_EQ(grade("0", "B", "1", "1"), "null");
    // Row 2 is next and not row 1, so row 1 was not waiting for review.
    EXPECT_EQ(queued().substr(0, 7), "[[2,\"s1");
    EXPECT_FALSE(review.rows[0].review);

    // Only "1" confirms.
    for (const char* word : {"yes", "true", " 1", "01"}) {
        ASSERT_EQ(grade("1", "AC", "2", word), "null") << word;
        // Row 1 was not in the queue before, so a true here comes from the grading being taken as
        // a draft.
        EXPECT_TRUE(review.rows[1].review) << word;
    }
    // A draft without points, and the points left open.
    ASSERT_EQ(grade("2", "", "", "0", "later"), "null");
    // Open points are kept as absent, NULL in the library, and not as 0.
    EXPECT_FALSE(review.rows[2].points);
    EXPECT_EQ(fx.one("SELECT points IS NULL,pending,reviewed FROM question_results WHERE student_id='s1' AND "
                     "question_number=3"),
              "1|1|0");
    // The index may have a plus sign and the points an exponent: 1e0 is 1.
    ASSERT_EQ(grade("+2", "", "1e0", "1"), "null");
    EXPECT_EQ(review.rows[2].points, 1.0);
}

TEST_F(GradeTest, AResultReplacedByAnotherScanIsRefused)
{
    // Only the library changes; the rows in review still belong to the earlier scan.
    fx.sql("UPDATE question_results SET scan_fingerprint='another scan' WHERE student_id='s2'");
    const auto dump = fx.results();
    // Row 3 is the first of s2, and 0 points is within range, so the replaced scan is the only
    // cause for refusal.
    EXPECT_EQ(grade("3", "A", "0", "1"),
              "The result was not found or has been replaced by another scan. Reopen the current scan.");
    EXPECT_EQ(fx.results(), dump);
    EXPECT_FALSE(review.rows[3].stored_answer);
}

}  // namespace
