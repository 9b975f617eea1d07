// The demo library from the command line: exactly two files in a new
// folder, the library's content, booklets that a PDF checker accepts, and
// a second run that refuses the folder and changes nothing.
#include <gtest/gtest.h>

#include "authoring/maker.h"
#include "core/json.h"
#include "library/db.h"
#include "records/model.h"
#include "core/i18n.h"
#include "support/process.h"
#include "support/temp.h"

using qmtest::run_program;
using qmtest::Scratch;

namespace {

using qmtest::english;

// Every row of a query on a read-only connection, columns joined by "|".
std::vector<std::string> rows(qm::sql::Connection& c, const std::string& sql)
{
    std::vector<std::string> out;
    auto st = c.prepare(sql);
    // A failed prepare is reported with its SQL and ends the call with no rows, so the loop below
    // never steps a statement that was not made.
    EXPECT_TRUE(st.ok()) << sql;
    if (!st.ok())
        return out;
    while (*st->step()) {
        std::string line;
        for (int i = 0; i < st->column_count(); ++i) {
            // The bar goes before every column but the first, so an empty column still keeps its
            // place: `a||b` is three columns with nothing in the middle one. Values are read with
            // `text()`, and the queries below cast or join their numeric columns to text.
            if (i)
                line += '|';
            line += *st->text(i);
        }
        out.push_back(line);
    }
    return out;
}

std::string page_text(const qm::fs::Path& pdf, int page)
{
    auto p = std::to_string(page);
    // `-f` and `-l` with the same number limit pdftotext to that one page, counted from 1, and the
    // final `-` sends the text to standard output instead of a file.
    return qmtest::run({"pdftotext", "-f", p, "-l", p, pdf.string(), "-"}).out;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own `Scratch` and no
// test sees a "Demo" folder made by another.
class Demo : public ::testing::Test {
protected:
    Scratch dir;
};

TEST_F(Demo, WritesACompleteExampleIntoANewFolder)
{
    // The path is only composed here; making the folder is left to the program.
    qm::fs::Path folder = dir / "Demo";
    auto o = run_program({"--create-demo", folder.string()}, english);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    // The whole list is compared, so a leftover temporary or journal file would fail too. This is
    // done before anything below opens the database.
    EXPECT_EQ(dir.entries("Demo"), (std::vector<std::string>{"Klasbladen.pdf", "Voorbeeld.db"}));

    // The command line lists the demo administration.
    qm::fs::Path db = folder / "Voorbeeld.db";
    auto listed = run_program({"--administrations", db.string()}, english);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    auto list = qm::json::parse(listed.out);
    ASSERT_TRUE(list.ok()) << listed.out;
    ASSERT_EQ(list->items().size(), 1u);
    const auto& a = list->items()[0];
    std::string admin = a.find("id")->as_string();
    // The id is taken from the output itself and only its length is checked. Put into the expected
    // line, it lets the rest be compared byte for byte, key order and final newline included.
    EXPECT_EQ(admin.size(), 16u);
    EXPECT_EQ(listed.out, "[{\"id\":\"" + admin +
                              "\",\"title\":\"Fictieve werkproef \u2013 Demoklas\",\"date\":\"2030-01-10\"}]\n");

    // Sets the language of this test process; the program got its own through `english`.
    qm::set_language("en");
    auto conn = qm::open_library_copy(db);
    ASSERT_TRUE(conn.ok()) << conn.error().text();
    auto& c = **conn;
    EXPECT_EQ(rows(c, "SELECT name,school_year FROM classes"), std::vector<std::string>{"Demoklas|2030\u20132031"});
    EXPECT_EQ(rows(c, "SELECT number,name,CAST(active AS TEXT) FROM students ORDER BY number"),
              (std::vector<std::string>{"F01|Proef E\u00e9n|1", "F02|Proef Twee|1"}));
    // Subject and layout are empty and the page count is 0 on the exam itself: the issued layout
    // is stored with the administration, from which it is parsed further down.
    EXPECT_EQ(rows(c, "SELECT title,subject,version_label,model_json,CAST(pages_per_student AS TEXT) FROM exams"),
              std::vector<std::string>{"Fictieve werkproef||1||0"});
    EXPECT_EQ(rows(c, "SELECT title,administration_date,status,CAST(model_json<>'' AS TEXT) FROM administrations"),
              std::vector<std::string>{"Fictieve werkproef \u2013 Demoklas|2030-01-10|exported|1"});
    EXPECT_EQ(rows(c, "SELECT number_snapshot,name_snapshot FROM administration_students ORDER BY 1"),
              (std::vector<std::string>{"F01|Proef E\u00e9n", "F02|Proef Twee"}));
    // Joined in SQL, where a NULL in one column would make the whole row NULL, so this also shows
    // that all five are filled.
    EXPECT_EQ(rows(c, "SELECT profile||'|'||worst_grade||'|'||best_grade||'|'||passing_grade||'|'||decimals FROM "
                      "qm_admin_grade_scales"),
              std::vector<std::string>{"NL|1.0|10.0|5.5|1"});

    // The stored test: six questions, every kind, with the demo's options and keys.
    auto package = c.prepare("SELECT content FROM exam_files WHERE kind='package'");
    ASSERT_TRUE(package.ok() && *package->step());
    auto draft = qm::read_test_package(*package->blob(0));
    ASSERT_TRUE(draft.ok()) << draft.error().text();
    EXPECT_EQ(draft->version_label, "1");
    // Must stop the test on failure, because fixed indexes up to 5 are used below.
    ASSERT_EQ(draft->questions.size(), 6u);
    std::vector<std::string> kinds;
    for (const auto& q : draft->questions)
        kinds.push_back(std::to_string(q.number) + " " + q.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"1 single", "2 multiple", "3 single", "4 single", "5 open",
                                               "6 drawing"}));
    const auto& q1 = draft->questions[0];
    EXPECT_EQ(q1.text, "Kies een letter.");
    EXPECT_EQ(q1.options, (std::map<std::string, std::string>{{"A", "Optie A"}, {"B", "Optie B"}, {"C", "Optie C"},
                                                              {"D", "Optie D"}, {"E", "Optie E"}, {"F", "Optie F"},
                                                              {"G", "Optie G"}}));
    EXPECT_EQ(q1.correct, std::vector<std::string>{"F"});
    EXPECT_EQ(draft->questions[1].correct, (std::vector<std::string>{"A", "E"}));
    // Indexes 4 and 5 are questions 5 and 6, the open and the drawing question, which have nothing
    // to choose from.
    for (size_t i : {4u, 5u}) {
        const auto& q = draft->questions[i];
        EXPECT_TRUE(q.options.empty());
        EXPECT_TRUE(q.correct.empty());
        EXPECT_EQ(q.max_points, 2.0);
    }
    EXPECT_EQ(draft->questions[5].model_answer, "Een gesloten driehoek met drie zijden.");
    // Answer lines and grid are the same for every kind, choice questions included. The points add
    // up to 4 x 1 + 2 x 2 = 8.
    for (const auto& q : draft->questions) {
        EXPECT_EQ(q.answer_lines, 3u);
        EXPECT_EQ(q.drawing_grid, "5mm");
        EXPECT_EQ(q.max_points, q.number <= 4 ? 1.0 : 2.0);
    }

    // The issued layout and the booklets: one per student, in snapshot order.
    auto model_text = rows(c, "SELECT model_json FROM administrations");
    // `at(0)` throws when the query gave no row, where `[0]` would be undefined.
    auto model = qm::parse_model(model_text.at(0));
    ASSERT_TRUE(model.ok()) << model.error().text();
    ASSERT_EQ(model->questions.size(), 6u);
    int pps = static_cast<int>(model->pages_per_student);
    ASSERT_GE(pps, 1);
    qm::fs::Path pdf = folder / "Klasbladen.pdf";
    auto check = qmtest::run({"qpdf", "--check", pdf.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    auto pages = qmtest::run({"qpdf", "--show-npages", pdf.string()});
    EXPECT_EQ(pages.out, std::to_string(2 * pps) + "\n");
    // With two pages per student, pages 1 and 2 must name the first student and pages 3 and 4 the
    // second. Looking for the other name as well catches booklets that are mixed up.
    for (int p = 1; p <= 2 * pps; ++p) {
        std::string text = page_text(pdf, p);
        bool first = p <= pps;
        EXPECT_NE(text.find(first ? "Proef E\u00e9n" : "Proef Twee"), std::string::npos) << "page " << p << text;
        EXPECT_EQ(text.find(first ? "Proef Twee" : "Proef E\u00e9n"), std::string::npos) << "page " << p;
    }
    EXPECT_NE(page_text(pdf, 1).find("Fictieve werkproef"), std::string::npos);
}

TEST_F(Demo, ASecondRunRefusesTheFolderAndChangesNothing)
{
    qm::fs::Path folder = dir / "Demo";
    // The first run uses the Dutch option, so both spellings are seen to reach the same command,
    // here and in the refusals below.
    ASSERT_EQ(run_program({"--maak-demo", folder.string()}, english).exit_code, 0);
    auto db = *qm::fs::read_file(folder / "Voorbeeld.db");
    auto pdf = *qm::fs::read_file(folder / "Klasbladen.pdf");

    for (const char* option : {"--create-demo", "--maak-demo"}) {
        auto o = run_program({option, folder.string()}, english);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.out, "");
        // The expected words come from the translation table, so rewording the message needs no
        // change here.
        EXPECT_EQ(o.err, std::string(qm::translate_in("demo.new_folder", qm::Language::English)) + "\n");
    }
    // The list shows that no file was added or removed, the two comparisons after it that neither
    // was rewritten with other content.
    EXPECT_EQ(dir.entries("Demo"), (std::vector<std::string>{"Klasbladen.pdf", "Voorbeeld.db"}));
    EXPECT_EQ(*qm::fs::read_file(folder / "Voorbeeld.db"), db);
    EXPECT_EQ(*qm::fs::read_file(folder / "Klasbladen.pdf"), pdf);

    // A file in the way counts like a folder.
    qmtest::write_text(dir / "file", "x");
    auto o = run_program({"--create-demo", (dir / "file").string()}, english);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, std::string(qm::translate_in("demo.new_folder", qm::Language::English)) + "\n");
    EXPECT_EQ(*qm::fs::read_file(dir / "file"), "x");
}

TEST_F(Demo, AMissingParentFailsWithTheSystemsErrorAndCreatesNothing)
{
    // Only the last folder of the path may be created: "none" does not exist, so the system's
    // error 2 comes through, and the empty listing shows that the parent was not made either.
    auto o = run_program({"--create-demo", (dir / "none" / "Demo").string()}, english);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, "No such file or directory (os error 2)\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    auto empty = run_program({"--create-demo", ""}, english);
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, "cannot make an empty path absolute\n");
}

}  // namespace
