// The grade-scale subcommands through the dispatcher on a real library:
// the fallbacks, the built-in profiles, and saves that either store the
// whole scale or leave the library exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "library/administrations.h"
#include "library/library_fixture.h"
#include "shell/tk_actions.h"

namespace {

using qmtest::tr;

// Moves the fixture's library into an AppState, so that commands run through the dispatcher while
// seeding and inspection use the same library through lib_. After SetUp the inherited lib is moved
// from, and tests must not use it.
class ResultsActions : public qmtest::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // lines below would go on with a library that was never made.
        if (HasFatalFailure())
            return;
        app = std::make_unique<qm::AppState>(std::move(lib));
        // A plain pointer that owns nothing; it is valid as long as app lives.
        lib_ = app->library.get();
    }

    // Seeding goes through the state's library, which the fixture handed over.
    std::vector<std::string> rows(const std::string& sql)
    {
        auto conn = lib_->borrow();
        return qmtest::query_rows(**conn, sql, {}, qmtest::blob_tag);
    }
    void run_sql(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto conn = lib_->borrow();
        qmtest::exec(**conn, sql, params);
    }

    // Folds success and failure into one string, so a test can compare either outcome with a
    // single expectation: the answer as JSON, or the error text after "error: ".
    std::string call(const qm::Words& words)
    {
        auto r = qm::dispatch_command(*app, words);
        return r.ok() ? qm::json::write(*r) : "error: " + r.error().text();
    }

    // The administration's id, with a class of two pupils and a test.
    std::string administration()
    {
        // The ids are fixed, so this is meant to be called once per test.
        run_sql("INSERT INTO classes VALUES ('c1','Class','2030','2030-01-01 00:00:00')");
        run_sql("INSERT INTO students VALUES ('s1','c1','1','Anna',1),('s2','c1','2','Bert',1)");
        run_sql("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at) "
                "VALUES ('e1','Test','','',0,'2030-01-01 00:00:00')");
        auto id = qm::create_administration(*lib_, "e1", "c1", "Toets", "2030-01-05");
        // EXPECT is used because ASSERT cannot appear in a function that returns a value; on
        // failure the caller gets an empty id.
        EXPECT_TRUE(id.ok()) << qmtest::err(id);
        return id.ok() ? *id : "";
    }

    // Everything a refused save must leave alone.
    std::vector<std::string> scale_state()
    {
        // The stored SQL text is part of the snapshot, so a table or index that is added or
        // altered shows up as well as a changed row.
        auto out = rows("SELECT type||'|'||name||'|'||sql FROM sqlite_master ORDER BY name");
        // Either table may be absent, and selecting from a missing one would fail, so
        // sqlite_master is asked first.
        for (const char* t : {"qm_default_grade_scale", "qm_admin_grade_scales"})
            if (rows(std::string("SELECT 1 FROM sqlite_master WHERE name='") + t + "'").size() == 1)
                for (auto& r : rows(std::string("SELECT * FROM ") + t + " ORDER BY 1"))
                    out.push_back(std::string(t) + ": " + r);
        return out;
    }

    std::unique_ptr<qm::AppState> app;
    qm::WorkLibrary* lib_ = nullptr;
};

// These are compared as whole text, so the alphabetical order of the keys and the form 10.0 rather
// than 10 matter. The two differ in the profile and in the worst grade, 1.0 against 0.0.
const char* const nl_json = R"({"bestGrade":10.0,"decimals":1,"passingGrade":5.5,"profile":"NL","worstGrade":1.0})";
const char* const custom_json =
    R"({"bestGrade":10.0,"decimals":1,"passingGrade":5.5,"profile":"custom","worstGrade":0.0})";

TEST_F(ResultsActions, GradeScaleFallbacksCreateNothing)
{
    auto before = rows("SELECT name FROM sqlite_master ORDER BY name");
    // An empty target means the default scale, which is NL until another is saved; an id that is
    // not found gives the custom scale instead.
    EXPECT_EQ(call({"gradescale", ""}), nl_json);
    EXPECT_EQ(call({"gradescale", "no-such-administration"}), custom_json);
    EXPECT_EQ(rows("SELECT name FROM sqlite_master ORDER BY name"), before);

    // An administration made before the tables existed has no row of its own.
    std::string id = administration();
    run_sql("DELETE FROM qm_admin_grade_scales");
    EXPECT_EQ(call({"gradescale", id}), custom_json);
}

TEST_F(ResultsActions, BuiltInScalesInTableOrder)
{
    auto r = qm::dispatch_command(*app, {"gradescales"});
    ASSERT_TRUE(r.ok()) << r.error().text();
    std::string profiles;
    for (const auto& s : r->items())
        profiles += s.find("profile")->as_string() + " ";
    EXPECT_EQ(profiles, "NL DE ES FR IT GB-ENG ");
    // On this scale the best grade, 1.0, is lower than the worst, 6.0, so code that handles scales
    // must not assume that grades rise.
    EXPECT_EQ(qm::json::write(r->items()[1]),
              R"({"bestGrade":1.0,"decimals":0,"passingGrade":4.0,"profile":"DE","worstGrade":6.0})");
}

TEST_F(ResultsActions, SavedScalesReadBack)
{
    std::string id = administration();
    // New administrations copy the default, so the copy is NL here.
    EXPECT_EQ(call({"gradescale", id}), nl_json);
    // The words after the target are profile, worst, best, passing and decimals. Spaces around a
    // grade are accepted, and so is a plus sign before the decimals.
    EXPECT_EQ(call({"savegradescale", id, "DE", " 6 ", "1", "4", "+0"}), "null");
    EXPECT_EQ(call({"gradescale", id}),
              R"({"bestGrade":1.0,"decimals":0,"passingGrade":4.0,"profile":"DE","worstGrade":6.0})");
    // The comma is a decimal mark: 5,5 stores 5.5.
    EXPECT_EQ(call({"savegradescale", "", "custom", "1", "10", "5,5", "1"}), "null");
    // Reads the table itself, to show that the words were stored as numbers and not as typed.
    EXPECT_EQ(rows("SELECT profile||'|'||worst_grade||'|'||best_grade||'|'||passing_grade||'|'||decimals "
                   "FROM qm_default_grade_scale"),
              (std::vector<std::string>{"custom|1.0|10.0|5.5|1"}));
    EXPECT_EQ(call({"gradescale", ""}),
              R"({"bestGrade":10.0,"decimals":1,"passingGrade":5.5,"profile":"custom","worstGrade":1.0})");
    // A second save replaces the single default row; the administration keeps its own.
    EXPECT_EQ(call({"savegradescale", "", "FR", "0", "20", "10", "1"}), "null");
    EXPECT_EQ(rows("SELECT count(*) FROM qm_default_grade_scale"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(call({"gradescale", id}),
              R"({"bestGrade":1.0,"decimals":0,"passingGrade":4.0,"profile":"DE","worstGrade":6.0})");
}

TEST_F(ResultsActions, RefusedSavesLeaveTheLibraryAsItWas)
{
    std::string id = administration();
    const std::string profile = "error: " + tr("scale.profile_invalid");
    const std::string range = "error: " + tr("scale.range_invalid");
    const std::string precision = "error: " + tr("scale.precision_invalid");
    struct Case {
        std::vector<std::string> words;  // after the target
        std::string answer;
    };
    // The number of decimals is parsed more strictly than the grades: " 1" is refused, while a
    // grade of " 6 " is accepted elsewhere. 4 parses and then fails the precision check, whereas
    // 256 already fails in parsing. With one decimal, a passing grade of 5.55 is too fine. Equal
    // worst and best grades, or a passing grade of 11 on a scale from 1 to 10, fail the range
    // check.
    const Case cases[] = {
        {{"nl", "1", "10", "5.5", "1"}, profile},
        {{"NL", "10", "10", "10", "1"}, range},
        {{"NL", "1", "10", "11", "1"}, range},
        {{"NL", "1", "10", "5.55", "1"}, precision},
        {{"NL", "1", "10", "5.5", "4"}, precision},
        {{"NL", "1", "10", "5.5", "256"}, precision + ": number too large to fit in target type"},
        {{"NL", "1", "10", "5.5", "two"}, precision + ": invalid digit found in string"},
        {{"NL", "1", "10", "5.5", " 1"}, precision + ": invalid digit found in string"},
        {{"NL", "1", "10", "5.5", ""}, precision + ": cannot parse integer from empty string"},
        {{"NL", "abc", "10", "5.5", "1"}, "error: " + tr("desk_valid_number") + ": invalid float literal"},
        {{"NL", "1", "inf", "5.5", "1"}, "error: " + tr("desk_finite_number")},
    };
    // Both with the tables present (after real saves) and for either target.
    ASSERT_EQ(call({"savegradescale", "", "ES", "0", "10", "5", "1"}), "null");
    // Taken after the ES save, so an overwritten default row would show as a difference.
    const auto before = scale_state();
    // The empty target stands for the default scale and id for the administration's own; both must
    // refuse in the same way.
    for (const std::string& target : {std::string(), id})
        for (const auto& c : cases) {
            qm::Words words{"savegradescale", target};
            words.insert(words.end(), c.words.begin(), c.words.end());
            EXPECT_EQ(call(words), c.answer) << "target '" << target << "' " << testing::PrintToString(c.words);
            // Compared after each refusal and not once at the end, so that the message names the
            // case that changed something.
            EXPECT_EQ(scale_state(), before) << testing::PrintToString(c.words);
        }
    // The scale itself is valid here, so only the missing administration can cause the refusal.
    EXPECT_EQ(call({"savegradescale", "nope", "NL", "1", "10", "5.5", "1"}), "error: " + tr("scale.admin_missing"));
    EXPECT_EQ(scale_state(), before);
}

TEST_F(ResultsActions, UnknownAdministrationCreatesNoTable)
{
    auto before = scale_state();
    EXPECT_EQ(call({"savegradescale", "nope", "NL", "1", "10", "5.5", "1"}), "error: " + tr("scale.admin_missing"));
    EXPECT_EQ(scale_state(), before);
    // The pattern matches the names of both the default and the administration table; neither may
    // appear because of a refused save.
    EXPECT_TRUE(rows("SELECT name FROM sqlite_master WHERE name LIKE 'qm_%grade%'").empty());
}

TEST_F(ResultsActions, StoredScaleThatFailsValidationFailsTheRead)
{
    std::string id = administration();
    // Written past the dispatcher, which would refuse it. 7 can be read from the column and is
    // then rejected by the same precision rule as a save.
    run_sql("UPDATE qm_admin_grade_scales SET decimals=7");
    EXPECT_EQ(call({"gradescale", id}), "error: " + tr("scale.precision_invalid"));
    // 300 does not fit the type the column is read into, so the read fails before the precision
    // rule is reached and the error is a different one.
    run_sql("UPDATE qm_admin_grade_scales SET decimals=300");
    EXPECT_EQ(call({"gradescale", id}), "error: Integer 300 out of range at index 4");
}

TEST_F(ResultsActions, ResultsOverviewAndTable)
{
    EXPECT_EQ(call({"results"}), "[]");
    std::string id = administration();
    // One question worth 20 points: the 7 points stored below are 7 / 20 = 0.35 of the maximum.
    run_sql("UPDATE exams SET model_json=?", {std::string(R"({"questions":[{"number":1,"max_points":20}]})")});
    run_sql("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
            "confidence,reviewed,note,updated_at,pending) VALUES (?,'s1',1,'',7,1,1,'','',0)",
            {id});
    // The mean is of the unrounded grade, computed in binary: 1 + 9 * 0.35.
    EXPECT_EQ(call({"results"}), "[[\"" + id + "\",\"Toets\",\"Class\",\"2030-01-05\",1,2,4.1499999999999995,1]]");
    auto table = qm::dispatch_command(*app, {"results", id});
    ASSERT_TRUE(table.ok()) << table.error().text();
    // The table shows the rounded grade. It is 4.2 although the unrounded value above lies just
    // under 4.15, so rounding that binary value directly to the nearest tenth would give 4.1 and
    // break this.
    EXPECT_EQ(qm::json::write(*table->find("pupils")->items()[0].find("grade")), "4.2");
    EXPECT_EQ(call({"results", "nope"}), "error: Query returned no rows");
}

// The analysis words as the interface sends them at start, with a test id.
qm::Words analysis_words(const std::string& exam, const std::string& pass = "", const std::string& n = "10",
                         const std::string& low_p = ".30")
{
    // The parameters cover only the words that the tests vary; the rest are fixed. By default
    // low_p is .30, below the .70 that follows it.
    return {"analysis", exam, "complete_cases", pass, n, low_p, ".70", ".90", ".20", ".30", ".40", ".20"};
}

TEST_F(ResultsActions, KeptAnalysisAndItsExports)
{
    std::string id = administration();
    run_sql("UPDATE exams SET model_json=?",
            {std::string(R"({"questions":[{"number":1,"kind":"open","max_points":2},)"
                         R"({"number":2,"kind":"open","max_points":2}]})")});
    // ?1 is used in all four rows, so the id is bound once. Both pupils have a result for both
    // questions, which leaves no incomplete case.
    run_sql("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
            "confidence,reviewed,note,updated_at,pending) VALUES (?1,'s1',1,'',1,1,1,'','',0),"
            "(?1,'s1',2,'',2,1,1,'','',0),(?1,'s2',1,'',0,1,1,'','',0),(?1,'s2',2,'',1.5,1,1,'','',0)",
            {id});
    const auto csv = dir / "items.csv";

    // Nothing has been calculated yet, so the answer is to recalculate, whatever id is given.
    EXPECT_EQ(call({"analysisexport", "x", "csv", csv.string()}), "error: " + tr("desk_recalculate"));
    // The threshold is trimmed and its comma read as a decimal mark, giving the 2.5 checked below.
    auto first = qm::dispatch_command(*app, analysis_words("e1", " 2,5 "));
    ASSERT_TRUE(first.ok()) << first.error().text();
    ASSERT_TRUE(app->analysis);
    // The state keeps the very answer that was sent out, and exports are checked against its
    // analysisId.
    EXPECT_EQ(*app->analysis, *first);
    EXPECT_EQ(qm::json::write(*first->find("summary")->find("passingThreshold")), "2.5");
    const std::string kept = first->find("analysisId")->as_string();

    // With an analysis kept, an id that does not match is reported as stale, which is a different
    // answer from having none.
    EXPECT_EQ(call({"analysisexport", "older", "csv", csv.string()}), "error: " + tr("desk_analysis_stale"));
    EXPECT_EQ(call({"analysisexport", kept, "csv", csv.string(), "2", "1"}), "null");
    auto bytes = qm::fs::read_file(csv);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::count(bytes->begin(), bytes->end(), '\n'), 3);
    EXPECT_EQ(call({"analysisexport", kept, "pdf", (dir / "x.pdf").string()}), "error: " + tr("analysis_err_export_type"));
    EXPECT_TRUE(app->analysis);  // exports never drop it

    // An empty threshold is none; settings that differ give another id.
    auto second = qm::dispatch_command(*app, analysis_words("e1"));
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_TRUE(second->find("summary")->find("passingThreshold")->is_null());
    EXPECT_NE(second->find("analysisId")->as_string(), kept);
    // The second run replaced the first, so the id that exported a moment ago is now stale.
    EXPECT_EQ(call({"analysisexport", kept, "csv", csv.string()}), "error: " + tr("desk_analysis_stale"));

    // Every failed run drops the kept analysis, whatever failed.
    struct Failure {
        qm::Words words;
        std::string answer;
    };
    // The minimum count is not trimmed, unlike the threshold, so " 10" is refused; "-1" fails in
    // parsing too, while "0" parses and is refused by policy. "inf" parses as a number but is not
    // finite. A low_p of .80 exceeds the .70 after it and breaks the limits.
    const Failure failures[] = {
        {analysis_words("e1", "abc"), "error: " + tr("desk_valid_number") + ": invalid float literal"},
        {analysis_words("e1", "", " 10"), "error: " + tr("desk_min_n_integer") + ": invalid digit found in string"},
        {analysis_words("e1", "", "-1"), "error: " + tr("desk_min_n_integer") + ": invalid digit found in string"},
        {analysis_words("e1", "", "10", "inf"), "error: " + tr("desk_finite_number")},
        {analysis_words("e1", "", "0"), "error: " + tr("analysis_err_policy")},
        {analysis_words("e1", "", "10", ".80"), "error: " + tr("analysis_err_limits")},
        {analysis_words("nope"), "error: Query returned no rows"},
    };
    for (const auto& f : failures) {
        // Each failure needs a fresh successful run before it, or there would be nothing to drop.
        // Six characters are enough to tell a JSON answer from one that starts with "error:".
        ASSERT_EQ(call(analysis_words("e1")).substr(0, 6), "{\"admi");
        const std::string now = app->analysis->find("analysisId")->as_string();
        EXPECT_EQ(call(f.words), f.answer) << testing::PrintToString(f.words);
        EXPECT_FALSE(app->analysis) << testing::PrintToString(f.words);
        // Even the id that was current just before gets the answer for no analysis, not the one
        // for a stale id.
        EXPECT_EQ(call({"analysisexport", now, "csv", csv.string()}), "error: " + tr("desk_recalculate"));
    }
}

}  // namespace
