// One library, one program: a second graphical start on a library that a
// running program has open is refused in the start-up box, whichever path
// names the library; a killed program leaves no lock behind; and the
// command-line modes read an open library as they read a closed one.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "cli/demo_scans.h"
#include "core/i18n.h"
#include "library/workspace.h"
#include "support/process.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

namespace stdfs = std::filesystem;
using qm::fs::Path;
using qmtest::Xvfb;

using qmtest::english;

using qmtest::with;

void set_preference(const Path& library, const std::string& name, const std::string& value)
{
    auto lib = qm::open_library_file(library);
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    auto c = (*lib)->borrow();
    ASSERT_TRUE((*c)->execute("INSERT OR REPLACE INTO review_preferences(name,value) VALUES(?,?)", {name, value})
                    .ok());
}

std::string preference(const Path& library, const std::string& name)
{
    auto lib = qm::open_library_file(library);
    if (!lib.ok())
        return "(" + lib.error().text() + ")";
    auto c = (*lib)->borrow();
    auto st = (*c)->prepare("SELECT value FROM review_preferences WHERE name=?");
    if (!st.ok() || !st->bind(1, name).ok())
        return "(no query)";
    auto row = st->step();
    return row.ok() && *row ? st->text(0).value() : "(none)";
}

// A library of the teacher's, made in English and without the daily update
// check, so that a running program leaves the file alone while it is idle.
Path make_library(const Path& p)
{
    qm::set_language("en");
    stdfs::create_directories(p.parent_path());
    EXPECT_TRUE(qm::create_library(p).ok());
    set_preference(p, "check_updates", "0");
    return p;
}

// Every entry below a folder, hidden ones included, with its size and last
// change: what a start altered.
std::map<std::string, std::string> state_of(const Path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(root)) {
        std::error_code ec;
        auto size = e.is_regular_file(ec) ? std::to_string(e.file_size(ec)) : "-";
        auto when = e.last_write_time(ec).time_since_epoch().count();
        out[stdfs::relative(e.path(), root).string()] = size + " " + std::to_string(when);
    }
    return out;
}

// Runs a Tcl script in the running program through Tk's `send`.
std::string send_to_program(const Xvfb& x, const std::string& script)
{
    qmtest::Scratch dir;
    qmtest::write_text(dir / "send.tcl",
                       "package require Tk\nwm withdraw .\n"
                       "if {[catch {send quiremark " + script + "} r]} {puts \"error: $r\"} else {puts $r}\nexit\n");
    auto o = qmtest::run({"tclsh8.6", (dir / "send.tcl").string()}, {x.env()});
    return o.out + o.err;
}

// The main window of a program started on this library, shown and ready.
unsigned long main_window(const Xvfb& x, qmtest::Child& child)
{
    unsigned long w = x.wait_for_shown("Quiremark - ");
    if (!w)
        ADD_FAILURE() << "no main window: " << child.wait(1000).err;
    return w;
}


TEST(OneLibraryOneProgram, ASecondStartIsRefusedInTheLibrarysLanguage)
{
    Xvfb x("1366x768x24");
    qmtest::Scratch dir;
    const Path library = make_library(dir / "school" / "class.db");
    stdfs::create_directories(dir / "elsewhere");
    stdfs::create_symlink(library, dir / "elsewhere" / "link.db");

    auto first = qmtest::start_program({"--library", library.string()}, with(english, {x.env()}));
    const unsigned long window = main_window(x, *first);
    ASSERT_NE(window, 0u);

    // The same library by its own name, through a link, and by a relative
    // path with a detour, each started the way a teacher starts it.
    struct Way {
        const char* what;
        std::vector<std::string> argv;
        const char* language;
    };
    const std::string program = QM_PROGRAM;
    const std::vector<Way> ways = {
        {"its own path", {program, "--library", library.string()}, "en"},
        {"a symbolic link", {program, "--bibliotheek", (dir / "elsewhere" / "link.db").string()}, "nl"},
        {"a relative path",
         {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" --library ../school/./class.db", program,
          (dir / "elsewhere").string()},
         "de"},
        {"its own path", {program, "--library", library.string()}, "fr"},
        {"its own path", {program, "--library", library.string()}, "es"},
        {"its own path", {program, "--library", library.string()}, "it"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(std::string(way.what) + " in " + way.language);
        // The running program switches the library's language, as the
        // teacher does in its Settings menu.
        EXPECT_EQ(send_to_program(x, std::string("{qm setpref interface_language ") + way.language + "}"), "\n");
        const qm::Language lang = qm::set_language(way.language);
        const auto before = state_of(dir.path());

        qmtest::Child second(way.argv, with(english, {x.env()}));
        const unsigned long box = x.wait_for_window(std::string(qm::translate_in("startup_error_title", lang)));
        ASSERT_NE(box, 0u) << second.wait(1000).err;
        EXPECT_TRUE(second.running()) << "the program must wait for the box";
        x.screenshot(box, qmtest::screenshot_dir() / ("library-open-box-" + std::string(way.language) + ".png"));
        EXPECT_EQ(x.titled_windows().size(), 2u) << "the main window and the box, nothing more";
        x.close_window(box);
        auto o = second.wait(20000);
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, std::string(qm::translate_in("work_library_open", lang)) + "\n");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(state_of(dir.path()), before) << "the refused start changed a file";
    }

    // The first program works on, and what it stores is in the file.
    EXPECT_TRUE(first->running());
    EXPECT_EQ(send_to_program(x, "{qm setpref order byquestion}"), "\n");
    x.close_window(window);
    auto o = first->wait(20000);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(preference(library, "order"), "byquestion");
    EXPECT_EQ(preference(library, "interface_language"), "it");

    // Closed, the library opens again, through the link as well.
    auto again = qmtest::start_program({"--library", (dir / "elsewhere" / "link.db").string()},
                                       with(english, {x.env()}));
    const unsigned long w = main_window(x, *again);
    ASSERT_NE(w, 0u);
    x.close_window(w);
    EXPECT_EQ(again->wait(20000).exit_code, 0);
}

TEST(OneLibraryOneProgram, AKilledProgramsLibraryOpensAtOnce)
{
    Xvfb x;
    qmtest::Scratch dir;
    const Path library = make_library(dir / "class.db");
    auto killed = qmtest::start_program({"--library", library.string()}, with(english, {x.env()}));
    ASSERT_NE(main_window(x, *killed), 0u);
    ASSERT_EQ(::kill(killed->pid(), SIGKILL), 0);
    auto k = killed->wait(20000);
    EXPECT_EQ(k.exit_code, 128 + SIGKILL);
    ASSERT_TRUE(x.wait_until_gone("Quiremark - "));

    auto next = qmtest::start_program({"--library", library.string()}, with(english, {x.env()}));
    const unsigned long w = main_window(x, *next);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x.wait_for_window("Quiremark cannot start", 0), 0u);
    x.close_window(w);
    auto o = next->wait(20000);
    EXPECT_EQ(o.exit_code, 0) << o.err;
}

TEST(OneLibraryOneProgram, CommandLineModesReadAnOpenLibraryAsAClosedOne)
{
    Xvfb x;
    qmtest::Scratch dir;
    auto cls = qmtest::demo_class(dir / "demo", english);
    ASSERT_TRUE(cls.ok()) << cls.error().text();
    set_preference(cls->library, "check_updates", "0");
    const std::string pdf = (dir / "demo" / "Klasbladen.pdf").string();
    auto closed_list = qmtest::run_program({"--administrations", cls->library.string()}, english);
    ASSERT_EQ(closed_list.exit_code, 0) << closed_list.err;
    auto closed_rows = qmtest::run_program({"--analyze", cls->library.string(), cls->administration_id, pdf}, english);
    ASSERT_EQ(closed_rows.exit_code, 0) << closed_rows.err;

    auto running = qmtest::start_program({"--library", cls->library.string()}, with(english, {x.env()}));
    const unsigned long window = main_window(x, *running);
    ASSERT_NE(window, 0u);
    const auto before = state_of(dir.path());

    auto list = qmtest::run_program({"--afnames", cls->library.string()}, english);
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.out, closed_list.out);
    auto rows = qmtest::run_program({"--analyse", cls->library.string(), cls->administration_id, pdf}, english);
    EXPECT_EQ(rows.exit_code, 0) << rows.err;
    EXPECT_EQ(rows.out, closed_rows.out);
    EXPECT_EQ(state_of(dir.path()), before) << "a reading mode wrote";

    auto copy = qmtest::run_program({"--werkkopie", cls->library.string(), (dir / "copy.db").string()}, english);
    EXPECT_EQ(copy.exit_code, 0) << copy.err;
    EXPECT_EQ(qmtest::run_program({"--administrations", (dir / "copy.db").string()}, english).out, closed_list.out);

    EXPECT_TRUE(running->running());
    x.close_window(window);
    EXPECT_EQ(running->wait(20000).exit_code, 0);
}

}  // namespace
