// Creating, opening, snapshotting, checking and renaming work library files.
#include "library/workspace.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "core/faults.h"
#include "library/db.h"
#include "core/i18n.h"
#include "support/temp.h"

using qm::fs::Path;
using qmtest::Scratch;

namespace {

// The fixture derives from this, and base constructors run before the test body, so each Workspace
// test starts in English whatever language an earlier one left behind. The expected error texts
// below depend on that, since opening a library can switch the language.
struct English {
    English() { qm::set_language("en"); }
};

// Folds success into "ok", so one comparison checks both the outcome and the exact text; where
// only failure matters, tests compare with EXPECT_NE against "ok".
std::string err(const qm::Status& s) { return s.ok() ? "ok" : s.error().text(); }
template <class T>
std::string err(const qm::Result<T>& r) { return r.ok() ? "ok" : r.error().text(); }

// Returns the first column of each row as text, in the order the query gives. Other columns are
// ignored, so callers join several fields with || or cast integers to TEXT in the SQL.
std::vector<std::string> column(qm::sql::Connection& c, const std::string& sql)
{
    std::vector<std::string> out;
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.ok()) << err(st);
    while (*st->step())
        out.push_back(*st->text(0));
    return out;
}

// A plain SQLite file with some tables but another application id.
void make_foreign(const Path& p, const std::string& schema, int app_id)
{
    // Opened on a bare connection instead of through create_library, so the file holds nothing but
    // the given schema. The ASSERTs end only this helper; the calling test runs on after a
    // failure.
    auto c = qm::sql::Connection::open(p.string(), qm::sql::open_readwrite | qm::sql::open_create);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE((*c)->exec(schema + "; PRAGMA application_id=" + std::to_string(app_id) + ";").ok());
}

}  // namespace

// GoogleTest builds a new fixture object for each test, so every test has a Scratch of its own and
// can compare the complete list of entries in it.
class Workspace : public ::testing::Test, English {
protected:
    Scratch dir;
};

TEST_F(Workspace, NewLibraryHasTheFullSchemaAndId)
{
    auto lib = qm::create_library(dir / "Library.db");
    ASSERT_TRUE(lib.ok()) << err(lib);
    auto conn = (*lib)->borrow();
    auto& c = **conn;
    EXPECT_EQ(column(c, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::string>{"administration_review_state", "administration_students", "administrations",
                                        "app_files", "classes", "exam_files", "exams", "question_results",
                                        "review_preferences", "scan_layouts", "students", "training_samples"}));
    // SQLite stores NULL as the sql of indexes it makes itself for PRIMARY KEY and UNIQUE, so this
    // filter leaves only the indexes the schema declares.
    EXPECT_EQ(column(c, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
              std::vector<std::string>{"idx_students_class"});
    // Ordered by cid, so the position of the columns is checked as well as their names.
    EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('question_results') ORDER BY cid"),
              (std::vector<std::string>{"administration_id", "student_id", "question_number", "detected_answer",
                                        "points", "confidence", "reviewed", "note", "updated_at", "proposal",
                                        "teacher_edit", "pending", "analysis_version", "scan_fingerprint"}));
    EXPECT_EQ(column(c, "SELECT CAST(application_id AS TEXT) FROM pragma_application_id"),
              std::vector<std::string>{"1364020274"});
    EXPECT_TRUE(qm::check_integrity(c).ok());

    // Defaults and foreign keys on the library connection.
    ASSERT_TRUE(c.exec("INSERT INTO classes VALUES ('c1','4A','2030','now');"
                       "INSERT INTO students(student_id,class_id,number,name) VALUES ('s1','c1','1','An');"
                       "INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at)"
                       " VALUES ('e1','T','','',0,'now');").ok());
    EXPECT_EQ(column(c, "SELECT CAST(active AS TEXT) FROM students"), std::vector<std::string>{"1"});
    // Four columns the INSERT left out: "" | "" | "1" | "" gives "||1|". In SQL, joining with NULL
    // gives NULL, so the match also shows that none of these defaults is NULL.
    EXPECT_EQ(column(c, "SELECT package_path||'|'||subject||'|'||version_label||'|'||model_json FROM exams"),
              std::vector<std::string>{"||1|"});
    // Differs from the accepted INSERT below only in the exam id, so the refusal can only come
    // from the reference to a missing exam. SQLite enforces such references only on connections
    // where foreign keys are switched on.
    EXPECT_NE(err(c.exec("INSERT INTO administrations(administration_id,exam_id,class_id,title,"
                         "administration_date,status,created_at) VALUES ('a1','nope','c1','x','2030-01-01','prepared','now')")),
              "ok");
    ASSERT_TRUE(c.exec("INSERT INTO administrations(administration_id,exam_id,class_id,title,"
                       "administration_date,status,created_at) VALUES ('a1','e1','c1','x','2030-01-01','prepared','now')").ok());
    // The administration a1 still refers to e1: deleting an exam in use fails and does not cascade
    // to its administrations.
    EXPECT_EQ(err(c.exec("DELETE FROM exams WHERE exam_id='e1'")), "FOREIGN KEY constraint failed");
}

TEST_F(Workspace, CreationRefusesBadTargetsBeforeTouchingTheDisk)
{
    struct Case {
        Path path;
        const char* error;
    } cases[] = {
        {dir / "lib.sqlite", "A working library must have the .db extension (formerly .qmwerk)"},
        {dir / "sub", "A working library must have the .db extension (formerly .qmwerk)"},
        {"Library.db", "Choose a full file path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(err(qm::create_library(c.path)), c.error) << c.path;
    // A directory with a valid library name: anything already at the path blocks creation, not
    // just a regular file.
    std::filesystem::create_directory(dir / "taken.db");
    EXPECT_EQ(err(qm::create_library(dir / "taken.db")), "Choose a new file name; existing files are never overwritten");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken.db"});
    // Letter case of the extension does not matter.
    EXPECT_TRUE(qm::create_library(dir / "Lib.DB").ok());
    // The former extension is still accepted for new files, also regardless of letter case.
    EXPECT_TRUE(qm::create_library(dir / "old.QMWERK").ok());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Lib.DB", "old.QMWERK", "taken.db"}));
}

TEST_F(Workspace, WorkingCopyOfAnOlderSchemaIsRefusedAndLeavesNothing)
{
    // Has the pending, teacher_edit and content columns but no model_json. The refusal is
    // therefore about the schema, with SQLite's own message at the end; a differing application id
    // alone does not stop a copy, as the next test shows.
    make_foreign(dir / "old.db",
                 "CREATE TABLE administrations(administration_id TEXT);"
                 "CREATE TABLE administration_students(name_snapshot TEXT);"
                 "CREATE TABLE question_results(pending, teacher_edit);"
                 "CREATE TABLE exam_files(content)",
                 0);
    Path src = dir / "old.db";
    EXPECT_EQ(err(qm::create_library(dir / "copy.db", &src)),
              "First update a copy of the older library with Zandor-Quiremark: no such column: model_json");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.db"});
}

TEST_F(Workspace, WorkingCopyTakesThisEditionsIdAndKeepsTheData)
{
    {
        // The inner scope closes the library and its borrowed connection before src.db is used as
        // a source. Setting the id to 7 makes the file one that open_library refuses but that can
        // still be copied.
        auto lib = qm::create_library(dir / "src.db");
        ASSERT_TRUE(lib.ok());
        auto c = (*lib)->borrow();
        ASSERT_TRUE((*c)->exec("INSERT INTO classes VALUES ('c1','4A','2030','now'); PRAGMA application_id=7;").ok());
    }
    Path src = dir / "src.db";
    EXPECT_EQ(err(qm::open_library(src)),
              "Not a Quiremark working library. Create a separate working copy of the database.");
    auto copy = qm::create_library(dir / "dst.db", &src);
    ASSERT_TRUE(copy.ok()) << err(copy);
    auto c = (*copy)->borrow();
    EXPECT_EQ(column(**c, "SELECT name FROM classes"), std::vector<std::string>{"4A"});
    // The copy carries the id of a working library although its source had 7, so the id is written
    // anew and not taken over with the data.
    EXPECT_TRUE(qm::check_library_header(dir / "dst.db").ok());
}

TEST_F(Workspace, OpenChecksHeaderAndApplicationId)
{
    // An SQLite header is 100 bytes with the application id in bytes 68 to 71. A file of 50 bytes
    // ends before that and gives a read error; one of 200 bytes is long enough and is refused for
    // its content.
    qmtest::write_text(dir / "short.db", std::string(50, 'x'));
    EXPECT_EQ(err(qm::open_library(dir / "short.db")), "failed to fill whole buffer");
    qmtest::write_text(dir / "text.db", std::string(200, 'x'));
    EXPECT_EQ(err(qm::open_library(dir / "text.db")),
              "Not a Quiremark working library. Create a separate working copy of the database.");
    make_foreign(dir / "foreign.db", "CREATE TABLE x(a)", 42);
    EXPECT_EQ(err(qm::open_library_file(dir / "foreign.db")),
              "Not a Quiremark working library. Create a new working copy of the database.");
    EXPECT_NE(err(qm::open_library_file(dir / "missing.db")), "ok");
    // Neither missing.db nor a backups folder has appeared: a refused open creates nothing here.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"foreign.db", "short.db", "text.db"}));
}

TEST_F(Workspace, ElevenOpensKeepTheNewestTenSnapshots)
{
    ASSERT_TRUE(qm::create_library(dir / "Library.db").ok());
    qmtest::write_text(dir.path() / "unrelated.txt", "");
    std::filesystem::create_directory(dir / "Library.db.backups");
    // Names that look almost like snapshots are never touched.
    for (const char* name : {"snapshot-17-0123456789abcde.db", "snapshot--0123456789abcdef.db",
                             "snapshot-17-0123456789abcdef.db.tmp", "notes.txt"})
        qmtest::write_text(dir / "Library.db.backups" / name, "");
    // Each pass closes its library at the closing brace, which the next open needs because a held
    // library is refused. Eleven opens make eleven snapshots, one more than is kept.
    for (int i = 0; i < 11; ++i) {
        auto lib = qm::open_library(dir / "Library.db");
        ASSERT_TRUE(lib.ok()) << err(lib);
    }
    auto names = dir.entries("Library.db.backups");
    std::vector<std::string> snaps;
    std::copy_if(names.begin(), names.end(), std::back_inserter(snaps),
                 [](const std::string& n) { return qm::is_snapshot_name(n); });
    EXPECT_EQ(snaps.size(), 10u);
    // The 10 snapshots kept plus the 4 lookalikes written above.
    EXPECT_EQ(names.size(), 14u);
    // Each snapshot is itself a library that opens.
    EXPECT_TRUE(qm::check_library_header(dir / "Library.db.backups" / snaps.back()).ok());
}

// The lock of a library belongs to the file, whatever name reaches it; a
// second open of a held library takes no snapshot and speaks the library's
// language; a created library is held once claimed.
TEST_F(Workspace, ALibraryIsOpenInOneProgramAtATime)
{
    ASSERT_TRUE(qm::create_library(dir / "Library.db").ok());
    {
        // The preference is stored over a bare connection that closes with this scope, so it
        // neither claims the library nor takes a snapshot.
        auto c = qm::sql::Connection::open((dir / "Library.db").string(), qm::sql::open_readwrite);
        ASSERT_TRUE((*c)->exec("INSERT INTO review_preferences VALUES('interface_language','es')").ok());
    }
    std::filesystem::create_directory(dir / "other");
    std::filesystem::create_symlink(dir / "Library.db", dir / "other" / "link.db");
    auto held = qm::open_library(dir / "Library.db");
    ASSERT_TRUE(held.ok()) << err(held);
    EXPECT_TRUE((*held)->claimed());
    const auto snapshots = dir.entries("Library.db.backups");
    const std::string refused = std::string(qm::translate_in("work_library_open", qm::Language::Spanish));
    for (const Path& name : {dir / "Library.db", dir / "other" / "link.db", dir / "other" / ".." / "Library.db"}) {
        // Reset before each attempt, so that finding "es" afterwards proves this refused open
        // switched the language itself.
        qm::set_language("en");
        EXPECT_EQ(err(qm::open_library(name)), refused) << name;
        EXPECT_EQ(qm::language_code(), "es");
    }
    EXPECT_EQ(dir.entries("Library.db.backups"), snapshots);
    EXPECT_EQ(dir.entries("other"), std::vector<std::string>{"link.db"});
    // The lock path follows the link to the real file and lies beside that, which is why the
    // folder "other" holds nothing but the link. Were it built from the given name, two names
    // would give two locks.
    EXPECT_EQ(*qm::library_lock_path(dir / "other" / "link.db"), dir / ".Library.db.lock");
    // Dropping the last holder releases the lock, after which the link opens the same library.
    held.value().reset();
    EXPECT_TRUE(qm::open_library(dir / "other" / "link.db").ok());

    auto made = qm::create_library(dir / "New.db");
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE((*made)->claimed());
    ASSERT_TRUE(qm::claim_library(**made).ok());
    EXPECT_TRUE(qm::claim_library(**made).ok()) << "a claimed library stays claimed";
    // The test stores no interface language in New.db, and the refusal comes in Dutch even though
    // the library opened just before was Spanish.
    EXPECT_EQ(err(qm::open_library(dir / "New.db")),
              std::string(qm::translate_in("work_library_open", qm::Language::Dutch)));
}

// The number may have a leading plus but needs at least one digit and must fit in 128 bits: 2^128
// - 1 ends in 455 and passes, one more ends in 456 and fails. Then come exactly 16 hex digits in
// either case. The paths under /x are never created, so the name alone decides.
TEST(SnapshotNames, Forms)
{
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"snapshot-1700000000000000-0123456789abcdef.db", true},
        {"snapshot-+17-0123456789ABCDEF.db", true},
        {"snapshot-340282366920938463463374607431768211455-0123456789abcdef.db", true},
        {"snapshot-340282366920938463463374607431768211456-0123456789abcdef.db", false},
        {"snapshot-17-0123456789abcde.db", false},
        {"snapshot--0123456789abcdef.db", false},
        {"snapshot-+-0123456789abcdef.db", false},
        {"snapshot-17-0123456789abcdef.db.tmp", false},
        {"snapshot-17-0123456789abcdeg.db", false},
        {"snapshot-1a-0123456789abcdef.db", false},
        {"Snapshot-17-0123456789abcdef.db", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::is_snapshot_name(Path("/x") / c.name), c.ok) << c.name;
}

// The function is given the new .db name and looks for the .qmwerk file of the same stem beside
// it. With neither file present it succeeds without doing anything.
TEST_F(Workspace, RenameOldLibrary)
{
    Path db = dir / "X.db";
    EXPECT_TRUE(qm::rename_old_library(db).ok());  // nothing to do
    EXPECT_TRUE(dir.entries().empty());

    ASSERT_TRUE(qm::create_library(dir / "X.qmwerk").ok());
    // An empty journal is enough to refuse. SQLite finds a journal by the name of its database, so
    // renaming only the database would part it from changes still to be rolled back.
    qmtest::write_text(dir / "X.qmwerk-journal", "");
    EXPECT_EQ(err(qm::rename_old_library(db)), "Close the library properly first. The file has not been renamed.");
    std::filesystem::remove(dir / "X.qmwerk-journal");
    ASSERT_TRUE(qm::rename_old_library(db).ok());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"X.db"});

    ASSERT_TRUE(qm::create_library(dir / "X.qmwerk").ok());
    EXPECT_EQ(err(qm::rename_old_library(db)),
              "Both " + (dir / "X.qmwerk").string() + " and " + db.string() +
                  " exist. Nothing was changed. Use --bibliotheek to select the intended library.");

    // An old file that a program has open (it was started on it by name)
    // is not renamed under it; closed, it is.
    std::filesystem::remove(dir / "X.db");
    {
        auto held = qm::open_library(dir / "X.qmwerk");
        ASSERT_TRUE(held.ok()) << err(held);
        // Listed while the library is held, so that whatever the open itself added is in both
        // lists and only an effect of the refused rename would show.
        const auto before = dir.entries();
        EXPECT_EQ(err(qm::rename_old_library(db)), "Close the library properly first. The file has not been renamed.");
        EXPECT_EQ(dir.entries(), before);
    }
    ASSERT_TRUE(qm::rename_old_library(db).ok());
    EXPECT_TRUE(qm::fs::is_regular_file(db));

    // Long enough for a full SQLite header but not a database: the content is checked before
    // renaming, with the same message open_library gives.
    qmtest::write_text(dir / "Y.qmwerk", std::string(100, 'y'));
    EXPECT_EQ(err(qm::rename_old_library(dir / "Y.db")),
              "Not a Quiremark working library. Create a separate working copy of the database.");
}

TEST_F(Workspace, ReadOnlyCopyRefusesJournalsAndMissingFiles)
{
    ASSERT_TRUE(qm::create_library(dir / "L.db").ok());
    EXPECT_EQ(err(qm::open_library_copy(dir / "none.db")), "Select an existing database copy");
    EXPECT_EQ(err(qm::open_library_copy(dir.path())), "Select an existing database copy");
    // A -shm file alone is accepted, as it is only an index that SQLite can rebuild. A -wal file
    // may hold committed changes missing from the main file, so its presence refuses the copy,
    // even when empty.
    qmtest::write_text(dir / "L.db-shm", "");
    EXPECT_TRUE(qm::open_library_copy(dir / "L.db").ok());
    qmtest::write_text(dir / "L.db-wal", "");
    EXPECT_EQ(err(qm::open_library_copy(dir / "L.db")),
              "Select a closed, consistent database copy without journal files");
    // Query-only: nothing can be written through it.
    std::filesystem::remove(dir / "L.db-wal");
    auto c = qm::open_library_copy(dir / "L.db");
    ASSERT_TRUE(c.ok());
    EXPECT_NE(err((*c)->exec("INSERT INTO classes VALUES ('c','n','y','t')")), "ok");
}

TEST_F(Workspace, NamesThatLookLikeUrisAreFiles)
{
    // SQLite must open exactly the file the checks looked at.
    std::filesystem::create_directory(dir / "file:x");
    // Read as a URI, "?mode=memory" would ask for a database in memory and "#" would begin a
    // fragment. The last check shows that a real file with this literal name was made.
    Path odd = dir / "file:x" / "a?mode=memory#.db";
    ASSERT_TRUE(qm::create_library(odd).ok());
    EXPECT_TRUE(qm::open_library(odd).ok());
    EXPECT_TRUE(qm::open_library_copy(odd).ok());
    EXPECT_TRUE(qm::fs::is_regular_file(odd));
}

TEST_F(Workspace, OutputFileReplacesAndChecksExtension)
{
    // The upper-case extension matches "csv", and the file keeps its name when its content is
    // replaced.
    qmtest::write_text(dir / "results.CSV", "old");
    ASSERT_TRUE(qm::write_output_file(dir / "results.CSV", "csv", "new").ok());
    EXPECT_EQ(*qm::fs::read_file(dir / "results.CSV"), "new");
    EXPECT_EQ(err(qm::write_output_file(dir / "results.txt", "csv", "x")), "Choose a .csv file");
    EXPECT_EQ(err(qm::write_output_file("results.csv", "csv", "x")), "Choose a full file path");
    // A missing folder is an error and is not created; the final listing also shows that no
    // temporary file stays behind.
    EXPECT_NE(err(qm::write_output_file(dir / "no" / "r.csv", "csv", "x")), "ok");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"results.CSV"});
}

TEST_F(Workspace, NewIdsAndToday)
{
    auto lib = qm::create_library(dir / "L.db");
    ASSERT_TRUE(lib.ok());
    auto a = qm::new_id(**lib), b = qm::new_id(**lib);
    ASSERT_EQ(a->size(), 16u);
    EXPECT_TRUE(std::all_of(a->begin(), a->end(), [](char ch) { return isdigit(ch) || (ch >= 'a' && ch <= 'f'); }));
    EXPECT_NE(*a, *b);
    auto t = qm::today(**lib);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->size(), 10u);
    EXPECT_EQ((*t)[4], '-');
}

// Fails the first checkpoint, then the second, and so on until a run gets through. With three
// checkpoints, stages 1 to 3 fail and stage 4 is never reached, so passed() gives 3, which is less
// than 4, and the loop ends.
TEST_F(Workspace, FailedCreationAtAnyStageLeavesNothing)
{
    ASSERT_TRUE(qm::create_library(dir / "src.db").ok());
    Path src = dir / "src.db";
    // Both ways of creating are tried: null makes an empty library, a path makes a working copy of
    // that file.
    for (const Path* source : std::initializer_list<const Path*>{nullptr, &src}) {
        for (int stage = 1;; ++stage) {
            qm::faults::fail_at(stage);
            auto lib = qm::create_library(dir / "new.db", source);
            int passed = qm::faults::passed();
            // Disarmed before any check, because an ASSERT may leave the test and an armed fault
            // would then hit later tests.
            qm::faults::fail_at(0);
            if (passed < stage) {  // every checkpoint passed: the creation went through
                ASSERT_TRUE(lib.ok()) << err(lib);
                break;
            }
            EXPECT_EQ(err(lib), "injected failure") << "stage " << stage;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"src.db"}) << "stage " << stage;
        }
        // Existing files are never overwritten, so without this the second round would be refused
        // for the file the first one made.
        std::filesystem::remove(dir / "new.db");
    }
}
