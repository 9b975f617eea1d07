// The test editor's subcommands through the dispatcher: drafts opened, read,
// changed question by question (all or nothing), saved with a proof or an
// answer key; the JSON import; a package recovered from another library.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/maker_test_support.h"
#include "library/db.h"
#include "records/model.h"
#include "shell/app_fixture.h"
#include "support/process.h"

using Words = qm::Words;
using namespace std::string_literals;
namespace stdfs = std::filesystem;

namespace {

// setq with every word given; tweak one afterwards.
Words setq(const std::string& exam, const std::string& number, const std::string& kind = "single",
           const std::string& options = "*A|Ja\nB|Nee")
{
    // Tests change words by position: 1 exam, 2 number, 3 kind, 4 text, 5 points, 6 options, 7
    // model answer, 8 answer lines, 9 grid, 10 width, 11 height, 12 image. An asterisk before an
    // option marks it as correct. These are 13 words; the longer form adds a source style and a
    // source text.
    return {"setq", exam, number, kind, "Vraag " + number, "1", options, "", "5", "none", "160", "60", ""};
}

// Adds helpers for drafts, which live in app->drafts under their id and reach the library only
// when they are imported or saved.
class EditorActions : public qmtest::AppTest {
protected:
    // A new draft, open in the editor; returns its id.
    std::string new_draft()
    {
        // An empty id asks for a new draft. The answer is a list of id, title and subject, so item
        // 0 is the id.
        auto r = call({"draft", ""});
        EXPECT_TRUE(r.ok()) << qmtest::err(r);
        return r.ok() ? r->items()[0].as_string() : "";
    }
    // Gives the numbers in the order of the draft, such as "2,7,1", so a test sees both content
    // and position. A failure is returned as its text and shows up in the comparison.
    std::string numbers(const std::string& exam)
    {
        auto r = call({"questions", exam});
        if (!r.ok())
            return r.error().text();
        std::string out;
        for (const auto& q : r->items())
            out += (out.empty() ? "" : ",") + qm::json::write(*q.find("number"));
        return out;
    }
};

TEST_F(EditorActions, NewDraftsExistOnlyInTheEditor)
{
    auto a = call({"draft", ""});
    auto b = call({"draft", ""});
    ASSERT_TRUE(a.ok() && b.ok());
    const std::string id = a->items()[0].as_string();
    EXPECT_EQ(id.size(), 16u);
    // Two drafts opened one after the other must not share an id, or the second would replace the
    // first in the editor.
    EXPECT_NE(id, b->items()[0].as_string());
    EXPECT_EQ(qm::json::write(*a), R"([")" + id + R"(","Nieuwe toets",""])");
    // Both drafts are open at this point, yet the library has no row for either.
    EXPECT_EQ(one("SELECT count(*) FROM exams"), "0");
    EXPECT_EQ(answer({"questions", id}), "[]");
    EXPECT_EQ(answer({"closedraft", id}), "null");
    EXPECT_EQ(answer({"questions", id}), "The test editor is closed");
    // Closing a draft that is not open succeeds, so closing twice is harmless.
    EXPECT_EQ(answer({"closedraft", id}), "null");
    // An id that is given must have a package in the library. The message joins the editor's own
    // text to that of the database.
    EXPECT_EQ(answer({"draft", "nosuch"}), std::string(qm::translate("work_no_package")) + ": Query returned no rows");
}

TEST_F(EditorActions, NewQuestionFollowsTheHighestNumber)
{
    const std::string id = new_draft();
    auto fresh = call({"question", id, ""});
    ASSERT_TRUE(fresh.ok()) << qmtest::err(fresh);
    // A new question comes with four empty options and default drawing sizes. It is only a
    // proposal: the list further down is "2,7,1", without a leading 1, so asking for it stored
    // nothing.
    EXPECT_EQ(qm::json::write(*fresh),
              R"({"answer_lines":5,"correct":[],"drawing_grid":"none","drawing_height_mm":100.0,)"
              R"("drawing_width_mm":170.0,"image_path":"","kind":"single","max_points":1.0,"model_answer":"",)"
              R"("number":1,"options":{"A":"","B":"","C":"","D":""},"source_style":"text","source_text":"",)"
              R"("text":""})");
    // Saved out of order on purpose. With 1 as the last number and 7 as the highest, the next
    // number tells which of the two is used.
    for (const char* n : {"2", "7", "1"})
        ASSERT_EQ(answer(setq(id, n)), "null") << n;
    EXPECT_EQ(numbers(id), "2,7,1");
    // 7 + 1 = 8. Counting the questions would give 4, and going on from the last one would give 2,
    // which is already taken.
    EXPECT_EQ(qm::json::write(*call({"question", id, ""})->find("number")), "8");
    // A plus sign before the number is accepted and finds the same question.
    EXPECT_EQ(qm::json::write(*call({"question", id, "+7"})->find("text")), R"("Vraag 7")");
    EXPECT_EQ(answer({"question", id, "3"}), "Question not found");
    EXPECT_EQ(answer({"question", id, "x"}), "invalid digit found in string");
    // This is 2 to the power 32, one more than an unsigned 32-bit number can hold. It is refused
    // and does not wrap round to 0.
    EXPECT_EQ(answer({"question", id, "4294967296"}), "number too large to fit in target type");
    EXPECT_EQ(answer({"question", "closed", ""}), "The test editor is closed");
}

TEST_F(EditorActions, SetqRefusalsLeaveTheDraftAsItWas)
{
    const std::string id = new_draft();
    ASSERT_EQ(answer(setq(id, "1")), "null");
    const std::string before = answer({"questions", id});
    // Builds a valid question 2 with a single word replaced, so each refusal has one cause. The
    // draft holds only question 1, so a question accepted by mistake would appear in the list as
    // an extra one.
    auto with = [&](size_t word, const std::string& value) {
        Words w = setq(id, "2");
        w[word] = value;
        return w;
    };
    struct Case {
        Words words;
        std::string answer;
    };
    // A single choice needs at least two options and exactly one asterisk. Messages with a colon
    // put the editor's text before the number parser's reason. An image is refused when its file
    // is missing or its path contains a NUL. The rows of 14 and 16 words show that the length is
    // checked too, as 13 and 15 are the accepted forms.
    const Case cases[] = {
        {with(6, "*A|Ja"), "Add at least two answer options."},
        {with(6, "A|Ja\nB|Nee"), "Mark the correct answer with an asterisk (*)."},
        {with(6, "*A|Ja\n*B|Nee"), "Mark the correct answer with an asterisk (*)."},
        {with(6, "A Ja\nB|Nee"), qm::translate_with("desk_option_syntax", {"|"})},
        {with(6, "*1|Ja\nB|Nee"), std::string(qm::translate("desk_invalid_letter"))},
        {with(2, "x"), "invalid digit found in string"},
        {with(2, ""), "cannot parse integer from empty string"},
        {with(5, "één"), "Enter a valid number.: invalid float literal"},
        {with(5, "inf"), "Enter a finite number."},
        {with(8, "-1"), "invalid digit found in string"},
        {with(10, "breed"), "Enter a valid number.: invalid float literal"},
        {with(11, ""), "Enter a valid number.: cannot parse float from empty string"},
        {with(4, "  "), qm::translate_with("maker.question_text", {"2"})},
        {with(2, "0"), qm::translate_with("maker.question_number", {"0"})},
        {with(12, (dir / "missing.png").string()), "No such file or directory (os error 2)"},
        {with(12, (dir / "x").string() + "\0.png"s), "Invalid argument (os error 22)"},
        {with(1, "closed"), "The test editor is closed"},
        {Words(14, "setq"), "Invalid source data"},
        {Words(16, "setq"), "Invalid source data"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer(c.words), c.answer) << testing::PrintToString(c.words);
        // Compares the whole list of questions as text, so a half-applied change to any field
        // would show, not just an added question.
        EXPECT_EQ(answer({"questions", id}), before) << testing::PrintToString(c.words);
    }
    // The option checks come before the draft is looked up.
    Words closed = with(1, "closed");
    closed[6] = "*A|Ja";
    EXPECT_EQ(answer(closed), "Add at least two answer options.");
}

TEST_F(EditorActions, SetqReplacesOrAppendsAWholeQuestion)
{
    const std::string id = new_draft();
    ASSERT_EQ(answer(setq(id, "5")), "null");
    ASSERT_EQ(answer(setq(id, "2")), "null");
    // Questions stay in the order in which they were saved and are not sorted by number.
    EXPECT_EQ(numbers(id), "5,2");
    // An open question ignores its option text; fifteen words carry the source.
    Words open{"setq", id, "5", "open", "Leg uit.", "2,5", "*A|not an option", "Omdat.", "+7", "none", "160", "60", "",
               "code", "int x = 1;"};
    // The number 5 already exists, so this replaces that question where it stands. "2,5" becomes
    // 2.5 points and "+7" becomes 7 lines. The marked option is dropped because the kind is open,
    // which leaves options and correct empty.
    ASSERT_EQ(answer(open), "null");
    EXPECT_EQ(numbers(id), "5,2");
    auto q = call({"question", id, "5"});
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(qm::json::write(*q),
              R"({"answer_lines":7,"correct":[],"drawing_grid":"none","drawing_height_mm":60.0,)"
              R"("drawing_width_mm":160.0,"image_path":"","kind":"open","max_points":2.5,"model_answer":"Omdat.",)"
              R"("number":5,"options":{},"source_style":"code","source_text":"int x = 1;","text":"Leg uit."})");
    // Two asterisks are fine for a multiple choice, while a single choice refuses them.
    ASSERT_EQ(answer(setq(id, "3", "multiple", "*A|Een\n*B|Twee\nC|Drie")), "null");
    EXPECT_EQ(qm::json::write(*call({"question", id, "3"})->find("correct")), R"(["A","B"])");
}

TEST_F(EditorActions, SetqAttachesAnImageOnceAndKeepsItsAssetPath)
{
    const std::string id = new_draft();
    const std::string file = (dir / "cel.png").string();
    // The file must really exist, since a path outside the assets is read when the question is
    // saved.
    qmtest::write_text(file, qmtest::png_bytes(3));
    Words w = setq(id, "1");
    w[12] = file;
    ASSERT_EQ(answer(w), "null");
    const std::string asset = call({"question", id, "1"})->find("image_path")->as_string();
    EXPECT_EQ(asset.substr(0, 7), "assets/");
    // The length is made of "assets/" (7), a name of 64 characters and ".png" (4). The question
    // therefore refers to the stored asset and no longer to the path that was typed.
    EXPECT_EQ(asset.size(), 7u + 64 + 4);
    EXPECT_EQ(app->drafts.at(id).assets.size(), 1u);
    // The asset path itself keeps the image without reading a file.
    stdfs::remove(file);
    w = setq(id, "2");
    // The editor sends this path back when a question with an image is saved again. With the file
    // gone, the save can only succeed if the path is recognised as an asset of the draft.
    w[12] = asset;
    ASSERT_EQ(answer(w), "null");
    EXPECT_EQ(call({"question", id, "2"})->find("image_path")->as_string(), asset);
    // A question saved without an image word loses its image.
    ASSERT_EQ(answer(setq(id, "1")), "null");
    EXPECT_EQ(call({"question", id, "1"})->find("image_path")->as_string(), "");
}

TEST_F(EditorActions, DelqRemovesEveryQuestionOfThatNumber)
{
    const std::string id = new_draft();
    for (const char* n : {"1", "2", "3"})
        ASSERT_EQ(answer(setq(id, n)), "null");
    // Removing a number that is not there succeeds and changes nothing.
    EXPECT_EQ(answer({"delq", id, "9"}), "null");
    EXPECT_EQ(answer({"delq", id, "2"}), "null");
    EXPECT_EQ(numbers(id), "1,3");
    EXPECT_EQ(answer({"delq", id, "x"}), "invalid digit found in string");
    // For a draft that is not open this command answers with another text than the commands that
    // read or set questions.
    EXPECT_EQ(answer({"delq", "closed", "1"}), "Test missing");
    EXPECT_EQ(numbers(id), "1,3");
}

// Starts each test with an open draft of two valid questions and nothing in the library, so every
// row found later was written by the save under test.
class SaveDraft : public EditorActions {
protected:
    void SetUp() override
    {
        // The base has to run first, because new_draft needs the application it sets up.
        EditorActions::SetUp();
        id = new_draft();
        for (const char* n : {"1", "2"})
            ASSERT_EQ(answer(setq(id, n)), "null");
    }
    // Title, subject, pages and the length of the layout model in one text. A test saved without a
    // proof ends in "0|0".
    std::string stored() { return one("SELECT title||'|'||subject||'|'||pages_per_student||'|'||length(model_json) FROM exams"); }
    // The kinds of file stored with the tests, sorted by the query so that the expected text does
    // not depend on the order of insertion.
    std::string files() { return qm::json::write(qm::json::Value::array([&] {
        std::vector<qm::json::Value> v;
        for (auto& r : rows("SELECT kind FROM exam_files ORDER BY kind"))
            v.push_back(r);
        return v;
    }())); }
    std::string id;
};

TEST_F(SaveDraft, RefusalsAndTheTitleKeptInTheDraft)
{
    const std::string pdf = (dir / "proef.pdf").string();
    EXPECT_EQ(answer({"savedraft", "closed", "T", "", "save", pdf}), "Test missing");
    EXPECT_EQ(answer({"savedraft", id, " \t", "", "save", pdf}), "Give the test a distinctive title first.");
    // A blank title is refused before the draft is touched, so the default title is still there.
    EXPECT_EQ(app->drafts.at(id).title, "Nieuwe toets");
    // The export word is case-sensitive. It is checked only after title and subject have gone into
    // the draft, so what was typed survives the refusal.
    EXPECT_EQ(answer({"savedraft", id, "Breuken", "Wiskunde", "Save", pdf}), "Unknown export");
    EXPECT_EQ(app->drafts.at(id).title, "Breuken");
    EXPECT_EQ(app->drafts.at(id).subject, "Wiskunde");
    EXPECT_EQ(answer({"savedraft", id, "Breuken", "", "pdf", (dir / "proef.txt").string()}),
              qm::translate_with("work_choose_extension", {"pdf"}));
    // The text ends in .pdf, but up to the NUL it names proef.txt. It has to be refused as a path,
    // and the checks below show that no file was made under either name.
    EXPECT_EQ(answer({"savedraft", id, "Breuken", "", "pdf", (dir / "proef.txt").string() + "\0.pdf"s}),
              "Invalid argument (os error 22)");
    EXPECT_FALSE(stdfs::exists(dir / "proef.txt"));
    EXPECT_FALSE(stdfs::exists(dir / "proef.pdf"));
    EXPECT_EQ(one("SELECT count(*) FROM exams"), "0");
    EXPECT_EQ(one("SELECT count(*) FROM exam_files"), "0");
}

TEST_F(SaveDraft, SaveStoresTheTestAndPackageOnly)
{
    // A plain save writes no file outside the library, so its path may be empty.
    EXPECT_EQ(answer({"savedraft", id, "Breuken", "Wiskunde", "save", ""}), "null");
    EXPECT_EQ(stored(), "Breuken|Wiskunde|0|0");
    EXPECT_EQ(files(), R"(["package"])");
    // Reopened from the library, the draft is the one that was saved.
    auto reopened = call({"draft", id});
    ASSERT_TRUE(reopened.ok()) << qmtest::err(reopened);
    EXPECT_EQ(qm::json::write(*reopened), R"([")" + id + R"(","Breuken","Wiskunde"])");
    EXPECT_EQ(numbers(id), "1,2");
}

TEST_F(SaveDraft, PdfStoresModelPackageAndProofAndWritesAValidFile)
{
    const qm::fs::Path pdf = dir / "proef.pdf";
    ASSERT_EQ(answer({"savedraft", id, "Breuken", "", "pdf", pdf.string()}), "null");
    EXPECT_EQ(files(), R"(["package","pdf"])");
    const std::string model = one("SELECT model_json FROM exams");
    // The stored model must be readable again, as later steps rely on it and not on the draft. Its
    // own page count has to match the separate column.
    auto parsed = qm::parse_model(model);
    ASSERT_TRUE(parsed.ok()) << model;
    EXPECT_EQ(parsed->questions.size(), 2u);
    EXPECT_EQ(one("SELECT pages_per_student FROM exams"), std::to_string(parsed->pages_per_student));
    EXPECT_GE(parsed->pages_per_student, 1u);
    auto check = qmtest::run({"qpdf", "--check", pdf.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    auto file = qm::fs::read_file(pdf);
    ASSERT_TRUE(file.ok());
    // The PDF is kept in the library as well as written to disk; comparing sizes shows that the
    // copy is not cut short.
    EXPECT_EQ(one("SELECT length(content) FROM exam_files WHERE kind='pdf'"), std::to_string(file->size()));
    // A later plain save keeps the proof's model.
    ASSERT_EQ(answer({"savedraft", id, "Breuken 2", "", "save", ""}), "null");
    EXPECT_EQ(one("SELECT title FROM exams"), "Breuken 2");
    // The title has changed but the model has not: a save without a proof updates the test and
    // leaves the existing layout alone.
    EXPECT_EQ(one("SELECT model_json FROM exams"), model);
}

TEST_F(SaveDraft, KeyWritesTheAnswerKeyAndStoresNothing)
{
    // The capitals are deliberate, as the extension check ignores case.
    const qm::fs::Path key = dir / "sleutel.PDF";
    ASSERT_EQ(answer({"savedraft", id, "Breuken", "", "key", key.string()}), "null");
    EXPECT_EQ(qmtest::run({"qpdf", "--check", key.string()}).exit_code, 0);
    // An answer key is only written to the given path. Unlike a proof, it leaves the test itself
    // out of the library.
    EXPECT_EQ(one("SELECT count(*) FROM exams"), "0");
}

TEST_F(SaveDraft, FailureAtAnyStepStoresNothing)
{
    const qm::fs::Path pdf = dir / "proef.pdf";
    // The save is passed as a lambda so that the helper can run it again for each point of
    // failure. The 5 is the number of checkpoints it has to report, so a change to the steps of
    // saving may need a new number here.
    EXPECT_EQ(fail_at_every_checkpoint([&] { return call({"savedraft", id, "Breuken", "", "pdf", pdf.string()}); }),
              5);
    // Package and proof are both present at the end, so the same call does succeed once nothing
    // fails.
    EXPECT_EQ(files(), R"(["package","pdf"])");
}

TEST_F(SaveDraft, ATestInUseIsSavedAndItsAdministrationsKeepTheirModels)
{
    ASSERT_EQ(answer({"savedraft", id, "Breuken", "", "save", ""}), "null");
    add_class("c", {{"1", "Anna"}});
    const std::string admin = add_administration(id, "c");
    // Writing the booklet gives the administration its own copy of the layout, made from two
    // questions.
    ASSERT_EQ(answer({"pdf", admin, (dir / "boek.pdf").string()}), "null");
    const std::string issued = one("SELECT model_json FROM administrations");
    // A third question makes the next proof differ from the layout that was issued.
    ASSERT_EQ(answer(setq(id, "3")), "null");
    ASSERT_EQ(answer({"savedraft", id, "Breuken", "", "pdf", (dir / "proef.pdf").string()}), "null");
    // Booklets already written must keep matching the layout stored with their administration, so
    // a new proof may change the test but not this copy.
    EXPECT_EQ(one("SELECT model_json FROM administrations"), issued);
    // Without this check the one above would also pass if the new proof had changed nothing.
    EXPECT_NE(one("SELECT model_json FROM exams"), issued);
}

TEST_F(EditorActions, ImportStoresANewTestWithoutOpeningIt)
{
    stdfs::create_directories(dir / "imp");
    const qm::fs::Path file = dir / "imp" / "toets.json";
    qmtest::write_text(file, R"({"schema_version":"1.0","test":{"title":"Geïmporteerd","questions":[)"
                             R"({"number":1,"type":"single","text":"Q","options":[{"id":"A","text":"a"},)"
                             R"({"id":"B","text":"b"}],"correct_answers":["A"]}]},)"
                             R"("warnings":[{"message":"Controleer vraag 1."}]})");
    // The answer is the title followed by the message of each warning in the file.
    EXPECT_EQ(answer({"import", file.string()}), R"(["Geïmporteerd","Controleer vraag 1."])");
    // The imported test gets an id of 16 characters, the same length as that of a new draft.
    EXPECT_EQ(one("SELECT title||'|'||length(exam_id) FROM exams"), "Geïmporteerd|16");
    EXPECT_EQ(one("SELECT count(*) FROM exam_files WHERE kind='package'"), "1");
    EXPECT_TRUE(app->drafts.empty());

    // Taken after the first import, so a refused import must also leave the test that was stored
    // before it alone.
    const auto before = dump();
    qmtest::write_text(file, R"({"schema_version":"2.0","test":{"questions":[]}})");
    EXPECT_EQ(answer({"import", file.string()}), qm::translate("maker.conversion_version"));
    EXPECT_EQ(answer({"import", (dir / "none.json").string()}), "No such file or directory (os error 2)");
    // The part before the NUL names a file that exists. The error shows that the path is refused
    // whole and not cut off there.
    EXPECT_EQ(answer({"import", file.string() + "\0x"s}), "Invalid argument (os error 22)");
    EXPECT_EQ(dump(), before);
}

class Recover : public EditorActions {
protected:
    // Another library holding the package of `package_test` under the id `row_id`.
    qm::fs::Path other_library(const std::string& row_id, const std::string& package_test)
    {
        // Both ids go into the file name, so two libraries that use the same row id do not
        // collide, such as other-e1-e1.db and other-e1-e2.db.
        const qm::fs::Path path = dir / ("other-" + row_id + "-" + package_test + ".db");
        auto other = qm::create_library(path);
        EXPECT_TRUE(other.ok()) << qmtest::err(other);
        // The package carries its own test id. Giving a row_id that differs from package_test
        // makes a library whose row and content disagree.
        auto package = qm::write_test_package(qmtest::choice_draft(package_test), "1");
        EXPECT_TRUE(package.ok());
        // Declared after the library and therefore destroyed before it, so the connection is given
        // back first.
        auto conn = (*other)->borrow();
        qmtest::exec(**conn, "INSERT INTO exam_files VALUES (?,'package',?)", {row_id, qm::sql::Blob{*package}});
        return path;
    }
};

TEST_F(Recover, CopiesThePackageUnchangedOnlyWhenMissing)
{
    const qm::fs::Path other = other_library("e1", "e1");
    EXPECT_EQ(answer({"recover", "e1", other.string()}), "null");
    auto src = qm::open_library_copy(other);
    ASSERT_TRUE(src.ok());
    // Compares the content as hexadecimal text, so a package written anew and not copied would
    // fail on the first different byte.
    EXPECT_EQ(one("SELECT hex(content) FROM exam_files WHERE exam_id='e1'"),
              qmtest::query_rows(**src, "SELECT hex(content) FROM exam_files", {}, qmtest::blob_tag).at(0));
    EXPECT_TRUE(app->drafts.empty());
    // An existing package stays as it is.
    exec("UPDATE exam_files SET content=x'01'");
    // The single byte 01 stands in for the package. A second copy would overwrite it, so finding
    // it afterwards shows that recover left the existing row alone.
    EXPECT_EQ(answer({"recover", "e1", other.string()}), "null");
    EXPECT_EQ(one("SELECT hex(content) FROM exam_files"), "01");
}

TEST_F(Recover, RefusalsInsertNothing)
{
    const qm::fs::Path mine = other_library("e1", "e1");
    // The row says e1 but the package inside is that of e2, so recover has to look into the
    // package and not only at the row.
    const qm::fs::Path foreign = other_library("e1", "e2");
    const qm::fs::Path busy = other_library("e3", "e3");
    // SQLite keeps its rollback journal under this name, next to the database. An empty file is
    // enough for the library to be refused.
    qmtest::write_text(busy.string() + "-journal", "");
    struct Case {
        Words words;
        std::string answer;
    };
    // The rows cover a package of another test, a library with a journal, an id the other library
    // does not have, a missing file, and the path of a good library with a NUL at its end.
    const Case cases[] = {
        {{"recover", "e1", foreign.string()}, "Test ID does not match"},
        {{"recover", "e3", busy.string()}, std::string(qm::translate("db.copy_journal"))},
        {{"recover", "e2", mine.string()}, "Query returned no rows"},
        {{"recover", "e1", (dir / "none.db").string()}, std::string(qm::translate("db.copy_missing"))},
        {{"recover", "e1", mine.string() + "\0"s}, "Invalid argument (os error 22)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer(c.words), c.answer) << c.words[2];
        // Checked after each case, so a package stored by mistake is reported with the library it
        // came from.
        EXPECT_EQ(one("SELECT count(*) FROM exam_files"), "0") << c.words[2];
    }
}

}  // namespace
