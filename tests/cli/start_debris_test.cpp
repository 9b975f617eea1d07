// What a start leaves behind after faults: the temporary file of a scan
// store that was killed is gone from the scan archive once the library is
// started again, and a start that fails on a full disk leaves no journal
// of its unfinished snapshot.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/i18n.h"
#include "library/workspace.h"
#include "platform/files.h"
#include "support/process.h"
#include "support/temp.h"

namespace {

namespace stdfs = std::filesystem;
using qm::fs::Path;

using qmtest::english;

Path make_library(const Path& p, int megabytes = 0)
{
    qm::set_language("en");
    auto lib = qm::create_library(p);
    EXPECT_TRUE(lib.ok()) << lib.error().text();
    if (lib.ok() && megabytes) {
        auto c = (*lib)->borrow();
        EXPECT_TRUE((*c)->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                               std::to_string(megabytes) +
                               ") INSERT INTO app_files SELECT 'blob'||i, randomblob(1000000) FROM n")
                        .ok());
    }
    return p;
}

// A process that writes a temporary file into `folder`, as a store writes
// the copy of a scan, and is killed in the middle of it.
void killed_while_writing(const Path& folder, const char* suffix)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto t = qm::fs::TempFile::create_in(folder, suffix);
        if (t.ok())
            (void)t->write_and_sync("%PDF-1.5\n% the first part of a scan");
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

// A start without a display runs up to Tcl/Tk: the library is chosen,
// opened and its snapshot taken.
qmtest::Outcome start(const Path& library)
{
    return qmtest::run_program({"--library", library.string()}, english);
}

TEST(StartAfterFaults, AKilledStoresTemporaryLeavesTheScanArchive)
{
    qmtest::Scratch dir;
    const Path library = make_library(dir / "class.db");
    const Path archive = dir / "ScanArchive";
    stdfs::create_directories(archive);
    qmtest::write_text(archive / "0123.pdf", "an archived scan");

    // A writer that still works there keeps its file.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        auto t = qm::fs::TempFile::create_in(archive, ".pdf.tmp");
        char go = t.ok() ? 'y' : 'n';
        (void)!::write(from_child[1], &go, 1);
        (void)!::read(to_child[0], &go, 1);
        ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    char ready = 0;
    ASSERT_EQ(::read(from_child[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');
    // Killed after the live one began, so that nothing but a start can
    // clear its file (each new temporary file clears the folder first).
    killed_while_writing(archive, ".pdf.tmp");
    auto temporaries = [&] {
        size_t n = 0;
        for (const auto& name : dir.entries("ScanArchive"))
            n += qm::fs::is_temporary_name(name);
        return n;
    };
    ASSERT_EQ(temporaries(), 2u);

    auto o = start(library);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err.find("display"), std::string::npos) << o.err;
    const auto left = dir.entries("ScanArchive");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1], "0123.pdf");
    EXPECT_NE(left[0].find("-" + std::to_string(live) + "-"), std::string::npos) << left[0];

    ::close(to_child[1]);
    int status = 0;
    ::waitpid(live, &status, 0);
}

// The snapshot of every start is written beside the library; on a disk that
// cannot take it the start fails, and nothing of the attempt stays in the
// snapshot folder. The disk is a small memory file system in a mount
// namespace of the test's own where the system allows one, else a limit on
// the size of the files the program may write (which fails its writes the
// same way).
TEST(StartAfterFaults, AStartOnAFullDiskLeavesNoJournal)
{
    qmtest::Scratch dir;
    const Path library = make_library(dir / "class.db", 3);
    const std::string program = QM_PROGRAM;
    struct Way {
        const char* what;
        std::vector<std::string> argv;
        Path folder;  // where the library lies for the program
    };
    const std::string full_disk =
        "set -e\n"
        "mount -t tmpfs -o size=4m tmpfs \"$1\"\n"
        "cp \"$2\" \"$1/class.db\"\n"
        "set +e\n"
        "\"$3\" --library \"$1/class.db\"\n"
        "echo \"exit $?\"\n"
        "ls -A \"$1\" \"$1/class.db.backups\"\n";
    stdfs::create_directories(dir / "disk");
    const std::vector<Way> ways = {
        {"a full disk",
         {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", full_disk, "sh",
          (dir / "disk").string(), library.string(), program},
         dir / "disk"},
        {"a full disk of a user namespace",
         {"unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c", full_disk, "sh",
          (dir / "disk").string(), library.string(), program},
         dir / "disk"},
        {"a file size limit",
         {"/bin/sh", "-c",
          "trap '' XFSZ; prlimit --fsize=1000000 \"$0\" --library \"$1\"; echo \"exit $?\"; ls -A \"$2\" \"$3\"",
          program, library.string(), dir.path().string(), (dir / "class.db.backups").string()},
         dir.path()},
    };
    int tried = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        auto o = qmtest::run(way.argv, english);
        if (o.out.find("exit ") == std::string::npos)
            continue;  // no mount namespace here
        ++tried;
        EXPECT_NE(o.out.find("exit 1\n"), std::string::npos) << o.out << o.err;
        EXPECT_EQ(o.err.find("display"), std::string::npos) << "the start went on: " << o.err;
        // The listing of the library's folder, then of the snapshot folder.
        const std::string listing = o.out.substr(o.out.find("exit 1\n") + 7);
        EXPECT_EQ(listing.find(".qm-"), std::string::npos) << listing;
        EXPECT_NE(listing.find("class.db.backups:\n"), std::string::npos) << listing;
        EXPECT_EQ(listing.substr(listing.find("class.db.backups:\n") + 18), "") << listing;
        if (tried == 1 && way.folder == dir / "disk")
            break;  // a real full disk was had: that is the case
    }
    EXPECT_GE(tried, 1);
}

}  // namespace
