// POSIX implementation of the file-system services.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace qm::fs {

std::string os_error_text(int err)
{
    char buf[256];
    // GNU strerror_r returns the text (possibly not in buf).
    const char* s = strerror_r(err, buf, sizeof buf);
    return std::string(s) + " (os error " + std::to_string(err) + ")";
}

Error os_error(int err) { return Error(os_error_text(err)); }

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

Result<int> open_read(const Path& p)
{
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return os_error(errno);
    return fd;
}

// Reads up to `max` bytes; stops at end of file.
Status read_up_to(int fd, size_t max, std::string& out)
{
    char buf[65536];
    while (out.size() < max) {
        size_t want = std::min(sizeof buf, max - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return ok();
}

std::string random_suffix()
{
    static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                           static_cast<uint64_t>(::getpid()) << 32};
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 12; ++i)
        s += chars[rng() % 36];
    return s;
}

}  // namespace

Result<std::string> read_file(const Path& p) { return read_file_limited(p, SIZE_MAX - 1); }

Result<std::string> read_file_limited(const Path& p, size_t limit)
{
    QM_TRY_ASSIGN(int raw, open_read(p));
    Fd fd(raw);
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
        return os_error(EISDIR);
    std::string out;
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit)
        out.reserve(static_cast<size_t>(st.st_size));
    QM_TRY(read_up_to(fd.get(), limit + 1, out));
    return out;
}

Result<std::string> read_file_bounded(const Path& p, size_t limit)
{
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer and read()
    // from waiting for data; it has no effect on regular files.
    int raw = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0)
        return os_error(errno);
    Fd fd(raw);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return os_error(errno);
    if (S_ISDIR(st.st_mode))
        return os_error(EISDIR);
    const size_t cap = limit == SIZE_MAX ? limit : limit + 1;
    std::string out;
    if (S_ISREG(st.st_mode))
        out.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), cap)));
    char buf[65536];
    while (out.size() < cap) {
        size_t want = std::min(sizeof buf, cap - out.size());
        ssize_t n = ::read(fd.get(), buf, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return os_error(errno);
        }
        if (n == 0)
            break;
        // Grow by doubling, but never past the cap.
        size_t need = out.size() + static_cast<size_t>(n);
        if (need > out.capacity())
            out.reserve(std::min(cap, std::max(need, out.capacity() * 2)));
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Status read_file_pieces(const Path& p, const std::function<void(std::string_view)>& sink)
{
    QM_TRY_ASSIGN(int raw, open_read(p));
    Fd fd(raw);
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
        return os_error(EISDIR);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        if (n == 0)
            return ok();
        sink(std::string_view(buf, static_cast<size_t>(n)));
    }
}

Result<std::string> read_prefix(const Path& p, size_t n)
{
    QM_TRY_ASSIGN(int raw, open_read(p));
    Fd fd(raw);
    std::string out;
    QM_TRY(read_up_to(fd.get(), n, out));
    if (out.size() < n)
        return Error("failed to fill whole buffer");
    return out;
}

Result<bool> exists(const Path& p)
{
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return os_error(errno);
}

bool is_regular_file(const Path& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const Path& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status create_directories(const Path& p)
{
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec)
        return os_error(ec.value());
    return ok();
}

Status remove_file(const Path& p)
{
    if (::unlink(p.c_str()) != 0)
        return os_error(errno);
    return ok();
}

Status remove_all(const Path& p)
{
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    if (ec)
        return os_error(ec.value());
    return ok();
}

Result<std::vector<Path>> list_directory(const Path& p)
{
    DIR* d = ::opendir(p.c_str());
    if (!d)
        return os_error(errno);
    std::vector<Path> out;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..")
            continue;
        out.push_back(p / std::string(n));
    }
    ::closedir(d);
    return out;
}

Result<Path> absolute(const Path& p)
{
    if (p.empty())
        return Error("cannot make an empty path absolute");
    if (p.is_absolute())
        return p;
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf))
        return os_error(errno);
    return Path(buf) / p;
}

Result<Path> canonical(const Path& p)
{
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r)
        return os_error(errno);
    Path out(r);
    ::free(r);
    return out;
}

Status move_replace(const Path& from, const Path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return os_error(errno);
    return ok();
}

Status move_no_replace(const Path& from, const Path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return ok();
    int err = errno;
    if (err != EINVAL && err != ENOSYS)
        return os_error(err);
    // File systems without RENAME_NOREPLACE: link refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0)
        return os_error(errno);
    ::unlink(from.c_str());
    return ok();
}

Result<TempFile> TempFile::create_in(const Path& folder, std::string_view suffix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        Path p = folder / (".qm-" + random_suffix() + std::string(suffix));
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            return TempFile(std::move(p), fd);
        if (errno != EEXIST)
            return os_error(errno);
    }
    return os_error(EEXIST);
}

TempFile::~TempFile()
{
    close();
    if (armed_)
        ::unlink(path_.c_str());
}

void TempFile::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Status TempFile::write_and_sync(std::string_view bytes)
{
    if (fd_ < 0)
        return os_error(EBADF);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd_) != 0)
        return os_error(errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return os_error(errno);
    return ok();
}

Status TempFile::move_to(const Path& target, bool replace)
{
    close();
    QM_TRY(replace ? move_replace(path_, target) : move_no_replace(path_, target));
    armed_ = false;
    return ok();
}

Result<TempDir> TempDir::create_in(const Path& parent, std::string_view prefix)
{
    std::string templ = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return os_error(errno);
    return TempDir(Path(templ));
}

Result<TempDir> TempDir::create()
{
    const char* t = std::getenv("TMPDIR");
    return create_in(t && *t ? Path(t) : Path("/tmp"));
}

TempDir::~TempDir() { (void)remove(); }

Status TempDir::remove()
{
    if (path_.empty())
        return ok();
    Status s = fs::remove_all(path_);
    path_.clear();
    return s;
}

Status write_file_atomic(const Path& target, std::string_view bytes, bool replace)
{
    Path folder = target.parent_path();
    QM_TRY_ASSIGN(TempFile tmp, TempFile::create_in(folder.empty() ? Path(".") : folder));
    QM_TRY(tmp.write_and_sync(bytes));
    return tmp.move_to(target, replace);
}

std::string display(const Path& p) { return p.string(); }

}  // namespace qm::fs
