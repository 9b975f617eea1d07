// Administrations: creation with its snapshot and grade-scale copy (all or
// nothing), the date rule, editing only while prepared, and deletion with
// every dependent row.
#include "library/administrations.h"

#include "core/faults.h"
#include "library/library_fixture.h"
#include "library/grade_scales.h"

using qmtest::err;
using qmtest::tr;

namespace {

// Runs the administration functions against a library seeded with exam e1 and class c1, whose
// third student is inactive, and reads the outcome back with plain SQL. SetUp has to finish before
// a test body starts, because create relies on both seeded ids. The creation tests compare
// footprint strings, so a stray row in a counted table shows up as a changed number. The failure
// tests arm one checkpoint, run the operation, disarm it and then look at what is left in the
// tables.
class Administrations : public qmtest::LibraryTest {
protected:
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp returns from that function only, so the check
        // after it keeps the seeding from running on a library that was not set up.
        LibraryTest::SetUp();
        if (HasFatalFailure())
            return;
        add_exam("e1");
        // The optional third field is the active flag, "0" for Cees, so an administration made
        // from c1 should snapshot two students, c1-s1 and c1-s2.
        add_class("c1", {{"1", "Anna"}, {"2", "Bert"}, {"3", "Cees", "0"}});
    }

    std::string create(const std::string& title = "Toets", const std::string& date = "2030-01-05")
    {
        // ASSERT macros need a void function, so a failed creation is recorded with EXPECT and an
        // empty id goes back; the calling test carries on with that empty id.
        auto id = qm::create_administration(*lib, "e1", "c1", title, date);
        EXPECT_TRUE(id.ok()) << err(id);
        return id.ok() ? *id : "";
    }

    // Row counts of everything that belongs to administrations.
    std::string footprint()
    {
        // The counts appear in the order of the loop, followed by the grade scales. After one
        // creation from c1 the string reads "1 2 0 0 0 1": one administration, two students, no
        // results, layouts or review rows, one scale.
        std::string out;
        for (const char* t : {"administrations", "administration_students", "question_results", "scan_layouts",
                              "administration_review_state"})
            out += one(std::string("SELECT count(*) FROM ") + t) + " ";
        // Counting rows of a missing table is an SQL error, so the table is looked up in
        // sqlite_master first. A dash means there is no table and a 0 means an empty one; some
        // tests depend on the difference.
        bool scales = one("SELECT count(*) FROM sqlite_master WHERE name='qm_admin_grade_scales'") == "1";
        out += scales ? one("SELECT count(*) FROM qm_admin_grade_scales") : "-";
        return out;
    }

    void store_default_scale(const std::string& profile, double worst, double best, double pass, int64_t decimals)
    {
        // The table is made here on first use, so a test that does not call this helper runs
        // without a stored default. CHECK(singleton=1) together with INSERT OR REPLACE keeps it to
        // one row, and a second call overwrites the first.
        exec("CREATE TABLE IF NOT EXISTS main.qm_default_grade_scale(singleton INTEGER PRIMARY KEY "
             "CHECK(singleton=1), profile TEXT NOT NULL, worst_grade REAL NOT NULL, best_grade REAL NOT NULL, "
             "passing_grade REAL NOT NULL, decimals INTEGER NOT NULL)");
        exec("INSERT OR REPLACE INTO qm_default_grade_scale VALUES(1,?,?,?,?,?)",
             {profile, worst, best, pass, decimals});
    }
};

TEST_F(Administrations, CreateCopiesActiveStudentsAndTheDefaultScale)
{
    // Leading blanks, the trailing blank and the no-break space are trimmed, while the blank
    // inside "Toets 1" stays.
    std::string id = create("  Toets 1 \u00a0");
    ASSERT_EQ(id.size(), 16u);
    // Joining with || gives NULL as soon as one part is NULL, so this single comparison also
    // proves that none of these columns is NULL. The two empty fields before the final 1 are
    // model_path and model_json.
    EXPECT_EQ(one("SELECT exam_id||'|'||class_id||'|'||title||'|'||administration_date||'|'||status||'|'||"
                  "model_path||'|'||model_json||'|'||(created_at<>'') FROM administrations"),
              "e1|c1|Toets 1|2030-01-05|prepared|||1");
    EXPECT_EQ(rows("SELECT administration_id=?1,student_id,number_snapshot,name_snapshot FROM "
                   "administration_students ORDER BY student_id",
                   {id}),
              (std::vector<std::string>{"1|c1-s1|1|Anna", "1|c1-s2|2|Bert"}));
    // The built-in Dutch scale when the library stores no default.
    auto scale = [&] {
        // The lambda ends the life of the borrowed handle after this one call, so it is not held
        // while the statements further down run.
        auto conn = lib->borrow();
        return qm::load_administration_grade_scale(**conn, id);
    }();
    ASSERT_TRUE(scale.ok()) << err(scale);
    EXPECT_EQ(*scale, (qm::GradeScale{"NL", 1.0, 10.0, 5.5, 1}));
    EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE name='qm_default_grade_scale'"), "0");

    // Later changes to the class leave the snapshot alone.
    exec("UPDATE students SET name='Anneke', number='11' WHERE student_id='c1-s1'");
    // A roster read live from the class would now lose Bert and gain Cees and Dirk. The snapshot
    // must still show the two students, with the names and numbers they had at creation.
    exec("UPDATE students SET active=0 WHERE student_id='c1-s2'");
    exec("UPDATE students SET active=1 WHERE student_id='c1-s3'");
    exec("INSERT INTO students VALUES ('c1-s9','c1','4','Dirk',1)");
    EXPECT_EQ(rows("SELECT student_id,number_snapshot,name_snapshot FROM administration_students ORDER BY 1"),
              (std::vector<std::string>{"c1-s1|1|Anna", "c1-s2|2|Bert"}));
}

TEST_F(Administrations, CreateCopiesAStoredDefaultScale)
{
    // The worst grade, 6, is numerically above the best, 1, so the copy must carry both over as
    // they are and not sort them.
    store_default_scale("DE", 6, 1, 4, 0);
    std::string id = create();
    EXPECT_EQ(one("SELECT (administration_id=?)||'|'||profile||'|'||worst_grade||'|'||best_grade||'|'||passing_grade||"
                  "'|'||decimals FROM qm_admin_grade_scales",
                  {id}),
              "1|DE|6.0|1.0|4.0|0");
    // Changing the default later changes no existing administration.
    store_default_scale("FR", 0, 20, 10, 1);
    EXPECT_EQ(one("SELECT profile FROM qm_admin_grade_scales"), "DE");
}

TEST_F(Administrations, DateTable)
{
    struct Case {
        std::string date;
        bool valid;
    };
    // Valid means exactly four, two and two digits with dashes, naming a day that exists: 2028 is
    // a leap year and 2029 is not. SQLite's own date functions accept "now" and a date with a
    // time, so a check that merely asks whether they return something would let those through.
    const std::vector<Case> cases = {
        {"2030-01-05", true},   {"2030-12-31", true},  {"2028-02-29", true},   {"2030-1-5", false},
        {"2030-02-30", false},  {"2030-2-3", false},   {"2030-01-05 ", false}, {" 2030-01-05", false},
        {"30-01-2030", false},  {"2029-02-29", false}, {"", false},            {"2030-01-05T00:00", false},
        {"2030-13-01", false},  {"now", false},        {"2030/01/05", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("date \"" + c.date + "\"");
        // The valid cases add administrations as the loop goes on, so the expected footprint has
        // to be taken afresh in each round.
        std::string before = footprint();
        auto id = qm::create_administration(*lib, "e1", "c1", "Toets", c.date);
        if (c.valid) {
            ASSERT_TRUE(id.ok()) << err(id);
            EXPECT_EQ(one("SELECT administration_date FROM administrations WHERE administration_id=?", {*id}), c.date);
        } else {
            EXPECT_EQ(err(id), tr("work_valid_date"));
            EXPECT_EQ(footprint(), before);
        }
    }
    // Editing applies the same rule, under its own message.
    std::string id = create("Bewerkbaar", "2030-03-03");
    for (const auto& c : cases) {
        SCOPED_TRACE("edit to \"" + c.date + "\"");
        // The title is acceptable and the administration is still prepared, so the date alone
        // decides the outcome. A refused date gives the same message as an administration that
        // can't be edited.
        auto r = qm::edit_administration(*lib, id, "Bewerkt", c.date);
        if (c.valid) {
            EXPECT_TRUE(r.ok()) << err(r);
            EXPECT_EQ(one("SELECT administration_date FROM administrations WHERE administration_id=?", {id}), c.date);
        } else {
            std::string before = one("SELECT title||administration_date FROM administrations WHERE "
                                     "administration_id=?",
                                     {id});
            EXPECT_EQ(err(r), tr("work_edit_prepared"));
            EXPECT_EQ(one("SELECT title||administration_date FROM administrations WHERE administration_id=?", {id}),
                      before);
        }
    }
}

TEST_F(Administrations, CreateRefusals)
{
    EXPECT_EQ(err(qm::create_administration(*lib, "e1", "c1", " \t\u00a0", "2030-01-05")), tr("work_session_name"));
    // A blank title is refused before the date is looked at.
    EXPECT_EQ(err(qm::create_administration(*lib, "e1", "c1", "", "bad")), tr("work_session_name"));

    // One class has just an inactive student and the other has none; both count as having no
    // active students.
    add_class("gone", {{"1", "Oud", "0"}});
    add_class("empty");
    EXPECT_EQ(err(qm::create_administration(*lib, "e1", "gone", "T", "2030-01-05")), tr("work_no_active_students"));
    EXPECT_EQ(err(qm::create_administration(*lib, "e1", "empty", "T", "2030-01-05")), tr("work_no_active_students"));
    // SQLite's own message comes through for an unknown exam or class. The class "nope" has no
    // active students either, yet the foreign key error is what is reported, so that failure takes
    // precedence over the check for active students.
    EXPECT_EQ(err(qm::create_administration(*lib, "nope", "c1", "T", "2030-01-05")), "FOREIGN KEY constraint failed");
    EXPECT_EQ(err(qm::create_administration(*lib, "e1", "nope", "T", "2030-01-05")), "FOREIGN KEY constraint failed");
    EXPECT_EQ(footprint(), "0 0 0 0 0 -");

    // A stored default that breaks the rules fails the creation as a whole.
    store_default_scale("nl", 1, 10, 5.5, 1);
    EXPECT_EQ(err(qm::create_administration(*lib, "e1", "c1", "T", "2030-01-05")), tr("scale.profile_invalid"));
    store_default_scale("NL", 1, 10, 5.5, 300);
    // The index counts from zero: profile is 0, the three grades are 1 to 3 and decimals is 4. The
    // value 300 is refused for its size, with another message than the one for an invalid profile.
    EXPECT_EQ(err(qm::create_administration(*lib, "e1", "c1", "T", "2030-01-05")),
              "Integer 300 out of range at index 4");
    EXPECT_EQ(footprint(), "0 0 0 0 0 -");
    auto conn = lib->borrow();
    // A refusal must also end its transaction; one left open would swallow the next piece of work
    // done on this connection.
    EXPECT_FALSE((*conn)->in_transaction());
}

TEST_F(Administrations, CreateLeavesNothingBehindWhenAnyStepFails)
{
    // Each round fails one checkpoint later, until creation gets past the last one and succeeds.
    // No number of checkpoints is written down, so one added later is covered without changing the
    // test.
    for (int at = 1;; ++at) {
        qm::faults::fail_at(at);
        auto id = qm::create_administration(*lib, "e1", "c1", "T", "2030-01-05");
        qm::faults::fail_at(0);
        if (id.ok())
            break;
        EXPECT_EQ(err(id), "injected failure");
        std::string f = footprint();
        // The dependent rows must be gone, but the scale table itself may exist or not: a dash and
        // a final 0 are both accepted.
        EXPECT_TRUE(f == "0 0 0 0 0 -" || f == "0 0 0 0 0 0") << "failure at checkpoint " << at << ": " << f;
    }
    // Only the successful round counts here. Had a failed round left its administration or
    // students behind, the first two numbers would be higher than 1 and 2.
    EXPECT_EQ(footprint(), "1 2 0 0 0 1");
}

TEST_F(Administrations, GradeScaleCopyIsAPlainInsertForAnExistingAdministration)
{
    // Creation has already copied the scale for this id, which makes the direct call below the
    // second copy.
    std::string id = create();
    auto conn = lib->borrow();
    auto& c = **conn;
    // A second copy for the same id fails on the primary key.
    EXPECT_EQ(err(qm::copy_default_grade_scale(c, id)),
              "UNIQUE constraint failed: qm_admin_grade_scales.administration_id");
    EXPECT_EQ(err(qm::copy_default_grade_scale(c, "nope")), tr("scale.admin_missing"));
}

TEST_F(Administrations, GradeScaleCopyForAnUnknownIdCreatesNoTable)
{
    auto conn = lib->borrow();
    EXPECT_EQ(err(qm::copy_default_grade_scale(**conn, "nope")), tr("scale.admin_missing"));
    // In LIKE the underscore matches any single character, so the pattern is slightly wider than
    // the literal prefix. With a count of 0 that makes the check stricter.
    auto st = (*conn)->prepare("SELECT count(*) FROM sqlite_master WHERE name LIKE 'qm_%'");
    ASSERT_TRUE(st.ok() && *st->step());
    EXPECT_EQ(*st->integer(0), 0);
}

TEST_F(Administrations, EditOnlyWhilePrepared)
{
    std::string id = create();
    ASSERT_TRUE(qm::edit_administration(*lib, id, "  Nieuw  ", "2030-02-01").ok());
    EXPECT_EQ(one("SELECT title||'|'||administration_date||'|'||status FROM administrations"),
              "Nieuw|2030-02-01|prepared");
    // A title of one em space is empty after trimming. Editing reports this under another key than
    // creation does.
    EXPECT_EQ(err(qm::edit_administration(*lib, id, "\u2003", "2030-02-01")), tr("work_name_missing"));
    EXPECT_EQ(err(qm::edit_administration(*lib, "nope", "X", "2030-02-01")), tr("work_edit_prepared"));
    // The capitalised "Prepared" shows that the status is compared case-sensitively. The status is
    // set by SQL without a WHERE clause, which is enough because this test has a single
    // administration.
    for (const char* status : {"exported", "printed", "grading", "completed", "Prepared"}) {
        SCOPED_TRACE(status);
        exec("UPDATE administrations SET status=?", {std::string(status)});
        EXPECT_EQ(err(qm::edit_administration(*lib, id, "Anders", "2030-03-01")), tr("work_edit_prepared"));
        EXPECT_EQ(one("SELECT title||'|'||administration_date FROM administrations"), "Nieuw|2030-02-01");
    }
}

TEST_F(Administrations, DeleteRemovesEveryDependentRow)
{
    std::string id = create();
    // The second administration gets the same dependent rows and serves as the control: a deletion
    // that forgot to filter by id would empty its counts too.
    std::string keep = create("Andere");
    // The scan archive's page table, as the scan reader makes it.
    exec("CREATE TABLE IF NOT EXISTS qm_scan_pages (administration_id TEXT NOT NULL REFERENCES "
         "administrations(administration_id) ON DELETE CASCADE, fingerprint TEXT NOT NULL, source_page INTEGER NOT "
         "NULL, student_id TEXT NOT NULL, sheet INTEGER NOT NULL, active INTEGER NOT NULL, PRIMARY "
         "KEY(administration_id, fingerprint, source_page), UNIQUE(administration_id, fingerprint, student_id, "
         "sheet))");
    for (const std::string& a : {id, keep}) {
        exec("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
             "confidence,reviewed,note,updated_at) VALUES (?,'c1-s1',1,'A',1,0.9,0,'','now')",
             {a});
        exec("INSERT INTO scan_layouts VALUES (?,'f','{}')", {a});
        exec("INSERT INTO administration_review_state VALUES (?,'c1-s1',1,'horizontal',0,'now')", {a});
        exec("INSERT INTO qm_scan_pages VALUES (?,'f',1,'c1-s1',1,1)", {a});
    }
    auto count_of = [&](const std::string& a) {
        std::string out;
        for (const char* t : {"administrations", "administration_students", "question_results", "scan_layouts",
                              "administration_review_state", "qm_scan_pages", "qm_admin_grade_scales"})
            out += one(std::string("SELECT count(*) FROM ") + t + " WHERE administration_id=?", {a}) + " ";
        return out;
    };
    // The counts follow the table list in the lambda; the 2 is the snapshot of Anna and Bert, and
    // the trailing blank belongs to the string.
    EXPECT_EQ(count_of(id), "1 2 1 1 1 1 1 ");

    // An injected failure at any step deletes nothing.
    for (int at = 1; at <= 5; ++at) {
        qm::faults::fail_at(at);
        auto r = qm::delete_administration(*lib, id);
        qm::faults::fail_at(0);
        EXPECT_EQ(err(r), "injected failure");
        EXPECT_EQ(count_of(id), "1 2 1 1 1 1 1 ") << "failure at checkpoint " << at;
    }

    ASSERT_TRUE(qm::delete_administration(*lib, id).ok());
    EXPECT_EQ(count_of(id), "0 0 0 0 0 0 0 ");
    EXPECT_EQ(count_of(keep), "1 2 1 1 1 1 1 ");
    // A second deletion, or an unknown id, succeeds and changes nothing.
    EXPECT_TRUE(qm::delete_administration(*lib, id).ok());
    EXPECT_TRUE(qm::delete_administration(*lib, "nope").ok());
    EXPECT_EQ(count_of(keep), "1 2 1 1 1 1 1 ");
    // The test and the class stay.
    EXPECT_EQ(one("SELECT count(*) FROM exams") + one("SELECT count(*) FROM classes"), "11");
}

TEST_F(Administrations, StudentsAreListedInByteOrderOfNameNumberAndId)
{
    // Names sort by byte, so capitals come before "anna". Numbers sort as text, which puts "10"
    // before "9" for the two named Cees. The two named Dirk share number 7 and fall back on their
    // ids, c9-s5 before c9-s6.
    add_class("c9", {{"1", "Bert"}, {"5", "anna"}, {"9", "Cees"}, {"10", "Cees"}, {"7", "Dirk"}, {"7", "Dirk"}});
    auto id = qm::create_administration(*lib, "e1", "c9", "T", "2030-01-05");
    ASSERT_TRUE(id.ok()) << err(id);
    auto list = qm::list_administration_students(*lib, *id);
    ASSERT_TRUE(list.ok()) << err(list);
    std::vector<std::string> got;
    for (const auto& p : *list)
        got.push_back(p.student_id + "|" + p.number + "|" + p.name);
    EXPECT_EQ(got, (std::vector<std::string>{"c9-s1|1|Bert", "c9-s4|10|Cees", "c9-s3|9|Cees", "c9-s5|7|Dirk",
                                             "c9-s6|7|Dirk", "c9-s2|5|anna"}));
    // An unknown id is not an error here; it gives an empty list.
    auto none = qm::list_administration_students(*lib, "nope");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

}  // namespace
