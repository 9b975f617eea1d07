// Issuing sheets: the first issue, reprints, a refused different layout,
// the student selection and the PDF in snapshot order; nothing issued when
// any step fails.
#include "library/issuing.h"

#include "authoring/maker.h"
#include "core/faults.h"
#include "library/administrations.h"
#include "library/exams.h"
#include "library/library_fixture.h"
#include "records/model.h"
#include "support/process.h"

using qmtest::err;
using qmtest::tr;

namespace {

qm::Draft small_draft(const std::string& exam_id, int options = 2)
{
    // The number of options is what the tests vary to get another layout. Options are lettered
    // from A, so 2 gives A and B and 4 gives A to D, and the right answer A exists in both.
    qm::Draft d;
    d.title = "Rekenen";
    d.exam_id = exam_id;
    for (uint32_t n = 1; n <= 2; ++n) {
        qm::Q q = qm::default_question();
        q.number = n;
        q.text = "Vraag " + std::to_string(n);
        // The default question may bring options of its own, and these would add to the count
        // asked for.
        q.options.clear();
        for (int i = 0; i < options; ++i)
            q.options[std::string(1, static_cast<char>('A' + i))] = "Optie";
        q.correct = {"A"};
        d.questions.push_back(q);
    }
    return d;
}

class Issuing : public qmtest::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A failed ASSERT in the base class returns from that function alone, so without this
        // check the setup would go on without a library.
        if (HasFatalFailure())
            return;
        auto package = qm::write_test_package(small_draft("e1"), "1");
        ASSERT_TRUE(package.ok()) << err(package);
        // The test is saved before the administration is created, because a test in use can no
        // longer be saved.
        ASSERT_TRUE(qm::save_exam(*lib, small_draft("e1"), *package, "1").ok());
        // Snapshot order is by name in byte order: Anna, Bert, anna.
        add_class("c1", {{"2", "Bert"}, {"1", "anna"}, {"3", "Anna"}});
        // This pupil exists in the library but not in the administration, which gives the
        // selection test a real id, c2-s1, that must be refused.
        add_class("c2", {{"9", "Vreemd"}});
        auto id = qm::create_administration(*lib, "e1", "c1", "Rekentoets", "2030-01-05");
        ASSERT_TRUE(id.ok()) << err(id);
        admin = *id;
    }

    // Without a WHERE clause this relies on there being one administration. An empty part after
    // the bar means that no layout has been issued.
    std::string issued() { return one("SELECT status||'|'||model_json FROM administrations"); }
    std::string status() { return one("SELECT status FROM administrations"); }

    // Replaces the stored package behind the library's back, as a changed
    // test would (a test in use cannot be saved again).
    void replace_package(const qm::Draft& d)
    {
        auto package = qm::write_test_package(d, "1");
        ASSERT_TRUE(package.ok()) << err(package);
        exec("UPDATE exam_files SET content=? WHERE exam_id='e1'", {qm::sql::Blob{*package}});
    }

    std::string admin;
};

int page_count(const qm::fs::Path& pdf)
{
    // If qpdf fails the result is -1, which matches none of the expected counts, so the comparison
    // fails and the test goes on.
    auto o = qmtest::run({"qpdf", "--show-npages", pdf.string()});
    return o.exit_code == 0 ? std::stoi(o.out) : -1;
}

std::string pdf_text(const qm::fs::Path& pdf)
{
    return qmtest::run({"pdftotext", "-layout", pdf.string(), "-"}).out;
}

TEST_F(Issuing, FirstIssueThenReprintsKeepTheStatus)
{
    auto all = qm::build_sheets(*lib, admin, std::nullopt);
    ASSERT_TRUE(all.ok()) << err(all);
    EXPECT_EQ(issued(), "prepared|");  // building writes nothing

    qm::fs::Path out = dir / "Klas.pdf";
    ASSERT_TRUE(qm::issue_sheets(*lib, admin, out).ok());
    EXPECT_EQ(issued(), "exported|" + all->model_json);
    auto model = qm::parse_model(all->model_json);
    ASSERT_TRUE(model.ok()) << err(model);
    EXPECT_EQ(model->questions.size(), 2u);
    EXPECT_EQ(model->pages_per_student, all->pages_per_student);
    // issue_sheets builds its own batch, so this also shows that building twice from the same data
    // gives the same PDF, byte for byte.
    EXPECT_EQ(*qm::fs::read_file(out), all->pdf);
    EXPECT_EQ(qmtest::run({"qpdf", "--check", out.string()}).exit_code, 0);
    // Each of the three pupils gets a booklet of the same number of pages.
    EXPECT_EQ(page_count(out), 3 * static_cast<int>(all->pages_per_student));

    // A reprint of the same layout, whatever the status, never moves it back.
    ASSERT_TRUE(qm::issue_sheets(*lib, admin, dir / "Again.pdf").ok());
    EXPECT_EQ(issued(), "exported|" + all->model_json);
    for (const char* later : {"printed", "grading", "completed"}) {
        // The status is set directly to each later stage, and the layout is offered again without
        // an output path. An accepted reprint must not set it back to "exported".
        exec("UPDATE administrations SET status=?", {std::string(later)});
        ASSERT_TRUE(qm::issue_layout(*lib, admin, *all, std::nullopt).ok()) << later;
        EXPECT_EQ(issued(), std::string(later) + "|" + all->model_json);
    }
}

TEST_F(Issuing, ADifferentLayoutIsRefusedAndTheFirstStays)
{
    ASSERT_TRUE(qm::issue_sheets(*lib, admin, dir / "Klas.pdf").ok());
    std::string first = issued();

    // Four options per question instead of two change the layout, while the exam id and the
    // question numbers stay the same.
    replace_package(small_draft("e1", 4));
    qm::fs::Path out = dir / "Changed.pdf";
    EXPECT_EQ(err(qm::issue_sheets(*lib, admin, out)), tr("work_layout_already_issued"));
    EXPECT_EQ(issued(), first);
    // The refusal has to come before the PDF is put in place, or sheets that do not fit the stored
    // layout could be handed out.
    EXPECT_FALSE(*qm::fs::exists(out));

    // Back to the first package: the reprint is accepted again.
    replace_package(small_draft("e1"));
    EXPECT_TRUE(qm::issue_sheets(*lib, admin, out).ok());
    EXPECT_EQ(issued(), first);
}

TEST_F(Issuing, AFirstLayoutOnlyWhilePrepared)
{
    auto batch = qm::build_sheets(*lib, admin, std::nullopt);
    ASSERT_TRUE(batch.ok()) << err(batch);
    // The administration is past "prepared" but has no layout stored, so there is nothing the
    // batch could match. It is refused and the model stays empty.
    exec("UPDATE administrations SET status='printed'");
    EXPECT_EQ(err(qm::issue_layout(*lib, admin, *batch, std::nullopt)), tr("work_layout_already_issued"));
    EXPECT_EQ(issued(), "printed|");
}

TEST_F(Issuing, SelectionFollowsTheSnapshotOrder)
{
    // Byte order puts capitals before small letters, so "Anna" and "Bert" come before "anna".
    auto ids = rows("SELECT student_id FROM administration_students ORDER BY name_snapshot");
    ASSERT_EQ(ids.size(), 3u);  // Anna, Bert, anna
    const std::string anna = ids[0], bert = ids[1], little_anna = ids[2];

    struct Case {
        std::vector<std::string> selection;
        std::string error_key;
    };
    // Ids must match exactly, so one cut short or with a leading space is refused. The list with
    // Bert twice has three ids for a class of three, so comparing counts would not be enough to
    // notice that a pupil is missing.
    const std::vector<Case> refused = {
        {{}, "work_select_students"},
        {{"unknown"}, "work_invalid_session_selection"},
        {{anna, anna}, "work_invalid_session_selection"},
        {{bert, "c2-s1"}, "work_invalid_session_selection"},
        {{bert, anna, bert}, "work_invalid_session_selection"},
        {{anna.substr(0, anna.size() - 1)}, "work_invalid_session_selection"},
        {{" " + anna}, "work_invalid_session_selection"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(err(qm::build_sheets(*lib, admin, c.selection)), tr(c.error_key)) << c.selection.size();

    auto all = qm::build_sheets(*lib, admin, std::nullopt);
    ASSERT_TRUE(all.ok()) << err(all);
    EXPECT_EQ(all->labels, (std::vector<std::string>{"Anna (3)", "Bert (2)", "anna (1)"}));
    EXPECT_TRUE(all->all_students);
    // The title is that of the test, not "Rekentoets", the title of the administration.
    EXPECT_EQ(all->title, "Rekenen");

    // The ids are given in reverse, and the labels below still come in snapshot order.
    auto two = qm::build_sheets(*lib, admin, std::vector<std::string>{little_anna, anna});
    ASSERT_TRUE(two.ok()) << err(two);
    EXPECT_EQ(two->labels, (std::vector<std::string>{"Anna (3)", "anna (1)"}));
    EXPECT_FALSE(two->all_students);
    // The layout of some students is the layout of all, byte for byte.
    EXPECT_EQ(two->model_json, all->model_json);
    EXPECT_EQ(two->pages_per_student, all->pages_per_student);

    auto every = qm::build_sheets(*lib, admin, std::vector<std::string>{little_anna, bert, anna});
    ASSERT_TRUE(every.ok()) << err(every);
    // Naming all the pupils equals giving no selection, whatever the order: the flag is set and
    // the PDF is the same.
    EXPECT_TRUE(every->all_students);
    EXPECT_EQ(every->pdf, all->pdf);

    // The booklets in the PDF follow the same order.
    qm::fs::Path out = dir / "Twee.pdf";
    ASSERT_TRUE(qm::issue_layout(*lib, admin, *two, out).ok());
    EXPECT_EQ(page_count(out), 2 * static_cast<int>(two->pages_per_student));
    std::string text = pdf_text(out);
    // The search is case-sensitive, so it tells the two names apart. The text comes out page by
    // page, which makes the position of a name stand for the place of its booklet.
    size_t big = text.find("Anna"), small = text.find("anna");
    ASSERT_NE(big, std::string::npos) << text;
    ASSERT_NE(small, std::string::npos) << text;
    EXPECT_LT(big, small);
    EXPECT_EQ(text.find("Bert"), std::string::npos);
    EXPECT_EQ(issued(), "exported|" + all->model_json);
}

TEST_F(Issuing, TheLayoutDependsOnNoLanguage)
{
    auto english = qm::build_sheets(*lib, admin, std::nullopt);
    ASSERT_TRUE(english.ok()) << err(english);
    for (const char* code : {"nl", "de", "fr", "es", "it"}) {
        qm::set_language(code);
        auto other = qm::build_sheets(*lib, admin, std::nullopt);
        // English is restored before the assertion, which would otherwise leave the test with the
        // other language still set.
        qm::set_language("en");
        ASSERT_TRUE(other.ok()) << code << ": " << err(other);
        EXPECT_EQ(other->model_json, english->model_json) << code;
    }
}

TEST_F(Issuing, FailuresIssueNothing)
{
    EXPECT_EQ(err(qm::build_sheets(*lib, "nope", std::nullopt)), "Query returned no rows");
    auto batch = qm::build_sheets(*lib, admin, std::nullopt);
    ASSERT_TRUE(batch.ok()) << err(batch);
    EXPECT_EQ(err(qm::issue_layout(*lib, "nope", *batch, std::nullopt)), "Query returned no rows");

    EXPECT_EQ(err(qm::issue_sheets(*lib, admin, dir / "Klas.txt")), tr("work_choose_extension", "pdf"));
    EXPECT_EQ(err(qm::issue_sheets(*lib, admin, "Klas.pdf")), tr("work_full_path"));
    EXPECT_EQ(err(qm::issue_sheets(*lib, admin, dir / "missing" / "Klas.pdf")),
              "No such file or directory (os error 2)");
    // The three refused paths changed neither the status nor the model, and the folder still holds
    // just the database, so no half-written file is left behind.
    EXPECT_EQ(issued(), "prepared|");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"Library.db"});

    // Every step of the issue, the last one standing for a failed commit.
    for (int at = 1;; ++at) {
        qm::faults::fail_at(at);
        auto r = qm::issue_layout(*lib, admin, *batch, dir / "Klas.pdf");
        qm::faults::fail_at(0);
        if (r.ok())
            break;
        EXPECT_EQ(err(r), "injected failure");
        // Status and layout must both be untouched after each failure, because a later attempt is
        // a first issue again and needs "prepared" with an empty model.
        EXPECT_EQ(issued(), "prepared|") << "failure at checkpoint " << at;
    }
    EXPECT_EQ(status(), "exported");

    // Building reads the stored package every time. The layout that was just issued does not
    // replace it.
    exec("DELETE FROM exam_files");
    EXPECT_EQ(err(qm::build_sheets(*lib, admin, std::nullopt)), tr("work_no_package") + ": Query returned no rows");
}

}  // namespace
