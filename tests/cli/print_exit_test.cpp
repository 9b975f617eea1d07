// A graded print in the running program when the teacher stops it or
// closes the program: a scanned and graded class opened in the graphical
// program on an X server of the test's own, the print started from a second
// Tk program with `send` as the results view's print button would, into the
// file back end (whose printer can hold a page until the test lets it go)
// or a print server of the test's own. Whatever way the job ends, the
// students' graded work does not stay in the temporary folder, and a
// document that was not finished does not stay queued.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/i18n.h"
#include "library/graded_class.h"
#include "support/cupsd.h"
#include "support/process.h"
#include "support/sender.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

namespace stdfs = std::filesystem;
using qm::fs::Path;
using Clock = std::chrono::steady_clock;

using qmtest::english;

using qmtest::with;

// Names in a folder, sorted; the file back end's set-up and signals left out.
std::vector<std::string> names(const Path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n != "printer.json" && n != "held" && n != "release")
            out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every file under a folder, as paths relative to it.
std::vector<std::string> files_under(const Path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out.push_back(stdfs::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// How many descriptors of the process are open on this file.
int descriptors_on(pid_t pid, const Path& file)
{
    const Path target = stdfs::canonical(file);
    int n = 0;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link;
        if (stdfs::read_symlink(e.path(), link) == target)
            ++n;
    }
    return n;
}

// Waits for a condition a running program brings about; false after a
// minute (a generous limit, not a measure).
template <typename F>
bool eventually(F done)
{
    for (auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class GradedPrintInTheRunningProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        qm::set_language("en");
        stdfs::create_directories(tmp);
        stdfs::create_directories(printer);
        stdfs::create_directories(dir / "class");
        auto g = qmtest::make_graded_class(dir / "class", "11\tAlan Turing\n12\tAda Lovelace\n13\tGrace Hopper");
        ASSERT_TRUE(g.ok()) << g.error().text();
        graded = std::move(g).value();
    }

    void start(const std::vector<std::string>& env)
    {
        program = qmtest::start_program({"--library", graded.cls.library.string()},
                                        with(english, with(env, {x.env(), "TMPDIR=" + tmp.string()})));
        window = x.wait_for_shown("Quiremark - ");
        ASSERT_NE(window, 0u) << program->wait(1000).err;
    }

    // printgraded as the results view calls it, for every student.
    std::string print_everyone()
    {
        std::string words = "qm printgraded " + graded.cls.administration_id + " [winfo id .] {scans grade}";
        for (const auto& p : graded.cls.students)
            words += " " + p.student_id;
        return send.send(words);
    }

    // Closes the main window as the teacher would.
    void close_program()
    {
        x.close_window(window);
        ASSERT_TRUE(x.wait_until_gone("Quiremark - "));
        window = 0;
    }

    void TearDown() override
    {
        qmtest::write_text(printer / "release", "");
        if (window) {
            x.close_window(window);
            (void)program->wait(30000);
        }
    }

    qmtest::Scratch dir;
    const Path tmp = dir / "tmp";
    const Path printer = dir / "printer";
    qmtest::GradedClass graded;
    qmtest::Xvfb x{"1366x768x24"};
    qmtest::Sender send{dir.path(), with(english, {x.env()})};
    std::unique_ptr<qmtest::Child> program;
    unsigned long window = 0;
};

// Caught in the middle of the first student's document, every student's
// graded work prepared in the temporary folder: first stopped, which lets
// that document finish and sends no other; then, in a second job, the
// program closed, which cancels the document and takes the folder along.
TEST_F(GradedPrintInTheRunningProgram, StoppedOrClosedMidDocumentLeavesNothingBehind)
{
    qmtest::write_text(printer / "printer.json", R"({"hold_page":1})");
    start({"QUIREMARK_PRINT_TO=" + printer.string()});

    ASSERT_EQ(print_everyone(), "OK 1");
    ASSERT_TRUE(eventually([&] { return stdfs::exists(printer / "held"); })) << send.send("qm printpoll");
    ASSERT_EQ(names(tmp).size(), 1u);
    EXPECT_EQ(files_under(tmp), (std::vector<std::string>{names(tmp)[0] + "/0.pdf", names(tmp)[0] + "/1.pdf",
                                                          names(tmp)[0] + "/2.pdf"}));
    EXPECT_EQ(names(printer), std::vector<std::string>{".0001.part"});
    EXPECT_EQ(send.send("qm printstop"), "OK ");
    qmtest::write_text(printer / "release", "");
    std::string poll;
    ASSERT_TRUE(eventually([&] {
        poll = send.send("qm printpoll");
        return poll.find("state busy") == std::string::npos;
    }));
    EXPECT_EQ(poll, "OK done 1 state stopped total 3");
    EXPECT_EQ(names(printer), std::vector<std::string>{"0001"});
    EXPECT_TRUE(names(tmp).empty());

    // Again, and the teacher closes the program while the page is held.
    stdfs::remove(printer / "held");
    stdfs::remove(printer / "release");
    ASSERT_EQ(print_everyone(), "OK 1");
    ASSERT_TRUE(eventually([&] { return stdfs::exists(printer / "held"); })) << send.send("qm printpoll");
    EXPECT_EQ(names(printer), (std::vector<std::string>{".0002.part", "0001"}));
    ASSERT_EQ(names(tmp).size(), 1u);
    // The program and the job each read the library; once the program's
    // own connection has closed, the interface is gone and the job told to
    // end, and the held page may go.
    const int readers = descriptors_on(program->pid(), graded.cls.library);
    close_program();
    EXPECT_TRUE(eventually([&] { return descriptors_on(program->pid(), graded.cls.library) < readers; }));
    qmtest::write_text(printer / "release", "");
    auto ended = program->wait(30000);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    EXPECT_TRUE(names(tmp).empty()) << "the graded work stayed in the temporary folder";
    EXPECT_EQ(names(printer), std::vector<std::string>{"0001"}) << "the unfinished document stayed";
}

// A job that does not get to its next page before the program gives up
// waiting for it: the program still ends, and takes the temporary folder
// with the students' work along.
TEST_F(GradedPrintInTheRunningProgram, AJobThatHangsDoesNotKeepTheGradedWork)
{
    qmtest::write_text(printer / "printer.json", R"({"hold_page":2})");
    start({"QUIREMARK_PRINT_TO=" + printer.string()});
    ASSERT_EQ(print_everyone(), "OK 1");
    ASSERT_TRUE(eventually([&] { return stdfs::exists(printer / "held"); })) << send.send("qm printpoll");
    ASSERT_EQ(names(tmp).size(), 1u);
    close_program();
    auto ended = program->wait(60000);
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_TRUE(names(tmp).empty()) << "the graded work stayed in the temporary folder";
}

// With CUPS: the program closed while the first student's job is being
// sent leaves no job waiting at the server; the job is cancelled.
TEST_F(GradedPrintInTheRunningProgram, ClosedWhileCupsReceivesTheJob)
{
    qmtest::PrivateCupsd cupsd({qmtest::TestQueue{"a4", {}}});
    QM_SKIP_WITHOUT(cupsd);
    cupsd.use();
    unsetenv("QUIREMARK_PRINT_TO");
    start({"QUIREMARK_PRINT_TO="});
    EXPECT_EQ(send.send("qm setpref interface_language en"), "OK ");
    // The dialog's choice, answered as the teacher would: Return on the
    // server's default queue.
    std::string words = "qm printgraded " + graded.cls.administration_id + " [winfo id .] {scans grade}";
    for (const auto& p : graded.cls.students)
        words += " " + p.student_id;
    send.send("after idle {set ::started [catch {" + words + "} r]}");
    const unsigned long box = x.wait_for_window("Choose printer");
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(x.press_until_closed(box, "Return"));
    // Once the first student's job is at the server, the teacher closes
    // the program: its three sheets at 600 dpi are far from sent by then.
    std::vector<qmtest::PrivateCupsd::Job> jobs;
    ASSERT_TRUE(eventually([&] {
        jobs = cupsd.jobs("a4");
        return !jobs.empty();
    })) << send.send("qm printpoll");
    close_program();
    auto ended = program->wait(60000);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_TRUE(names(tmp).empty()) << "the graded work stayed in the temporary folder";
    jobs = cupsd.jobs("a4");
    ASSERT_FALSE(jobs.empty());
    for (const auto& j : jobs)
        EXPECT_TRUE(j.state == IPP_JSTATE_CANCELED || j.state == IPP_JSTATE_COMPLETED)
            << "job " << j.id << " " << j.title << " stayed in state " << j.state << "\n"
            << cupsd.log();
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_CANCELED) << cupsd.log();
}

}  // namespace
