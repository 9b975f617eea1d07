// Run-time library names and the runtime folder rule.
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include "platform/program_dir.h"
#include "support/temp.h"

TEST(DynLib, WindowsNamesMapToTheFilesLoadedHere)
{
    struct Case {
        const char* windows;
        const char* platform;
    } cases[] = {
        {"pdfium.dll", "libpdfium.so"},
        {"tcl86t.dll", "libtcl8.6.so"},
        {"tk86t.dll", "libtk8.6.so"},
        {"PDFIUM.DLL", "PDFIUM.DLL"},  // names are compared byte for byte
        {"libz.so.1", "libz.so.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::dynlib::platform_file_name(c.windows), c.platform) << c.windows;
}

TEST(DynLib, LoadsByWindowsNameAndResolvesSymbols)
{
    auto lib = qm::dynlib::Library::open(QM_DIST_DIR, "pdfium.dll");
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    EXPECT_EQ((*lib)->path().filename(), "libpdfium.so");
    EXPECT_TRUE((*lib)->symbol("FPDF_InitLibrary").ok());
    auto missing = (*lib)->symbol("FPDF_NoSuchFunction");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain().size(), 1u);
    EXPECT_NE(missing.error().text().find("undefined symbol: FPDF_NoSuchFunction"), std::string::npos)
        << missing.error().text();
}

TEST(RuntimeFolder, DistSubfolderOnlyWhenItHoldsTkAndTheProgramFolderDoesNot)
{
    qmtest::Scratch s;
    const auto& root = s.path();
    // Plain program folder.
    EXPECT_EQ(qm::runtime_dir_of(root), root);
    // dist without tk: still the program folder.
    qm::fs::create_directories(root / "dist").value();
    EXPECT_EQ(qm::runtime_dir_of(root), root);
    // dist/tk as a file does not count.
    qmtest::write_text(root / "dist" / "tk", "");
    EXPECT_EQ(qm::runtime_dir_of(root), root);
    qm::fs::remove_file(root / "dist" / "tk").value();
    qm::fs::create_directories(root / "dist" / "tk").value();
    EXPECT_EQ(qm::runtime_dir_of(root), root / "dist");
    // A tk folder beside the program wins.
    qm::fs::create_directories(root / "tk").value();
    EXPECT_EQ(qm::runtime_dir_of(root), root);
}

TEST(RuntimeFolder, ProgramPathIsThisTestProgram)
{
    auto p = qm::program_path();
    ASSERT_TRUE(p.ok()) << p.error().text();
    EXPECT_EQ(p->filename(), "qm_tests");
    auto d = qm::dist_dir();
    ASSERT_TRUE(d.ok());
    // The tests live in build/, whose dist/ holds tk: the runtime folder is build/dist.
    EXPECT_EQ(*d, p->parent_path() / "dist");
}
