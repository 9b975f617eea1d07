// Opening the user guide through a stand-in xdg-open on the search path.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/i18n.h"
#include "platform/files.h"
#include "shell/help.h"
#include "support/temp.h"

namespace {

namespace stdfs = std::filesystem;

// Reads what the stand-in wrote, waiting for it to finish: its argument
// line, then its process id.
std::vector<std::string> wait_for_lines(const qm::fs::Path& file, size_t n)
{
    // Polls for about five seconds at most (500 rounds of 10 ms). The file is opened afresh each
    // round, and one that does not exist yet simply gives no lines.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        if (lines.size() >= n)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout the caller gets an empty list, so its check on the number of lines fails.
    return {};
}

// True once the process is gone for good (reaped, not a zombie).
bool reaped(pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        // Signal 0 delivers nothing and only asks whether the process exists. A zombie still holds
        // its id, so the call keeps succeeding until the parent has waited for it.
        if (kill(pid, 0) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Help, TheGuideOpensInTheBrowserByLanguageAndForm)
{
    qmtest::Scratch dir;
    stdfs::create_directories(dir / "bin");
    stdfs::create_directories(dir / "runtime" / "help" / "en");
    stdfs::create_directories(dir / "runtime" / "help" / "nl");
    qmtest::write_text(dir / "runtime" / "help" / "en" / "help.html", "<html></html>");
    qmtest::write_text(dir / "runtime" / "help" / "nl" / "help.html", "<html></html>");
    qm::fs::Path log = dir / "opened.txt";
    // A descriptor of ours that a careless spawn would hand on; the
    // stand-in reports whether it sees it.
    qm::fs::Path marker = dir / "marker";
    qmtest::write_text(marker, "");
    // Opened without O_CLOEXEC, so a child inherits it across exec unless the spawning code
    // prevents that. It stays open through all the cases.
    int fd = ::open(marker.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The script writes three lines: its arguments joined, its own process id, and [yes] or [no]
    // for whether one of its descriptors links to the marker file.
    qmtest::write_text(dir / "bin" / "xdg-open",
                       "#!/bin/sh\n"
                       "seen=no; for f in /proc/$$/fd/*; do [ \"$(readlink $f)\" = '" + marker.string() +
                           "' ] && seen=yes; done\n"
                       "printf '%s\\n%s\\n[%s]\\n' \"$*\" $$ $seen >> '" + log.string() + "'\n");
    chmod((dir / "bin" / "xdg-open").c_str(), 0755);
    std::string path = std::getenv("PATH");
    setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);

    struct Case {
        const char* language;
        bool online;
        std::string opened;  // empty: refused
        const char* error;
    };
    qm::fs::Path runtime = dir / "runtime";
    // Only en and nl have a local page in the scratch runtime, so German is refused offline but
    // opens online, where no local file is needed.
    const Case cases[] = {
        {"en", false, (runtime / "help" / "en" / "help.html").string(), nullptr},
        {"nl", false, (runtime / "help" / "nl" / "help.html").string(), nullptr},
        {"de", false, "", "The local guide is missing. Reinstall Quiremark or choose the online guide."},
        {"de", true, "https://quiremark.invalid/quiremark/de/help.html", nullptr},
        {"it", true, "https://quiremark.invalid/quiremark/it/help.html", nullptr},
    };
    for (const auto& c : cases) {
        // The script appends to the log, so lines left by the previous case would satisfy the wait
        // at once and be compared with the wrong page.
        stdfs::remove(log);
        qm::set_language(c.language);
        auto s = qm::open_help_in(runtime, c.online);
        if (c.error) {
            ASSERT_FALSE(s.ok());
            // The refusal comes in the current language, German here, so it is compared with the
            // translation; the English wording is checked separately.
            EXPECT_EQ(s.error().text(), qm::translate("help_missing"));
            EXPECT_EQ(qm::translate_in("help_missing", qm::Language::English), c.error);
            continue;
        }
        ASSERT_TRUE(s.ok()) << s.error().text();
        auto lines = wait_for_lines(log, 3);
        ASSERT_EQ(lines.size(), 3u) << c.language;
        EXPECT_EQ(lines[0], c.opened);
        EXPECT_EQ(lines[2], "[no]") << "a descriptor of ours reached the opener";
        EXPECT_TRUE(reaped(std::stoi(lines[1]))) << "the opener was left as a zombie";
    }

    // No opener on the search path.
    setenv("PATH", (dir / "runtime").c_str(), 1);
    // The loop leaves Italian set, and the message below is compared as English text.
    qm::set_language("en");
    auto s = qm::open_help_in(runtime, true);
    // PATH is put back before the assertions, because a failing ASSERT returns from the test at
    // once.
    setenv("PATH", path.c_str(), 1);
    ::close(fd);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "Could not open the user guide");
}

// What the opener answers within the wait decides: a failure status or a
// signal is "help_open_failed"; an opener still busy then (a browser run in
// the foreground) has opened the guide, whatever it answers later.
TEST(Help, TheOpenersAnswerDecides)
{
    qmtest::Scratch dir;
    stdfs::create_directories(dir / "bin");
    const qm::fs::Path release = dir / "release";
    const qm::fs::Path log = dir / "opened.txt";
    std::string path = std::getenv("PATH");
    setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    qm::set_language("en");
    struct Case {
        const char* what;
        std::string body;
        bool opened;
    };
    const Case cases[] = {
        {"success", "exit 0", true},
        {"no program for the target", "exit 3", false},
        {"the program failed", "exit 4", false},
        {"any other status", "exit 1", false},
        {"killed", "kill -KILL $$", false},
        {"still busy after the wait, failing later",
         "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done; exit 4", true},
    };
    for (const Case& c : cases) {
        stdfs::remove(log);
        qmtest::write_text(dir / "bin" / "xdg-open",
                           "#!/bin/sh\nprintf '%s\\n' $$ > '" + log.string() + "'\n" + c.body + "\n");
        chmod((dir / "bin" / "xdg-open").c_str(), 0755);
        auto s = qm::open_help_in(qm::fs::Path(QM_DIST_DIR), true);
        auto lines = wait_for_lines(log, 1);
        ASSERT_EQ(lines.size(), 1u) << c.what;
        if (c.opened) {
            EXPECT_TRUE(s.ok()) << c.what << ": " << s.error().text();
        } else {
            ASSERT_FALSE(s.ok()) << c.what;
            EXPECT_EQ(s.error().text(), "Could not open the user guide") << c.what;
        }
        qmtest::write_text(release, "");
        EXPECT_TRUE(reaped(std::stoi(lines[0]))) << c.what << ": the opener was left as a zombie";
        stdfs::remove(release);
    }
    setenv("PATH", path.c_str(), 1);
}

TEST(Help, TheBuildLaysOutAPagePerLanguage)
{
    for (const char* code : {"en", "nl", "de", "fr", "es", "it"}) {
        auto page = qm::fs::read_file(qm::offline_help_page(qm::fs::Path(QM_DIST_DIR), code));
        ASSERT_TRUE(page.ok()) << code;
        // The searched text ends at the quote after the code, so further attributes may follow in
        // the tag.
        EXPECT_NE(page->find("<html lang=\"" + std::string(code) + "\""), std::string::npos) << code;
    }
}

}  // namespace
