// Answers of the library, editor, print and learning subcommands as the
// interface script receives them through `qm` in a real Tcl interpreter:
// counts are integers, objects are dicts in key order, points keep their
// decimal point.
#include <gtest/gtest.h>

#include "library/administrations.h"
#include "library/exams.h"
#include "shell/app_fixture.h"
#include "support/fake_print.h"
#include "support/script.h"

namespace {

// Runs commands in a Tcl interpreter and compares the text a script gets back, where a refusal
// appears as ERROR: and its message. The first test follows a draft from creation through an edit
// to reading it back. The second seeds a class and an exam, puts a fake print service in the
// application and plays the print worker's part between polls.
TEST(ScriptValues, SubcommandAnswersAsTheScriptSeesThem)
{
    qmtest::Script s;
    EXPECT_EQ(s.eval("qm usage x"), "0");
    EXPECT_EQ(s.eval("qm learning"), "0 0 0");
    EXPECT_EQ(s.eval("qm appversion"), "0.3.20");
    EXPECT_EQ(s.eval("qm list classes"), "");
    EXPECT_EQ(s.eval("qm list Classes"), "ERROR: Unknown view");

    const std::string id = s.eval("lindex [qm draft {}] 0");
    // Stops the test here on a bad id, because the id is pasted into the scripts that follow.
    ASSERT_EQ(id.size(), 16u) << id;
    EXPECT_EQ(s.eval("dict get [qm question " + id + " {}] max_points"), "1.0");
    EXPECT_EQ(s.eval("dict get [qm question " + id + " {}] number"), "1");
    EXPECT_EQ(s.eval("dict get [qm question " + id + " {}] options"), "A {} B {} C {} D {}");
    // The comma in 2,5 is read as a decimal point, giving 2.5 below. The star before A marks the
    // correct option, and the options are separated by a real line break inside the braces.
    EXPECT_EQ(s.eval("qm setq " + id + " 1 single {Twee plus twee?} 2,5 {*A|4\nB|5} {} 5 none 160 60 {}"), "");
    EXPECT_EQ(s.eval("dict get [lindex [qm questions " + id + "] 0] max_points"), "2.5");
    EXPECT_EQ(s.eval("dict get [qm question " + id + " 1] correct"), "A");
    EXPECT_EQ(s.eval("string index [qm instruction] end"), "\n");
}

TEST(ScriptValues, ABusyPrintPollIsADictWithDoneFirst)
{
    qmtest::Script s;
    qm::WorkLibrary& lib = *s.app->library;
    {
        auto conn = lib.borrow();
        qmtest::exec(**conn, "INSERT INTO classes VALUES ('c','4A','2030','2030-01-01')");
        qmtest::exec(**conn, "INSERT INTO students VALUES ('s1','c','1','Anna',1),('s2','c','2','Bert',1)");
    }
    const qm::Draft d = qmtest::choice_draft("e1");
    auto package = qm::write_test_package(d, "1");
    ASSERT_TRUE(package.ok());
    ASSERT_TRUE(qm::save_exam(lib, d, *package, "1").ok());
    auto admin = qm::create_administration(lib, "e1", "c", "Toets", "2030-01-05");
    ASSERT_TRUE(admin.ok());
    auto service = std::make_unique<qmtest::FakePrintService>();
    // The plain pointer is taken before ownership moves to the application, and stays usable while
    // the application keeps this service.
    qmtest::FakePrintService* printers = service.get();
    s.app->printing = std::move(service);

    EXPECT_EQ(s.eval("qm printclass " + *admin + " 0x1 s1 s2"), "1");
    printers->worker->progress(1, "Bert (2)");
    EXPECT_EQ(s.eval("qm printpoll"), "done 1 label {Bert (2)} state busy total 2");
    // Polling a busy job does not use it up, so a second poll gives the same count.
    EXPECT_EQ(s.eval("dict get [qm printpoll] done"), "1");
    printers->worker->finish(uint64_t{2});
    EXPECT_EQ(s.eval("qm printpoll"), "done 2 state done total 2");
    // The poll that reported done also cleared the job. Stopping without a job, as below, is no
    // error.
    EXPECT_EQ(s.eval("qm printpoll"), "ERROR: No print job");
    EXPECT_EQ(s.eval("qm printstop"), "");
    EXPECT_EQ(s.eval("lindex [lindex [qm list administrations] 0] 5"), "printed");
}

}  // namespace
