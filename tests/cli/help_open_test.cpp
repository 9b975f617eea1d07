// The user guide opened from the running program: the demo library open in
// the graphical program on an X server of the test's own, with a stand-in
// xdg-open on the search path that answers as the test tells it. A failing
// opener is reported to the teacher in the interface's language; one that
// is still busy after the program's short wait counts as having opened the
// guide and does not hold the interface.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/i18n.h"
#include "core/version.h"
#include "support/process.h"
#include "support/sender.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

namespace stdfs = std::filesystem;
using qm::fs::Path;

using qmtest::english;

using qmtest::with;

class HelpFromTheRunningProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        stdfs::create_directories(dir / "bin");
        // One line per start: the process id and the target. The file
        // "answer" holds the exit status, or "hold": wait for "release".
        qmtest::write_text(dir / "bin" / "xdg-open",
                           "#!/bin/sh\n"
                           "cd '" + dir.path().string() + "'\n"
                           "printf '%s %s\\n' $$ \"$*\" >> opened.txt\n"
                           "answer=$(cat answer)\n"
                           "if [ \"$answer\" = hold ]; then\n"
                           "  while [ ! -e release ]; do sleep 0.05; done\n"
                           "  exit 4\n"
                           "fi\n"
                           "exit $answer\n");
        chmod((dir / "bin" / "xdg-open").c_str(), 0755);
        answer("0");
        auto made = qmtest::run_program({"--create-demo", (dir / "demo").string()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        program = qmtest::start_program(
            {"--library", (dir / "demo" / "Voorbeeld.db").string()},
            with(english, {x.env(), "PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH")}));
        window = x.wait_for_shown("Quiremark - ");
        ASSERT_NE(window, 0u) << program->wait(1000).err;
    }

    void TearDown() override
    {
        qmtest::write_text(dir / "release", "");
        if (window) {
            x.close_window(window);
            EXPECT_EQ(program->wait(20000).exit_code, 0);
        }
    }

    void answer(const std::string& a) { qmtest::write_text(dir / "answer", a + "\n"); }
    // The opener's starts so far: "pid target".
    std::vector<std::string> opened()
    {
        std::ifstream in(dir / "opened.txt");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    void language(const std::string& code)
    {
        static const std::map<std::string, int> index = {{"en", 0}, {"nl", 1}, {"de", 2},
                                                        {"fr", 3}, {"es", 4}, {"it", 5}};
        EXPECT_EQ(send.send(".menu.settings.language invoke " + std::to_string(index.at(code))), "OK ");
    }

    qmtest::Scratch dir;
    qmtest::Xvfb x{"1366x768x24"};
    qmtest::Sender send{dir.path(), with(english, {x.env()})};
    std::unique_ptr<qmtest::Child> program;
    unsigned long window = 0;
};

// F1 with an opener that fails: the teacher is told, in each language, and
// the box closes with Return. The subcommand answers the same failure.
TEST_F(HelpFromTheRunningProgram, AFailingOpenerIsReportedInEveryLanguage)
{
    qm::set_language("en");
    language("en");
    answer("0");
    EXPECT_EQ(send.send("qm openhelp offline"), "OK ");
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0].substr(opened()[0].find(' ') + 1),
              (Path(QM_DIST_DIR) / "help" / "en" / "help.html").string());
    const std::string failed = "ERR " + std::string(qm::translate("help_open_failed"));
    for (const char* status : {"3", "4"}) {
        answer(status);
        EXPECT_EQ(send.send("qm openhelp online"), failed) << status;
        EXPECT_EQ(send.send("qm openhelp offline"), failed) << status;
    }

    answer("4");
    const std::pair<const char*, qm::Language> languages[] = {
        {"en", qm::Language::English}, {"nl", qm::Language::Dutch},   {"de", qm::Language::German},
        {"fr", qm::Language::French},  {"es", qm::Language::Spanish}, {"it", qm::Language::Italian},
    };
    for (const auto& [code, lang] : languages) {
        language(code);
        const std::string text(qm::translate_in("help_open_failed", lang));
        const size_t before = opened().size();
        x.point_at(window);
        x.key("F1");
        const unsigned long box = x.wait_for_window(text);
        ASSERT_NE(box, 0u) << code << ": no message for the failed opener";
        EXPECT_EQ(opened().size(), before + 1) << code;
        EXPECT_EQ(opened().back().substr(opened().back().find(' ') + 1),
                  (Path(QM_DIST_DIR) / "help" / code / "help.html").string());
        EXPECT_EQ(x.title(box), text) << code;
        EXPECT_EQ(send.value(".__tk__messagebox.msg cget -text"), text) << code;
        x.screenshot(box, qmtest::screenshot_dir() / ("help-open-failed-" + std::string(code) + ".png"));
        x.screenshot(x.root(), qmtest::screenshot_dir() / ("help-open-failed-screen-" + std::string(code) + ".png"));
        EXPECT_TRUE(x.press_until_closed(box, "Return")) << code;
    }
}

// An opener still running after the wait: the call answers that the guide
// was opened while the opener is still there, and the opener is reaped
// once it ends, even with a failure that nobody waits for any more.
TEST_F(HelpFromTheRunningProgram, AnOpenerStillBusyHasOpenedTheGuide)
{
    answer("hold");
    EXPECT_EQ(send.send("qm openhelp offline"), "OK ");
    ASSERT_EQ(opened().size(), 1u);
    const pid_t pid = std::stoi(opened()[0]);
    EXPECT_EQ(kill(pid, 0), 0) << "the opener ended before the answer";
    EXPECT_FALSE(stdfs::exists(dir / "release"));
    // The interface goes on meanwhile.
    EXPECT_EQ(send.send("qm appversion"), "OK " + std::string(qm::program_version));
    qmtest::write_text(dir / "release", "");
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = kill(pid, 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the opener was left as a zombie";
}

}  // namespace
