// The item analysis from a library: which administrations pool, which
// results count, the texts a package adds, the failures in their order,
// and the analysis id that moves with every input and nothing else.
#include "library/exam_analysis.h"

#include <gtest/gtest.h>

#include <set>

#include "core/digest.h"
#include "core/zip_writer.h"
#include "library/results_fixture.h"
#include "results/analysis_io.h"

using qm::json::Value;
using qmtest::err;
using qmtest::StoredResult;
using qmtest::tr;

namespace {

// Two single-choice questions (key A, B; 1 and 2 points) and an open one.
std::string model(const std::string& q1 = R"("kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"])",
                  const std::string& extra = "")
{
    // q1 supplies everything of question 1 except its number, so a case can change one property
    // while questions 2 and 3 stay identical. extra is pasted inside the object of question 3,
    // right after model_answer, so a non-empty value has to begin with a comma.
    return R"({"pages_per_student":1,"questions":[{"number":1,)" + q1 +
           R"(},{"number":2,"kind":"single","max_points":2,"options":["A","B"],"correct":["B"]},)"
           R"({"number":3,"kind":"open","max_points":4,"model_answer":"x")" +
           extra + "}]}";
}

// Builds a one-entry archive in memory. The entry's date and time are the fixed 1980 constants, so
// the bytes do not depend on the clock. An empty return would be taken by the package cases below
// as "no package row".
std::string zip_of(const std::string& name, const std::string& content)
{
    auto zip = qm::ZipWriter::open();
    EXPECT_TRUE(zip->add(name, content, 6, qm::zip_dos_time_1980, qm::zip_dos_date_1980).ok());
    auto bytes = zip->finish();
    return bytes.ok() ? *bytes : "";
}

// Adds the exam-specific steps to the shared results library: one call to run the analysis, one to
// fill an administration. A test first adds the exam with add_test, then its administrations, then
// calls run.
class ExamAnalysis : public ::testing::Test, protected qmtest::ResultsLibrary {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use lib
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(lib); }

    qm::Result<Value> run(const std::string& exam = "e1", const qm::AnalysisSettings& s = settings())
    {
        // The borrowed connection is held only until this function returns, so a test that calls
        // run several times borrows anew for each analysis.
        auto conn = lib->borrow();
        return qm::run_exam_analysis(**conn, exam, s);
    }
    static qm::AnalysisSettings settings()
    {
        // Only the missing-data policy is set here. The other settings keep the defaults of the
        // struct, which the digest test below spells out, for example minimumN 10 and lowP 0.3.
        qm::AnalysisSettings s;
        s.missingDataPolicy = "complete_cases";
        return s;
    }
    // An administration with three pupils and a full set of final results.
    void administration(const std::string& id, const std::string& own_model = "", const std::string& prefix = "")
    {
        // An empty own_model leaves the administration on the model of its exam. The prefix
        // decides the pupil ids: without one they are a1-p0 to a1-p2 for a1, and passing "a1" for
        // another administration makes the same pupils sit the exam again.
        add_administration(id, "e1", own_model);
        const std::string pupils = prefix.empty() ? id : prefix;
        // The scores vary between pupils on each question. Pupil 0 gets 0 + 2 + 1 = 3 points,
        // pupil 1 gets 1 + 2 + 2 = 5 and pupil 2 gets 1 + 0 + 3 = 4. The chosen option agrees with
        // the score: the pupil with 0 points has the wrong letter. Question 3 is open and stores
        // no answer.
        for (int n = 0; n < 3; ++n) {
            std::string s = pupils + "-p" + std::to_string(n);
            add_pupil(id, s, std::to_string(n), "Pupil " + s);
            add_result(id, {s, 1, n == 0 ? 0.0 : 1.0, n == 0 ? "B" : "A"});
            add_result(id, {s, 2, n == 2 ? 0.0 : 2.0, n == 2 ? "A" : "B"});
            add_result(id, {s, 3, double(n + 1)});
        }
    }
    // A failed run yields its error text instead of a dereference of a missing document, so a
    // failed comparison prints the reason.
    std::string id_of(const qm::Result<Value>& doc)
    {
        return doc.ok() ? doc->find("analysisId")->as_string() : "error: " + doc.error().text();
    }
};

// a1 follows the model of the exam and a2 carries the variant, so each case compares exactly two
// models. Order of questions, topic and a label on one side may differ; points, options and their
// order, kind, key, model answer and the set of questions may not.
TEST_F(ExamAnalysis, WhatPoolsAndWhatDoesNot)
{
    const std::string base = model();
    struct Case {
        const char* what;
        std::string other;
        bool pools;
    };
    const Case cases[] = {
        {"the same model", base, true},
        {"questions in another order",
         R"({"questions":[{"number":3,"kind":"open","max_points":4,"model_answer":"x"},)"
         R"({"number":2,"kind":"single","max_points":2,"options":["A","B"],"correct":["B"]},)"
         R"({"number":1,"kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"]}]})",
         true},
        {"another topic", model(R"("kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"],"topic":"T")"), true},
        {"a label on one side only", model(R"("kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"],"label":"L")"), true},
        {"other max points", model(R"("kind":"single","max_points":2,"options":["A","B","C"],"correct":["A"])"), false},
        {"options in another order", model(R"("kind":"single","max_points":1,"options":["B","A","C"],"correct":["A"])"), false},
        {"another option", model(R"("kind":"single","max_points":1,"options":["A","B","D"],"correct":["A"])"), false},
        {"another kind", model(R"("kind":"multiple","max_points":1,"options":["A","B","C"],"correct":["A"])"), false},
        {"another key", model(R"("kind":"single","max_points":1,"options":["A","B","C"],"correct":["B"])"), false},
        {"another model answer", model(R"("kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"],"model_answer":"y")"), false},
        {"a question fewer",
         R"({"questions":[{"number":1,"kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"]},)"
         R"({"number":2,"kind":"single","max_points":2,"options":["A","B"],"correct":["B"]}]})",
         false},
    };
    for (const auto& c : cases) {
        // Each case starts from empty tables, since the ids e1, a1 and a2 are used again. The rows
        // go in the reverse of the order in which they were added, from results up to the exam.
        exec("DELETE FROM question_results");
        exec("DELETE FROM administration_students");
        exec("DELETE FROM administrations");
        exec("DELETE FROM exams");
        add_test("e1", base);
        administration("a1");
        administration("a2", c.other);
        auto doc = run();
        if (c.pools) {
            ASSERT_TRUE(doc.ok()) << c.what << ": " << err(doc);
            EXPECT_EQ(qm::json::write(*doc->find("administrationIds")), R"(["a1","a2"])") << c.what;
            // Two administrations of three pupils give 3 + 3 = 6 attempts; the pupil ids differ
            // because no prefix was passed.
            EXPECT_EQ(qm::json::write(*doc->find("summary")->find("nAttempts")), "6") << c.what;
        } else {
            EXPECT_EQ(err(doc), tr("analysis_err_models_differ")) << c.what;
        }
    }
    // Two different labels do not pool; a model's own label stays.
    exec("UPDATE administrations SET model_json=? WHERE administration_id='a1'",
         {model(R"("kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"],"label":"M")")});
    // a1 names question 1 "M" through label, while a2 names it "N" through text. That these two
    // clash shows that text serves as a label too. The administrations and results are those left
    // by the last case of the loop; only the models are replaced.
    exec("UPDATE administrations SET model_json=? WHERE administration_id='a2'",
         {model(R"("kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"],"text":"N")")});
    EXPECT_EQ(err(run()), tr("analysis_err_models_differ"));
    // The correct list is sorted before comparing, so its order does not count.
    exec("UPDATE administrations SET model_json=? WHERE administration_id='a1'",
         {model(R"("kind":"multiple","max_points":1,"options":["A","B","C"],"correct":["A","C"])")});
    exec("UPDATE administrations SET model_json=? WHERE administration_id='a2'",
         {model(R"("kind":"multiple","max_points":1,"options":["A","B","C"],"correct":["C","A"])")});
    auto doc = run();
    ASSERT_TRUE(doc.ok()) << err(doc);
    // The reported key is the sorted one, although a2 stored it as C, A.
    EXPECT_EQ(qm::json::write(*doc->find("items")->items()[0].find("correct")), R"(["A","C"])");
}

// Each step repairs the failure just seen and nothing more, so the next error shows which check
// follows. Moving a step changes the expected message.
TEST_F(ExamAnalysis, FailuresInTheOrderTheStepsMeetThem)
{
    EXPECT_EQ(err(run("nope")), "Query returned no rows");
    add_test("e1", "");
    add_administration("a1", "e1");
    add_pupil("a1", "s1", "1", "Anna");
    // The exam's model is still an empty text here, yet the missing results are reported: they are
    // checked before the model is parsed. Once a result exists, the same empty model fails at
    // column 0.
    EXPECT_EQ(err(run()), tr("analysis_err_no_results"));
    add_result("a1", {"s1", 1, 1.0});
    EXPECT_EQ(err(run()), tr("analysis_err_model") + ": EOF while parsing a value at line 1 column 0");
    exec("UPDATE exams SET model_json=?", {model()});
    // A result of a pupil outside the snapshot, then one for an unknown question.
    add_result("a1", {"ghost", 1, 1.0});
    EXPECT_EQ(err(run()), tr("analysis_err_unknown_student"));
    exec("DELETE FROM question_results WHERE student_id='ghost'");
    add_result("a1", {"s1", 9, 1.0});
    EXPECT_EQ(err(run()), tr("analysis_err_unknown_item"));
    exec("DELETE FROM question_results WHERE question_number=9");
    // analyze_items' own refusals come last.
    exec("UPDATE question_results SET points=5");
    // Question 1 is worth at most 1 point, so 5 lies outside its range.
    EXPECT_EQ(err(run()), "Score out of range for item 1");
    auto s = settings();
    s.minimumN = 0;
    // Puts the score back in range, which leaves the minimum of 0 as the only thing to refuse.
    exec("UPDATE question_results SET points=1");
    EXPECT_EQ(err(run("e1", s)), tr("analysis_err_policy"));
    // The read transaction never stays open.
    auto conn = lib->borrow();
    // The run just before this one ended in an error, so the check covers an early return and not
    // only a completed analysis.
    EXPECT_FALSE((*conn)->in_transaction());
}

TEST_F(ExamAnalysis, OnlyFinalScoresAndEveryAttempt)
{
    add_test("e1", model());
    administration("a1");
    administration("a2", "", "a1");  // the same three pupils again
    add_administration("a3", "e1");  // no results: left out
    add_pupil("a3", "x", "1", "Xena");
    // Pending 1, or pending empty and unreviewed, or no points: absent.
    exec("UPDATE question_results SET pending=1 WHERE administration_id='a1' AND student_id='a1-p0' AND question_number=1");
    // An empty pending flag leaves the decision to reviewed: with reviewed 0 the score is not
    // final. The updates to a2 below show the opposite outcomes.
    exec("UPDATE question_results SET pending=NULL, reviewed=0 WHERE administration_id='a1' AND student_id='a1-p1' "
         "AND question_number=1");
    exec("UPDATE question_results SET points=NULL WHERE administration_id='a1' AND student_id='a1-p2' AND "
         "question_number=1");
    // Pending 0 counts even when not reviewed; pending empty but reviewed counts.
    exec("UPDATE question_results SET reviewed=0 WHERE administration_id='a2' AND question_number=1");
    exec("UPDATE question_results SET pending=NULL WHERE administration_id='a2' AND question_number=2");
    auto doc = run();
    ASSERT_TRUE(doc.ok()) << err(doc);
    const Value& summary = *doc->find("summary");
    // Three pupils with two attempts each give 6 attempts but 3 students. Xena of a3 adds to
    // neither, as her administration has no results.
    EXPECT_EQ(qm::json::write(*summary.find("nAttempts")), "6");
    EXPECT_EQ(qm::json::write(*summary.find("nStudents")), "3");
    EXPECT_EQ(qm::json::write(*summary.find("nAdministrations")), "2");
    // Each attempt in a1 lost its score for question 1, for three different reasons, so only the
    // three attempts in a2 are complete.
    EXPECT_EQ(qm::json::write(*summary.find("nCompleteCases")), "3");
    EXPECT_EQ(qm::json::write(*doc->find("administrationIds")), R"(["a1","a2"])");
    const Value& q1 = doc->find("items")->items()[0];
    // Of the 6 attempts, the 3 of a2 have a final score for question 1 and the 3 of a1 do not.
    // Question 2 was left final throughout, hence 6 observed.
    EXPECT_EQ(qm::json::write(*q1.find("nObserved")), "3");
    EXPECT_EQ(qm::json::write(*q1.find("nMissing")), "3");
    EXPECT_EQ(qm::json::write(*doc->find("items")->items()[1].find("nObserved")), "6");
}

// A detected answer whose stored bytes are no UTF-8 (a damaged or foreign
// file) names no option: it counts as an invalid choice of its item, the
// rest of the analysis stands, and the id takes the bytes as they are.
TEST_F(ExamAnalysis, AnAnswerThatIsNoUtf8IsAnInvalidChoice)
{
    add_test("e1", model());
    administration("a1");
    // Casting a blob literal to TEXT makes SQLite store the bytes unchecked in a text value, which
    // is how invalid UTF-8 gets into the column. The arguments are pasted into the statement, so
    // they must be plain constants like those below.
    auto damage = [&](const char* student, int question, const char* hex) {
        exec("UPDATE question_results SET detected_answer=CAST(X'" + std::string(hex) +
             "' AS TEXT) WHERE administration_id='a1' AND student_id='" + student +
             "' AND question_number=" + std::to_string(question));
    };
    struct Case {
        const char* bytes;  // hexadecimal, for pupil a1-p1's answer to question 1
        const char* what;
    };
    // 41FF begins with the byte of the valid option A, so it would count as A if reading stopped
    // at the bad byte. EDA080 has the shape of a three-byte character but encodes U+D800, which
    // UTF-8 does not allow.
    const Case cases[] = {
        {"FF", "a byte that starts no character"},
        {"C3", "a character cut short"},
        {"41FF", "an option followed by a stray byte"},
        {"EDA080", "an encoded surrogate"},
    };
    std::set<std::string> ids;
    for (const Case& c : cases) {
        // Each case overwrites the same cell, so nothing has to be restored between the cases.
        damage("a1-p1", 1, c.bytes);
        auto doc = run();
        ASSERT_TRUE(doc.ok()) << c.what << ": " << err(doc);
        const Value& q1 = doc->find("items")->items()[0];
        // The answer counts as a choice that matches no option, not as a blank: one invalid choice
        // and no missing selection.
        EXPECT_EQ(qm::json::write(*q1.find("invalidChoiceCount")), "1") << c.what;
        EXPECT_EQ(qm::json::write(*q1.find("noSelectionCount")), "0") << c.what;
        // a1-p0 chose B, a1-p2 A; the damaged answer counts for neither.
        std::string counts;
        for (const Value& o : q1.find("distractors")->items())
            counts += o.find("optionId")->as_string() + "=" + qm::json::write(*o.find("count")) + " ";
        EXPECT_EQ(counts, "A=1 B=1 C=0 ") << c.what;
        EXPECT_EQ(qm::json::write(*doc->find("items")->items()[1].find("invalidChoiceCount")), "0") << c.what;
        ids.insert(id_of(doc));
    }
    // The four runs differ only in the damaged bytes. If these were replaced by a common
    // substitute character before the digest, FF and C3 could give the same id and the set would
    // be smaller than 4.
    EXPECT_EQ(ids.size(), std::size(cases)) << "every damaged answer is an input of its own";
}

TEST_F(ExamAnalysis, LabelsAndTopicsFromThePackage)
{
    // Question 1 has a label of its own, which wins over "Package 1"; its topic is empty and is
    // filled from the package.
    add_test("e1", model(R"("kind":"single","max_points":1,"options":["A","B","C"],"correct":["A"],"label":"Own")"));
    administration("a1");
    const std::string test_json =
        R"({"questions":[{"number":1,"kind":"single","text":"Package 1","topic":"Algebra"},)"
        R"({"number":2,"kind":"multiple","text":"Wrong kind","topic":"No"},)"
        R"({"number":2,"kind":"single","text":7,"topic":"Geometry"},)"
        R"({"number":3,"kind":"open","text":"Package 3"},{"number":3,"kind":"open","text":"Second match"}]})";
    struct Case {
        const char* what;
        std::string package;  // "" for no package row
        const char* labels;
        const char* topics;
    };
    // Spaces after the JSON text are still valid JSON, so the size alone is what rules out the
    // entry in the case that uses this.
    const std::string big(qm::package_texts_budget + 1, ' ');
    // Package entries are matched on number and kind. For question 2 the "multiple" entry is
    // passed over, and the next gives the topic Geometry but no label, as its text is a number.
    // For question 3 the first match wins, giving "Package 3". A package that cannot be used adds
    // no texts and does not fail the analysis.
    const Case cases[] = {
        {"no package", "", "Own||", "||"},
        {"a package", zip_of("test.json", test_json), "Own||Package 3", "Algebra|Geometry|"},
        {"not a ZIP", "PK garbage", "Own||", "||"},
        {"no test.json", zip_of("other.json", test_json), "Own||", "||"},
        {"test.json not JSON", zip_of("test.json", "{"), "Own||", "||"},
        {"questions not an array", zip_of("test.json", R"({"questions":{}})"), "Own||", "||"},
        {"test.json over the budget", zip_of("test.json", test_json + big), "Own||", "||"},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM exam_files");
        if (!c.package.empty())
            exec("INSERT INTO exam_files VALUES ('e1','package',?)", {qm::sql::Blob{c.package}});
        auto doc = run();
        ASSERT_TRUE(doc.ok()) << c.what << ": " << err(doc);
        std::string labels, topics;
        for (const Value& item : doc->find("items")->items()) {
            // The bar is put before every item except question 1, so empty labels stay visible:
            // "Own||" means that questions 2 and 3 have none.
            const bool first = item.find("itemId")->as_uint() == 1;
            labels += (first ? "" : "|") + item.find("label")->as_string();
            topics += (first ? "" : "|") + item.find("topic")->as_string();
        }
        EXPECT_EQ(labels, c.labels) << c.what;
        EXPECT_EQ(topics, c.topics) << c.what;
    }
    // A package row that cannot be read as bytes is a failure of its own.
    exec("DELETE FROM exam_files");
    exec("INSERT INTO exam_files VALUES ('e1','package','text, not bytes')");
    // Unlike the unusable packages above, a column of the wrong type stops the analysis instead of
    // just leaving the texts out.
    EXPECT_EQ(err(run()), "Invalid column type Text at index: 0, name: content");
}

TEST_F(ExamAnalysis, TheIdDigestsTheInputsInTheirDeclaredForm)
{
    // One question and two pupils keep the digested text short enough to write out in full. The
    // second pupil, Bert, has no result, which becomes the row [null].
    add_test("e1", R"({"questions":[{"number":1,"kind":"single","max_points":1,"options":["A","B"],"correct":["A"]}]})",
             "Quiz", "v2");
    add_administration("a1", "e1");
    add_pupil("a1", "s1", "1", "Anna");
    add_pupil("a1", "s2", "2", "Bert");
    add_result("a1", {"s1", 1, 1.0, "A"});
    auto doc = run();
    ASSERT_TRUE(doc.ok()) << err(doc);
    // The exact bytes matter, since the id is the SHA-256 of this text. Values appear in their
    // declared form and not as stored: max_points 1 is written 1.0, minimumN stays the whole
    // number 10, an unset threshold is null, and fields absent from the model, such as topic,
    // appear as empty strings. Changing a default, a field order or a number format changes the id
    // of existing analyses.
    const std::string text =
        R"(["1.0","1.0","e1","Quiz","v2",["a1"],2,{"missingDataPolicy":"complete_cases","minimumN":10,)"
        R"("passingThreshold":null,"lowP":0.3,"highP":0.7,"veryHighP":0.9,"lowRir":0.2,"mediumRir":0.3,)"
        R"("strongRir":0.4,"missingRate":0.2},[{"number":1,"kind":"single","max_points":1.0,"options":["A","B"],)"
        R"("correct":["A"],"model_answer":"","label":"","topic":""}],[[{"score":1.0,"answer":"A"}],[null]]])";
    EXPECT_EQ(id_of(doc), qm::sha256_hex(text));
    // The envelope around the body.
    EXPECT_EQ(doc->find("scope")->as_string(), "exam");
    EXPECT_EQ(doc->find("testId")->as_string(), "e1");
    EXPECT_EQ(doc->find("title")->as_string(), "Quiz");
    EXPECT_EQ(doc->find("version")->as_string(), "v2");
    EXPECT_EQ(doc->find("calculation")->find("unit")->as_string(), "points");
    const std::string at = doc->find("generatedAt")->as_string();
    // A UTC time in whole seconds, such as 2000-01-01T00:00:00Z, has 20 characters with the T at
    // index 10. Only the shape is checked because the value follows the clock.
    EXPECT_EQ(at.size(), 20u);
    EXPECT_EQ(at[10], 'T');
    EXPECT_EQ(at.back(), 'Z');
    // Joining the keys pins both the set and its order, so a key added to or dropped from the
    // document fails here.
    std::string keys;
    for (const auto& [k, v] : doc->members())
        keys += k + " ";
    EXPECT_EQ(keys, "administrationIds analysisId calculation distribution engineVersion generatedAt items "
                    "pDistribution schemaVersion scope summary testId title topics version warnings ");
}

TEST_F(ExamAnalysis, TheIdMovesWithEveryInputAndNothingElse)
{
    add_test("e1", model());
    administration("a1");
    const std::string first = id_of(run());
    // A SHA-256 digest in hexadecimal has 64 characters. An error text from id_of would stop the
    // test here instead of becoming the reference value.
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(id_of(run()), first);
    // The unit is a translated text in the document, yet it is not part of the digest, so the same
    // data gives one id in each language.
    qm::set_language("nl");
    auto dutch = run();
    ASSERT_TRUE(dutch.ok());
    EXPECT_EQ(dutch->find("calculation")->find("unit")->as_string(), "punten");
    EXPECT_EQ(id_of(dutch), first);
    // The language is not tied to this fixture, so it is set back before the remaining steps and
    // tests compare English texts.
    qm::set_language("en");

    struct Change {
        const char* what;
        std::string sql;
    };
    // The last change leaves the points alone: pending 1 makes the score absent, and that alone
    // moves the id.
    const Change changes[] = {
        {"a score", "UPDATE question_results SET points=0.5 WHERE student_id='a1-p1' AND question_number=3"},
        {"an answer", "UPDATE question_results SET detected_answer='C' WHERE student_id='a1-p0' AND question_number=1"},
        {"the title", "UPDATE exams SET title='Other'"},
        {"the version", "UPDATE exams SET version_label='2'"},
        {"a pending flag", "UPDATE question_results SET pending=1 WHERE student_id='a1-p1' AND question_number=3"},
    };
    for (const auto& c : changes) {
        // The savepoint limits a change to its own case. ROLLBACK TO undoes the update but keeps
        // the savepoint open, so RELEASE is needed to end it. The second comparison proves that
        // the next case starts from the same data.
        exec("SAVEPOINT change");
        exec(c.sql);
        EXPECT_NE(id_of(run()), first) << c.what;
        exec("ROLLBACK TO change");
        exec("RELEASE change");
        EXPECT_EQ(id_of(run()), first) << "after undoing " << c.what;
    }
    // Each variant starts from fresh settings, so exactly one field differs from the first run:
    // lowP 0.25 for 0.3, a threshold of 3 for none, then the other policy.
    auto s = settings();
    s.lowP = 0.25;
    EXPECT_NE(id_of(run("e1", s)), first);
    s = settings();
    s.passingThreshold = 3;
    EXPECT_NE(id_of(run("e1", s)), first);
    s = settings();
    s.missingDataPolicy = "available_cases";
    EXPECT_NE(id_of(run("e1", s)), first);
}

TEST_F(ExamAnalysis, ExportsWriteWholeFilesOrLeaveThemAlone)
{
    add_test("e1", model());
    administration("a1");
    auto doc = run();
    ASSERT_TRUE(doc.ok()) << err(doc);
    for (const char* type : {"csv", "json", "html"}) {
        auto path = dir / (std::string("report.") + type);
        // The target exists beforehand, so the export has to replace its content. Comparing with
        // analysis_export_bytes shows that nothing of "before" remains.
        qmtest::write_text(path, "before");
        ASSERT_TRUE(qm::export_analysis(*doc, type, path, std::vector<std::string>{"1"}).ok()) << type;
        auto written = qm::fs::read_file(path);
        EXPECT_EQ(*written, *qm::analysis_export_bytes(*doc, type, std::vector<std::string>{"1"})) << type;
    }
    // Every refusal leaves an existing file byte for byte as it was.
    struct Case {
        const char* type;
        const char* file;
        std::vector<std::string> visible;
        std::string error;
    };
    // The cases separate the checks: csv and html meet a file with another extension, and even HTM
    // does not pass for html. The xml case has a matching extension, so the type itself is
    // refused. In the last two the path is fine but the item list is not: 9 is no question of the
    // exam, and x is no number.
    const Case cases[] = {
        {"csv", "keep.json", {}, qm::translate_with("work_choose_extension", {"csv"})},
        {"html", "keep.HTM", {}, qm::translate_with("work_choose_extension", {"html"})},
        {"xml", "keep.xml", {}, tr("analysis_err_export_type")},
        {"csv", "keep.csv", {"1", "9"}, tr("analysis_err_item_not_found")},
        {"csv", "keep.csv", {"x"}, "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto path = dir / c.file;
        // The three bytes in the middle are no ASCII, so a rewrite that altered the encoding would
        // show up in the comparison as well.
        qmtest::write_text(path, "kept \xEF\xBB\xBF bytes");
        EXPECT_EQ(err(qm::export_analysis(*doc, c.type, path, c.visible)), c.error) << c.type << " " << c.file;
        EXPECT_EQ(*qm::fs::read_file(path), "kept \xEF\xBB\xBF bytes") << c.file;
    }
    // A bare file name is refused even though its type and extension agree: the target must be a
    // full path.
    EXPECT_EQ(err(qm::export_analysis(*doc, "csv", "report.csv", {})), tr("work_full_path"));
    // A CSV export is case-blind about the extension, as every export.
    EXPECT_TRUE(qm::export_analysis(*doc, "csv", dir / "upper.CSV", {}).ok());
}

}  // namespace
