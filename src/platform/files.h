// File-system services: whole-file reads, temporary files and folders in a
// chosen folder, moves that replace or refuse an existing target, folder
// listing and absolute paths. Failures carry the system's own text
// ("No such file or directory (os error 2)").
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qm::fs {

using Path = std::filesystem::path;

// The system's text for an errno value: "<strerror> (os error N)".
std::string os_error_text(int err);
Error os_error(int err);

// Whole file; `limit` bounds the bytes read: a longer file gives at most
// limit + 1 bytes so that callers can tell "too large" without reading it all.
Result<std::string> read_file(const Path& p);
Result<std::string> read_file_limited(const Path& p, size_t limit);
// Like read_file_limited, but never waits and never holds more than
// limit + 1 bytes: a pipe, socket or device gives only what it holds at the
// moment (a pipe without a writer gives nothing), so a file the user picked
// can neither hang the caller nor exhaust memory.
Result<std::string> read_file_bounded(const Path& p, size_t limit);
// Streams the whole file through `sink` in pieces of at most 64 KiB, so that
// a large file is never held in memory at once.
Status read_file_pieces(const Path& p, const std::function<void(std::string_view)>& sink);
// Exactly the first n bytes; a shorter file fails with the system's
// "failed to fill whole buffer" text.
Result<std::string> read_prefix(const Path& p, size_t n);

// True when anything (file, folder, dangling link) is at the path.
// A lookup failure other than "not found" is an error.
Result<bool> exists(const Path& p);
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

// A uniquely named file created in a folder, deleted on destruction unless
// released (after it has been moved to its final name).
class TempFile {
public:
    static Result<TempFile> create_in(const Path& folder, std::string_view suffix = ".tmp");
    TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_), armed_(o.armed_)
    {
        o.fd_ = -1;
        o.armed_ = false;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const Path& path() const { return path_; }
    // Writes all bytes and flushes them to the disk; closes the file.
    Status write_and_sync(std::string_view bytes);
    void close();
    // Moves onto `target` (replacing or not) and disarms the deletion.
    Status move_to(const Path& target, bool replace);
    void release() { armed_ = false; }

private:
    TempFile(Path p, int fd) : path_(std::move(p)), fd_(fd), armed_(true) {}
    Path path_;
    int fd_;
    bool armed_;
};

// A uniquely named folder, removed with its content on destruction.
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

// Writes bytes to `target` through a temporary file in the same folder,
// flushed to the disk, then moved (replacing or refusing an existing file).
Status write_file_atomic(const Path& target, std::string_view bytes, bool replace);

// Path shown to the teacher.
std::string display(const Path& p);

}  // namespace qm::fs
