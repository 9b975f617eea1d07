// POSIX implementation of the file-system services.
#include "platform/files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace qm::fs {

namespace {

// Read once: the environment does not change its language under a running
// program, and newlocale reads the locale files. The character set is
// C.UTF-8's, so that a translation comes out as UTF-8 even for a locale
// named without ".UTF-8"; null when not even C.UTF-8 is there.
locale_t system_messages_locale()
{
    static const locale_t messages = [] {
        locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(nullptr));
        if (!utf8)
            return locale_t(nullptr);
        // On failure newlocale leaves the base untouched: English then.
        if (locale_t environment = newlocale(LC_MESSAGES_MASK, "", utf8))
            return environment;
        return utf8;
    }();
    return messages;
}

}  // namespace

std::string system_error_message(int err)
{
    if (locale_t messages = system_messages_locale())
        return strerror_l(err, messages);
    char buf[256];
    // GNU strerror_r returns the text (possibly not in buf).
    return strerror_r(err, buf, sizeof buf);
}

std::string os_error_text(int err) { return system_error_message(err) + " (os error " + std::to_string(err) + ")"; }

Error os_error(int err) { return Error(os_error_text(err)); }

namespace {

// Owns one descriptor and closes it on every way out of a function. Copying is deleted, since two
// owners would close the same number twice.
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

// A path holding a NUL byte would reach the system cut short at the NUL and
// name another file.
bool has_nul(const Path& p) { return p.native().find('\0') != std::string::npos; }
Error nul_error() { return Error("file name contained an unexpected NUL byte"); }

// What stands at a path that is not a regular file, as the system would say it.
std::string kind_text(mode_t mode)
{
    if (S_ISDIR(mode))
        return os_error_text(EISDIR);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Is a device, not a file";
    if (S_ISFIFO(mode))
        return "Is a pipe, not a file";
    if (S_ISSOCK(mode))
        return "Is a socket, not a file";
    return "Is not a regular file";
}

// Opens a regular file for reading. O_NONBLOCK keeps open() from waiting for
// a FIFO's writer (it changes nothing for a regular file); the type is taken
// from the open descriptor, so a path swapped meanwhile cannot slip through.
Result<int> open_regular(const Path& p, struct stat& st)
{
    if (has_nul(p))
        return nul_error();
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return os_error(errno);
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may change it.
        int err = errno;
        ::close(fd);
        return os_error(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error(kind_text(st.st_mode)).context(display(p));
    }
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
        // A short file is not an error here; callers that need an exact count compare the size
        // themselves.
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return ok();
}

bool all_of_set(std::string_view s, std::string_view set)
{
    return std::all_of(s.begin(), s.end(), [&](char c) { return set.find(c) != std::string_view::npos; });
}

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::string_view decimal_digits = "0123456789";
// The alphabet of random_suffix; the temporary files' names are checked against it.
constexpr std::string_view random_chars = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string random_suffix()
{
    // Each thread has its own generator, so no lock is needed. A forked child starts with a copy
    // of its parent's generator state, but its different process id keeps the file names apart.
    static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                           static_cast<uint64_t>(::getpid()) << 32};
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += random_chars[rng() % random_chars.size()];
    return s;
}

}  // namespace

// An empty optional means the file is larger than limit; errors are kept apart from it. The size
// is tested twice: from fstat before reading, and again afterwards in case the file grew. With
// limit 100 up to 101 bytes are read, and the 101st proves the file too large.
Result<std::optional<std::string>> read_file_up_to(const Path& p, size_t limit)
{
    struct stat st;
    QM_TRY_ASSIGN(int raw, open_regular(p, st));
    Fd fd(raw);
    if (static_cast<uint64_t>(st.st_size) > limit)
        return std::optional<std::string>();
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    // A file that grows while it is read is still cut one byte past the limit.
    QM_TRY(read_up_to(fd.get(), limit == SIZE_MAX ? limit : limit + 1, out));
    if (out.size() > limit)
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(out));
}

Result<std::string> read_file(const Path& p, size_t limit)
{
    QM_TRY_ASSIGN(auto bytes, read_file_up_to(p, limit));
    if (!bytes)
        return os_error(EFBIG);
    return std::move(*bytes);
}

// The sink gets pieces of at most 65536 bytes. Each view points into the reused buffer and holds
// only during the call. On a read error the earlier pieces have already been delivered.
Status read_file_pieces(const Path& p, const std::function<void(std::string_view)>& sink)
{
    struct stat st;
    QM_TRY_ASSIGN(int raw, open_regular(p, st));
    Fd fd(raw);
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
    struct stat st;
    QM_TRY_ASSIGN(int raw, open_regular(p, st));
    Fd fd(raw);
    std::string out;
    QM_TRY(read_up_to(fd.get(), n, out));
    if (out.size() < n)
        return Error("failed to fill whole buffer");
    return out;
}

Result<bool> exists(const Path& p)
{
    if (has_nul(p))
        return nul_error();
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing and its name as taken.
    // ENOTDIR means that a parent in the path is not a folder; other errors leave the answer open
    // and are returned.
    if (::lstat(p.c_str(), &st) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return os_error(errno);
}

Result<bool> target_exists(const Path& p)
{
    if (has_nul(p))
        return nul_error();
    struct stat st;
    if (::stat(p.c_str(), &st) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
        return false;
    return os_error(errno);
}

bool is_regular_file(const Path& p)
{
    struct stat st;
    return !has_nul(p) && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const Path& p)
{
    struct stat st;
    return !has_nul(p) && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status create_directories(const Path& p)
{
    if (has_nul(p))
        return nul_error();
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec)
        return os_error(ec.value());
    return ok();
}

Status remove_file(const Path& p)
{
    if (has_nul(p))
        return nul_error();
    if (::unlink(p.c_str()) != 0)
        return os_error(errno);
    return ok();
}

Status remove_all(const Path& p)
{
    if (has_nul(p))
        return nul_error();
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    if (ec)
        return os_error(ec.value());
    return ok();
}

// Entries come back with the folder in front, hidden ones included, in no set order; open_library
// has to sort its snapshots for that reason.
Result<std::vector<Path>> list_directory(const Path& p)
{
    if (has_nul(p))
        return nul_error();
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

// Only joins the working directory in front: links and ".." stay as they are and the path need not
// exist, in contrast to canonical.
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
    if (has_nul(p))
        return nul_error();
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r)
        return os_error(errno);
    Path out(r);
    ::free(r);
    return out;
}

Status move_replace(const Path& from, const Path& to)
{
    if (has_nul(from) || has_nul(to))
        return nul_error();
    if (::rename(from.c_str(), to.c_str()) != 0)
        return os_error(errno);
    return ok();
}

Status move_no_replace(const Path& from, const Path& to)
{
    if (has_nul(from) || has_nul(to))
        return nul_error();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return ok();
    int err = errno;
    // EINVAL and ENOSYS say that the file system or kernel does not offer the flag. Any other
    // error, EEXIST for a taken name among them, is the final answer.
    if (err != EINVAL && err != ENOSYS)
        return os_error(err);
    // File systems without RENAME_NOREPLACE: link refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0)
        return os_error(errno);
    ::unlink(from.c_str());
    return ok();
}

// ---- Temporary files and their owners ------------------------------------------------

namespace {

// A full name reads ".qm-HOST-BOOT-PID-START-RANDOM" plus a suffix ending in ".tmp", for example
// ".qm-0a1b2c3d-4e5f6071-1234-567890-abcd1234.db.tmp". create_in writes this form and
// parse_temporary_name reads it, so the two must change together.
constexpr std::string_view temp_prefix = ".qm-";
constexpr std::string_view temp_end = ".tmp";
constexpr std::string_view unknown_boot = "00000000";
constexpr std::string_view companions[] = {"-journal", "-wal", "-shm"};

// A small file of the proc file system (which reports size 0), read whole.
std::string read_proc(const char* name)
{
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    Fd guard(fd);
    std::string out;
    (void)read_up_to(fd, 4096, out);
    return out;
}

// Field 22 of /proc/PID/stat: the process's start time in clock ticks since
// boot; together with the id it names one process of one boot. Empty when
// the process is not there (or not visible).
std::string start_time_of(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::string stat = read_proc(path.c_str());
    // The command name (field 2) is in parentheses and may hold anything.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    size_t at = close + 1;
    // The position starts on the space before field 3, and each round moves it to the space before
    // the next field, so after 19 rounds it stands before field 22.
    for (int field = 3; field < 22; ++field) {
        at = stat.find(' ', at + 1);
        if (at == std::string::npos)
            return {};
    }
    size_t end = stat.find(' ', at + 1);
    std::string t = stat.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    return !t.empty() && all_of_set(t, decimal_digits) ? t : std::string();
}

// A digest of fixed length replaces the host name, which could hold dashes and upset the splitting
// of the file name at dashes.
std::string host_digest()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    uint32_t h = 2166136261u;  // FNV-1a
    for (const char* c = name; *c; ++c)
        h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, h >>= 4)
        out[size_t(i)] = hex_digits[h & 15];
    return out;
}

// The first 8 hexadecimal digits of the kernel's boot id.
std::string boot_digest()
{
    std::string id = read_proc("/proc/sys/kernel/random/boot_id");
    std::string out;
    for (char c : id) {
        if (out.size() == 8)
            break;
        if (hex_digits.find(c) != std::string_view::npos)
            out += c;
    }
    return out.size() == 8 && out != unknown_boot ? out : std::string(unknown_boot);
}

// The fields are kept as text, just as they stand in the file name. The process id alone is not
// enough, since the system reuses ids; the start time tells two users of one id apart.
struct Owner {
    std::string host;
    std::string boot;
    std::string pid;
    std::string start;
};

// This process as the owner of its temporary files. Computed again after a
// fork, since the child is another process.
Owner self_owner()
{
    static std::mutex m;
    static pid_t cached_pid = -1;
    static Owner cached;
    std::lock_guard<std::mutex> lock(m);
    pid_t pid = ::getpid();
    if (pid != cached_pid) {
        cached.host = host_digest();
        cached.boot = boot_digest();
        cached.pid = std::to_string(pid);
        cached.start = start_time_of(pid);
        if (cached.start.empty())
            cached.start = "0";
        cached_pid = pid;
    }
    return cached;
}

// The owner named by a temporary file's name and the name of the temporary
// file itself (without a companion suffix); nothing for any other name.
std::optional<std::pair<Owner, std::string>> parse_temporary_name(std::string_view name)
{
    if (!name.starts_with(temp_prefix))
        return std::nullopt;
    std::string_view base = name;
    for (std::string_view c : companions)
        if (base.size() > c.size() && base.ends_with(c)) {
            // A side file of SQLite, such as one ending in ".db.tmp-wal", leads back to the
            // temporary file it belongs to.
            base.remove_suffix(c.size());
            break;
        }
    if (!base.ends_with(temp_end))
        return std::nullopt;
    std::string_view rest = name.substr(temp_prefix.size());
    std::string_view fields[5];
    // The first four fields end at a dash; the fifth is the 8 random characters, with the suffix
    // after them ignored.
    for (int i = 0; i < 5; ++i) {
        size_t dash = rest.find('-');
        if (i < 4) {
            if (dash == std::string_view::npos)
                return std::nullopt;
            fields[i] = rest.substr(0, dash);
            rest.remove_prefix(dash + 1);
        } else {
            fields[i] = rest.substr(0, 8);
        }
    }
    if (fields[0].size() != 8 || !all_of_set(fields[0], hex_digits) || fields[1].size() != 8 ||
        !all_of_set(fields[1], hex_digits) || fields[2].empty() || fields[2].size() > 10 ||
        !all_of_set(fields[2], decimal_digits) || fields[3].empty() || fields[3].size() > 20 ||
        !all_of_set(fields[3], decimal_digits) || fields[4].size() != 8 || !all_of_set(fields[4], random_chars))
        return std::nullopt;
    Owner o{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3])};
    return std::make_pair(std::move(o), std::string(base));
}

// True only when the owner is certainly gone; every doubt keeps the file.
bool owner_gone(const Owner& o, const Owner& self)
{
    // Process ids of another host cannot be tested from here, as with a folder shared over a
    // network.
    if (o.host != self.host || o.boot == unknown_boot || self.boot == unknown_boot)
        return false;
    if (o.boot != self.boot)
        return true;  // written before this machine last started
    uint64_t pid = 0;
    for (char c : o.pid)
        pid = pid * 10 + uint64_t(c - '0');
    // For kill, 0 means the caller's process group, and a value beyond INT_MAX would not fit
    // pid_t.
    if (pid == 0 || pid > uint64_t(INT_MAX))
        return false;
    // Signal 0 sends nothing and only tests for the process. ESRCH proves that it is gone; EPERM,
    // in contrast, means it exists but may not be signalled.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    // The id is taken: by the owner, or by a later process.
    std::string start = start_time_of(pid_t(pid));
    // A different start time means a later process took the id; an unreadable one leaves a doubt,
    // so the file stays.
    return !start.empty() && start != o.start;
}

// True when some process holds the lock of a temporary file.
bool locked_by_anyone(const Path& p)
{
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    Fd guard(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

}  // namespace

bool is_temporary_name(std::string_view name) { return parse_temporary_name(name).has_value(); }

size_t remove_stale_temporaries(const Path& folder)
{
    if (has_nul(folder))
        return 0;
    auto entries = list_directory(folder);
    if (!entries.ok())
        return 0;
    const Owner self = self_owner();
    size_t removed = 0;
    for (const Path& e : *entries) {
        std::string name = e.filename().string();
        auto parsed = parse_temporary_name(name);
        if (!parsed || !owner_gone(parsed->first, self))
            continue;
        struct stat st;
        if (::lstat(e.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Only the main temporary file carries the lock, so a "-wal" beside it is judged by the
        // main file's lock.
        if (locked_by_anyone(folder / parsed->second))
            continue;
        if (::unlink(e.c_str()) == 0)
            ++removed;
    }
    return removed;
}

Result<TempFile> TempFile::create_in(const Path& folder, std::string_view suffix)
{
    if (has_nul(folder))
        return nul_error();
    const Path where = folder.empty() ? Path(".") : folder;
    remove_stale_temporaries(where);
    const Owner self = self_owner();
    std::string end(suffix);
    // The name must end in ".tmp" or cleaning would not recognise it: ".db" becomes ".db.tmp",
    // while ".db.tmp" stays.
    if (!std::string_view(end).ends_with(temp_end))
        end += temp_end;
    for (int attempt = 0; attempt < 100; ++attempt) {
        Path p = folder / (std::string(temp_prefix) + self.host + "-" + self.boot + "-" + self.pid + "-" +
                           self.start + "-" + random_suffix() + end);
        // O_EXCL makes creating and testing one step; a name already taken gives EEXIST and a new
        // random part is tried, up to 100 times.
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // The lock belongs to the open file description, so it stays
            // when the writing descriptor is closed for SQLite.
            int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
                int err = errno;
                if (lock_fd >= 0)
                    ::close(lock_fd);
                ::close(fd);
                ::unlink(p.c_str());
                return os_error(err);
            }
            return TempFile(std::move(p), fd, lock_fd);
        }
        if (errno != EEXIST)
            return os_error(errno);
    }
    return os_error(EEXIST);
}

TempFile::~TempFile()
{
    close();
    if (armed_) {
        ::unlink(path_.c_str());
        // SQLite leaves its journal when a write into the file failed and
        // could not be rolled back (a full disk); it belongs to no one else.
        for (std::string_view c : companions)
            ::unlink((path_.native() + std::string(c)).c_str());
    }
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

void TempFile::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Can be used once: on success the descriptor is closed, and a later call fails with EBADF.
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
    // Synced before any rename, since otherwise a crash could leave the final name on a file whose
    // data never reached the disk.
    if (::fsync(fd_) != 0)
        return os_error(errno);
    int fd = fd_;
    // Cleared before the close, because Linux frees the number even when close reports an error,
    // and a second close could hit another file.
    fd_ = -1;
    if (::close(fd) != 0)
        return os_error(errno);
    return ok();
}

Status TempFile::move_to(const Path& target, bool replace)
{
    close();
    // If the move fails, armed_ stays true and the destructor removes the file.
    QM_TRY(replace ? move_replace(path_, target) : move_no_replace(path_, target));
    armed_ = false;
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
    return ok();
}

namespace {

// The temporary folders that exist, for remove_remaining_temp_dirs. Never
// destroyed: a worker thread may still remove its folder while the process
// ends.
struct LiveTempDirs {
    std::mutex m;
    std::multiset<Path> paths;
};

LiveTempDirs& live_temp_dirs()
{
    static LiveTempDirs* dirs = new LiveTempDirs;
    return *dirs;
}

}  // namespace

Result<TempDir> TempDir::create_in(const Path& parent, std::string_view prefix)
{
    std::string templ = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return os_error(errno);
    LiveTempDirs& live = live_temp_dirs();
    std::lock_guard<std::mutex> lock(live.m);
    live.paths.insert(Path(templ));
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
    {
        LiveTempDirs& live = live_temp_dirs();
        std::lock_guard<std::mutex> lock(live.m);
        if (auto it = live.paths.find(path_); it != live.paths.end())
            live.paths.erase(it);
    }
    path_.clear();
    return s;
}

void remove_remaining_temp_dirs()
{
    LiveTempDirs& live = live_temp_dirs();
    std::lock_guard<std::mutex> lock(live.m);
    for (const Path& p : live.paths) {
        // A worker that still writes may put a file in between the listing
        // and the folder's own removal; another pass takes that too.
        for (int pass = 0; pass < 3 && !fs::remove_all(p).ok(); ++pass) {
        }
    }
    live.paths.clear();
}

// Readers of target find the old content or the complete new one. The temporary file is made in
// the same folder because rename cannot cross file systems; a failed write or move leaves target
// as it was.
Status write_file_atomic(const Path& target, std::string_view bytes, bool replace)
{
    QM_TRY_ASSIGN(TempFile tmp, TempFile::create_in(target.parent_path()));
    QM_TRY(tmp.write_and_sync(bytes));
    return tmp.move_to(target, replace);
}

// Closes stdout, so it must be the last output. Flushing and closing bring out errors that
// buffering hides, such as a full disk; the first error is the one reported.
Status write_standard_output(std::string_view text)
{
    const size_t written = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), stdout);
    int err = written == text.size() ? 0 : errno;
    if (std::fflush(stdout) != 0 && err == 0)
        err = errno;
    if (std::fclose(stdout) != 0 && err == 0)
        err = errno;
    if (err != 0)
        return os_error(err);
    if (written != text.size())
        return os_error(EIO);
    return ok();
}

std::string display(const Path& p) { return p.string(); }

}  // namespace qm::fs
