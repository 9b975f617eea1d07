// Administrations, their booklet and CSV, and the print jobs through the
// dispatcher. The printers are a fake service whose workers are the test:
// it decides what the dialog answers and feeds each job's messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/app_fixture.h"
#include "support/fake_print.h"
#include "support/process.h"

using Words = qm::Words;
using Dialog = qmtest::FakePrintService::Dialog;
using namespace std::string_literals;
namespace stdfs = std::filesystem;

namespace {

// Every test starts with one administration of exam e1 for class c, in status 'prepared' and
// without a stored layout. Ids follow the order in which the students were added while listings
// follow the name, so Bert is c-s1, Anna c-s2 and Cees c-s3. Expected values depend on that
// difference: printing in the order of the ids would put Bert before Anna.
class AdminActions : public qmtest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        auto service = std::make_unique<qmtest::FakePrintService>();
        // app->printing owns the fake and this is only a raw pointer into it. A test that installs
        // another service must point printers at the new one, or it is left dangling.
        printers = service.get();
        app->printing = std::move(service);
        // Snapshot order is by name: Anna, Bert, Cees.
        add_class("c", {{"2", "Bert"}, {"1", "Anna"}, {"3", "Cees"}});
        add_exam(qmtest::choice_draft("e1"));
        // The exam and the class have to exist first, because an administration refers to its exam
        // through a foreign key.
        admin = add_administration("e1", "c");
    }

    std::string status() { return one("SELECT status FROM administrations WHERE administration_id=?", {admin}); }
    // An empty text means that no layout has been issued yet.
    std::string model() { return one("SELECT model_json FROM administrations WHERE administration_id=?", {admin}); }
    // The slot is taken from the start of a job until a poll collects its end, so a full slot does
    // not mean that the worker is still running.
    bool slot_full() const { return app->print != nullptr; }

    // A class print of every student, started and running.
    void start_class_print()
    {
        // ASSERT macros return from the function they stand in, so this helper has to be void.
        // Passing all three ids makes it a print of the whole class, the only kind that a poll can
        // mark as printed.
        ASSERT_EQ(answer({"printclass", admin, "0x1a", "c-s1", "c-s2", "c-s3"}), "true");
        ASSERT_TRUE(printers->worker);
    }

    qmtest::FakePrintService* printers = nullptr;
    std::string admin;
};

TEST_F(AdminActions, AdministrationsAreCreatedEditedAndFound)
{
    // The third field makes the only student inactive. The class therefore has a member, but
    // nobody an administration could be made for.
    add_class("empty", {{"1", "Weg", "0"}});
    struct Case {
        Words words;
        std::string answer;
    };
    // Each row breaks one thing: a title of blanks only, a day that is not in the calendar, a date
    // without leading zeros, a class without active students. The unknown exam has no message of
    // its own; the text of the database comes through unchanged.
    const Case refusals[] = {
        {{"admin", "e1", "c", "  ", "2030-01-05"}, std::string(qm::translate("work_session_name"))},
        {{"admin", "e1", "c", "T", "2030-02-30"}, std::string(qm::translate("work_valid_date"))},
        {{"admin", "e1", "c", "T", "2030-1-5"}, std::string(qm::translate("work_valid_date"))},
        {{"admin", "e1", "empty", "T", "2030-01-05"}, std::string(qm::translate("work_no_active_students"))},
        {{"admin", "nosuch", "c", "T", "2030-01-05"}, "FOREIGN KEY constraint failed"},
    };
    // Taken once before the loop, so the single comparison after it catches a write by any of the
    // refused calls.
    const auto before = dump();
    for (const Case& c : refusals)
        EXPECT_EQ(answer(c.words), c.answer) << c.words[3];
    EXPECT_EQ(dump(), before);

    auto made = call({"admin", "e1", "c", " Herkansing ", "2030-03-01"});
    ASSERT_TRUE(made.ok()) << qmtest::err(made);
    const std::string id = made->as_string();
    // An unknown administration gives an empty text instead of an error, and so does a deleted one
    // further down.
    EXPECT_EQ(answer({"examfor", id}), R"("e1")");
    EXPECT_EQ(answer({"examfor", "nosuch"}), R"("")");
    EXPECT_EQ(answer({"printpeople", id}), R"([["c-s2","1","Anna"],["c-s1","2","Bert"],["c-s3","3","Cees"]])");
    EXPECT_EQ(answer({"printpeople", "nosuch"}), "[]");
    EXPECT_EQ(answer({"editadmin", id, "Herkansing 2", "2030-03-02"}), "null");
    EXPECT_EQ(one("SELECT title||'|'||administration_date FROM administrations WHERE administration_id=?", {id}),
              "Herkansing 2|2030-03-02");
    // The status is set directly so that no booklet has to be written. From 'exported' on, title
    // and date are fixed, yet deleting is still allowed.
    exec("UPDATE administrations SET status='exported' WHERE administration_id=?", {id});
    EXPECT_EQ(answer({"editadmin", id, "Later", "2030-03-02"}), qm::translate("work_edit_prepared"));
    EXPECT_EQ(answer({"deleteadmin", id}), "null");
    EXPECT_EQ(answer({"examfor", id}), R"("")");
    // Deleting what is already gone succeeds, so a repeated request does no harm.
    EXPECT_EQ(answer({"deleteadmin", id}), "null");
}

TEST_F(AdminActions, BookletPdfIssuesTheLayoutOnlyWhenWritten)
{
    const qm::fs::Path txt = dir / "boekje.txt";
    EXPECT_EQ(answer({"pdf", admin, txt.string()}), qm::translate_with("work_choose_extension", {"pdf"}));
    // The s suffix keeps the NUL inside the string. The whole text ends in .pdf and so gets past
    // the extension check, but a system call would stop at the NUL and write boekje.txt. The file
    // check below shows that this did not happen.
    EXPECT_EQ(answer({"pdf", admin, (dir / "boekje.txt").string() + "\0.pdf"s}), "Invalid argument (os error 22)");
    EXPECT_EQ(status(), "prepared");
    EXPECT_EQ(model(), "");
    EXPECT_FALSE(stdfs::exists(txt));

    const qm::fs::Path pdf = dir / "boekje.pdf";
    // Writing the booklet is what issues the layout: the model is stored and the status goes from
    // 'prepared' to 'exported'. The two refusals above left both alone.
    EXPECT_EQ(answer({"pdf", admin, pdf.string()}), "null");
    EXPECT_EQ(status(), "exported");
    EXPECT_NE(model(), "");
    // This needs the qpdf program on the machine; exit code 0 means that its check found neither
    // errors nor warnings.
    EXPECT_EQ(qmtest::run({"qpdf", "--check", pdf.string()}).exit_code, 0);
    // A reprint of the same layout is accepted.
    EXPECT_EQ(answer({"pdf", admin, pdf.string()}), "null");
}

TEST_F(AdminActions, ResultsCsvNeedsResults)
{
    const qm::fs::Path csv = dir / "uitslag.csv";
    EXPECT_EQ(answer({"csv", admin, csv.string()}), qm::translate("work_no_results"));
    // The result is inserted directly, so no scan is needed. The statement names no columns, so
    // the values must keep the number and order of the table's columns. c-s1 is Bert, the name
    // looked for in the file.
    exec("INSERT INTO question_results VALUES (?,'c-s1',1,'A',1.0,1.0,1,'','2030-01-01',NULL,0,NULL,0,'')", {admin});
    EXPECT_EQ(answer({"csv", admin, (dir / "uitslag").string()}), qm::translate_with("work_choose_extension", {"csv"}));
    EXPECT_EQ(answer({"csv", admin, csv.string()}), "null");
    auto bytes = qm::fs::read_file(csv);
    ASSERT_TRUE(bytes.ok());
    EXPECT_NE(bytes->find("Bert"), std::string::npos);
}

TEST_F(AdminActions, PrintClassChecksInOrderAndIssuesBeforePrinting)
{
    struct Case {
        const char* what;
        // Runs after the reset of the loop and just before the command, to put the application in
        // the state under test.
        std::function<void()> before;
        Words words;  // after "printclass" and the administration id
        Dialog dialog;
        std::string answer;
        int dialogs;
        // Counts the printers handed back. It is 1 where the dialog gave a printer and the layout
        // was then refused, and 0 where no printer was chosen or a running job still holds it.
        int released;
        bool slot;
        const char* status;
    };
    // A valid layout without pages or questions, so it cannot equal the one made from exam e1.
    const std::string issued = "{\"pages_per_student\":0,\"questions\":[]}";
    // The counts show the order of the checks. A busy slot, a running scan and a bad selection are
    // refused with 0 dialogs; a layout conflict is found only after the dialog, with 1 dialog and
    // 1 released printer. A scan blocks printing through its receiver, while an import that is
    // merely pending does not.
    const Case cases[] = {
        {"busy slot", [&] { app->print = std::make_unique<qm::PrintJob>(); }, {"0x1", "c-s1"}, Dialog::Choose,
         "Wait for the current job to finish", 0, 0, true, "prepared"},
        {"scan job", [&] { app->scan.receiver.emplace(qm::Channel<qm::ScanMessage>::make().second); },
         {"0x1", "c-s1"}, Dialog::Choose, "Wait for the current job to finish", 0, 0, false, "prepared"},
        {"parked import", [&] { app->scan.pending.emplace(); }, {"0x1", "c-s1"}, Dialog::Choose, "true", 1, 0, true,
         "exported"},
        {"no ids", [] {}, {"0x1"}, Dialog::Choose, std::string(qm::translate("work_select_students")), 0, 0, false,
         "prepared"},
        {"foreign id", [] {}, {"0x1", "c-s1", "other"}, Dialog::Choose,
         std::string(qm::translate("work_invalid_session_selection")), 0, 0, false, "prepared"},
        {"cancelled", [] {}, {"0x1", "c-s1"}, Dialog::Cancel, "false", 1, 0, false, "prepared"},
        {"dialog failed", [] {}, {"0x1", "c-s1"}, Dialog::Fail, std::string(qm::translate("doc_no_printer_context")),
         1, 0, false, "prepared"},
        {"other layout issued", [&] { exec("UPDATE administrations SET model_json=?", {issued}); }, {"0x1", "c-s1"},
         Dialog::Choose, std::string(qm::translate("work_layout_already_issued")), 1, 1, false, "prepared"},
        {"status moved on", [&] { exec("UPDATE administrations SET status='grading'"); }, {"0x1", "c-s1"},
         Dialog::Choose, std::string(qm::translate("work_layout_already_issued")), 1, 1, false, "grading"},
        {"chosen", [] {}, {"0x1a2b", "c-s3", "c-s1"}, Dialog::Choose, "true", 1, 0, true, "exported"},
    };
    // The checks after the loop read the service of the last case, so "chosen" has to stay at the
    // end of the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("UPDATE administrations SET status='prepared',model_json=''");
        app->print.reset();
        app->scan = qm::ScanJob();
        // A new service for each case starts the dialog and release counters at zero and has no
        // worker left from the case before.
        auto fresh = std::make_unique<qmtest::FakePrintService>();
        printers = fresh.get();
        app->printing = std::move(fresh);
        printers->dialog = c.dialog;
        std::string model_at_start = "<not started>";
        // Reads the model at the moment the job starts. Looking only after the command could not
        // tell a layout stored before the start from one stored after it.
        printers->on_start = [&] { model_at_start = model(); };
        c.before();
        // Read after the preparation, because "other layout issued" changes the model itself.
        const std::string before_model = model();

        Words words{"printclass", admin};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(answer(words), c.answer);
        EXPECT_EQ(printers->dialogs, c.dialogs);
        EXPECT_EQ(*printers->released, c.released);
        EXPECT_EQ(slot_full(), c.slot);
        EXPECT_EQ(status(), c.status);
        if (c.answer == "true") {
            // The layout was stored before the job started; the job holds the printer.
            EXPECT_NE(model_at_start, "");
            EXPECT_EQ(model_at_start, model());
            EXPECT_EQ(printers->last_window, c.words[0]);
            ASSERT_TRUE(printers->worker && printers->worker->batch);
            EXPECT_TRUE(printers->worker->printer);
            // The first word is the window and the rest are students: for "chosen", 3 words give a
            // total of 2.
            EXPECT_EQ(app->print->total, c.words.size() - 1);
            EXPECT_EQ(app->print->administration_id, admin);
        } else if (c.what != std::string("busy slot")) {
            // A refusal or a cancelled dialog keeps the model that the preparation left, including
            // the foreign layout, and starts no worker.
            EXPECT_EQ(model(), before_model);
            EXPECT_FALSE(printers->worker);
        }
    }
    // The chosen students were printed in snapshot order, not as given.
    EXPECT_EQ(printers->worker->batch->labels, (std::vector<std::string>{"Bert (2)", "Cees (3)"}));
    // Two of the three students were chosen. This flag keeps a finished partial print from marking
    // the administration as printed.
    EXPECT_FALSE(app->print->all_students);
}

TEST_F(AdminActions, PrintGradedNeedsEachChosenStudentOnce)
{
    struct Case {
        Words ids;
        std::string answer;
    };
    const Case refusals[] = {
        {{}, "Invalid student selection"},
        {{"other"}, "Invalid student selection"},
        {{"c-s1", "other"}, "Invalid student selection"},
        {{"c-s1", "c-s1"}, "Invalid student selection"},
    };
    for (const Case& c : refusals) {
        Words words{"printgraded", admin, "0x1", "scores"};
        words.insert(words.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(answer(words), c.answer) << testing::PrintToString(c.ids);
    }
    // All four selections were refused before a dialog opened, the repeated student included.
    EXPECT_EQ(printers->dialogs, 0);
    printers->dialog = Dialog::Cancel;
    EXPECT_EQ(answer({"printgraded", admin, "0x1", "", "c-s1"}), "false");
    EXPECT_FALSE(slot_full());

    printers->dialog = Dialog::Choose;
    // The sections are one word split on blanks, tabs and line ends, which gives two names here.
    // The ids are given as Cees, Anna, but the worker receives Anna first, in snapshot order.
    EXPECT_EQ(answer({"printgraded", admin, "0x2", " scores \t appendix\n", "c-s3", "c-s2"}), "true");
    ASSERT_TRUE(printers->worker);
    EXPECT_EQ(printers->worker->students,
              (std::vector<std::pair<std::string, std::string>>{{"c-s2", "Anna (1)"}, {"c-s3", "Cees (3)"}}));
    EXPECT_EQ(printers->worker->sections, (std::vector<std::string>{"scores", "appendix"}));
    EXPECT_EQ(printers->worker->library_path, lib().path().string());
    EXPECT_EQ(app->print->total, 2u);
    EXPECT_FALSE(app->print->all_students);
    // A graded print issues no layout.
    EXPECT_EQ(status(), "prepared");
    // The job was never polled and still fills the slot, so a valid request is refused.
    EXPECT_EQ(answer({"printgraded", admin, "0x2", "", "c-s1"}), "Wait for the current job to finish");
}

TEST_F(AdminActions, PrintPollReportsAndMarksOnlyACompleteClassPrint)
{
    struct Case {
        const char* what;
        bool all;              // print every student (else Anna only)
        // Written while the job is under way, as if something else changed the administration
        // during printing.
        const char* status;    // set before the final message
        std::function<void(qmtest::FakePrintService::Worker&)> end;
        std::string answer;
        const char* status_after;
    };
    // The inner lambda copies n because it is called long after done has returned.
    auto done = [](uint64_t n) { return [n](qmtest::FakePrintService::Worker& w) { w.finish(n); }; };
    // Only a whole class with every student done moves 'prepared' or 'exported' on to 'printed';
    // 'grading' is never set back. One of three is "stopped", whereas one of one is "done" but
    // leaves the status, as the rest of the class was not printed.
    const Case cases[] = {
        {"all done, exported", true, "exported", done(3), R"({"done":3,"state":"done","total":3})", "printed"},
        {"all done, prepared", true, "prepared", done(3), R"({"done":3,"state":"done","total":3})", "printed"},
        {"all done, grading", true, "grading", done(3), R"({"done":3,"state":"done","total":3})", "grading"},
        {"all stopped", true, "exported", done(1), R"({"done":1,"state":"stopped","total":3})", "exported"},
        {"some done", false, "exported", done(1), R"({"done":1,"state":"done","total":1})", "exported"},
        {"worker error", true, "exported",
         [](qmtest::FakePrintService::Worker& w) { w.finish(qm::Error("Job for Anna (1) was not confirmed.")); },
         "Job for Anna (1) was not confirmed.", "exported"},
        {"vanished worker", true, "exported", [](qmtest::FakePrintService::Worker& w) { w.vanish(); },
         "Printing stopped; check the print queue", "exported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case can leave a status such as 'grading', with which a class print is
        // refused.
        exec("UPDATE administrations SET status='prepared',model_json=''");
        Words words{"printclass", admin, "0x1", "c-s2"};
        if (c.all)
            words = {"printclass", admin, "0x1", "c-s1", "c-s2", "c-s3"};
        ASSERT_EQ(answer(words), "true");
        auto& worker = *printers->worker;
        EXPECT_EQ(answer({"printpoll"}), R"({"done":0,"label":"","state":"busy","total":)" +
                                             std::to_string(c.all ? 3 : 1) + "}");
        // The number is how many students are finished and the label is the one being printed.
        // With all students two messages wait, and a single poll takes both and shows the later
        // one.
        worker.progress(0, "Anna (1)");
        if (c.all)
            worker.progress(1, "Bert (2)");
        const std::string busy = c.all ? R"j({"done":1,"label":"Bert (2)","state":"busy","total":3})j"
                                       : R"j({"done":0,"label":"Anna (1)","state":"busy","total":1})j";
        EXPECT_EQ(answer({"printpoll"}), busy);
        EXPECT_TRUE(slot_full());
        // A finished job keeps its slot, and blocks new jobs, until polled.
        exec("UPDATE administrations SET status=?", {std::string(c.status)});
        c.end(worker);
        EXPECT_EQ(answer({"printclass", admin, "0x1", "c-s1"}), "Wait for the current job to finish");
        EXPECT_EQ(answer({"printpoll"}), c.answer);
        EXPECT_FALSE(slot_full());
        EXPECT_EQ(status(), c.status_after);
        // The poll that reports the end also empties the slot, so an outcome is told once, errors
        // included.
        EXPECT_EQ(answer({"printpoll"}), "No print job");
        // The service is shared by all cases, so both counters keep adding up. They must be equal
        // after every ending, even when the worker failed or vanished.
        EXPECT_EQ(*printers->released, printers->chosen);
    }
}

TEST_F(AdminActions, AFailedStatusUpdateIsReportedWithTheDatabaseText)
{
    start_class_print();
    // The trigger is made after the start, because issuing the layout updates the status too and
    // would already be refused by it.
    exec("CREATE TRIGGER refuse BEFORE UPDATE OF status ON administrations BEGIN SELECT RAISE(ABORT,'status is "
         "locked'); END");
    printers->worker->finish(uint64_t{3});
    // All three students are done, so the poll tries to set 'printed' and the trigger aborts it.
    // The poll answers with the error but still frees the slot, and the status remains 'exported'.
    EXPECT_EQ(answer({"printpoll"}), std::string(qm::translate("desk_print_status_failed")) + ": status is locked");
    EXPECT_FALSE(slot_full());
    EXPECT_EQ(status(), "exported");
}

TEST_F(AdminActions, PrintStopAsksTheWorkerToStop)
{
    // Without a job there is nothing to stop, and that is not an error.
    EXPECT_EQ(answer({"printstop"}), "null");
    start_class_print();
    auto& worker = *printers->worker;
    EXPECT_FALSE(worker.stop->load());
    EXPECT_EQ(answer({"printstop"}), "null");
    // Stopping only raises a flag that the worker looks at. The job stays in its slot until the
    // worker has ended and a poll has collected the result, here 1 of 3.
    EXPECT_TRUE(worker.stop->load());
    // The worker ends after the student it was printing.
    worker.progress(0, "Anna (1)");
    worker.finish(uint64_t{1});
    EXPECT_EQ(answer({"printpoll"}), R"({"done":1,"state":"stopped","total":3})");
    EXPECT_EQ(status(), "exported");
}

}  // namespace
