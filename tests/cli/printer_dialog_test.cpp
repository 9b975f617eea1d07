// The printer dialog of the running program, against a print server of the
// test's own: the demo library open in the graphical program on an X server
// of the test's own, printing started from a second Tk program with `send`
// as the interface's print button would, and the dialog answered with the
// pointer and the keys. It lists the server's queues with the default one
// chosen, is owned by the window the call named, cancels without a job and
// prints the chosen queue; the job is read back from the server's spool.
// Closing the main window under the dialog ends the program as ever.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "authoring/pdf_oracles.h"
#include "core/i18n.h"
#include "support/cupsd.h"
#include "support/process.h"
#include "support/sender.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

namespace stdfs = std::filesystem;
using qm::fs::Path;

using qmtest::english;

using qmtest::with;

class PrinterDialog : public ::testing::Test {
protected:
    PrinterDialog() : cupsd({{"a4", {}}, {"letter", letter()}}) {}

    static qmtest::TestPpd letter()
    {
        qmtest::TestPpd p;
        p.papers = {{"Letter", 612, 792}};
        return p;
    }

    void SetUp() override
    {
        QM_SKIP_WITHOUT(cupsd);
        qm::set_language("en");
        unsetenv("QUIREMARK_PRINT_TO");
        cupsd.use();
        auto made = qmtest::run_program({"--create-demo", (dir / "demo").string()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        program = qmtest::start_program({"--library", (dir / "demo" / "Voorbeeld.db").string()}, with(english, {x.env()}));
        window = x.wait_for_shown("Quiremark - ");
        ASSERT_NE(window, 0u) << program->wait(1000).err;
    }

    void TearDown() override
    {
        if (window) {
            x.close_window(window);
            EXPECT_EQ(program->wait(20000).exit_code, 0);
        }
    }

    // The script's answer in the program ("OK ..." / "ERR ...").
    std::string send(const std::string& script, bool async = false)
    {
        if (!sender)
            sender.emplace(dir.path(), with(english, {x.env()}));
        return sender->send(script, async);
    }
    std::string value(const std::string& script)
    {
        std::string r = send(script);
        EXPECT_EQ(r.rfind("OK ", 0), 0u) << script << ": " << r;
        return r.size() > 3 ? r.substr(3) : "";
    }

    // An administration of the demo's exam for its class, and its first student.
    void new_administration()
    {
        const std::string klass = value("lindex [lindex [qm list classes] 0] 0");
        const std::string exam = value("lindex [lindex [qm list exams] 0] 0");
        admin = value("qm admin " + exam + " " + klass + " Afdrukproef 2030-06-01");
        student = value("lindex [lindex [qm printpeople " + admin + "] 0] 0");
    }

    // printclass as the print button calls it, left waiting in the dialog.
    void start_print(const std::string& window_id)
    {
        send("unset -nocomplain ::qmTest\nset ::qmTest [list [catch {qm printclass " + admin + " " + window_id + " " +
                 student + "} r] $r]",
             true);
    }
    // What printclass answered once the dialog closed: "code result".
    std::string print_answer()
    {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < until;) {
            std::string r = send("if {[info exists ::qmTest]} {set ::qmTest} else {set {} waiting}");
            if (r != "OK waiting")
                return r.substr(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "no answer";
    }
    // The dialog as the program shows it: title, owner, queues, the chosen
    // one, the window holding the grab, and the Cancel button's centre.
    struct Shown {
        std::string title, owner, names, chosen, grab;
        int cancel_x = 0, cancel_y = 0;
    };
    Shown shown()
    {
        std::istringstream in(value(
            "set w [lsearch -inline [winfo children .] .qmPrinterDialog*]\n"
            "set c $w.f.buttons.cancel\n"
            "set n $w.f.list.names\n"
            "join [list [wm title $w] [wm transient $w] [lmap i [$n children {}] {$n item $i -text}] "
            "[$n index [$n selection]] "
            "[expr {[grab current $w] eq $w}] [expr {[winfo rootx $c] + [winfo width $c] / 2}] "
            "[expr {[winfo rooty $c] + [winfo height $c] / 2}]] \\n"));
        Shown s;
        std::string x, y;
        std::getline(in, s.title);
        std::getline(in, s.owner);
        std::getline(in, s.names);
        std::getline(in, s.chosen);
        std::getline(in, s.grab);
        std::getline(in, x);
        std::getline(in, y);
        s.cancel_x = std::atoi(x.c_str());
        s.cancel_y = std::atoi(y.c_str());
        return s;
    }

    qmtest::PrivateCupsd cupsd;
    qmtest::Scratch dir;
    qmtest::Xvfb x;
    std::unique_ptr<qmtest::Child> program;
    unsigned long window = 0;
    std::optional<qmtest::Sender> sender;
    std::string admin, student;
};

TEST_F(PrinterDialog, ListsTheQueuesCancelsAndPrintsTheChosenOne)
{
    new_administration();
    const std::string label = value("lindex [lindex [qm printpeople " + admin + "] 0] 2") + " (" +
                              value("lindex [lindex [qm printpeople " + admin + "] 0] 1") + ")";
    const std::string win = value("winfo id .");
    ASSERT_FALSE(student.empty());

    // The dialog lists the queues, the server's default chosen, owned by the
    // main window and holding the grab; Cancel cancels and prints nothing.
    // In Dutch, the language the demo's window shows.
    EXPECT_EQ(send("qm setpref interface_language nl"), "OK ");
    start_print(win);
    unsigned long box = x.wait_for_window("Printer kiezen");
    ASSERT_NE(box, 0u) << print_answer();
    Shown s = shown();
    EXPECT_EQ(s.title, "Printer kiezen");
    EXPECT_EQ(s.owner, ".");
    EXPECT_EQ(s.names, "a4 letter");
    EXPECT_EQ(s.chosen, "0");
    EXPECT_EQ(s.grab, "1");
    x.screenshot(box, qmtest::screenshot_dir() / "printer-dialog-nl.png");
    x.screenshot(x.root(), qmtest::screenshot_dir() / "printer-dialog-over-window.png");
    x.click(s.cancel_x, s.cancel_y);
    EXPECT_TRUE(x.wait_until_gone("Printer kiezen"));
    EXPECT_EQ(print_answer(), "0 0");

    // In English, for a window the program does not know: no owner; Escape cancels.
    EXPECT_EQ(send("qm setpref interface_language en"), "OK ");
    start_print("0x1");
    box = x.wait_for_window("Choose printer");
    ASSERT_NE(box, 0u) << print_answer();
    s = shown();
    EXPECT_EQ(s.title, "Choose printer");
    EXPECT_EQ(s.owner, "");
    x.screenshot(box, qmtest::screenshot_dir() / "printer-dialog-en.png");
    EXPECT_TRUE(x.press_until_closed(box, "Escape"));
    EXPECT_EQ(print_answer(), "0 0");

    // Named by a widget inside the main window, the dialog is the main
    // window's. Return takes the queue chosen in the list: the Letter queue
    // is refused.
    const std::string inner = value("foreach c [winfo children .] {\n"
                                    "    if {[winfo toplevel $c] eq \".\" && [winfo ismapped $c]} {return [winfo id $c]}\n"
                                    "}");
    ASSERT_NE(inner, win);
    start_print(inner);
    box = x.wait_for_window("Choose printer");
    ASSERT_NE(box, 0u) << print_answer();
    EXPECT_EQ(shown().owner, ".");
    EXPECT_EQ(send("set n [lsearch -inline [winfo children .] .qmPrinterDialog*].f.list.names\n"
                   "$n selection set [lindex [$n children {}] 1]"),
              "OK ");
    EXPECT_TRUE(x.press_until_closed(box, "Return"));
    EXPECT_EQ(print_answer(), "1 {" + std::string(qm::translate("doc_choose_a4")) + "}");
    EXPECT_TRUE(cupsd.jobs("a4").empty());

    // Return on the default queue prints: one job for the student.
    start_print(win);
    box = x.wait_for_window("Choose printer");
    ASSERT_NE(box, 0u) << print_answer();
    EXPECT_TRUE(x.press_until_closed(box, "Return"));
    EXPECT_EQ(print_answer(), "0 1");
    std::string poll;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < until;) {
        poll = send("qm printpoll");
        if (poll.find("state busy") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(poll, "OK done 1 state done total 1");

    std::vector<qmtest::PrivateCupsd::Job> jobs;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < until;) {
        jobs = cupsd.jobs("a4");
        if (!jobs.empty() && jobs[0].state >= IPP_JSTATE_STOPPED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << cupsd.log();
    EXPECT_EQ(jobs[0].title.rfind("Quiremark \u2013 ", 0), 0u) << jobs[0].title;
    EXPECT_EQ(jobs[0].title.substr(jobs[0].title.size() - label.size()), label) << jobs[0].title;
    std::string why;
    const auto pages = qmtest::read_pwg_raster(cupsd.job_document(jobs[0].id).value_or(""), &why);
    ASSERT_GE(pages.size(), 1u) << why;
    for (const auto& p : pages) {
        EXPECT_EQ(p.page_size_name, "iso_a4_210x297mm");
        EXPECT_EQ(p.resolution[0], 600u);
        EXPECT_EQ(p.width, 4960u);
        EXPECT_EQ(p.height, 7015u);
    }
    // The first sheet is the student's first page.
    qmtest::Grey g;
    g.width = int(pages[0].width);
    g.height = int(pages[0].height);
    g.px.resize(size_t(g.width) * g.height);
    for (size_t i = 0; i < g.px.size(); ++i)
        g.px[i] = pages[0].pixels[i * 3 + 1];
    const auto codes = qmtest::decode_qr(g);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_NE(codes[0].find("|ADMIN|" + admin + "|STUDENT|" + student + "|"), std::string::npos) << codes[0];
    EXPECT_NE(codes[0].find("|PAGE|1|"), std::string::npos) << codes[0];
}

}  // namespace

namespace {

// The teacher closes the main window while the dialog waits: the program
// ends as it always does, and nothing is printed.
TEST_F(PrinterDialog, TheMainWindowClosedWhileTheDialogIsOpen)
{
    new_administration();
    EXPECT_EQ(send("qm setpref interface_language en"), "OK ");
    start_print(value("winfo id ."));
    ASSERT_NE(x.wait_for_window("Choose printer"), 0u) << print_answer();
    x.close_window(window);
    window = 0;
    const auto ended = program->wait(20000);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    EXPECT_TRUE(cupsd.jobs("a4").empty());
}

}  // namespace
