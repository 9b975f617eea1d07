// flock(2) on a lock file (see file_lock.h).
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qm::fs {

Result<std::optional<FileLock>> FileLock::try_lock(const Path& path)
{
    if (path.native().find('\0') != std::string::npos)
        return Error("file name contained an unexpected NUL byte");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES)
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // err still holds the first open's EACCES, and that is what the caller gets when the
        // read-only open fails too.
        if (fd < 0)
            return os_error(err);
    }
    // Owns fd from here on, so both returns below that give no lock close it.
    FileLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::optional<FileLock>(std::move(lock));
    if (errno == EWOULDBLOCK)
        return std::optional<FileLock>();
    return os_error(errno);
}

bool FileLock::held(const Path& path)
{
    if (path.native().find('\0') != std::string::npos)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    FileLock probe(fd);
    // A free lock is taken here for a moment; probe drops it on return, after errno has been read.
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

FileLock& FileLock::operator=(FileLock&& o) noexcept
{
    // A self-move would otherwise drop the lock and leave fd_ naming a closed descriptor.
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock()
{
    // A moved-from lock holds -1 and has nothing to release.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace qm::fs
