// Reading a file the teacher named: only regular files, never more than the
// cap, never waiting on a pipe or device, never another file than the named one.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include "support/temp.h"

namespace {

std::string read_or_error(const qm::fs::Path& p, size_t limit)
{
    auto r = qm::fs::read_file_up_to(p, limit);
    if (!r.ok())
        return "error: " + r.error().text();
    return *r ? **r : "too large";
}

}  // namespace

TEST(ReadFileBounded, RegularFilesDirectoriesAndMissingFiles)
{
    qmtest::Scratch dir;
    qmtest::write_text(dir / "small", "hello");
    EXPECT_EQ(read_or_error(dir / "small", 5), "hello");
    EXPECT_EQ(read_or_error(dir / "small", 4), "too large");
    EXPECT_EQ(read_or_error(dir / "small", 0), "too large");
    EXPECT_EQ(read_or_error(dir / "small", SIZE_MAX), "hello");
    qmtest::write_text(dir / "empty", "");
    EXPECT_EQ(read_or_error(dir / "empty", 0), "");
    EXPECT_EQ(read_or_error(dir.path(), 10), "error: " + dir.path().string() + ": Is a directory (os error 21)");
    EXPECT_EQ(read_or_error(dir / "absent", 10), "error: No such file or directory (os error 2)");

    // The default cap: the system's own text for a file beyond it.
    EXPECT_EQ(*qm::fs::read_file(dir / "small"), "hello");
    EXPECT_EQ(qm::fs::read_file(dir / "small", 3).error().text(), "File too large (os error 27)");

    // A sparse file of 16 GiB is refused from its size, without reading it.
    std::string name = (dir / "sparse").string();
    int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 16LL << 30), 0);  // no blocks
    ::close(fd);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_or_error(dir / "sparse", 1000), "too large");
    EXPECT_EQ(qm::fs::read_file(dir / "sparse").error().text(), "File too large (os error 27)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ReadFileBounded, PipesDevicesAndSocketsAreRefusedAtOnce)
{
    qmtest::Scratch dir;
    std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string pipe_text = ": Is a pipe, not a file";
    // No writer: refused without waiting for one.
    EXPECT_EQ(read_or_error(dir / "fifo", 100), "error: " + fifo + pipe_text);
    // A writer that keeps the pipe open: still refused, its data left alone.
    int w = ::open(fifo.c_str(), O_RDWR);  // holds both ends so that open never waits
    ASSERT_GE(w, 0);
    ASSERT_EQ(::write(w, "data", 4), 4);
    EXPECT_EQ(read_or_error(dir / "fifo", 100), "error: " + fifo + pipe_text);
    ::close(w);

    struct Case {
        qm::fs::Path path;
        std::string text;
    } cases[] = {
        {"/dev/zero", "error: /dev/zero: Is a device, not a file"},
        {"/dev/null", "error: /dev/null: Is a device, not a file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_or_error(c.path, SIZE_MAX), c.text);
        EXPECT_EQ("error: " + qm::fs::read_file(c.path).error().text(), c.text);
        EXPECT_EQ("error: " + qm::fs::read_prefix(c.path, 72).error().text(), c.text);
        auto pieces = qm::fs::read_file_pieces(c.path, [](std::string_view) {});
        EXPECT_EQ("error: " + pieces.error().text(), c.text);
    }
    // A link to a device is the device.
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.json").c_str()), 0);
    EXPECT_EQ(read_or_error(dir / "zero.json", 100), "error: " + (dir / "zero.json").string() + ": Is a device, not a file");

    // A socket cannot be opened as a file at all: the system's open error.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = (dir / "sock").string();
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::copy(sock.begin(), sock.end(), addr.sun_path);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(read_or_error(dir / "sock", 100), "error: No such device or address (os error 6)");
    ::close(s);
}

TEST(ReadFileBounded, APathWithANulNamesNoOtherFile)
{
    qmtest::Scratch dir;
    qmtest::write_text(dir / "a", "the file before the NUL");
    const qm::fs::Path cut = (dir / "a").string() + std::string("\0.png", 5);
    const std::string text = "file name contained an unexpected NUL byte";
    EXPECT_EQ(read_or_error(cut, 100), "error: " + text);
    EXPECT_EQ(qm::fs::exists(cut).error().text(), text);
    EXPECT_FALSE(qm::fs::is_regular_file(cut));
    EXPECT_EQ(qm::fs::remove_file(cut).error().text(), text);
    EXPECT_EQ(qm::fs::write_file_atomic(cut, "x", true).error().text(), text);
    EXPECT_EQ(qm::fs::move_replace(dir / "a", cut).error().text(), text);
    EXPECT_EQ(*qm::fs::read_file(dir / "a"), "the file before the NUL");
}
