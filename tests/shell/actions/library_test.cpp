// The library view's subcommands through the dispatcher: the overview lists,
// classes and students, the roster saved in one step, a test's use count and
// its deletion with everything hanging off its administrations.
#include <gtest/gtest.h>

#include "records/scan.h"
#include "scan/archive.h"
#include "results/grading.h"
#include "shell/app_fixture.h"

using qmtest::err;
using Words = qm::Words;

namespace {

// In the expectations below a success reads as JSON, so a text answer carries its quotes, while a
// refusal reads as the bare message.
class LibraryActions : public qmtest::AppTest {};

TEST_F(LibraryActions, OverviewListsAreRowsOfTexts)
{
    add_class("c1", {{"1", "Anna"}, {"2", "Bert", "0"}});
    add_class("c2");
    // The later school year puts c2 ahead of c1 in the class list, although c1 was added first.
    exec("UPDATE classes SET school_year='2031' WHERE class_id='c2'");
    add_exam(qmtest::choice_draft("e1", 2, "Rekenen"));
    add_exam(qmtest::choice_draft("e2", 2, "Aardrijkskunde"));
    add_administration("e1", "c1", "2030-01-05");
    const std::string second = add_administration("e2", "c1", "2030-02-01");
    // The test row removed behind the program's back: its id stands in.
    exec("PRAGMA foreign_keys=OFF");
    // The administration of e2 must outlive its test, so foreign keys are off for this one
    // statement and on again straight after it.
    exec("DELETE FROM exams WHERE exam_id='e2'");
    exec("PRAGMA foreign_keys=ON");
    exec("UPDATE exams SET created_at='2030-01-01 00:00:00'");

    // The last column counts active students: c1 has two, but Bert is inactive, so it reads "1".
    // Numbers arrive as texts as well.
    EXPECT_EQ(answer({"list", "classes"}), R"([["c2","Class c2","2031","0"],["c1","Class c1","2030","1"]])");
    EXPECT_EQ(answer({"list", "exams"}), R"([["e1","Rekenen","","1","0"]])");
    auto admins = call({"list", "administrations"});
    ASSERT_TRUE(admins.ok()) << err(admins);
    // Both administrations are listed, including the one whose test row is gone. The size is
    // asserted because the items are indexed next.
    ASSERT_EQ(admins->items().size(), 2u);
    EXPECT_EQ(qm::json::write(admins->items()[0]),
              R"([")" + second + R"(","Toets e2","e2","Class c1","2030-02-01","prepared"])");
    EXPECT_EQ(admins->items()[1].items()[2].as_string(), "Rekenen");

    // View names must match exactly: a capital, a singular or a trailing space is refused like an
    // unknown word.
    for (const char* view : {"Classes", "exam", "", "administrations "})
        EXPECT_EQ(answer({"list", view}), "Unknown view") << view;
}

TEST_F(LibraryActions, ClassesAndTheirActiveStudents)
{
    // An empty id asks for a new class, which gets a generated id of 16 characters. Name and
    // school year are trimmed before they are stored.
    auto made = call({"class", "", "  3B  ", " 2030-2031 "});
    ASSERT_TRUE(made.ok()) << err(made);
    const std::string id = made->as_string();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(one("SELECT name||'|'||school_year FROM classes WHERE class_id=?", {id}), "3B|2030-2031");
    // A given id that does not exist yet makes that class.
    EXPECT_EQ(answer({"class", "chosen", "4A", ""}), R"("chosen")");
    EXPECT_EQ(one("SELECT count(*) FROM classes"), "2");
    // A name of spaces is empty once trimmed and is refused, even though the class exists.
    EXPECT_EQ(answer({"class", id, " ", "2030"}), qm::translate("work_class_name"));

    add_class("c", {{"2", "Bert"}, {"1", "Anna"}, {"3", "Cees", "0"}});
    // Student ids follow the order given to add_class, so Bert is c-s1, while the answer is sorted
    // by number and starts with Anna. Cees is inactive and left out.
    EXPECT_EQ(answer({"students", "c"}), R"([["c-s2","1","Anna"],["c-s1","2","Bert"]])");
    // An unknown class gives an empty list, not an error.
    EXPECT_EQ(answer({"students", "nosuchclass"}), "[]");
}

// The words after the command are class id, name, school year, the count of students to remove,
// that many ids, and then groups of three: id, number, name. The cases break this layout one way
// at a time.
TEST_F(LibraryActions, RosterRefusalsWriteNothing)
{
    add_class("c", {{"1", "Anna"}});
    const auto before = dump();
    struct Case {
        Words words;
        const char* answer;
    };
    // 18446744073709551615 is the largest 64-bit unsigned value: it parses, but far fewer ids
    // follow, and a length check that added to it would wrap around. One more no longer parses,
    // hence the different message. In the case with "c-s1", "", "9" one id is taken and two words
    // remain, which is no full group of three.
    const Case cases[] = {
        {{"roster", "c", "3B", "2030", "1"}, "Invalid class data"},
        {{"roster", "c", "3B", "2030", "18446744073709551615"}, "Invalid class data"},
        {{"roster", "c", "3B", "2030", "18446744073709551615", "c-s1"}, "Invalid class data"},
        {{"roster", "c", " \t", "2030", "0"}, "Invalid class data"},
        {{"roster", "c", "", "2030", "0"}, "Invalid class data"},
        {{"roster", "c", "3B", "2030", "0", "", "9"}, "Invalid class data"},
        {{"roster", "c", "3B", "2030", "1", "c-s1", "", "9"}, "Invalid class data"},
        {{"roster", "c", "3B", "2030", "x"}, "invalid digit found in string"},
        {{"roster", "c", "3B", "2030", " 0"}, "invalid digit found in string"},
        {{"roster", "c", "3B", "2030", "-1"}, "invalid digit found in string"},
        {{"roster", "c", "3B", "2030", ""}, "cannot parse integer from empty string"},
        {{"roster", "c", "3B", "2030", "18446744073709551616"}, "number too large to fit in target type"},
        {{"roster", "c", "3B", "2030"}, "Unknown Quiremark command"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer(c.words), c.answer) << testing::PrintToString(c.words);
        // Comparing the dump inside the loop ties a stray write to the words that caused it.
        EXPECT_EQ(dump(), before) << testing::PrintToString(c.words);
    }
}

TEST_F(LibraryActions, RosterSavesClassAndStudentsInOneStep)
{
    add_class("c", {{"1", "Anna"}, {"2", "Bert"}, {"3", "Cees", "0"}, {"4", "Dirk"}});
    add_class("other", {{"1", "Vreemd"}});
    // The count "+1" is read as 1, so c-s1 is the one id to remove and the other words form five
    // groups of three.
    EXPECT_EQ(answer({"roster", "c", " 3B ", " 2031 ", "+1", "c-s1",  // Anna leaves
                      "c-s3", " 33 ", " Cees de Vries ",              // back, renamed
                      "c-s4", "4", "  ",                              // a blank name deactivates
                      "", " ", "",                                    // nothing: skipped
                      "", " 5 ", " Eva ",                             // a new student
                      "other-s1", "9", "Kaper"}),                     // another class's student: untouched
              "null");
    EXPECT_EQ(one("SELECT name||'|'||school_year FROM classes WHERE class_id='c'"), "3B|2031");
    // Bert is named nowhere in the call and stays active, so students left out are not removed.
    // Dirk's blank name clears his active flag but keeps the stored name and number.
    EXPECT_EQ(rows("SELECT number||'|'||name||'|'||active FROM students WHERE class_id='c' ORDER BY name"),
              (std::vector<std::string>{"1|Anna|0", "2|Bert|1", "33|Cees de Vries|1", "4|Dirk|0", "5|Eva|1"}));
    EXPECT_EQ(one("SELECT length(student_id) FROM students WHERE name='Eva'"), "16");
    EXPECT_EQ(one("SELECT number||'|'||name||'|'||active FROM students WHERE class_id='other'"), "1|Vreemd|1");
    // Five words only rename.
    EXPECT_EQ(answer({"roster", "c", "3C", "", "0"}), "null");
    // An empty school year is stored as empty and does not keep the old 2031.
    EXPECT_EQ(one("SELECT name||'|'||school_year FROM classes WHERE class_id='c'"), "3C|");
    // Bert, Cees and Eva: a rename without groups leaves the students alone.
    EXPECT_EQ(one("SELECT count(*) FROM students WHERE class_id='c' AND active=1"), "3");
    // Renames only, on a class that does not exist: nothing to change.
    EXPECT_EQ(answer({"roster", "nosuch", "X", "", "0"}), "null");
    EXPECT_EQ(one("SELECT count(*) FROM classes"), "2");
}

TEST_F(LibraryActions, RosterFailureLeavesTheLibraryAsItWas)
{
    add_class("c", {{"1", "Anna"}, {"2", "Bert"}});
    // A new student in a class that does not exist fails on its foreign key
    // after the rename ran.
    const auto before = dump();
    // The rename matches no class and passes; it is the new student's insert that fails, and the
    // database's own message is the answer.
    EXPECT_EQ(answer({"roster", "nosuch", "X", "", "0", "", "1", "Nieuw"}), "FOREIGN KEY constraint failed");
    EXPECT_EQ(dump(), before);

    const Words words{"roster", "c", "3B", "2031", "1", "c-s1", "c-s2", "7", "Bert B", "", "8", "Eva"};
    // The rows checked afterwards are the completed roster, so the helper ends with a run that
    // goes through.
    const int checkpoints = fail_at_every_checkpoint([&] { return call(words); });
    EXPECT_EQ(checkpoints, 4);  // the class, one removal, two rows
    EXPECT_EQ(rows("SELECT number||'|'||name||'|'||active FROM students ORDER BY name"),
              (std::vector<std::string>{"1|Anna|0", "7|Bert B|1", "8|Eva|1"}));
}

TEST_F(LibraryActions, UsageCountsAdministrations)
{
    add_class("c", {{"1", "Anna"}});
    add_exam(qmtest::choice_draft("e1"));
    // A test without administrations and an unknown id both count as 0; two administrations of the
    // same test and class count separately.
    EXPECT_EQ(answer({"usage", "e1"}), "0");
    add_administration("e1", "c");
    add_administration("e1", "c");
    EXPECT_EQ(answer({"usage", "e1"}), "2");
    EXPECT_EQ(answer({"usage", "nosuch"}), "0");
}

// Sets up two tests that share a class: "gone" with two administrations and "kept" with one. Both
// get rows in the dependent tables, so a delete that reaches too far shows as clearly as one that
// leaves something behind.
class DeleteExam : public LibraryActions {
protected:
    void SetUp() override
    {
        LibraryActions::SetUp();
        add_class("c", {{"1", "Anna"}, {"2", "Bert"}});
        add_exam(qmtest::choice_draft("gone"));
        add_exam(qmtest::choice_draft("kept"));
        gone = {add_administration("gone", "c"), add_administration("gone", "c")};
        kept = add_administration("kept", "c");
        // The scan pages table comes from its own schema text, which has to run before the loop
        // inserts into it.
        exec(std::string(qm::scan_pages_schema_sql));
        // The kept administration gets the same rows as the other two, so that only the owner
        // tells them apart.
        for (const std::string& a : {gone[0], gone[1], kept}) {
            exec("INSERT INTO question_results VALUES (?,'c-s1',1,'A',1.0,1.0,0,'','2030-01-01',NULL,0,NULL,0,'')",
                 {a});
            exec("INSERT INTO administration_review_state VALUES (?,'c-s1',1,'vertical',1,'2030-01-01')", {a});
            exec("INSERT INTO scan_layouts VALUES (?,'f','{}')", {a});
            exec("INSERT INTO qm_scan_pages VALUES (?,'f',1,'c-s1',1,1)", {a});
        }
        exec("INSERT INTO exam_files VALUES ('gone','pdf',x'00')");
    }

    // Rows of every table that names an administration or a test, per owner.
    std::vector<std::string> owned_rows()
    {
        // Gives one entry per row, so an administration with two students appears twice. An
        // administration id other than the kept one is labelled "gone", leftovers included.
        std::vector<std::string> out;
        for (const char* table : {"question_results", "administration_review_state", "administration_students",
                                  "scan_layouts", "qm_scan_pages", "qm_admin_grade_scales"})
            for (const std::string& a : rows(std::string("SELECT administration_id FROM ") + table))
                out.push_back(std::string(table) + ":" + (a == kept ? "kept" : "gone"));
        for (const char* table : {"administrations", "exam_files", "exams"})
            for (const std::string& e : rows(std::string("SELECT exam_id FROM ") + table))
                out.push_back(std::string(table) + ":" + e);
        // Sorting makes the result independent of the order of tables and rows, so it can be
        // compared with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> gone;
    std::string kept;
};

TEST_F(DeleteExam, RemovesTheTestAndEverythingOfItsAdministrations)
{
    // SetUp inserts no grade scales itself; the three come with the three administrations and have
    // to be deleted along with them.
    ASSERT_EQ(one("SELECT count(*) FROM qm_admin_grade_scales"), "3");
    EXPECT_EQ(answer({"deleteexam", "gone"}), "null");
    // The two administration_students entries are Anna and Bert in the kept administration.
    EXPECT_EQ(owned_rows(),
              (std::vector<std::string>{"administration_review_state:kept", "administration_students:kept",
                                        "administration_students:kept", "administrations:kept", "exam_files:kept",
                                        "exams:kept", "qm_admin_grade_scales:kept", "qm_scan_pages:kept",
                                        "question_results:kept", "scan_layouts:kept"}));
    const auto after = dump();
    // Deleting a test that is already gone, or never existed, succeeds and changes nothing.
    EXPECT_EQ(answer({"deleteexam", "gone"}), "null");
    EXPECT_EQ(answer({"deleteexam", "nosuch"}), "null");
    EXPECT_EQ(dump(), after);
}

TEST_F(DeleteExam, FailureAtAnyStatementDeletesNothing)
{
    // The helper's last run goes through, which is why one administration, the kept one, remains
    // afterwards.
    EXPECT_EQ(fail_at_every_checkpoint([&] { return call({"deleteexam", "gone"}); }), 7);
    EXPECT_EQ(one("SELECT count(*) FROM administrations"), "1");
    // A failing statement of the engine itself rolls back just as well.
    const auto before = dump();
    // The trigger makes SQLite itself refuse the delete on exams, and its text comes back as the
    // answer. The equal dump shows that dependent rows are still there too.
    exec("CREATE TRIGGER no_delete BEFORE DELETE ON exams BEGIN SELECT RAISE(ABORT,'exam rows are kept'); END");
    EXPECT_EQ(answer({"deleteexam", "kept"}), "exam rows are kept");
    // Dropped before the comparison, so that both dumps are taken with the same schema.
    exec("DROP TRIGGER no_delete");
    EXPECT_EQ(dump(), before);
}

TEST_F(DeleteExam, AnOpenDraftOfTheTestStaysOpen)
{
    // The draft must be open before the delete; the questions are then still answered from it
    // after the test's rows are gone.
    ASSERT_EQ(answer({"draft", "gone"}).substr(0, 7), R"(["gone")");
    EXPECT_EQ(answer({"deleteexam", "gone"}), "null");
    EXPECT_EQ(answer({"questions", "gone"}).substr(0, 2), "[{");
}

}  // namespace
