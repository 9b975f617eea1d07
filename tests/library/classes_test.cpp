// Classes and students: saving a class, the roster order, and pasting rows
// from a spreadsheet (all or nothing).
#include "library/classes.h"

#include "core/faults.h"
#include "library/library_fixture.h"

using qmtest::err;
using qmtest::tr;

namespace {

// Saves classes, lists rosters and pastes student rows into a library, then compares what the
// tables hold with the expected rows. The roster helper shows a class in insertion order, which
// lets the paste tests tell new rows from those already there. Refused and deliberately failed
// pastes are checked against the state before them, since a paste must add all its rows or none.
class Classes : public qmtest::LibraryTest {
protected:
    std::vector<std::string> roster(const std::string& class_id)
    {
        return rows("SELECT number||'|'||name||'|'||active FROM students WHERE class_id=? ORDER BY rowid", {class_id});
    }
};

TEST_F(Classes, SaveTrimsAndKeepsIdAndCreationTime)
{
    // Both fields are trimmed at the ends, no-break space included; the dash inside the school
    // year stays.
    auto id = qm::save_class(*lib, std::nullopt, "  4A \u00a0", " 2030\u20132031 ");
    ASSERT_TRUE(id.ok()) << err(id);
    EXPECT_EQ(id->size(), 16u);
    EXPECT_EQ(one("SELECT name||'|'||school_year FROM classes WHERE class_id=?", {*id}), "4A|2030\u20132031");
    // A recognisable old time is put in place so that the second save would give itself away if it
    // wrote a new one.
    exec("UPDATE classes SET created_at='2001-02-03 04:05:06'");

    // Saving under an existing id updates that class and returns the same id. An empty school year
    // is allowed, unlike an empty name.
    auto again = qm::save_class(*lib, *id, "4B", "");
    ASSERT_TRUE(again.ok()) << err(again);
    EXPECT_EQ(*again, *id);
    EXPECT_EQ(rows("SELECT class_id||'|'||name||'|'||school_year||'|'||created_at FROM classes"),
              std::vector<std::string>{*id + "|4B||2001-02-03 04:05:06"});

    // A given id that does not exist yet makes that class.
    auto chosen = qm::save_class(*lib, std::string("abc"), "5C", "2031");
    ASSERT_TRUE(chosen.ok()) << err(chosen);
    EXPECT_EQ(*chosen, "abc");
    EXPECT_EQ(one("SELECT name FROM classes WHERE class_id='abc'"), "5C");

    EXPECT_EQ(err(qm::save_class(*lib, std::nullopt, " \t\u3000", "2030")), tr("work_class_name"));
    EXPECT_EQ(err(qm::save_class(*lib, *id, "", "2030")), tr("work_class_name"));
    // The two are the class renamed to 4B and "abc"; neither refused save added a row.
    EXPECT_EQ(one("SELECT count(*) FROM classes"), "2");
}

TEST_F(Classes, RosterListsEveryStudentInByteOrder)
{
    // Order is by name and then number, both as bytes: "Zoë" precedes "anna" because capitals sort
    // first, and "10" precedes "9". The inactive Cees is listed too, with his flag at 0.
    add_class("c", {{"2", "anna"}, {"9", "Bert"}, {"10", "Bert"}, {"", "Cees", "0"}, {"1", "Zoë"}});
    add_class("other", {{"1", "Aap"}});
    auto list = qm::list_class_students(*lib, "c");
    ASSERT_TRUE(list.ok()) << err(list);
    std::vector<std::string> got;
    for (const auto& s : *list)
        got.push_back(s.student_id + "|" + s.number + "|" + s.name + "|" + (s.active ? "1" : "0"));
    EXPECT_EQ(got, (std::vector<std::string>{"c-s3|10|Bert|1", "c-s2|9|Bert|1", "c-s4||Cees|0", "c-s5|1|Zoë|1",
                                             "c-s1|2|anna|1"}));
    auto none = qm::list_class_students(*lib, "nope");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

// Each case pastes into a class that already holds an inactive student
// numbered 9 and an active one numbered 3.
struct PasteCase {
    const char* what;
    std::string text;
    std::string error_key;  // empty: success
    size_t error_line;
    std::vector<std::string> added;  // number|name of the new rows, in order
};

TEST_F(Classes, PasteTable)
{
    // The first field is the number and the remaining ones are joined with one blank, then trimmed
    // at the outside: "Jan  Piet" and " de Vries " become "Jan  Piet  de Vries". A line without a
    // tab is a name, even when it consists of digits.
    const std::vector<PasteCase> cases = {
        {"number, first name and surname", "12\tJan\tde Vries", "", 0, {"12|Jan de Vries"}},
        {"blanks inside fields stay", "12\tJan  Piet\t de Vries ", "", 0, {"12|Jan  Piet  de Vries"}},
        {"no tab: a name alone", "  12  ", "", 0, {"|12"}},
        {"two names without numbers", "Anna\nBert\n", "", 0, {"|Anna", "|Bert"}},
        {"CRLF as LF", "1\tAnna\r\n2\tBert\r\n", "", 0, {"1|Anna", "2|Bert"}},
        {"blank lines skipped", "\n \n1\tAnna\n\t\n\r\n2\tBert", "", 0, {"1|Anna", "2|Bert"}},
        {"NBSP is white space", "\u00a01\u00a0\tAnna\u00a0\n\u00a0\u00a0\n", "", 0, {"1|Anna"}},
        {"empty number field", "\tAnna", "", 0, {"|Anna"}},
        {"lone CR inside a line stays", "1\tAn\rna", "", 0, {"1|An\rna"}},
        {"number without name, counting blank lines", "1\tAnna\n\n5\t  \t ", "work_line_missing_name", 3, {}},
        {"number and NBSP only", "5\t\u00a0", "work_line_missing_name", 1, {}},
        {"duplicate inside the paste", "1\tAnna\n1\tBert", "work_duplicate_number", 2, {}},
        {"duplicate against an inactive student", "1\tAnna\r\n9\tBert", "work_duplicate_number", 2, {}},
        {"duplicate against an active student", " 3 \tCees", "work_duplicate_number", 1, {}},
        {"empty text", "", "work_paste_students", 0, {}},
        {"only blank lines", "\n\r\n \t \n\u00a0", "work_paste_students", 0, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own class, k1, k2 and so on, so numbers pasted by one case can't
        // clash with those of another.
        std::string cls = "k" + std::to_string(++n);
        add_class(cls, {{"9", "Oud", "0"}, {"3", "Drie"}});
        auto before = roster(cls);
        auto r = qm::paste_students(*lib, cls, c.text);
        auto after = roster(cls);
        if (c.error_key.empty()) {
            ASSERT_TRUE(r.ok()) << err(r);
            EXPECT_EQ(*r, c.added.size());
            // The first two rows are the students added above. Skipping them works because roster
            // sorts by rowid, which puts the pasted rows last.
            std::vector<std::string> added(after.begin() + 2, after.end());
            std::vector<std::string> want;
            for (const auto& a : c.added)
                want.push_back(a + "|1");
            EXPECT_EQ(added, want);
        } else {
            std::string want = c.error_line ? tr(c.error_key, std::to_string(c.error_line)) : tr(c.error_key);
            EXPECT_EQ(err(r), want);
            // In several failing cases the first line is valid, so an unchanged roster shows that
            // this line was not kept either.
            EXPECT_EQ(after, before);
        }
    }
    // New students get SQLite's 16-hex-digit ids.
    auto ids = rows("SELECT student_id FROM students WHERE class_id='k1' AND student_id NOT LIKE 'k1-%'");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].size(), 16u);
    EXPECT_EQ(ids[0].find_first_not_of("0123456789abcdef"), std::string::npos) << ids[0];
}

TEST_F(Classes, PasteIntoUnknownClassFailsOnTheForeignKey)
{
    auto r = qm::paste_students(*lib, "missing", "1\tAnna");
    EXPECT_EQ(err(r), "FOREIGN KEY constraint failed");
    EXPECT_EQ(one("SELECT count(*) FROM students"), "0");
}

TEST_F(Classes, PasteLeavesNothingBehindWhenAnyStepFails)
{
    add_class("c");
    const std::string text = "1\tAnna\n2\tBert\n3\tCees";
    for (int at = 1;; ++at) {
        qm::faults::fail_at(at);
        auto r = qm::paste_students(*lib, "c", text);
        // The count is read before fail_at is called again. It must equal the armed number: the
        // paste stops at the failing checkpoint and passes no further one.
        int passed = qm::faults::passed();
        qm::faults::fail_at(0);
        if (r.ok()) {
            // Success in the very first round would mean that no checkpoint was hit and nothing
            // had been tested.
            EXPECT_GT(at, 1);
            EXPECT_EQ(*r, 3u);
            break;
        }
        EXPECT_EQ(err(r), "injected failure");
        EXPECT_EQ(passed, at);
        EXPECT_EQ(one("SELECT count(*) FROM students"), "0") << "failure at checkpoint " << at;
        auto conn = lib->borrow();
        EXPECT_FALSE((*conn)->in_transaction());
    }
    // Exactly the three rows of the successful round remain after all the failed ones.
    EXPECT_EQ(one("SELECT count(*) FROM students"), "3");
}

}  // namespace
