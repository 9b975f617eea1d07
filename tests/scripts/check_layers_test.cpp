// The floor-plan check: passes on the source tree and names the line of an
// include that points upwards or sideways.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.h"
#include "support/temp.h"

namespace {

namespace stdfs = std::filesystem;

// Runs the layer script as a child process, first on the real source tree, which must exit 0, then
// on scratch copies that each gain one forbidden include, which must exit 1. The table at the end
// supplies the file, the include and the expected complaint for each copy.
const std::string script = std::string(QM_SOURCE_DIR) + "/scripts/check-layers";

TEST(CheckLayers, PassesOnTheSourceTree)
{
    auto r = qmtest::run({script, std::string(QM_SOURCE_DIR) + "/src"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

struct BadInclude {
    const char* file;
    const char* include;
    const char* complaint;
};

class CheckLayersRefuses : public testing::TestWithParam<BadInclude> {};

TEST_P(CheckLayersRefuses, NamingTheFileAndLine)
{
    const BadInclude& c = GetParam();
    qmtest::Scratch dir;
    const stdfs::path src = dir.path() / "src";
    // Copying the whole tree leaves the appended include as the only difference from what the
    // first test expects to pass.
    stdfs::copy(stdfs::path(QM_SOURCE_DIR) / "src", src, stdfs::copy_options::recursive);
    {
        // The inner scope closes the stream, so the line is on disk before it is counted and
        // scanned. The file must already end in a newline, or the include would join its last
        // line.
        std::ofstream out(src / c.file, std::ios::app);
        out << "#include \"" << c.include << "\"\n";
    }
    // The line just appended.
    size_t lines = 0;
    {
        std::ifstream in(src / c.file);
        std::string line;
        while (std::getline(in, line))
            ++lines;
    }
    auto r = qmtest::run({script, src.string()});
    EXPECT_EQ(r.exit_code, 1);
    const std::string expected = std::string(c.file) + ":" + std::to_string(lines) + ": includes \"" + c.include +
                                 "\", " + c.complaint;
    // A substring match on standard output lets other text surround the complaint.
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckLayersRefuses,
    testing::Values(BadInclude{"scan/marks.cpp", "library/workspace.h", "a floor above scan/"},
                    BadInclude{"scan/marks.cpp", "authoring/sheets.h", "beside scan/ on the same floor"},
                    BadInclude{"records/model.cpp", "scan/recognition.h", "a floor above records/"},
                    BadInclude{"core/json.cpp", "platform/files.h", "a floor above core/"},
                    BadInclude{"library/db.cpp", "shell/entry.h", "a floor above library/"}));

}  // namespace
