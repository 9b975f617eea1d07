// The results table read from a library: only final, valid scores count,
// grades come from the administration's own scale, the mean from unrounded
// grades; and the overview of all administrations.
#include "library/results_table.h"

#include <gtest/gtest.h>

#include "library/grade_scales.h"
#include "library/results_fixture.h"

using qmtest::err;
using qmtest::StoredResult;

namespace {

// Each test seeds a library through the fixture's SQL helpers, loads one administration or the
// overview of them, and compares the values or their JSON text. A test's model goes in first, then
// the administration that refers to it, then its scale, then pupils and results. The small helpers
// borrow a connection per call, so a test can change rows and load again. Failures are compared as
// text too, which pins down the exact message a caller gets.
class ResultsTable : public ::testing::Test, protected qmtest::ResultsLibrary {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a library
    // that did not open.
    void SetUp() override { ASSERT_TRUE(lib); }

    // The result is returned by value and the borrowed connection ends with the call, so a result
    // can be kept while later rows are written.
    qm::Result<qm::AdministrationResults> load(const std::string& id)
    {
        auto conn = lib->borrow();
        return qm::load_administration_results(**conn, id);
    }
    // Success and failure both become one string, so a single comparison covers either; a failure
    // starts with "error: ".
    std::string table_json(const std::string& id)
    {
        auto r = load(id);
        return r.ok() ? qm::json::write(qm::results_json(*r)) : "error: " + r.error().text();
    }
    // The list function already gives a JSON value, so unlike table_json there is no conversion
    // before writing.
    std::string overview()
    {
        auto conn = lib->borrow();
        auto r = qm::list_administration_results(**conn);
        return r.ok() ? qm::json::write(*r) : "error: " + r.error().text();
    }
    // ASSERT_TRUE needs a void function, and when it fails it leaves only this helper: the calling
    // test is marked failed but goes on.
    void set_scale(const std::string& admin, const qm::GradeScale& s)
    {
        auto conn = lib->borrow();
        ASSERT_TRUE(qm::save_administration_grade_scale(**conn, admin, s).ok());
    }
    // Two questions of 10 points each.
    void two_question_administration(const std::string& id, const qm::GradeScale& scale)
    {
        add_test("e1", qmtest::model_text({{1, 10}, {2, 10}}));
        // No model text is passed here, so the questions come from the test's own model.
        add_administration(id, "e1");
        set_scale(id, scale);
    }
    // A pupil with a final score on both questions.
    void graded_pupil(const std::string& admin, const std::string& id, const std::string& name, double q1, double q2)
    {
        // The pupil number is the id with "n" in front, so "s1" gets "ns1", as the whole-answer
        // test expects.
        add_pupil(admin, id, "n" + id, name);
        // Points are given and the defaults of StoredResult fill in reviewed 1 and pending 0,
        // which makes the score final.
        add_result(admin, {id, 1, q1});
        add_result(admin, {id, 2, q2});
    }
};

TEST_F(ResultsTable, ExactGradesOnTheDutchAndGermanScales)
{
    // The scale fields are profile, worst grade, best grade, passing grade and decimals. Here 7 of
    // 20 points gives 1 + 7/20 * 9 = 4.15.
    two_question_administration("nl", {"NL", 1, 10, 5.5, 1});
    graded_pupil("nl", "a", "Anna", 3, 4);   // 7 of 20: 4.15 exactly
    graded_pupil("nl", "b", "Bert", 10, 9);  // 19 of 20: 9.55 exactly
    auto r = load("nl");
    ASSERT_TRUE(r.ok()) << err(r);
    EXPECT_EQ(r->maximum, 20.0);
    ASSERT_EQ(r->pupils.size(), 2u);
    EXPECT_EQ(r->pupils[0].total, 7.0);
    // A half goes up at one decimal: 4.15 becomes 4.2, and 9.55 below becomes 9.6.
    EXPECT_EQ(r->pupils[0].grade, 4.2);
    EXPECT_EQ(r->pupils[0].passed, false);
    EXPECT_EQ(r->pupils[1].grade, 9.6);
    EXPECT_EQ(r->pupils[1].passed, true);
    // The mean takes the unrounded grades: (4.15 + 9.55) / 2 = 6.85, not 6.9.
    EXPECT_EQ(r->finished, 2u);
    ASSERT_TRUE(r->mean);
    // The tolerance only absorbs floating-point error; it is far smaller than the 0.05 between the
    // right mean and the mean of rounded grades.
    EXPECT_NEAR(*r->mean, 6.85, 1e-12);
    EXPECT_NE(*r->mean, (4.2 + 9.6) / 2);

    // The second administration reuses test e1 directly, since two_question_administration would
    // insert that test again.
    add_administration("de", "e1");
    // This scale runs downwards, from 6 as the worst to 1 as the best, so a pass is a grade of 4
    // or lower: 6 - 10/20 * 5 = 3.5, and 6 - 4/20 * 5 = 5.
    set_scale("de", {"DE", 6, 1, 4, 0});
    graded_pupil("de", "c", "Cees", 5, 5);  // 10 of 20: 3.5, shown as 4, which passes
    graded_pupil("de", "d", "Dirk", 2, 2);  // 4 of 20: 5
    r = load("de");
    ASSERT_TRUE(r.ok()) << err(r);
    EXPECT_EQ(r->pupils[0].grade, 4.0);
    EXPECT_EQ(r->pupils[0].passed, true);
    EXPECT_EQ(r->pupils[1].grade, 5.0);
    EXPECT_EQ(r->pupils[1].passed, false);
}

TEST_F(ResultsTable, OnlyFinalValidScoresCount)
{
    two_question_administration("a1", {"NL", 1, 10, 5.5, 1});
    struct Case {
        const char* what;
        std::vector<StoredResult> rows;  // for pupil "p"
        const char* scores;              // JSON of the pupil's scores
        // One flag stands for total, grade, passed, finished and mean together, because they
        // appear or stay empty as a group.
        bool graded;
    };
    // The values in a row are student, question, points, answer, reviewed, pending. A pending
    // value decides by itself, so 0 counts even when unreviewed; only an empty pending falls back
    // on reviewed. Points must lie from 0 up to the question's maximum, both ends included: 10
    // counts, 10.5 does not.
    const Case cases[] = {
        {"both final", {{"p", 1, 5}, {"p", 2, 5}}, "[5.0,5.0]", true},
        {"pending 1", {{"p", 1, 5, "", 1, 1}, {"p", 2, 5}}, "[null,5.0]", false},
        {"pending empty, not reviewed", {{"p", 1, 5, "", 0, std::nullopt}, {"p", 2, 5}}, "[null,5.0]", false},
        {"pending empty, reviewed", {{"p", 1, 5, "", 1, std::nullopt}, {"p", 2, 5}}, "[5.0,5.0]", true},
        {"pending 0 counts unreviewed", {{"p", 1, 5, "", 0, 0}, {"p", 2, 5}}, "[5.0,5.0]", true},
        {"points empty", {{"p", 1, std::nullopt}, {"p", 2, 5}}, "[null,5.0]", false},
        {"points above the maximum", {{"p", 1, 10.5}, {"p", 2, 5}}, "[null,5.0]", false},
        {"negative points", {{"p", 1, -1}, {"p", 2, 5}}, "[null,5.0]", false},
        {"a missing row", {{"p", 2, 5}}, "[null,5.0]", false},
        {"no rows at all", {}, "[null,null]", false},
        {"a question outside the model is ignored", {{"p", 1, 5}, {"p", 2, 5}, {"p", 9, 3}}, "[5.0,5.0]", true},
        {"full marks and zero", {{"p", 1, 10}, {"p", 2, 0}}, "[10.0,0.0]", true},
    };
    for (const auto& c : cases) {
        // The cases share one administration with its model and scale, so pupils and results of
        // the previous case must go first.
        exec("DELETE FROM question_results");
        exec("DELETE FROM administration_students");
        // The pupil is added even for the case without results, which must still give a line with
        // two empty scores.
        add_pupil("a1", "p", "1", "Piet");
        for (const auto& row : c.rows)
            add_result("a1", row);
        auto r = load("a1");
        ASSERT_TRUE(r.ok()) << c.what << ": " << err(r);
        const auto& p = qm::pupil_result_json(r->pupils.at(0));
        EXPECT_EQ(qm::json::write(*p.find("scores")), c.scores) << c.what;
        // One missing score empties the total as well: [null,5.0] gives null, not a partial sum of
        // 5.
        EXPECT_EQ(p.find("total")->is_null(), !c.graded) << c.what;
        EXPECT_EQ(p.find("grade")->is_null(), !c.graded) << c.what;
        EXPECT_EQ(p.find("passed")->is_null(), !c.graded) << c.what;
        EXPECT_EQ(r->finished, c.graded ? 1u : 0u) << c.what;
        EXPECT_EQ(r->mean.has_value(), c.graded) << c.what;
    }
}

TEST_F(ResultsTable, ModelCountsWholeOrNotAtAll)
{
    struct Case {
        const char* what;
        // An empty text means that this level has no model.
        std::string admin_model, test_model;
        const char* questions;
    };
    // Questions come back sorted by number, so 2 before 1 in the text still reads as 1, 2. One bad
    // question drops the whole model: numbers 0 and 1 together give no questions, not just
    // question 1.
    const Case cases[] = {
        {"own model", qmtest::model_text({{2, 3}, {1, 2}}), "", "[[1,2.0],[2,3.0]]"},
        {"the test's model", "", qmtest::model_text({{1, 4}}), "[[1,4.0]]"},
        {"own before the test's", qmtest::model_text({{1, 4}}), qmtest::model_text({{5, 1}}), "[[1,4.0]]"},
        {"neither", "", "", "[]"},
        {"not JSON", "{", "", "[]"},
        {"question 0", qmtest::model_text({{0, 1}, {1, 1}}), "", "[]"},
        {"a repeated number", qmtest::model_text({{1, 1}, {2, 1}, {1, 1}}), "", "[]"},
        {"negative maximum", qmtest::model_text({{1, 1}, {2, -1}}), "", "[]"},
        {"max points absent is 1", R"({"questions":[{"number":3}]})", "", "[[3,1.0]]"},
        {"zero points allowed", qmtest::model_text({{1, 0}}), "", "[[1,0.0]]"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Ids follow the position in the table, e1 and a1 for the first case. The check after the
        // loop loads a10, the zero-points case, so inserting a case before it means changing that
        // id.
        std::string exam = "e" + std::to_string(++n), admin = "a" + std::to_string(n);
        add_test(exam, c.test_model);
        add_administration(admin, exam, c.admin_model);
        add_pupil(admin, "p", "1", "Piet");
        add_result(admin, {"p", 1, 0});
        auto r = load(admin);
        // Even a model text that is not JSON must load; it yields an empty table, not an error.
        ASSERT_TRUE(r.ok()) << c.what << ": " << err(r);
        qm::json::Value q = qm::json::Value::array();
        for (const auto& [number, max] : r->questions)
            q.push(qm::json::Value::array({qm::json::Value(number), qm::json::Value(max)}));
        EXPECT_EQ(qm::json::write(q), c.questions) << c.what;
        if (r->questions.empty()) {
            EXPECT_EQ(r->maximum, 0.0) << c.what;
            EXPECT_TRUE(r->pupils.at(0).scores.empty()) << c.what;
            // Without questions the total is absent, which differs from a total of 0.
            EXPECT_FALSE(r->pupils[0].total) << c.what;
        }
    }
    // Every question worth 0: totals exist but nobody has a grade.
    auto r = load("a10");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->pupils[0].total, 0.0);
    EXPECT_FALSE(r->pupils[0].grade);
    // Finished follows the grade and not the total: this pupil has a total of 0 but is not
    // counted.
    EXPECT_EQ(r->finished, 0u);
    EXPECT_FALSE(r->mean);
}

TEST_F(ResultsTable, PupilsByNameIgnoringCaseThenNumberAndId)
{
    two_question_administration("a1", qm::fallback_administration_grade_scale());
    // The pupils go in out of order. Ignoring case, s0, s2 and s3 share a name; number 1 puts s0
    // and s2 before s3, and the id settles s0 before s2. A case-sensitive sort would put "Bert"
    // first.
    add_pupil("a1", "s3", "2", "bert");
    add_pupil("a1", "s1", "1", "Anna");
    add_pupil("a1", "s2", "1", "Bert");
    add_pupil("a1", "s0", "1", "bert");
    add_pupil("a1", "s4", "1", "Zoë");
    auto r = load("a1");
    ASSERT_TRUE(r.ok()) << err(r);
    std::string order;
    for (const auto& p : r->pupils)
        order += p.id + " ";
    EXPECT_EQ(order, "s1 s0 s2 s3 s4 ");
}

TEST_F(ResultsTable, WholeAnswerAndFailures)
{
    two_question_administration("a1", {"custom", 0, 10, 5.5, 1});
    graded_pupil("a1", "s1", "Anna", 2.5, 5);
    add_pupil("a1", "s2", "7", "Bob");
    // 7.5 of 20 on a scale from 0 to 10 is 3.75, shown as 3.8 while the mean stays 3.75. Bob has
    // no grade and counts neither in finished nor in the mean.
    EXPECT_EQ(table_json("a1"),
              R"({"finished":1,"maximum":20.0,"mean":3.75,"pupils":[)"
              R"({"grade":3.8,"id":"s1","name":"Anna","number":"ns1","passed":false,"scores":[2.5,5.0],"total":7.5},)"
              R"({"grade":null,"id":"s2","name":"Bob","number":"7","passed":null,"scores":[null,null],"total":null}],)"
              R"("questions":[[1,10.0],[2,10.0]],)"
              R"("scale":{"bestGrade":10.0,"decimals":1,"passingGrade":5.5,"profile":"custom","worstGrade":0.0}})");
    // An unknown administration is an error, not an empty table.
    EXPECT_EQ(table_json("nope"), "error: Query returned no rows");

    // A column of the wrong type is the database layer's failure.
    exec("UPDATE question_results SET points='x' WHERE question_number=1");
    EXPECT_EQ(table_json("a1"), "error: Invalid column type Text at index: 4, name: points");
    // Points become a number again, so the question number is the only bad value left; 5000000000
    // does not fit in 32 unsigned bits.
    exec("UPDATE question_results SET points=1, question_number=5000000000 WHERE question_number=1");
    EXPECT_EQ(table_json("a1"), "error: Integer 5000000000 out of range at index 3");
}

TEST_F(ResultsTable, OverviewNewestFirstAndFailingWhole)
{
    add_test("e1", qmtest::model_text({{1, 10}}));
    // The insertion order is old, new, mid, so the expected order by date cannot come from the
    // order of the rows.
    add_administration("old", "e1", "", "2030-01-01", "c1", "Old");
    add_administration("new", "e1", "", "2030-03-01", "c2", "New");
    add_administration("mid", "e1", "", "2030-02-01", "gone", "Mid");
    set_scale("new", {"DE", 6, 1, 4, 0});
    add_pupil("new", "s1", "1", "Anna");
    add_pupil("new", "s2", "2", "Bert");
    add_result("new", {"s1", 1, 10});
    // The class of "mid" disappears; its row shows "" as the class.
    exec("PRAGMA foreign_keys=OFF");
    exec("DELETE FROM classes WHERE class_id='gone'");
    // After the date come the finished pupils, all pupils, the mean and the decimals of the scale.
    // "new" has one of two finished with 10 of 10, the best grade 1, and no decimals; the two
    // without a saved scale show 1 decimal.
    EXPECT_EQ(overview(), R"([["new","New","Class c2","2030-03-01",1,2,1.0,0],)"
                          R"(["mid","Mid","","2030-02-01",0,0,null,1],)"
                          R"(["old","Old","Class c1","2030-01-01",0,0,null,1]])");
    // One administration whose stored scale fails validation fails the overview.
    exec("UPDATE qm_admin_grade_scales SET passing_grade=11 WHERE administration_id='new'");
    // A passing grade of 11 lies outside the scale from 6 to 1. The valid administrations are not
    // listed either: the answer is the error alone.
    EXPECT_EQ(overview(), "error: " + qmtest::tr("scale.range_invalid"));
}

}  // namespace
