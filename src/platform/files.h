// File-system services: whole-file reads, temporary files and folders in a
// chosen folder, moves that replace or refuse an existing target, folder
// listing and absolute paths. Failures carry the system's own text
// ("No such file or directory (os error 2)").
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qm::fs {

using Path = std::filesystem::path;

// The C library's text for an errno value in the messages language of the
// environment (LC_ALL, LC_MESSAGES, LANG, as the C library reads them):
// "Bestand of map bestaat niet" under nl_NL.UTF-8, in UTF-8 whatever the
// locale's own character set. English where the environment names no
// locale, one that is not installed, or one the C library has no
// translations for.
std::string system_error_message(int err);
// The system's text for an errno value: "<that text> (os error N)".
std::string os_error_text(int err);
Error os_error(int err);

// Reading a whole file that the teacher named (a scan, an import, a picture,
// a model, a library header): only a regular file is read. A folder, device,
// pipe or socket picked by mistake fails at once, before anything is read or
// waited for, with the system's text for it under the file's name
// ("/dev/zero: Is a device, not a file"). Every read has a finite cap.
constexpr size_t default_read_limit = size_t(1) << 30;  // 1 GiB
// The whole content when the file holds at most `limit` bytes; nothing (an
// empty optional) when it holds more, decided from its size before it is read.
Result<std::optional<std::string>> read_file_up_to(const Path& p, size_t limit);
// As read_file_up_to, a larger file failing with the system's
// "File too large (os error 27)".
Result<std::string> read_file(const Path& p, size_t limit = default_read_limit);
// Streams the whole regular file through `sink` in pieces of at most 64 KiB,
// so that a large file is never held in memory at once.
Status read_file_pieces(const Path& p, const std::function<void(std::string_view)>& sink);
// Exactly the first n bytes of a regular file; a shorter file fails with the
// system's "failed to fill whole buffer" text.
Result<std::string> read_prefix(const Path& p, size_t n);

// True when anything (file, folder, dangling link) is at the path.
// A lookup failure other than "not found" is an error.
Result<bool> exists(const Path& p);
// True when the path names something once its links are followed: a link
// counts as what it points to, a dangling or looping one as nothing. A
// lookup failure other than that is an error.
Result<bool> target_exists(const Path& p);
bool is_regular_file(const Path& p);
bool is_directory(const Path& p);

Status create_directories(const Path& p);
Status remove_file(const Path& p);
Status remove_all(const Path& p);
// Names of the folder's entries (not "." and ".."); unreadable entries are skipped.
Result<std::vector<Path>> list_directory(const Path& p);

// Made absolute against the current folder without resolving links
// ("cannot make an empty path absolute" for an empty path).
Result<Path> absolute(const Path& p);
// Canonical path (links resolved); the path must exist.
Result<Path> canonical(const Path& p);

// Moves that never copy: replacing an existing target, or refusing one.
Status move_replace(const Path& from, const Path& to);
Status move_no_replace(const Path& from, const Path& to);

// A uniquely named file created in a folder for an atomic write, deleted on
// destruction unless it was moved to its final name. The name says whose it
// is: ".qm-" HOST "-" BOOT "-" PID "-" START "-" RANDOM, the caller's suffix
// and always ".tmp" at the end (HOST a digest of the host name, BOOT the
// start of the boot id, START the process's start time), and the creating
// process holds a lock on it while the object lives. A process killed while
// writing leaves its file behind (with SQLite's "-journal" beside a library
// being written); creating a TempFile in a folder first removes there every
// such file whose owner is gone (remove_stale_temporaries). A TempFile that
// is given up takes SQLite's companions of its name along.
class TempFile {
public:
    static Result<TempFile> create_in(const Path& folder, std::string_view suffix = ".tmp");
    TempFile(TempFile&& o) noexcept
        : path_(std::move(o.path_)), fd_(o.fd_), lock_fd_(o.lock_fd_), armed_(o.armed_)
    {
        o.fd_ = -1;
        o.lock_fd_ = -1;
        o.armed_ = false;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const Path& path() const { return path_; }
    // Writes all bytes and flushes them to the disk; closes the file (the
    // lock stays until the object is gone or the file moved).
    Status write_and_sync(std::string_view bytes);
    // Closes the file so that another library (SQLite) can write it by name;
    // the lock stays.
    void close();
    // Moves onto `target` (replacing or not) and disarms the deletion.
    Status move_to(const Path& target, bool replace);
    void release() { armed_ = false; }

private:
    TempFile(Path p, int fd, int lock_fd) : path_(std::move(p)), fd_(fd), lock_fd_(lock_fd), armed_(true) {}
    Path path_;
    int fd_;
    int lock_fd_;
    bool armed_;
};

// True when the file name has the form of the temporary files above (the
// file itself or a "-journal", "-wal" or "-shm" beside it).
bool is_temporary_name(std::string_view name);
// Removes from `folder` the temporary files (and their companions) of
// processes that are gone: written on this host, and either in an earlier
// boot or by a process that no longer runs (its id free or taken by a later
// process). A file of a live process, one locked by anyone, one written on
// another host, and every name not of that form are left alone. Best effort:
// returns the number of entries removed, never fails.
size_t remove_stale_temporaries(const Path& folder);

// A uniquely named folder, removed with its content on destruction. The
// process keeps a list of those that exist, for its end.
class TempDir {
public:
    static Result<TempDir> create_in(const Path& parent, std::string_view prefix = "qm-");
    static Result<TempDir> create();  // in the system's temporary folder
    TempDir(TempDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
    TempDir(const TempDir&) = delete;
    ~TempDir();
    const Path& path() const { return path_; }
    Status remove();

private:
    explicit TempDir(Path p) : path_(std::move(p)) {}
    Path path_;
};

// Removes every temporary folder of this process that still exists: for a
// program that ends while a worker thread it does not wait for any longer
// still holds one. Failures are ignored; the owners' own removal later
// finds nothing to do.
void remove_remaining_temp_dirs();

// Writes bytes to `target` through a temporary file in the same folder,
// flushed to the disk, then moved (replacing or refusing an existing file).
Status write_file_atomic(const Path& target, std::string_view bytes, bool replace);

// Writes the whole text to standard output, flushes it and closes it: the
// one print of a command-line mode. A failure of any step (a full disk, a
// closed pipe) is the system's error, so that no mode reports success for
// output that never arrived.
Status write_standard_output(std::string_view text);

// Path shown to the teacher.
std::string display(const Path& p);

}  // namespace qm::fs
