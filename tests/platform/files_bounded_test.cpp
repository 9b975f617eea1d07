// The bounded read of a file the user picked: never more than limit + 1
// bytes, never waiting on a pipe or device.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp.h"

namespace {

std::string read_or_error(const qm::fs::Path& p, size_t limit)
{
    auto r = qm::fs::read_file_bounded(p, limit);
    return r.ok() ? *r : "error: " + r.error().text();
}

}  // namespace

TEST(ReadFileBounded, RegularFilesDirectoriesAndMissingFiles)
{
    qmtest::Scratch dir;
    qmtest::write_text(dir / "small", "hello");
    EXPECT_EQ(read_or_error(dir / "small", 5), "hello");
    EXPECT_EQ(read_or_error(dir / "small", 4), "hello");  // limit + 1 tells "too large"
    EXPECT_EQ(read_or_error(dir / "small", 2), "hel");
    EXPECT_EQ(read_or_error(dir / "small", 0), "h");
    EXPECT_EQ(read_or_error(dir / "small", SIZE_MAX), "hello");
    EXPECT_EQ(read_or_error(dir.path(), 10), "error: Is a directory (os error 21)");
    EXPECT_EQ(read_or_error(dir / "absent", 10), "error: No such file or directory (os error 2)");

    std::string name = (dir / "sparse").string();
    int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 16LL << 30), 0);  // 16 GiB, no blocks
    ::close(fd);
    EXPECT_EQ(qm::fs::read_file_bounded(dir / "sparse", 1000)->size(), 1001u);
}

TEST(ReadFileBounded, PipesAndDevicesNeverWait)
{
    qmtest::Scratch dir;
    std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer: nothing, at once.
    EXPECT_EQ(read_or_error(dir / "fifo", 100), "");
    // A writer that keeps the pipe open: what it wrote, without waiting for more.
    int w = ::open(fifo.c_str(), O_RDWR);  // holds both ends so that open never waits
    ASSERT_GE(w, 0);
    ASSERT_EQ(::write(w, "data", 4), 4);
    EXPECT_EQ(read_or_error(dir / "fifo", 100), "data");
    EXPECT_EQ(read_or_error(dir / "fifo", 100), "");
    ::close(w);
    // An endless device stops one byte past the limit.
    EXPECT_EQ(qm::fs::read_file_bounded("/dev/zero", 100000)->size(), 100001u);
}
