// The review position, the progress of every student and the progress
// report with its status moves.
#include "library/review_state.h"

#include <gtest/gtest.h>

#include "core/faults.h"
#include "library/scan_fixture.h"

using namespace qmtest;

namespace {

// These tests cover what a review session leaves behind: the last position, the counts per
// student, and the report that can also move an administration's status. Each works on a fresh
// ScanLibrary, puts rows into the state it needs with plain SQL, calls the library function and
// then reads the answer or the table. The Progress tests share two helpers, one that makes every
// score final and one that turns the report into a short text. The status is read separately,
// because asking for a report with set_status on can change it.
TEST(ReviewState, APositionIsKeptPerAdministration)
{
    ScanLibrary fx;
    auto none = qm::load_review_state(*fx.lib, admin_id);
    ASSERT_TRUE(none.ok()) << err(none);
    // Having no saved position is a normal answer, an empty optional, and not an error.
    EXPECT_FALSE(*none);

    ASSERT_TRUE(qm::save_review_state(*fx.lib, admin_id, "s1", 2, true, true).ok());
    // Moving the time far back shows that the next save renews it, without waiting for the clock
    // to advance.
    fx.sql("UPDATE administration_review_state SET updated_at='2000-01-01 00:00:00'");
    // Every value differs from the first save, so a column that is not replaced would show. The
    // question number is the largest that fits in 32 unsigned bits.
    ASSERT_TRUE(qm::save_review_state(*fx.lib, admin_id, "s2", 4294967295u, false, false).ok());
    // Exactly one row comes back, so the second save replaced the first instead of adding to it.
    // The last column is the time comparison, 1 for a renewed time.
    EXPECT_EQ(fx.rows("SELECT administration_id,student_id,question_number,order_mode,review_only,"
                      "updated_at>'2000-01-01 00:00:00' FROM administration_review_state"),
              std::vector<std::string>{"a1|s2|4294967295|vertical|0|1"});
    auto p = qm::load_review_state(*fx.lib, admin_id);
    ASSERT_TRUE(p.ok()) << err(p);
    EXPECT_EQ(*p, (qm::ReviewPosition{"s2", 4294967295u, false, false}));
    EXPECT_FALSE(*qm::load_review_state(*fx.lib, "other"));

    // An order the program did not write reads as by student; a row without
    // a question number is no position; a number past 32 bits is an error.
    struct Case {
        const char* order;
        // This is SQL text, not a value, so that NULL can be written as well as a number.
        const char* number;
        const char* want;
    } cases[] = {
        {"horizontal", "3", "s2 3 horizontal"},
        {"Horizontal", "3", "s2 3 vertical"},
        {"", "3", "s2 3 vertical"},
        {"horizontal", "NULL", "none"},
        {"horizontal", "4294967296", "Integer 4294967296 out of range at index 1"},
    };
    // Only the exact word "horizontal" gives the horizontal order; with a capital it reads as
    // vertical. The student stays s2 from the second save.
    for (const Case& c : cases) {
        fx.sql(std::string("UPDATE administration_review_state SET order_mode=?, question_number=") + c.number,
               {std::string(c.order)});
        auto r = qm::load_review_state(*fx.lib, admin_id);
        // The error is checked first, since the optional inside may be read only when the call
        // succeeded.
        std::string got = !r.ok()  ? err(r)
                          : !*r    ? "none"
                                   : (*r)->student_id + " " + std::to_string((*r)->question_number) +
                                      ((*r)->horizontal ? " horizontal" : " vertical");
        EXPECT_EQ(got, c.want) << c.order << " " << c.number;
    }
}

TEST(ReviewState, ProgressOfEveryStudent)
{
    ScanLibrary fx;
    // Same name as Anna, numbers compared as text: 10 before 9.
    fx.exec("INSERT INTO administration_students VALUES ('a1','s4','10','Anna'),('a1','s5','9','Anna')");
    // Anna (s1) now has the same number as Bram, which does no harm because names are compared
    // before numbers.
    fx.exec("UPDATE administration_students SET number_snapshot='2' WHERE student_id='s1'");
    // Points, reviewed and pending are pasted in as SQL text, so a case can pass NULL; this is for
    // fixed test values only.
    auto sql = [&](const char* student, int q, const char* points, const char* reviewed, const char* pending) {
        fx.sql(std::string("INSERT INTO question_results(administration_id,student_id,question_number,"
                           "detected_answer,points,confidence,reviewed,note,updated_at,pending) VALUES ('a1','") +
               student + "'," + std::to_string(q) + ",''," + points + ",0," + reviewed + ",'','t'," + pending + ")");
    };
    sql("s1", 1, "1.5", "0", "0");
    sql("s1", 2, "NULL", "0", "1");
    sql("s1", 3, "2", "1", "NULL");   // pending NULL, reviewed: not pending
    sql("s2", 1, "NULL", "0", "NULL");  // pending NULL, not reviewed: pending
    // A row without points that is not pending counts as a result but adds nothing to the sum.
    sql("s4", 1, "NULL", "0", "0");
    auto p = qm::administration_progress(*fx.lib, admin_id);
    ASSERT_TRUE(p.ok()) << err(p);
    std::vector<std::string> got;
    for (const auto& s : *p)
        got.push_back(s.number + " " + s.name + " " + std::to_string(s.results) + " " + std::to_string(s.pending) +
                      " " + qm::format_shortest(s.points));
    // Each text is number, name, results, pending and points. The first Anna with number 2 has
    // three results, one pending, and 1.5 + 2 = 3.5 points. Students without results are listed
    // with zeros, and as text "10" comes before "2" and "9".
    EXPECT_EQ(got, (std::vector<std::string>{"10 Anna 1 0 0.0", "2 Anna 3 1 3.5", "9 Anna 0 0 0.0",
                                             "2 Bram 1 1 0.0", "3 Cor 0 0 0.0"}));
    // An unknown administration gives an empty list here, whereas review_progress answers it with
    // an error.
    EXPECT_TRUE(qm::administration_progress(*fx.lib, "none")->empty());
}

struct Progress : ::testing::Test {
    ScanLibrary fx;

    // Every student of the fixture (three) with a final score on every
    // question of the model (1, 2, 3).
    void all_final()
    {
        for (const char* s : {"s1", "s2", "s3"})
            for (int q = 1; q <= 3; ++q)
                fx.sql("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,"
                       "points,confidence,reviewed,note,updated_at,pending) VALUES ('a1',?,?,'',1,0,1,'','t',0)",
                       {std::string(s), int64_t{q}});
    }
    // With set_status on, this call also writes the status, so calling it is more than reading. An
    // error comes back as its text in place of the counts.
    std::string report(bool set_status)
    {
        auto r = qm::review_progress(*fx.lib, admin_id, set_status);
        if (!r.ok())
            return err(r);
        return std::to_string(r->scanned) + " of " + std::to_string(r->students) + ", " +
               std::to_string(r->remaining) + " open";
    }
};

TEST_F(Progress, CompletedOnlyWithEveryFinalScore)
{
    // Open scores are counted per student and question: 3 students times 3 questions is 9. Without
    // set_status the status stays "printed"; with it, open work moves it to "grading".
    EXPECT_EQ(report(false), "0 of 3, 9 open");
    EXPECT_EQ(fx.status(), "printed");
    EXPECT_EQ(report(true), "0 of 3, 9 open");
    EXPECT_EQ(fx.status(), "grading");

    all_final();
    // Questions outside the model count for nothing.
    fx.sql("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
           "confidence,reviewed,note,updated_at,pending) VALUES ('a1','s1',9,'',NULL,0,0,'','t',1)");
    // The extra row for question 9 is pending and has no points, yet nothing is open.
    EXPECT_EQ(report(true), "3 of 3, 0 open");
    EXPECT_EQ(fx.status(), "completed");

    // What takes a result out of the final count again.
    struct Case {
        const char* change;
        const char* status;
    } cases[] = {
        {"pending=1", "grading"},
        {"points=NULL", "grading"},
        {"pending=NULL, reviewed=0", "grading"},  // an old unreviewed row is not final
        {"pending=NULL, reviewed=1", "completed"},
        {"pending=0", "completed"},
    };
    for (const Case& c : cases) {
        // Each case starts again from nine final scores, otherwise the empty points of one case
        // would still count in the next. Question 9 is left as it was.
        fx.sql("UPDATE question_results SET points=1,pending=0,reviewed=1 WHERE question_number<>9");
        // One score out of nine is enough to move a completed administration back to "grading".
        fx.sql(std::string("UPDATE question_results SET ") + c.change + " WHERE student_id='s2' AND question_number=3");
        report(true);
        EXPECT_EQ(fx.status(), c.status) << c.change;
    }
    fx.sql("DELETE FROM question_results WHERE student_id='s3'");
    // A student whose rows are gone no longer counts as scanned, and all three of that student's
    // questions are open again.
    EXPECT_EQ(report(true), "2 of 3, 3 open");
    EXPECT_EQ(fx.status(), "grading");
}

TEST_F(Progress, TheModelOfTheAdministrationElseOfTheTest)
{
    all_final();
    EXPECT_EQ(report(true), "3 of 3, 0 open");
    // The test's model has a fourth question; the administration has none of its own.
    fx.sql("UPDATE exams SET model_json=replace(model_json,'\"number\":3','\"number\":4')");
    // The administration still has its own model text, so a change to the test's model has no
    // effect yet.
    EXPECT_EQ(report(true), "3 of 3, 0 open");
    fx.sql("UPDATE administrations SET model_json=''");
    // The test's model now holds questions 1, 2 and 4. Question 4 has no score for any of the
    // three students, so 3 are open, and the stored scores for question 3 no longer count.
    EXPECT_EQ(report(true), "3 of 3, 3 open");
    EXPECT_EQ(fx.status(), "grading");

    // Failures change no status.
    fx.sql("UPDATE administrations SET status='completed'");
    fx.sql("UPDATE exams SET model_json='{\"questions\":'");
    // The administration's model is empty here, so the broken text of the test is what gets
    // parsed.
    EXPECT_NE(report(true).find("EOF while parsing"), std::string::npos) << report(true);
    EXPECT_EQ(fx.status(), "completed");
    auto none = qm::review_progress(*fx.lib, "", true);
    EXPECT_EQ(err(none), "Query returned no rows");
    fx.sql("DELETE FROM administration_students");
    // A readable model is put back, so that the missing students are the only thing left to test.
    fx.sql("UPDATE administrations SET model_json=?", {std::string(fixture_model_json())});
    // Scanned is counted from the stored results, which are still there, hence 3 of 0. Nothing
    // open is not enough for "completed"; there must be students too.
    EXPECT_EQ(report(true), "3 of 0, 0 open");  // no students: never completed
    EXPECT_EQ(fx.status(), "grading");
}

TEST_F(Progress, AnInjectedFailureSetsNoStatus)
{
    // Everything is final, so without the failure this report would have set "completed".
    all_final();
    qm::faults::fail_at(1);
    EXPECT_EQ(report(true), "injected failure");
    // The fault setting is not part of the fixture and would outlast this test, so it is switched
    // off before anything else is checked.
    qm::faults::fail_at(0);
    EXPECT_EQ(fx.status(), "printed");
}

}  // namespace
