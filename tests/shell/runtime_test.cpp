// The embedded interface's pieces and the rule by which an evaluation
// succeeds or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/embedded.h"
#include "platform/tcl.h"
#include "shell/runtime.h"

namespace {

namespace stdfs = std::filesystem;

// Compares the embedded Tcl pieces with the ui folder of the source tree, then evaluates single
// scripts, then makes whole probe runs. The probe runs go through ProbeRun, which ties a scratch
// library, a script host with a canned dispatcher and an interpreter to one X server shared by the
// process. Its run method hands script pieces and probe pieces to run_interpreter, and the tests
// compare the returned status and the captured standard output.
std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    // The folder is put back with a forward slash, so a.tcl in ui/script becomes "script/a.tcl",
    // the form the embedded names have. Subfolders are not entered.
    for (const auto& e : stdfs::directory_iterator(stdfs::path(QM_SOURCE_DIR) / "ui" / folder))
        if (e.path().extension() == ".tcl")
            names.push_back(folder + "/" + e.path().filename().string());
    // A directory iterator gives its entries in no set order; without the sort the comparison with
    // the embedded list would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// The list the program and the Tcl tests share names every piece, in name
// order, and each is embedded.
TEST(InterfacePieces, TheListHoldsEveryPieceInNameOrder)
{
    auto as_strings = [](const std::vector<std::string_view>& v) {
        return std::vector<std::string>(v.begin(), v.end());
    };
    auto script = as_strings(qm::script_piece_names());
    auto probe = as_strings(qm::probe_piece_names());
    EXPECT_EQ(script, files_in("script"));
    EXPECT_EQ(probe, files_in("probe"));
    // The two comparisons above still hold when a piece disappears from the folder and the list
    // together; the fixed counts catch that, and must be changed when a piece is added or removed.
    EXPECT_EQ(script.size(), 13u);
    EXPECT_EQ(probe.size(), 3u);
    for (const auto& name : script)
        EXPECT_FALSE(qm::embedded_file(name).empty()) << name;
}

TEST(InterfacePieces, AFailingPieceFailsWithExactlyItsText)
{
    auto rt = qm::load_tcl_runtime(qm::fs::Path(QM_DIST_DIR) / "tk");
    ASSERT_TRUE(rt.ok()) << rt.error().text();
    auto interp = qm::Interpreter::create(*rt.value());
    struct Case {
        std::string script;
        std::string failure;  // empty: success
    };
    // The break and the code 5 are completion codes other than a Tcl error, yet at the top level
    // they must fail too. In the second case the braces stop Tcl from substituting [x] and $y, so
    // brackets, dollar sign and both backslashes must come back as written.
    const Case cases[] = {
        {"set a 1", ""},
        {"error {Stuk faalt: [x] $y \\\\ \xC3\xA9\xF0\x9F\x98\x80}", "Stuk faalt: [x] $y \\\\ \xC3\xA9\xF0\x9F\x98\x80"},
        {"return -code break", "invoked \"break\" outside of a loop"},
        {"proc p {} {return -code 5 odd}; p", "command returned bad code: 5"},
        {"nosuchcommand", "invalid command name \"nosuchcommand\""},
        {"set b [string repeat x 3]\nerror $b", "xxx"},
    };
    // One interpreter serves all cases, so a failed evaluation must also leave it fit for the
    // next.
    for (const auto& c : cases) {
        auto s = interp->eval(c.script);
        if (c.failure.empty()) {
            EXPECT_TRUE(s.ok()) << c.script;
        } else {
            ASSERT_FALSE(s.ok()) << c.script;
            EXPECT_EQ(s.error().text(), c.failure) << c.script;
        }
    }
}

TEST(InterfacePieces, PathsReachTclWithForwardSlashes)
{
    EXPECT_EQ(qm::tcl_path(qm::fs::Path("C:\\Program Files\\Quiremark\\dist\\tk")),
              "C:/Program Files/Quiremark/dist/tk");
    EXPECT_EQ(qm::tcl_path(qm::fs::Path("/opt/qm/dist/tk/favicon.png")), "/opt/qm/dist/tk/favicon.png");
}

}  // namespace

#include <cstdlib>

#include "core/i18n.h"
#include "library/workspace.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

// The interpreter's run with pieces of the test's own, on the test's own
// X server: what the program sets before the script, the probe's report.
// One server for the whole process: Tk keeps its connection to the first
// display it opened, and a server gone under it ends the process.
qmtest::Xvfb& shared_server()
{
    // The server starts at the first call, so tests that need no display do not start it.
    static qmtest::Xvfb server;
    return server;
}

// Members are destroyed in reverse order, so the host goes before the app it refers to, and the
// scratch folder goes last, after the library inside it.
struct ProbeRun {
    qmtest::Xvfb& server = shared_server();
    qmtest::Scratch dir;
    std::unique_ptr<qm::AppState> app;
    std::unique_ptr<qm::ScriptHost> host;
    std::unique_ptr<qm::Interpreter> interp;
    ProbeRun()
    {
        qm::set_language("en");
        setenv("DISPLAY", server.name().c_str(), 1);
        auto rt = qm::load_tcl_runtime(qm::fs::Path(QM_DIST_DIR) / "tk");
        // The ASSERT macros return from the function they stand in, which a constructor does not
        // allow; an exception fails the test instead.
        if (!rt.ok())
            throw std::runtime_error(rt.error().text());
        auto lib = qm::create_library(dir / "test.db");
        app = std::make_unique<qm::AppState>(std::move(lib).value());
        host = std::make_unique<qm::ScriptHost>(qm::ScriptHost{*app, rt.value()->api});
        // Answers with the first word only: "qm pref interface_language nl" gives "answer to
        // pref", which shows that the call came through the host.
        host->dispatch = [](qm::AppState&, const qm::Words& w) -> qm::Result<qm::json::Value> {
            return qm::json::Value("answer to " + (w.empty() ? std::string() : w[0]));
        };
        interp = qm::Interpreter::create(*rt.value());
    }
    ~ProbeRun() { interp.reset(); }
    // Runs in probe mode; answers the result and what was printed.
    std::pair<qm::Status, std::string> run(const qm::InterfaceScript& pieces)
    {
        testing::internal::CaptureStdout();
        qm::Status s = qm::run_interpreter(*interp, *host, pieces, true, dir / "test.db");
        return {s, testing::internal::GetCapturedStdout()};
    }
};

// ::seen records eight values as the first script piece finds them, so they show what was set
// before any script ran. The run itself calls startApp after the script pieces.
const char* const script_globals =
    "set ::seen [list [info exists ::embeddedCatalogs] [info exists ::embeddedCaptions] [encoding system] "
    "[string match */tk/favicon.png $::appIcon] [file isdirectory $::tcl_library] [file isdirectory $::tk_library] "
    "[wm state .] [qm pref interface_language nl]]\n"
    "set ::firstCaption [lindex [split $::embeddedCaptions \\n] 0]\n"
    "proc startApp {} {update idletasks; wm attributes . -alpha 0; wm title . Proef; wm deiconify .; update;"
    " wm attributes . -alpha 1}\n";

TEST(ProbeMode, TheReportIsTheShotsJoinedWithOneLineFeedMore)
{
    ProbeRun r;
    qm::InterfaceScript pieces{
        {script_globals, "proc autoUpdateCheck {} {error {never in probe mode}}"},
        {"set shots [list $::seen $::firstCaption]",
         "lappend shots \"map=$::startupMaps\" [string equal $::probeDir [file dirname [file normalize $::probeDir/x]]]"
         " \"two\\nlines\" {}"}};
    auto [status, out] = r.run(pieces);
    ASSERT_TRUE(status.ok()) << status.error().text();
    // The six elements of shots are joined by line feeds. The last is empty, so the separator
    // before it and the closing line feed end the text as two in a row. The literal is broken
    // before "er" because a hex escape takes in every hex digit that follows, and e is one.
    EXPECT_EQ(out,
              "1 1 utf-8 1 1 1 withdrawn {answer to pref}\n"
              "window_title|Quiremark - create and grade paper tests|Quiremark - papieren toetsen maken en nakijken|"
              "Quiremark - Papiertests erstellen und korrigieren|Quiremark - cr\xC3\xA9" "er et corriger des "
              "\xC3\xA9preuves sur papier|Quiremark - crear y corregir ex\xC3\xA1menes en papel|Quiremark - crea e "
              "correggi verifiche su carta\n"
              "map=0.0\n1\ntwo\nlines\n\n");
}

TEST(ProbeMode, AFailingPieceStopsTheRunWithItsTextAndPrintsNothing)
{
    struct Case {
        qm::InterfaceScript pieces;
        std::string failure;
    };
    // The failures come from a script piece, from startApp, from a probe piece and from reading
    // shots at the end. In the first case a later piece would fail with "never", so the text shows
    // that the run stopped at the second. In the third shots is already set, yet nothing is
    // printed.
    const Case cases[] = {
        {{{script_globals, "error {Stuk 2 faalt: [x]}", "error {never}"}, {"set shots ok"}}, "Stuk 2 faalt: [x]"},
        {{{"proc startApp {} {error {geen venster}}"}, {"set shots ok"}}, "geen venster"},
        {{{script_globals}, {"set shots {a b}", "error {Onverwachte instellingen in menu: x}"}},
         "Onverwachte instellingen in menu: x"},
        {{{script_globals}, {"set noshots 1"}}, "can't read \"shots\": no such variable"},
    };
    for (const auto& c : cases) {
        // Each case needs a new interpreter: the shots variable set by the third case would
        // otherwise still exist in the fourth, which expects it to be missing.
        ProbeRun r;
        auto [status, out] = r.run(c.pieces);
        ASSERT_FALSE(status.ok()) << c.failure;
        EXPECT_EQ(status.error().text(), c.failure);
        EXPECT_EQ(out, "");
    }
}

}  // namespace
