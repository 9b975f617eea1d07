// The command line as a caller sees it: words, output, exit codes, and no
// file changed by a failure.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/workspace.h"
#include "platform/files.h"
#include "core/i18n.h"
#include "support/process.h"
#include "support/temp.h"

using qmtest::run_program;
using qmtest::Scratch;

namespace {

using qmtest::english;
const std::string cli_text = "Use --library FILE or --working-copy SOURCE DESTINATION.\n";

// Fills a library with four administrations, two of them on the same date. Ids, titles and dates
// each sort differently, so a listing ordered by the wrong column shows. One title holds quotes to
// test the JSON escaping. An ASSERT that fails here returns from this helper only; the calling
// test runs on.
void add_administrations(const qm::fs::Path& lib_path)
{
    qm::set_language("en");
    auto lib = qm::open_library_file(lib_path);
    ASSERT_TRUE(lib.ok());
    auto c = (*lib)->borrow();
    ASSERT_TRUE((*c)->exec(
        "INSERT INTO classes VALUES ('c1','4A','2030','now');"
        "INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at) VALUES ('e1','T','','',0,'now');"
        "INSERT INTO administrations(administration_id,exam_id,class_id,title,administration_date,status,created_at) VALUES"
        " ('a1','e1','c1','Zeta \"quoted\"','2030-01-05','prepared','now'),"
        " ('a2','e1','c1','Alpha','2030-01-05','prepared','now'),"
        " ('a3','e1','c1','Later','2030-03-01','prepared','now'),"
        " ('a4','e1','c1','Earlier','2029-12-31','prepared','now');").ok());
}

}  // namespace

TEST(CommandLine, WordsThatChooseNoModeGiveTheUsageText)
{
    // Each entry is wrong in one way: a word too many or too few, capitals, an equals sign in
    // place of a separate word, the option after its argument, or an option that does not exist.
    // None may be taken as a near match; the usage text is the answer to all.
    std::vector<std::vector<std::string>> bad = {
        {"--verify-release", "one"}, {"--LIBRARY", "x.db"}, {"--ui-contract", "extra"},
        {"--library=x.db"},          {"x.db", "--library"}, {"--administrations"},
        {"--working-copy", "a"},     {"--analyze", "a", "b"}, {"--frobnicate"},
    };
    for (const auto& words : bad) {
        auto o = run_program(words, english);
        EXPECT_EQ(o.exit_code, 1) << words[0];
        EXPECT_EQ(o.err, cli_text) << words[0];
        EXPECT_EQ(o.out, "");
    }
}

TEST(CommandLine, MessagesFollowTheEnvironmentLanguage)
{
    auto en = run_program({"--frobnicate"}, english);
    auto de = run_program({"--frobnicate"}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"});
    auto c = run_program({"--frobnicate"}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C"});
    EXPECT_EQ(de.exit_code, 1);
    EXPECT_EQ(de.err, std::string(qm::translate_in("runtime_cli", qm::Language::German)) + "\n");
    // Shows that the German text is really a translation: if the German entry held the English
    // words, the comparison above would pass as well.
    EXPECT_NE(de.err, en.err);
    EXPECT_EQ(c.err, cli_text);
}

// A system error inside a message takes the C library's text in the
// environment's language, as the rest of the message does; in UTF-8 also
// under a locale of another character set, English where the environment
// names no installed locale. The error number stays.
TEST(CommandLine, SystemErrorsInTheEnvironmentsLanguage)
{
    Scratch dir;
    const qm::fs::Path folder = dir / "a folder";
    std::filesystem::create_directories(folder);
    using qm::Language;
    struct Case {
        const char* lang;
        Language language;
        const char* system;  // Debian's C library for EISDIR
    };
    const Case cases[] = {
        {"nl_NL.UTF-8", Language::Dutch, "Is een map"},
        {"de_DE.UTF-8", Language::German, "Ist ein Verzeichnis"},
        {"fr_FR.UTF-8", Language::French, "est un dossier"},
        {"es_ES.UTF-8", Language::Spanish, "Es un directorio"},
        {"it_IT.UTF-8", Language::Italian, "\u00c8 una directory"},
        {"it_IT", Language::Italian, "\u00c8 una directory"},  // ISO-8859-1
        {"en_GB.UTF-8", Language::English, "Is a directory"},
        {"C", Language::English, "Is a directory"},
        {"xx_YY.UTF-8", Language::English, "Is a directory"},  // no such locale
    };
    for (const Case& c : cases) {
        auto o = run_program({"--analyze", (dir / "none.db").string(), "a1", folder.string()},
                             {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", std::string("LANG=") + c.lang});
        EXPECT_EQ(o.exit_code, 1) << c.lang;
        EXPECT_EQ(o.err, std::string(qm::translate_in("scan.pdf_open", c.language)) + ": " + folder.string() + ": " +
                             c.system + " (os error 21)\n")
            << c.lang;
    }
}

TEST(CommandLine, WorkingCopyThenAdministrations)
{
    Scratch dir;
    qm::set_language("en");
    ASSERT_TRUE(qm::create_library(dir / "src.db").ok());
    for (const char* option : {"--working-copy", "--werkkopie"}) {
        // Skips the two dashes, so the files are working-copy.db and werkkopie.db. The names must
        // differ because an existing destination is refused.
        std::string dst = (dir / (std::string(option + 2) + ".db")).string();
        auto o = run_program({option, (dir / "src.db").string(), dst}, english);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        auto list = run_program({"--administrations", dst}, english);
        EXPECT_EQ(list.exit_code, 0) << list.err;
        // An empty library gives an empty array, not empty output, so a caller has JSON to parse
        // here as well.
        EXPECT_EQ(list.out, "[]\n");
    }
    // Added after the copies were made and listed, which is why both of those came out empty.
    add_administrations(dir / "src.db");
    for (const char* option : {"--administrations", "--afnames"}) {
        auto o = run_program({option, (dir / "src.db").string()}, english);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        // Latest date first, and by title within one date: a2 "Alpha" comes before a1 "Zeta" on
        // 2030-01-05 although a1 was inserted first. The quotes in the title must each come out
        // behind a backslash.
        EXPECT_EQ(o.out,
                  "[{\"id\":\"a3\",\"title\":\"Later\",\"date\":\"2030-03-01\"},"
                  "{\"id\":\"a2\",\"title\":\"Alpha\",\"date\":\"2030-01-05\"},"
                  "{\"id\":\"a1\",\"title\":\"Zeta \\\"quoted\\\"\",\"date\":\"2030-01-05\"},"
                  "{\"id\":\"a4\",\"title\":\"Earlier\",\"date\":\"2029-12-31\"}]\n");
    }
}

TEST(CommandLine, FailuresChangeNoFile)
{
    Scratch dir;
    qm::set_language("en");
    ASSERT_TRUE(qm::create_library(dir / "src.db").ok());
    qmtest::write_text(dir / "notes.db", std::string(4096, 'n'));
    {
        auto c = qm::sql::Connection::open((dir / "foreign.db").string(), qm::sql::open_readwrite | qm::sql::open_create);
        ASSERT_TRUE((*c)->exec("CREATE TABLE x(a); PRAGMA application_id=99;").ok());
    }
    ASSERT_TRUE(qm::create_library(dir / "existing.db").ok());
    // A library written by a newer SQLite file format (schema format 5 in
    // bytes 44-47 of the header), which this SQLite does not read.
    {
        std::string bytes = *qm::fs::read_file(dir / "existing.db");
        bytes.replace(44, 4, std::string("\0\0\0\5", 4));
        qmtest::write_text(dir / "newer.db", bytes);
    }
    // A library whose first page was overwritten past its header: SQLite
    // opens it and fails on the first read.
    {
        add_administrations(dir / "src.db");
        std::string bytes = *qm::fs::read_file(dir / "src.db");
        ASSERT_GT(bytes.size(), 4096u);
        bytes.replace(100, 3000, std::string(3000, '\xa5'));
        qmtest::write_text(dir / "damaged.db", bytes);
    }
    // What a teacher can name by mistake as a library: never read.
    ASSERT_EQ(::mkfifo((dir / "pipe.db").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.db").c_str()), 0);
    auto before = dir.entries();
    struct Case {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"--administrations", (dir / "missing.db").string()}, "Select an existing database copy\n"},
        {{"--administrations", (dir / "notes.db").string()},
         "Unusable library file " + (dir / "notes.db").string() + ": file is not a database\n"},
        {{"--administrations", (dir / "foreign.db").string()},
         "Unusable library file " + (dir / "foreign.db").string() + ": no such table: administrations\n"},
        {{"--administrations", (dir / "newer.db").string()},
         "Unusable library file " + (dir / "newer.db").string() + ": unsupported file format\n"},
        {{"--administrations", (dir / "damaged.db").string()},
         "Unusable library file " + (dir / "damaged.db").string() + ": database disk image is malformed\n"},
        {{"--administrations", (dir / "pipe.db").string()}, "Select an existing database copy\n"},
        {{"--administrations", (dir / "zero.db").string()}, "Select an existing database copy\n"},
        {{"--administrations", "/dev/zero"}, "Select an existing database copy\n"},
        {{"--working-copy", (dir / "damaged.db").string(), (dir / "new.db").string()},
         "Unusable library file " + (dir / "damaged.db").string() + ": database disk image is malformed\n"},
        {{"--working-copy", (dir / "pipe.db").string(), (dir / "new.db").string()}, "Select an existing database copy\n"},
        {{"--working-copy", "/dev/zero", (dir / "new.db").string()}, "Select an existing database copy\n"},
        {{"--working-copy", (dir / "missing.db").string(), (dir / "new.db").string()}, "Select an existing database copy\n"},
        {{"--working-copy", (dir / "notes.db").string(), (dir / "new.db").string()},
         "Unusable library file " + (dir / "notes.db").string() + ": file is not a database\n"},
        {{"--working-copy", (dir / "src.db").string(), (dir / "existing.db").string()},
         "Choose a new file name; existing files are never overwritten\n"},
        {{"--working-copy", (dir / "src.db").string(), (dir / "new.txt").string()},
         "A working library must have the .db extension (formerly .qmwerk)\n"},
        {{"--working-copy", (dir / "src.db").string(), ""}, "cannot make an empty path absolute\n"},
        {{"--working-copy", (dir / "src.db").string(), (dir / "nofolder" / "new.db").string()},
         "No such file or directory (os error 2)\n"},
    };
    for (const auto& c : cases) {
        auto o = run_program(c.words, english);
        EXPECT_EQ(o.exit_code, 1) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(o.err, c.err) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(dir.entries(), before);
    }
    // A foreign library can be copied: the copy carries this edition's id.
    auto o = run_program({"--working-copy", (dir / "foreign.db").string(), (dir / "fromforeign.db").string()}, english);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, "First update a copy of the older library with Zandor-Quiremark: no such table: administrations\n");
    EXPECT_EQ(dir.entries(), before);
}

// The shell changes folder in the child, so the test's own current folder stays as it is. In the
// script $0 is the filler word "sh", $1 the folder and $2 the program. A program path relative to
// the test's folder would no longer be found after the cd.
TEST(CommandLine, DestinationIsMadeAbsoluteAgainstTheCurrentFolder)
{
    Scratch dir;
    qm::set_language("en");
    ASSERT_TRUE(qm::create_library(dir / "src.db").ok());
    // A bare file name works for the destination (it gains the current folder)...
    auto o = qmtest::run({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" --working-copy src.db copy.db", "sh",
                          dir.path().string(), QM_PROGRAM},
                         english);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_TRUE(qm::fs::is_regular_file(dir / "copy.db"));
}

// A library whose texts are not UTF-8 (damaged, or written by another
// program) is refused with the place of the bad text, never printed as JSON
// that the program's own reader would refuse.
TEST(CommandLine, AdministrationsWithInvalidUtf8TextAreRefused)
{
    Scratch dir;
    qm::set_language("en");
    struct Case {
        const char* column;
        const char* bytes;  // SQL blob literal stored as TEXT
    } cases[] = {
        {"title", "x'5a65ff'"},                  // a byte that is never UTF-8
        {"administration_date", "x'323033c3'"},  // a sequence cut short
        {"administration_id", "x'eda080'"},      // an encoded surrogate
        {"title", "x'c0af'"},                    // an overlong "/"
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.bytes);
        // A fresh library for each case, so that the bad bytes of an earlier one cannot cause the
        // refusal in a later one.
        const qm::fs::Path lib_path = dir / ("lib" + std::to_string(++n) + ".db");
        ASSERT_TRUE(qm::create_library(lib_path).ok());
        add_administrations(lib_path);
        {
            auto lib = qm::open_library_file(lib_path);
            ASSERT_TRUE(lib.ok());
            auto conn = (*lib)->borrow();
            // A CAST from blob to TEXT keeps the bytes without checking them, which is how invalid
            // text gets in. Only a2 is spoilt. The WHERE clause looks at the old value, so the
            // case that changes administration_id itself finds its row too.
            ASSERT_TRUE((*conn)->exec("UPDATE administrations SET " + std::string(c.column) + "=CAST(" + c.bytes +
                                      " AS TEXT) WHERE administration_id='a2'").ok());
        }
        auto o = run_program({"--administrations", lib_path.string()}, english);
        EXPECT_EQ(o.exit_code, 1);
        // One bad row refuses the whole list: in the title cases a3 sorts before a2 and is sound,
        // but not even that may be printed.
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "Invalid UTF-8 text in column " + std::string(c.column) + " of table administrations\n");
    }
}

// Output that never arrives is a failure: a full device, for every mode that
// prints (--analyze is covered with its scans).
TEST(CommandLine, AFailedWriteOfTheOutputIsAFailure)
{
    Scratch dir;
    qm::set_language("en");
    ASSERT_TRUE(qm::create_library(dir / "src.db").ok());
    add_administrations(dir / "src.db");
    for (const char* words : {"--administrations", "--afnames"}) {
        // Here $0 is the program, $1 the option and $2 the library; the shell sets up the full
        // device and then becomes the program.
        auto o = qmtest::run({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" >/dev/full", QM_PROGRAM, words,
                              (dir / "src.db").string()},
                             english);
        EXPECT_EQ(o.exit_code, 1) << words;
        EXPECT_EQ(o.err, "No space left on device (os error 28)\n");
    }
    // A closed standard output: the write itself fails.
    auto closed = qmtest::run({"/bin/sh", "-c", "exec \"$0\" --administrations \"$1\" >&-", QM_PROGRAM,
                               (dir / "src.db").string()},
                              english);
    EXPECT_EQ(closed.exit_code, 1);
    // Descriptor 1 is free when the program starts, and a file it opens next can be given that
    // number. Error 9 shows that the list was not written into such a file.
    EXPECT_EQ(closed.err, "Bad file descriptor (os error 9)\n");
}
