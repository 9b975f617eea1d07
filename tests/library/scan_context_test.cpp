// The scan context: the model with stored scan geometry, its checks, the
// student labels and the vision model, read from the live library.
#include "library/scan_context.h"

#include <gtest/gtest.h>

#include "library/db.h"
#include "library/scan_fixture.h"
#include "library/vision_files.h"

using qm::fs::Path;
using namespace qmtest;

namespace {

// load() passes this fingerprint by default, and scan_layouts rows are matched on it as plain
// text, so geometry stored under another fingerprint has no effect on a default load.
constexpr const char* fp = "f00d";

// A model text of questions given as (number, page) pairs.
std::string model_of(uint32_t pages, std::vector<std::pair<int, int>> questions)
{
    // The JSON is pasted together so that page counts and numbers the checks refuse can be written
    // too. For example, model_of(1, {{4, 1}}) gives one question, number 4 on page 1, and an empty
    // list gives "questions":[].
    std::string s = R"({"pages_per_student":)" + std::to_string(pages) + R"(,"questions":[)";
    for (size_t i = 0; i < questions.size(); ++i) {
        // The comma goes before every question but the first, since a trailing comma would be a
        // parse error and hide the check under test.
        if (i)
            s += ",";
        // Every question gets the same crop box and option positions, so a test can tell untouched
        // geometry by the values 0,1,2,3.
        s += R"({"number":)" + std::to_string(questions[i].first) + R"(,"kind":"single","options":["A","B"],)"
             R"("correct":["A"],"model_answer":"","page_number":)" +
             std::to_string(questions[i].second) + R"(,"crop_box":[0,1,2,3],"option_positions":{"A":10.0}})";
    }
    return s + "]}";
}

// GoogleTest builds a new object of this type for each TEST_F, so every test starts from a newly
// filled library and may damage its tables freely.
struct ScanContextTest : ::testing::Test {
    ScanLibrary fx;

    // Works from the library's path and not from a borrowed connection, so a load can run while a
    // test holds the library's own connection.
    qm::Result<qm::ScanContext> load(const std::string& admin = admin_id, const std::string& fingerprint = fp)
    {
        return qm::load_scan_context(fx.path(), admin, fingerprint);
    }
    void set_models(const std::string& admin_model, const std::string& exam_model)
    {
        // Neither update has a WHERE clause because the fixture holds one test and one
        // administration. An empty text stands for "has no model".
        fx.sql("UPDATE administrations SET model_json=?", {admin_model});
        fx.sql("UPDATE exams SET model_json=?", {exam_model});
    }
};

}  // namespace

TEST_F(ScanContextTest, LoadsTheAdministrationsModelAndLabels)
{
    // Each row tries one label rule: s4 has no number, s5 has no name, s6 has spaces around both
    // parts, and s7 belongs to another administration and must stay out.
    fx.sql("INSERT INTO administration_students VALUES ('a1','s4','','Dirk'),('a1','s5','5',''),"
           "('a1','s6','  6 ','Eva  '),('other','s7','7','Fem')");
    auto ctx = load();
    ASSERT_TRUE(ctx.ok()) << err(ctx);
    EXPECT_EQ(ctx->exam_id, "e1");
    // No geometry is stored for this fingerprint, so the model must come through exactly as
    // parsed.
    EXPECT_EQ(ctx->model, *qm::parse_model(fixture_model_json()));
    EXPECT_FALSE(ctx->vision);
    // The labels fit number, one space and name joined first and trimmed at the outer ends
    // afterwards: "  6 " and "Eva  " join to "  6  Eva  ", which leaves "6  Eva" with two inner
    // spaces. The same trimming removes the lone space where number or name is empty.
    EXPECT_EQ(ctx->student_labels, (std::map<std::string, std::string>{{"s1", "1 Anna"},
                                                                       {"s2", "2 Bram"},
                                                                       {"s3", "3 Cor"},
                                                                       {"s4", "Dirk"},
                                                                       {"s5", "5"},
                                                                       {"s6", "6  Eva"}}));
}

TEST_F(ScanContextTest, TakesTheTestsModelWhenTheAdministrationHasNone)
{
    // Number 4 does not occur in the fixture's own model, so finding it proves that the test's
    // model was read.
    set_models("", model_of(1, {{4, 1}}));
    auto ctx = load();
    ASSERT_TRUE(ctx.ok()) << err(ctx);
    ASSERT_EQ(ctx->model.questions.size(), 1u);
    EXPECT_EQ(ctx->model.questions[0].number, 4u);
}

TEST_F(ScanContextTest, ModelFailures)
{
    // An unknown administration fails at the lookup, with a message of its own, before a model is
    // parsed.
    EXPECT_EQ(err(load("nope")), "Test administration or model schema not found: Query returned no rows");

    // want is the full error text, or "ok" where the load must succeed, which is what err() gives
    // for a result without an error.
    struct Case {
        std::string admin_model, exam_model, want;
    };
    const std::string invalid = "No valid administration or test model in this database copy: ";
    const std::string numbering = "Invalid question numbering or page number in the model";
    // The test's model is used only when the administration's is empty: "{" fails although a good
    // test model stands beside it. No questions or zero pages counts as an empty model. After
    // that, numbers must be unique and lie in 1 to 511, and a page may not exceed the page count:
    // page 3 of 2 is refused, page 2 of 2 is accepted.
    const Case cases[] = {
        {"", "", invalid + "EOF while parsing a value at line 1 column 0"},
        {"{", model_of(1, {{1, 1}}), invalid + "EOF while parsing an object at line 1 column 1"},
        {model_of(1, {}), "", "Empty test model"},
        {model_of(0, {{1, 0}}), "", "Empty test model"},
        {model_of(2, {{1, 0}, {2, 2}}), "", "ok"},  // page 0 passes
        {model_of(2, {{1, 1}, {2, 3}}), "", numbering},
        {model_of(2, {{7, 1}, {7, 2}}), "", numbering},
        {model_of(2, {{0, 1}}), "", numbering},
        {model_of(2, {{511, 1}}), "", "ok"},
        {model_of(2, {{512, 1}}), "", numbering},
    };
    for (const Case& k : cases) {
        set_models(k.admin_model, k.exam_model);
        EXPECT_EQ(err(load()), k.want) << k.admin_model;
    }

    // The administration's test row is missing and its own model is empty.
    set_models("", model_of(1, {{1, 1}}));
    // Enforcement is switched off so that the next update can point the administration at a test
    // that does not exist.
    fx.sql("PRAGMA foreign_keys=OFF");
    fx.sql("UPDATE administrations SET exam_id='gone'");
    // The administration is still found, so the error is that of an empty model and not "not
    // found". The valid model in the exams table does not help, because no row links to it any
    // more.
    EXPECT_EQ(err(load()), invalid + "EOF while parsing a value at line 1 column 0");
}

TEST_F(ScanContextTest, StoredGeometryOfThisScanReplacesTheQuestionsPlaces)
{
    // The model starts with two pages per student, the number from which the page counts below are
    // raised.
    set_models(model_of(2, {{1, 1}, {2, 2}, {3, 2}}), "");
    // Geometry is a JSON map keyed by question number as text. This scan's row names a known
    // question (2), an unknown one (99) and a padded number (03). The row of fingerprint "other"
    // carries page 9, so a mix-up between the two would show in the page count.
    fx.sql("INSERT INTO scan_layouts VALUES ('a1','other','{\"1\":{\"page_number\":9}}'),"
           "('a1',?,'{\"2\":{\"page_number\":1,\"crop_box\":[5,6,7,8],\"option_positions\":{\"B\":1.5}},"
           "\"99\":{\"page_number\":4},\"03\":{\"page_number\":1}}')",
           {std::string(fp)});
    auto ctx = load();
    ASSERT_TRUE(ctx.ok()) << err(ctx);
    const auto& q = ctx->model.questions;
    EXPECT_EQ(ctx->model.pages_per_student, 4u);  // from the entry of a question the model lacks
    EXPECT_EQ(q[0].geometry.page_number, 1u);     // not named: unchanged
    EXPECT_EQ(q[0].geometry.crop_box, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(q[1].geometry.page_number, 1u);
    EXPECT_EQ(q[1].geometry.crop_box, (std::vector<double>{5, 6, 7, 8}));
    EXPECT_EQ(q[1].geometry.option_positions, (std::map<std::string, double>{{"B", 1.5}}));
    EXPECT_EQ(q[1].kind, "single");                // the rest of the question stays
    EXPECT_EQ(q[2].geometry.page_number, 2u);      // "03" is not how 3 is written

    // Another fingerprint's geometry is not used.
    auto other = load(admin_id, "other");
    ASSERT_TRUE(other.ok()) << err(other);
    // Question 1 moves to page 9 of a two-page model. The load succeeds because the page count is
    // raised to 9 as well; against the old count of 2 the page check would refuse it.
    EXPECT_EQ(other->model.pages_per_student, 9u);
    auto none = load(admin_id, "none");
    ASSERT_TRUE(none.ok());
    // A fingerprint without a stored row is no error: the model keeps its own two pages.
    EXPECT_EQ(none->model.pages_per_student, 2u);

    // An empty map changes nothing; a damaged one is a damaged model: the
    // model's outer message above its parser's (or the column reader's) text.
    fx.sql("UPDATE scan_layouts SET geometry='{}' WHERE fingerprint='other'");
    EXPECT_EQ(load(admin_id, "other")->model.pages_per_student, 2u);
    const std::string invalid = std::string(qm::translate("db.model_invalid")) + ": ";
    // The geometry is pasted into the statement as an SQL expression, since a bound text could not
    // express the CAST or the blob literal. The first three cases fail in the JSON parser, the
    // last two already when the column is read. Column 22 is where -1 ends in
    // {"1":{"page_number":-1}}.
    struct Damaged {
        const char* geometry;  // SQL expression
        std::string error;
    } damaged[] = {
        {"'[]'", "invalid type: sequence, expected a map at line 1 column 1"},
        {"'{\"1\":{\"page_number\":-1}}'", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
        {"'{\"1\":'", "EOF while parsing a value at line 1 column 5"},
        {"CAST(x'7b2231223aff7d' AS TEXT)", "Invalid UTF-8 text in column geometry of table scan_layouts"},
        {"x'7b7d'", "Invalid column type Blob at index: 0, name: geometry"},
    };
    for (const auto& d : damaged) {
        fx.sql(std::string("UPDATE scan_layouts SET geometry=") + d.geometry + " WHERE fingerprint='other'");
        EXPECT_EQ(err(load(admin_id, "other")), invalid + d.error) << d.geometry;
    }
    // The applied geometry is checked like the model's own.
    fx.sql("UPDATE scan_layouts SET geometry='{\"1\":{\"page_number\":3},\"2\":{\"page_number\":0}}' "
           "WHERE fingerprint='other'");
    // The largest page named, 3, raises the count from 2 to 3, so question 1 on page 3 passes.
    // Page 0 for question 2 passes as well, just as it does in a model's own geometry.
    EXPECT_EQ(load(admin_id, "other")->model.pages_per_student, 3u);
}

TEST_F(ScanContextTest, TheVisionModelNeedsBothFiles)
{
    // The content is bound as a blob because the loader refuses a text value in this column. With
    // the descriptor alone the load still succeeds, just without a vision model.
    fx.sql("INSERT INTO app_files VALUES ('vision_model/model.json', ?)", {qm::sql::Blob{vision_descriptor()}});
    auto only_descriptor = load();
    ASSERT_TRUE(only_descriptor.ok()) << err(only_descriptor);
    EXPECT_FALSE(only_descriptor->vision);

    // The third argument, 0.25, is the rho expected back below.
    fx.sql("INSERT INTO app_files VALUES ('vision_model/quiremark-marker-model.yml', ?)",
           {qm::sql::Blob{vision_svm_text(0.01, 1980, 0.25)}});
    auto both = load();
    ASSERT_TRUE(both.ok()) << err(both);
    ASSERT_TRUE(both->vision);
    EXPECT_EQ(both->vision->rho, 0.25);
    EXPECT_EQ(both->vision->validation_count, 120u);

    // With both files present, an invalid one fails the whole load. It is not treated like an
    // absent model, so the caller learns that the installed files need attention.
    fx.sql("UPDATE app_files SET content=? WHERE name='vision_model/quiremark-marker-model.yml'",
           {qm::sql::Blob{vision_svm_text(0.01, 1979)}});
    auto bad = load();
    ASSERT_FALSE(bad.ok());
    // The front of the chain is the outermost message; err() joins the whole chain with ": ",
    // which adds the cause behind it.
    EXPECT_EQ(bad.error().chain().front(),
              "The installed vision model is invalid; remove or replace it in a working library");
    EXPECT_EQ(err(bad), "The installed vision model is invalid; remove or replace it in a working library: "
                        "Invalid decision function");

    // A value of the wrong SQL type fails in the column reader, so this error comes without the
    // outer message about the vision model.
    fx.sql("UPDATE app_files SET content='text' WHERE name='vision_model/quiremark-marker-model.yml'");
    EXPECT_EQ(err(load()), "Invalid column type Text at index: 0, name: content");
    fx.sql("UPDATE app_files SET content=x'00' WHERE name='vision_model/quiremark-marker-model.yml'");
    fx.sql("DELETE FROM app_files WHERE name='vision_model/model.json'");
    auto alone = load();  // the SVM file alone is not read as a model
    ASSERT_TRUE(alone.ok()) << err(alone);
    EXPECT_FALSE(alone->vision);
}

// The teacher keeps working while a scan loads its context: the reader sees
// the last committed state, whatever the writer has not committed yet, and
// a "-journal" beside the file does not stop it.
TEST_F(ScanContextTest, ReadsTheLiveLibraryBesideAnOpenWrite)
{
    // The library's own connection stays borrowed until the test ends, so everything else here has
    // to open the file by its path.
    auto writer = fx.lib->borrow();
    // The update leaves a write transaction open. In SQLite's rollback-journal mode this creates
    // the journal file but still lets other connections read, until the commit needs the file to
    // itself.
    ASSERT_TRUE((*writer)->exec("BEGIN; UPDATE administration_students SET name_snapshot='Changed' "
                                "WHERE student_id='s1'")
                    .ok());
    // Without the journal file, neither the successful load nor the refusal by open_library_copy
    // below would prove anything.
    ASSERT_TRUE(qm::fs::is_regular_file(Path(fx.path().string() + "-journal")));
    auto ctx = qm::load_scan_context(fx.path(), admin_id, fp);
    ASSERT_TRUE(ctx.ok()) << err(ctx);
    EXPECT_EQ(ctx->student_labels.at("s1"), "1 Anna");

    // A closed copy with a journal is still refused by the immutable opener.
    EXPECT_EQ(err(qm::open_library_copy(fx.path())),
              "Select a closed, consistent database copy without journal files");

    // A commit has to wait for readers to release their shared locks, so a reader left in the
    // middle of a query would make this fail.
    ASSERT_TRUE((*writer)->exec("COMMIT").ok());
    // The reader was closed again: nothing holds a lock now.
    ASSERT_TRUE((*writer)->exec("PRAGMA busy_timeout=0; BEGIN EXCLUSIVE; COMMIT").ok());
    // A new load opens the file afresh and now sees the committed name. The number part of the
    // label was not changed.
    ctx = qm::load_scan_context(fx.path(), admin_id, fp);
    ASSERT_TRUE(ctx.ok()) << err(ctx);
    EXPECT_EQ(ctx->student_labels.at("s1"), "1 Changed");
}

TEST(LibraryReader, OpensReadOnlyAndRefusesWhatIsNoLibraryFile)
{
    // The messages are compared in English, and the first two are produced before any fixture
    // library exists.
    qm::set_language("en");
    Scratch dir;
    EXPECT_EQ(err(qm::open_library_reader(dir / "missing.db")), "Select an existing database copy");
    // The scratch directory does exist, but it is refused with the same message as a missing file.
    EXPECT_EQ(err(qm::open_library_reader(dir.path())), "Select an existing database copy");

    ScanLibrary fx;
    auto c = qm::open_library_reader(fx.path());
    ASSERT_TRUE(c.ok()) << err(c);
    EXPECT_EQ(dump(**c, "SELECT count(*) FROM students"), std::vector<std::string>{"3"});
    EXPECT_EQ(err((*c)->exec("DELETE FROM students")), "attempt to write a readonly database");
    // SQLite counts this in milliseconds: the reader waits up to 2.5 seconds for a lock before it
    // reports the library as busy.
    EXPECT_EQ(dump(**c, "PRAGMA busy_timeout"), std::vector<std::string>{"2500"});
    // A name SQLite might read as a URI parameter stays part of the path.
    Path odd = fx.dir / "odd?mode=rwc#x.db";
    // In an SQLite URI, "?" starts the parameters and "#" the fragment. Read that way, the file
    // name would end at "odd" and mode=rwc would ask for a writable, newly created file; finding
    // the one class proves that the renamed library itself was opened.
    ASSERT_TRUE(qm::fs::move_replace(fx.path(), odd).ok());
    auto o = qm::open_library_reader(odd);
    ASSERT_TRUE(o.ok()) << err(o);
    EXPECT_EQ(dump(**o, "SELECT count(*) FROM classes"), std::vector<std::string>{"1"});
}
