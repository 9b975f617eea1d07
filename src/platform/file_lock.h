// An exclusive lock on a lock file, held by this process: the lock by which a
// work library is open in one program at a time.
#pragma once

#include <optional>

#include "core/error.h"
#include "platform/files.h"

namespace qm::fs {

// An flock on an open lock file. The system drops it when the last
// descriptor of that open file goes, so it ends with the object or with the
// process however the process ends (a killed program leaves no stale lock);
// the descriptor is never inherited by a program this one starts. Two
// FileLocks on one file conflict even within one process.
class FileLock {
public:
    // Takes the lock on `path` without waiting, creating the file when it is
    // missing (never through a link at its name; an existing file of another
    // user is opened for reading, which serves a lock as well). Nothing when
    // someone else holds the lock; the system's error when the file cannot
    // be opened or locked.
    static Result<std::optional<FileLock>> try_lock(const Path& path);
    // True when someone holds the lock of the lock file at `path`. Creates
    // nothing: where no lock file is, no one holds a lock.
    static bool held(const Path& path);

    FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    FileLock& operator=(FileLock&& o) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace qm::fs
