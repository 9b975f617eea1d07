// A working copy killed while it writes: no half library, and the next write
// into the folder removes the debris of the killed run, never the temporary
// file of a writer that still works there.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "library/workspace.h"
#include "core/i18n.h"
#include "platform/files.h"
#include "support/process.h"
#include "support/temp.h"

extern char** environ;

namespace {

using qmtest::Scratch;

std::vector<std::string> temporaries(const Scratch& dir)
{
    std::vector<std::string> out;
    for (const auto& e : dir.entries())
        if (qm::fs::is_temporary_name(e))
            out.push_back(e);
    return out;
}

}  // namespace

TEST(KilledWorkingCopy, LeavesNoDebrisAfterTheNextWrite)
{
    qm::set_language("en");
    Scratch src_dir, dir;
    {
        auto lib = qm::create_library(src_dir / "big.db");
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        auto c = (*lib)->borrow();
        // About 64 MB: the copy takes well over half a second (steps of 128
        // pages with pauses), so the kill lands while it writes.
        ASSERT_TRUE((*c)->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<16) "
                               "INSERT INTO app_files SELECT 'blob'||i, randomblob(4000000) FROM n").ok());
    }

    // A writer that is alive and in the middle of its own write.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        auto t = qm::fs::TempFile::create_in(dir.path(), ".db.tmp");
        char go = t.ok() ? 'y' : 'n';
        (void)!::write(from_child[1], &go, 1);
        (void)!::read(to_child[0], &go, 1);  // until the parent lets it finish
        const bool done =
            t.ok() && t->write_and_sync("still being written").ok() && t->move_to(dir / "live.db", false).ok();
        ::_exit(done ? 0 : 1);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    char ready = 0;
    ASSERT_EQ(::read(from_child[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');
    ASSERT_EQ(temporaries(dir).size(), 1u);

    // The writer that gets killed.
    const std::string program = QM_PROGRAM;
    std::vector<std::string> words = {program, "--working-copy", (src_dir / "big.db").string(),
                                      (dir / "killed.db").string()};
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t writer = 0;
    ASSERT_EQ(::posix_spawn(&writer, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (temporaries(dir).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it could be killed";
    EXPECT_FALSE(qm::fs::exists(dir / "killed.db").value());
    const auto debris = temporaries(dir);
    ASSERT_GE(debris.size(), 2u) << "the killed copy left nothing behind";
    // The killed run's own start swept the folder and kept the live file.
    size_t live_files = 0;
    for (const auto& name : debris)
        live_files += name.find("-" + std::to_string(live) + "-") != std::string::npos;
    EXPECT_EQ(live_files, 1u);

    // The next write into the folder.
    auto next = qmtest::run_program({"--working-copy", (src_dir / "big.db").string(), (dir / "next.db").string()});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    const auto left = temporaries(dir);
    ASSERT_EQ(left.size(), 1u) << "debris left beside the live writer's file";
    EXPECT_NE(left[0].find("-" + std::to_string(live) + "-"), std::string::npos) << left[0];
    {
        auto copy = qm::open_library_file(dir / "next.db");
        ASSERT_TRUE(copy.ok()) << copy.error().text();
        auto c = (*copy)->borrow();
        EXPECT_TRUE(qm::check_integrity(**c).ok());
    }

    // The live writer finishes its file undisturbed.
    ::close(to_child[1]);
    ::waitpid(live, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(*qm::fs::read_file(dir / "live.db"), "still being written");
    EXPECT_TRUE(temporaries(dir).empty());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"live.db", "next.db"}));
}
