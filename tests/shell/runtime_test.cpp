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

std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(stdfs::path(QM_SOURCE_DIR) / "ui" / folder))
        if (e.path().extension() == ".tcl")
            names.push_back(folder + "/" + e.path().filename().string());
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
    const Case cases[] = {
        {"set a 1", ""},
        {"error {Stuk faalt: [x] $y \\\\ \xC3\xA9\xF0\x9F\x98\x80}", "Stuk faalt: [x] $y \\\\ \xC3\xA9\xF0\x9F\x98\x80"},
        {"return -code break", "invoked \"break\" outside of a loop"},
        {"proc p {} {return -code 5 odd}; p", "command returned bad code: 5"},
        {"nosuchcommand", "invalid command name \"nosuchcommand\""},
        {"set b [string repeat x 3]\nerror $b", "xxx"},
    };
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
