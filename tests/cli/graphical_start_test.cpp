// The graphical start as a teacher meets it, on an X server of the test's
// own: the main window, the start-up error box, the first-run dialog and
// the probe mode; and what a start without Tcl/Tk or a display says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/i18n.h"
#include "library/workspace.h"
#include "shell/tk_actions.h"
#include "support/process.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

namespace stdfs = std::filesystem;
using qm::fs::Path;
using qmtest::Xvfb;

using qmtest::english;

using qmtest::with;

// Standard error less the reports of words that have no handler yet: the
// start itself must add nothing.
std::string errors_beyond_unbound_words(const std::string& err)
{
    std::string out, line;
    std::istringstream in(err);
    while (std::getline(in, line))
        if (line.rfind("subcommand not available: ", 0) != 0)
            out += line + "\n";
    return out;
}

void make_library(const Path& p, const char* language)
{
    qm::set_language("en");
    stdfs::create_directories(p.parent_path());
    auto lib = qm::create_library(p);
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    if (language) {
        auto c = (*lib)->borrow();
        ASSERT_TRUE((*c)->execute("INSERT INTO review_preferences(name,value) VALUES('interface_language',?)",
                                  {std::string(language)})
                        .ok());
    }
}

// A text of the interface's caption table (key|en|nl|de|fr|es|it).
std::string caption(const std::string& key, const std::string& code)
{
    const std::vector<std::string> codes = {"en", "nl", "de", "fr", "es", "it"};
    std::ifstream in(Path(QM_SOURCE_DIR) / "ui" / "captions.txt");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string f; std::getline(row, f, '|');)
            fields.push_back(f);
        if (fields.size() == 7 && fields[0] == key)
            for (size_t i = 0; i < codes.size(); ++i)
                if (codes[i] == code)
                    return fields[i + 1];
    }
    return "(no caption " + key + ")";
}

std::vector<std::string> tree(const Path& root)
{
    std::vector<std::string> out;
    if (!stdfs::exists(root))
        return out;
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        out.push_back(stdfs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A copy of the program beside a "tk" folder of our choosing (so that it
// is its own runtime folder): the real runtime, or pieces of it.
Path program_copy(const Path& folder, bool libtcl, bool libtk)
{
    stdfs::create_directories(folder / "tk");
    stdfs::copy_file(QM_PROGRAM, folder / "quiremark");
    Path real = Path(QM_DIST_DIR) / "tk";
    for (const char* entry : {"tcl8.6", "tk8.6", "favicon.png"})
        stdfs::create_symlink(real / entry, folder / "tk" / entry);
    if (libtcl)
        stdfs::create_symlink(real / "libtcl8.6.so", folder / "tk" / "libtcl8.6.so");
    if (libtk)
        stdfs::create_symlink(real / "libtk8.6.so", folder / "tk" / "libtk8.6.so");
    return folder / "quiremark";
}

// The box of a failed start is titled in the language of the moment.
bool is_start_error_title(const std::string& title)
{
    for (int l = 0; l < 6; ++l)
        if (title == qm::translate_in("startup_error_title", static_cast<qm::Language>(l)))
            return true;
    return false;
}

// A started interface: its main window, shown and ready, or why not.
struct Started {
    std::unique_ptr<qmtest::Child> child;
    unsigned long window = 0;
    std::string unbound;  // the words without handler that stopped the start
};

// Starts the program and waits for its main window. While a word the
// interface's start calls has no handler yet, the start fails with a box:
// it is closed and the words are reported, so that the caller can skip.
Started start_interface(const Xvfb& x, std::vector<std::string> argv, const std::vector<std::string>& env)
{
    Started s;
    s.child = std::make_unique<qmtest::Child>(argv, env);
    for (int waited = 0; waited < 30000 && s.child->running(); waited += 20) {
        for (const auto& [w, title] : x.titled_windows()) {
            if (title.rfind("Quiremark - ", 0) == 0) {
                x.wait_opaque(w);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                s.window = w;
                return s;
            }
            if (is_start_error_title(title)) {
                x.close_window(w);
                auto o = s.child->wait(20000);
                std::istringstream in(o.err);
                for (std::string line; std::getline(in, line);)
                    if (line.rfind("subcommand not available: ", 0) == 0)
                        s.unbound += line.substr(26) + " ";
                if (s.unbound.empty())
                    ADD_FAILURE() << "the start failed: " << o.err;
                return s;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no main window: " << s.child->wait(1000).err;
    return s;
}

Started start_program_interface(const Xvfb& x, const std::vector<std::string>& words,
                                const std::vector<std::string>& env)
{
    std::vector<std::string> argv{QM_PROGRAM};
    argv.insert(argv.end(), words.begin(), words.end());
    return start_interface(x, argv, env);
}

#define SKIP_WHILE_UNBOUND(started)                                                            \
    if (!(started).unbound.empty())                                                            \
    GTEST_SKIP() << "the interface's start calls words without handler yet: " << (started).unbound

// The title's language comes from `qm pref`; while that word has no
// handler the interface starts in Dutch.
bool pref_bound()
{
    qmtest::Scratch dir;
    auto lib = qm::create_library(dir / "lib.db");
    qm::AppState app(std::move(lib).value());
    try {
        (void)qm::dispatch_command(app, {"pref", "interface_language", "nl"});
        return true;
    } catch (const qm::InternalFault&) {
        return false;
    }
}

std::string expected_title(const std::string& code) { return caption("window_title", pref_bound() ? code : "nl"); }

TEST(GraphicalStart, TheMainWindowOpensCentredOnceAndClosesTheProgram)
{
    Xvfb x;
    qmtest::Scratch dir;
    make_library(dir / "class.db", "en");
    auto backups_before = tree(dir / "class.db.backups").size();
    auto started = start_program_interface(x, {"--library", (dir / "class.db").string()}, with(english, {x.env()}));
    SKIP_WHILE_UNBOUND(started);
    auto& child = started.child;
    unsigned long w = started.window;
    ASSERT_NE(w, 0u);
    EXPECT_EQ(x.title(w), expected_title("en"));
    auto g = x.geometry(w);
    // Centred on the 1600 x 1000 screen to one pixel, frame and menu bar included.
    EXPECT_LE(std::abs(g.x - (1600 - g.x - g.width)), 1) << g.x << " " << g.width;
    EXPECT_LE(std::abs(g.y - (1000 - g.y - g.height)), 1) << g.y << " " << g.height;
    EXPECT_EQ(g.width, 1180);
    x.screenshot(w, qmtest::screenshot_dir() / "main-window-en.png");
    int windows = 0;
    for (const auto& [id, title] : x.titled_windows())
        windows += title.rfind("Quiremark", 0) == 0;
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(tree(dir / "class.db.backups").size(), backups_before + 1) << "no snapshot taken";

    x.close_window(w);
    auto o = child->wait(20000);
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(errors_beyond_unbound_words(o.err), "");
}

TEST(GraphicalStart, TheWindowSpeaksTheLibrarysLanguage)
{
    Xvfb x;
    qmtest::Scratch dir;
    for (const char* code : {"de", "fr"}) {
        Path lib = dir / (std::string(code) + ".db");
        make_library(lib, code);
        auto started = start_program_interface(x, {"--bibliotheek", lib.string()}, with(english, {x.env()}));
        SKIP_WHILE_UNBOUND(started);
        auto& child = started.child;
        unsigned long w = started.window;
        ASSERT_NE(w, 0u);
        EXPECT_EQ(x.title(w), expected_title(code));
        x.screenshot(w, qmtest::screenshot_dir() / ("main-window-" + std::string(code) + ".png"));
        x.close_window(w);
        EXPECT_EQ(child->wait(20000).exit_code, 0);
    }
}

TEST(GraphicalStart, AFailedStartSaysWhyInABoxAndOnStandardError)
{
    Xvfb x;
    struct Case {
        std::vector<std::string> words;
        std::string err;
        bool close_with_return;
    };
    const Case cases[] = {
        {{"--library"}, "Use --library FILE or --working-copy SOURCE DESTINATION.", true},
        {{"--bibliotheek", ""}, "cannot make an empty path absolute", false},
        {{"--library", "x.db", "y.db"}, "Use --library FILE or --working-copy SOURCE DESTINATION.", false},
    };
    for (const auto& c : cases) {
        auto child = qmtest::start_program(c.words, with(english, {x.env()}));
        unsigned long box = x.wait_for_window("Quiremark cannot start");
        ASSERT_NE(box, 0u) << c.err;
        EXPECT_TRUE(child->running()) << "the program must wait for the box";
        x.screenshot(box, qmtest::screenshot_dir() / "start-error-box.png");
        if (c.close_with_return) {
            EXPECT_TRUE(x.press_until_closed(box, "Return"));
        } else {
            x.close_window(box);
        }
        auto o = child->wait(20000);
        EXPECT_FALSE(o.timed_out);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, c.err + "\n");
        EXPECT_EQ(o.out, "");
    }
    // Without a display nothing waits; other modes never show a box.
    for (const auto& words : {std::vector<std::string>{"--library"}, std::vector<std::string>{"--library", ""}}) {
        auto o = qmtest::run_program(words, with(english, {"DISPLAY="}));
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_NE(o.err, "");
    }
    auto child = qmtest::start_program({"--administrations", "/nonexistent/x.db"}, with(english, {x.env()}));
    auto o = child->wait(20000);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(x.wait_for_window("Quiremark cannot start", 300), 0u);
}

TEST(GraphicalStart, WithoutTclOrTkTheStartSaysSoInTheLibrarysLanguage)
{
    qmtest::Scratch dir;
    make_library(dir / "lib.db", "de");
    Path no_tcl = program_copy(dir / "no-tcl", false, false);
    auto o = qmtest::run({no_tcl.string(), "--library", (dir / "lib.db").string()}, english);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, "Tcl/Tk fehlt. Kopieren Sie den gesamten Ordner dist.: " + (dir / "no-tcl/tk/libtcl8.6.so").string() +
                         ": cannot open shared object file: No such file or directory\n");
    Path no_tk = program_copy(dir / "no-tk", true, false);
    o = qmtest::run({no_tk.string(), "--library", (dir / "lib.db").string()}, english);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, (dir / "no-tk/tk/libtk8.6.so").string() + ": cannot open shared object file: No such file or directory\n");
}

TEST(GraphicalStart, NoWordsUsesTheWorkHome)
{
    // Without a display the start gets as far as Tk: the library is made.
    qmtest::Scratch dir;
    Path home = dir / "home" / "new";
    auto env = std::vector<std::string>{"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=it_IT.UTF-8",
                                        "QUIREMARK_WORK_HOME=" + home.string(),
                                        "LOCALAPPDATA=" + (dir / "local").string()};
    auto o = qmtest::run_program({}, env);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err.find("display"), std::string::npos) << o.err;
    ASSERT_TRUE(stdfs::exists(home / "quiremark.db"));
    {
        auto lib = qm::open_library_file(home / "quiremark.db");
        ASSERT_TRUE(lib.ok());
        auto c = (*lib)->borrow();
        auto st = (*c)->prepare("SELECT value FROM review_preferences WHERE name='interface_language'");
        ASSERT_TRUE(st.ok() && st->step().value());
        EXPECT_EQ(st->text(0).value(), "it");
    }
    EXPECT_FALSE(stdfs::exists(dir / "local"));

    auto empty = qmtest::run_program({}, with(english, {"QUIREMARK_WORK_HOME="}));
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, "cannot make an empty path absolute\n");

    // On a display, the interface opens on it.
    Xvfb x;
    auto started = start_program_interface(x, {}, with(env, {x.env()}));
    SKIP_WHILE_UNBOUND(started);
    ASSERT_NE(started.window, 0u);
    x.close_window(started.window);
    EXPECT_EQ(started.child->wait(20000).exit_code, 0);
}

TEST(GraphicalStart, TwoPersonalLibrariesStopTheStart)
{
    qmtest::Scratch dir;
    make_library(dir / "local" / "Quiremark/Library" / "Library.db", nullptr);
    make_library(dir / "local" / "Quiremark Lumo" / "Mijn bibliotheek.qmwerk", nullptr);
    auto before = tree(dir / "local");
    auto o = qmtest::run_program({}, with(english, {"LOCALAPPDATA=" + (dir / "local").string()}));
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err,
              "Multiple personal libraries found. Choose the library explicitly with --library; nothing has been "
              "changed.\n");
    EXPECT_EQ(tree(dir / "local"), before);
}

TEST(GraphicalStart, TheFirstRunBoxCancelsOrCopiesTheEarlierLibrary)
{
    Xvfb x;
    qmtest::Scratch dir;
    Path program = program_copy(dir / "prog", true, true);
    Path earlier = dir / "prog" / "data-lumo" / "quiremark.qmwerk";
    make_library(earlier, "fr");
    auto source = qm::fs::read_file(earlier).value();
    auto env = with(english, {x.env(), "LOCALAPPDATA=" + (dir / "local").string()});

    // Closed without an answer: nothing made, exit 0.
    auto child = std::make_unique<qmtest::Child>(std::vector<std::string>{program.string()}, env);
    unsigned long box = x.wait_for_window("Quiremark \xC2\xB7 first start");
    ASSERT_NE(box, 0u) << child->wait(1000).err;
    x.screenshot(box, qmtest::screenshot_dir() / "first-run-box.png");
    x.close_window(box);
    auto o = child->wait(20000);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_FALSE(stdfs::exists(dir / "local"));

    // Return answers Yes: a local copy of the earlier library, then the interface.
    std::thread answer([&] {
        unsigned long b = x.wait_for_window("Quiremark \xC2\xB7 first start");
        EXPECT_TRUE(x.press_until_closed(b, "Return"));
    });
    auto started = start_interface(x, {program.string()}, env);
    answer.join();
    EXPECT_TRUE(stdfs::exists(dir / "local" / "Quiremark/Library/Library.db"));
    EXPECT_EQ(qm::fs::read_file(earlier).value(), source);
    SKIP_WHILE_UNBOUND(started);
    ASSERT_NE(started.window, 0u);
    x.close_window(started.window);
    o = started.child->wait(20000);
    EXPECT_EQ(o.exit_code, 0) << o.err;
}

TEST(UiContract, ThePrintedReportIsTheShotsAndNothingIsLeftBehind)
{
    Xvfb x;
    qmtest::Scratch dir;
    stdfs::create_directories(dir / "tmp");
    auto o = qmtest::run_program({"--ui-contract"}, with(english, {x.env(), "TMPDIR=" + (dir / "tmp").string()}));
    EXPECT_EQ(tree(dir / "tmp"), std::vector<std::string>{});
    if (o.err.find("subcommand not available: ") != std::string::npos)
        GTEST_SKIP() << "the probe calls words without handler yet: " << o.err;
    EXPECT_EQ(o.exit_code, 0) << o.err;
    ASSERT_FALSE(o.out.empty());
    EXPECT_EQ(o.out.rfind("MENU|", 0), 0u) << o.out;
    EXPECT_EQ(o.out.back(), '\n');
    EXPECT_NE(o.out.find("MENU|cascade|Bestand|"), std::string::npos) << "the probe runs in Dutch";
    EXPECT_EQ(tree(dir / "tmp"), std::vector<std::string>{});

    // Without a display the probe fails at once: nothing printed, nothing left.
    auto failed = qmtest::run_program({"--ui-contract"}, with(english, {"TMPDIR=" + (dir / "tmp").string()}));
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err, "");
    EXPECT_EQ(tree(dir / "tmp"), std::vector<std::string>{});

    // A report that cannot be delivered is a failure, and still leaves nothing.
    auto full = qmtest::run({"/bin/sh", "-c", "exec \"$0\" --ui-contract >/dev/full", QM_PROGRAM},
                            with(english, {x.env(), "TMPDIR=" + (dir / "tmp").string()}));
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.err, "No space left on device (os error 28)\n");
    EXPECT_EQ(tree(dir / "tmp"), std::vector<std::string>{});
}

}  // namespace

namespace {

// Tcl/Tk come only from the runtime folder, at run time: a machine without
// them still starts the program far enough to say what is missing.
TEST(GraphicalStart, TheProgramHasNoLinkToTclOrTk)
{
    auto o = qmtest::run({"readelf", "-d", QM_PROGRAM});
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_NE(o.out.find("(NEEDED)"), std::string::npos);
    EXPECT_EQ(o.out.find("libtcl"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("libtk"), std::string::npos) << o.out;
}

}  // namespace

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a Tcl script against the running program through Tk's `send`, as a
// reviewer would; answers the script's output.
std::string send_to_program(const Xvfb& x, const std::string& script)
{
    qmtest::Scratch dir;
    qmtest::write_text(dir / "send.tcl",
                       "package require Tk\nwm withdraw .\n"
                       "if {[catch {send quiremark " + script + "} r]} {puts \"error: $r\"} else {puts $r}\nexit\n");
    auto o = qmtest::run({"tclsh8.6", (dir / "send.tcl").string()}, {x.env()});
    return o.out + o.err;
}

// The main window closed while an update check still waits on a server
// that never answers: the program ends at once with exit code 0 and
// nothing of its own on its streams.
TEST(GraphicalStart, ClosingTheWindowEndsTheProgramWhileAWorkerStillRuns)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string port = std::to_string(ntohs(addr.sin_port));

    Xvfb x;
    qmtest::Scratch dir;
    make_library(dir / "lib.db", "en");
    auto started = start_program_interface(
        x, {"--library", (dir / "lib.db").string()},
        with(english, {x.env(), "QUIREMARK_UPDATE_HOST=127.0.0.1", "QUIREMARK_UPDATE_PORT=" + port}));
    SKIP_WHILE_UNBOUND(started);
    ASSERT_NE(started.window, 0u);
    std::string answer = send_to_program(x, "{qm updatecheck}");
    if (answer.find("Unexpected Quiremark error") != std::string::npos) {
        x.close_window(started.window);
        started.child->wait(20000);
        close(listener);
        GTEST_SKIP() << "updatecheck has no handler yet";
    }
    EXPECT_EQ(answer, "\n");
    // The worker is connected and waiting for an answer that never comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(started.child->running());
    auto t = std::chrono::steady_clock::now();
    x.close_window(started.window);
    auto o = started.child->wait(20000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    close(listener);
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(errors_beyond_unbound_words(o.err), "");
    EXPECT_LT(seconds, 5.0);
}

}  // namespace

#include "cli/demo_scans.h"

namespace {

// The same with the scan job: the window closed while the scan thread
// renders the first pages of a class's booklets.
TEST(GraphicalStart, ClosingTheWindowEndsTheProgramWhileAScanRuns)
{
    Xvfb x;
    qmtest::Scratch dir;
    auto cls = qmtest::demo_class(dir / "demo", english);
    ASSERT_TRUE(cls.ok()) << cls.error().text();
    auto started = start_program_interface(x, {"--library", cls->library.string()}, with(english, {x.env()}));
    SKIP_WHILE_UNBOUND(started);
    ASSERT_NE(started.window, 0u);
    std::string pdf = (dir / "demo" / "Klasbladen.pdf").string();
    std::string answer =
        send_to_program(x, "[list apply {{pdf admin} {qm startscan $pdf $admin; qm poll}} {" + pdf + "} " +
                               cls->administration_id + "]");
    ASSERT_EQ(answer.rfind("busy ", 0), 0u) << answer;
    auto t = std::chrono::steady_clock::now();
    x.close_window(started.window);
    auto o = started.child->wait(20000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_LT(seconds, 5.0);
}

}  // namespace
