// The scan archive folder, the overlap check and the recording of pages with
// their unchanged PDF copy.
#include "scan/archive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/faults.h"
#include "library/scan_fixture.h"

using qm::fs::Path;
using namespace qmtest;

namespace {

// Takes the text straight out of the result without checking it, so it is meant for files the test
// expects to exist.
std::string read(const Path& p) { return std::move(qm::fs::read_file(p)).value(); }

// The two helpers mirror the import: overlaps looks for conflicts and changes nothing, and archive
// then gets its answer together with the chosen students. Each borrows a connection for the length
// of the call. The fixture is built anew for each test, so no scans carry over.
struct Archive : ::testing::Test {
    ScanLibrary fx;

    qm::Result<qm::ScanOverlaps> overlaps(const qm::ScanImport& imp)
    {
        auto conn = fx.lib->borrow();
        return qm::find_scan_overlaps(**conn, admin_id, imp);
    }
    // The chosen set holds student ids: their overlapping sheets are replaced by the new scan. The
    // returned set names the overlapping sheets that keep their earlier scan.
    qm::Result<std::set<qm::SheetKey>> archive(const qm::ScanImport& imp, const qm::ScanOverlaps& o,
                                               const std::set<std::string>& chosen = {})
    {
        // As the storing does: inside a transaction that a failure rolls back.
        auto conn = fx.lib->borrow();
        auto tx = qm::sql::Transaction::begin(**conn, true);
        EXPECT_TRUE(tx.ok());
        auto r = qm::archive_scan_pages(**conn, fx.archive(), admin_id, imp, o, chosen);
        // Commits on success alone. After a failure the transaction ends uncommitted, so a test
        // can call archive again on the same library and find the tables as they were.
        if (r.ok()) {
            EXPECT_TRUE(tx->commit().ok());
        }
        return r;
    }
};

}  // namespace

// An existing folder decides the name: Scanarchief if it is the only one there, otherwise
// ScanArchive, also when neither exists. Both at once is an error, since choosing one would split
// the archive. The expected text is thus either a folder name or an error message.
TEST(ScanArchiveDir, ChoosesTheFolderBesideTheLibrary)
{
    qm::set_language("en");
    struct Case {
        bool english, dutch;
        std::string want;
    };
    for (const Case& k : {Case{false, false, "ScanArchive"}, Case{true, false, "ScanArchive"},
                          Case{false, true, "Scanarchief"},
                          Case{true, true,
                               "Both ScanArchive and Scanarchief exist. No archive selected; check the folders."}}) {
        // A new directory for each case, so that folders made for one don't count in the next.
        Scratch dir;
        if (k.english) {
            ASSERT_TRUE(qm::fs::create_directories(dir / "ScanArchive").ok());
        }
        if (k.dutch) {
            ASSERT_TRUE(qm::fs::create_directories(dir / "Scanarchief").ok());
        }
        auto got = qm::scan_archive_dir(dir / "Library.db");
        EXPECT_EQ(got.ok() ? got->filename().string() : err(got), k.want) << k.english << k.dutch;
        if (got.ok()) {
            EXPECT_EQ(got->parent_path(), dir.path());
        }
        // Nothing is created.
        EXPECT_EQ(qm::fs::is_directory(dir / "ScanArchive"), k.english);
    }
    // Only a file named Scanarchief counts as existing, too.
    Scratch dir;
    write_text(dir / "Scanarchief", "");
    EXPECT_EQ(qm::scan_archive_dir(dir / "Library.db")->filename(), "Scanarchief");

    // A path without a file name in a directory can't have a folder beside it and is refused. A
    // bare file name is fine and gives a relative path.
    EXPECT_EQ(err(qm::scan_archive_dir("/")), "Library directory missing");
    EXPECT_EQ(err(qm::scan_archive_dir("")), "Library directory missing");
    EXPECT_EQ(qm::scan_archive_dir("Library.db")->string(), "ScanArchive");
}

TEST_F(Archive, NothingOverlapsWithoutEarlierScansOrResults)
{
    // The library has no table of scanned pages yet, and the search must cope with that instead of
    // failing or creating one.
    auto o = overlaps(two_students("x"));
    ASSERT_TRUE(o.ok()) << err(o);
    EXPECT_TRUE(o->empty());
    EXPECT_EQ(fx.pages(), std::vector<std::string>{"no table"});  // reading creates nothing
}

// A stored result is enough for an overlap, even when no page was ever archived. Questions 1 and 2
// belong to the first sheet of s1, so that one sheet is reported; the student's other sheet has no
// results and stays out.
TEST_F(Archive, ResultsTypedInWithoutAScanOverlapTheFirstScan)
{
    // Question 2 is inserted before question 1 so that the order found below can't come from the
    // table. Its pending value is NULL and the other's is 1, which covers both ways of finding the
    // flag. The empty fingerprint marks results that came from no scan.
    fx.sql("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
           "confidence,reviewed,note,updated_at,proposal,teacher_edit,pending,analysis_version,scan_fingerprint) "
           "VALUES ('a1','s1',2,'AB',1.5,1.0,1,'typed',CURRENT_TIMESTAMP,'',1,NULL,0,''),"
           "('a1','s1',1,'C',NULL,0.5,0,'',CURRENT_TIMESTAMP,'',0,1,5,'')");
    auto imp = two_students("x");
    auto o = overlaps(imp);
    ASSERT_TRUE(o.ok()) << err(o);
    ASSERT_EQ(o->size(), 1u);
    const qm::ScanOverlap& ov = o->at({"s1", 1});
    EXPECT_EQ(ov.student, "s1");
    EXPECT_EQ(ov.name, "Anna");
    EXPECT_EQ(ov.sheet, 1u);
    EXPECT_EQ(ov.position, 1u);
    // No page was archived for this sheet, so there is no earlier PDF to name, although there are
    // results to replace.
    EXPECT_FALSE(ov.previous_fingerprint);
    ASSERT_EQ(ov.stored_results.size(), 2u);
    // In the import's row order, keys sorted, "max" from the row; pending
    // falls back to "not reviewed".
    EXPECT_EQ(qm::json::write(ov.stored_results[0]),
              R"({"answer":"C","hash":"","manual":false,"max":1.0,"note":"","pending":true,"points":null,)"
              R"("question":1,"reviewed":false})");
    EXPECT_EQ(qm::json::write(ov.stored_results[1]),
              R"({"answer":"AB","hash":"","manual":true,"max":2.0,"note":"typed","pending":false,"points":1.5,)"
              R"("question":2,"reviewed":true})");
}

// A sheet overlaps when its active page or its stored results come from a PDF with another
// fingerprint. Importing the same bytes again changes nothing and must not raise a question.
TEST_F(Archive, TheSamePdfAgainIsNoOverlapAnotherOneIs)
{
    auto first = two_students("first");
    auto none = overlaps(first);
    ASSERT_TRUE(none.ok() && none->empty());
    auto kept = archive(first, *none);
    ASSERT_TRUE(kept.ok()) << err(kept);
    EXPECT_TRUE(kept->empty());
    // The last value is the fingerprint that ties the result to the first PDF; the third import
    // below collides with it.
    fx.sql("INSERT INTO question_results VALUES ('a1','s1',1,'B',1.0,0.9,0,'',CURRENT_TIMESTAMP,'B',0,0,5,?)",
           {first.fingerprint});

    // The same bytes again: every sheet's active page is this PDF.
    auto again = overlaps(first);
    ASSERT_TRUE(again.ok()) << err(again);
    EXPECT_TRUE(again->empty());

    // Another PDF of s2's first sheet, placed on its page 2 and again on page
    // 3: the later entry replaces the earlier one in the map.
    auto second = scan_import("second", {{"s3", 1}, {"s2", 1}, {"s2", 1}}, {scan_row("s2", 1, {"A"}, 0.0, false)});
    // s3 has no earlier page and no results, so it doesn't appear; only the sheet of s2 does.
    auto o = overlaps(second);
    ASSERT_TRUE(o.ok()) << err(o);
    ASSERT_EQ(o->size(), 1u);
    const qm::ScanOverlap& ov = o->at({"s2", 1});
    EXPECT_EQ(ov.previous_fingerprint, first.fingerprint);
    EXPECT_EQ(ov.position, 3u);
    EXPECT_TRUE(ov.stored_results.empty());  // s2 has no stored result yet

    // A stored result carrying the first fingerprint overlaps the second PDF.
    auto third = scan_import("third", {{"s1", 1}}, {scan_row("s1", 1, {"A"}, 0.0, false)});
    auto o3 = overlaps(third);
    ASSERT_TRUE(o3.ok());
    ASSERT_EQ(o3->size(), 1u);
    EXPECT_EQ(o3->begin()->second.stored_results.size(), 1u);
    EXPECT_EQ(o3->begin()->second.stored_results[0].find("hash")->as_string(), first.fingerprint);
}

// An overlap carries the student's name, which has to be looked up. Student s9 has no entry to
// find, and that matters as soon as a second PDF collides with the first.
TEST_F(Archive, AnOverlappingStudentWithoutSnapshotIsAnError)
{
    auto first = scan_import("first", {{"s9", 1}}, {});
    auto none = overlaps(first);
    ASSERT_TRUE(none.ok()) << err(none);  // no overlap: the snapshot is not needed
    ASSERT_TRUE(archive(first, *none).ok());
    auto second = scan_import("second", {{"s9", 1}}, {});
    EXPECT_EQ(err(overlaps(second)), "Query returned no rows");
}

// Both students overlap but just s1 is chosen. Every page of the new PDF is recorded, and the last
// field of each entry tells whether it is the active one, so the s2 page is stored as inactive
// while the earlier scan goes on counting.
TEST_F(Archive, ChosenSheetsReplaceTheEarlierScanOthersAreKept)
{
    auto first = two_students("first");
    ASSERT_TRUE(archive(first, {}).ok());
    fx.sql("INSERT INTO question_results VALUES ('a1','s1',1,'B',1.0,0.9,1,'n',CURRENT_TIMESTAMP,'B',1,0,5,?),"
           "('a1','s1',2,'AC',2.0,0.9,0,'',CURRENT_TIMESTAMP,'AC',0,0,5,?),"
           "('a1','s1',3,'',NULL,0,0,'',CURRENT_TIMESTAMP,'',0,1,5,?),"
           "('a1','s2',1,'A',0.0,0.9,0,'',CURRENT_TIMESTAMP,'A',0,0,5,?)",
           {first.fingerprint, first.fingerprint, first.fingerprint, first.fingerprint});

    // The new PDF has a row for question 1 of s1 and for no other of that student's questions, so
    // the results of questions 2 and 3 must survive the replacement.
    auto second = scan_import("second", {{"s1", 1}, {"s2", 1}},
                              {scan_row("s1", 1, {"C"}, 0.0, false), scan_row("s2", 1, {"B"}, 1.0, false)});
    auto o = overlaps(second);
    ASSERT_TRUE(o.ok()) << err(o);
    ASSERT_EQ(o->size(), 2u);
    auto kept = archive(second, *o, {"s1"});
    ASSERT_TRUE(kept.ok()) << err(kept);
    EXPECT_EQ(*kept, (std::set<qm::SheetKey>{{"s2", 1}}));

    // s1's sheet 1 now counts from the second PDF and its recognised
    // question's result is gone; sheet 2 and s2 are untouched.
    std::string f = first.fingerprint, s = second.fingerprint;
    // Each entry reads fingerprint, page, student, sheet, active. For each student and sheet one
    // entry ends in 1.
    std::vector<std::string> want = {f + "|1|s1|1|0", f + "|2|s1|2|1", f + "|3|s2|1|1", f + "|4|s2|2|1",
                                     s + "|1|s1|1|1", s + "|2|s2|1|0"};
    // The fingerprints are hashes, so which PDF sorts first isn't known in advance; both lists
    // have to be in the same order to compare.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(fx.pages(), want);
    auto results = fx.results();
    // Archiving removes the replaced result but doesn't write the new one, which leaves three of
    // the four rows.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].substr(0, 5), "s1|2|");
    EXPECT_EQ(results[1].substr(0, 5), "s1|3|");
    EXPECT_EQ(results[2].substr(0, 5), "s2|1|");

    EXPECT_EQ(read(fx.archive() / (f + ".pdf")), first.pdf);
    EXPECT_EQ(read(fx.archive() / (s + ".pdf")), second.pdf);
    EXPECT_EQ(fx.dir.entries("ScanArchive"), (std::vector<std::string>{std::min(f, s) + ".pdf", std::max(f, s) + ".pdf"}));

    // Importing the first PDF again and choosing s1 makes its page active again.
    auto back = overlaps(first);
    ASSERT_TRUE(back.ok()) << err(back);
    ASSERT_EQ(back->count({"s1", 1}), 1u);
    EXPECT_EQ(back->at({"s1", 1}).previous_fingerprint, s);
    // The pages of the first PDF are already on record, so this switches the active mark back to
    // them and off the second PDF.
    ASSERT_TRUE(archive(first, *back, {"s1"}).ok());
    auto active = fx.pages();
    EXPECT_NE(std::find(active.begin(), active.end(), f + "|1|s1|1|1"), active.end());
    EXPECT_NE(std::find(active.begin(), active.end(), s + "|1|s1|1|0"), active.end());
}

// The inode would change if the copy were replaced by a new file, and the modification time if it
// were written in place. Both staying equal shows that the second import did no more than read it.
TEST_F(Archive, AnExistingCopyIsVerifiedAndNeverRewritten)
{
    auto imp = two_students("x");
    ASSERT_TRUE(archive(imp, {}).ok());
    Path copy = fx.archive() / (imp.fingerprint + ".pdf");
    struct stat before;
    ASSERT_EQ(::stat(copy.c_str(), &before), 0);
    ASSERT_TRUE(archive(imp, {}).ok());
    struct stat after;
    ASSERT_EQ(::stat(copy.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(fx.dir.entries("ScanArchive").size(), 1u);  // no temporary file left

    // A damaged copy is reported and left as it is.
    write_text(copy, "damaged");
    // The copy is checked against the fingerprint in its name. A mismatch stops the import and
    // leaves the file alone, so that the evidence isn't overwritten.
    EXPECT_EQ(err(archive(imp, {})),
              "Cannot save the unmodified scan in the scan archive; no grades were imported: "
              "The existing archive copy is damaged; nothing was overwritten");
    EXPECT_EQ(read(copy), "damaged");
}

TEST_F(Archive, FailuresOfTheCopyStepAreWrapped)
{
    auto imp = two_students("x");
    // The fingerprint was taken before this change, so content and fingerprint no longer agree.
    // That is noticed before the archive folder is made, as the last check of this part shows.
    imp.pdf += "changed";
    EXPECT_EQ(err(archive(imp, {})),
              "Cannot save the unmodified scan in the scan archive; no grades were imported: "
              "The scan content has changed since recognition");
    EXPECT_FALSE(qm::fs::is_directory(fx.archive()));

    // A file where the archive folder should be.
    auto good = two_students("y");
    write_text(fx.archive(), "");
    auto r = archive(good, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().chain().front(),
              "Cannot save the unmodified scan in the scan archive; no grades were imported");
    // The outer message comes first and the cause second. Only the count is checked, because the
    // cause is worded elsewhere.
    EXPECT_EQ(r.error().chain().size(), 2u);

    // An injected failure before the move leaves no temporary file behind.
    ASSERT_TRUE(qm::fs::remove_file(fx.archive()).ok());
    // The failure is set one point beyond the number of pages, so that it strikes in the copy
    // step, as the wrapped message confirms.
    qm::faults::fail_at(static_cast<int>(good.pages.size()) + 1);
    r = archive(good, {});
    // Disarms the failure before the checks, so that it can't strike a later operation.
    qm::faults::fail_at(0);
    EXPECT_EQ(err(r), "Cannot save the unmodified scan in the scan archive; no grades were imported: injected failure");
    EXPECT_TRUE(fx.dir.entries("ScanArchive").empty());
}

// With s1 chosen, the stored results in the overlap say which questions to replace, so each number
// is checked first. A negative number, a fraction, text and null are refused, while 2.0 counts as
// whole. Each refused attempt is rolled back, which lets the last one succeed on the same library.
TEST_F(Archive, StoredQuestionNumbersMustBeWholeAndNonNegative)
{
    auto first = two_students("first");
    ASSERT_TRUE(archive(first, {}).ok());
    auto second = scan_import("second", {{"s1", 1}}, {});
    auto o = overlaps(second);
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(o->size(), 1u);
    for (qm::json::Value bad : {qm::json::Value(-1), qm::json::Value(1.5), qm::json::Value("1"), qm::json::Value()}) {
        // Works on a copy, so each bad value is tried against the same overlap.
        qm::ScanOverlaps changed = *o;
        qm::json::Value result = qm::json::Value::object();
        result.set("question", bad);
        changed.begin()->second.stored_results = {result};
        EXPECT_EQ(err(archive(second, changed, {"s1"})), "Invalid question number") << qm::json::write(bad);
    }
    qm::ScanOverlaps whole = *o;
    qm::json::Value result = qm::json::Value::object();
    result.set("question", 2.0);
    whole.begin()->second.stored_results = {result};
    EXPECT_TRUE(archive(second, whole, {"s1"}).ok());
}

TEST(ArchiveCopy, VerifiesLargeFilesPieceByPiece)
{
    qm::set_language("en");
    Scratch dir;
    // 200000 bytes is no multiple of a power of two above 64, so reading in such blocks ends with
    // a partial one. The pattern repeats every 251 bytes, a prime, so blocks of that kind differ
    // and a skipped or repeated one would change the hash.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7919 % 251);
    write_text(dir / "big.pdf", big);
    EXPECT_TRUE(qm::verify_archive_copy(dir / "big.pdf", qm::sha256_hex(big)).ok());
    EXPECT_EQ(err(qm::verify_archive_copy(dir / "big.pdf", qm::sha256_hex("other"))),
              "The existing archive copy is damaged; nothing was overwritten");
    // A missing copy is reported with the system's own error and not as damaged.
    EXPECT_EQ(err(qm::verify_archive_copy(dir / "missing.pdf", "")), "No such file or directory (os error 2)");
}
