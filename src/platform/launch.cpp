// posix_spawnp of xdg-open and a reaper for the child.
#include "platform/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace qm {

Status open_with_desktop(const std::string& target)
{
    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions))
        return fs::os_error(e);
    struct Cleanup {
        posix_spawn_file_actions_t* a;
        ~Cleanup() { posix_spawn_file_actions_destroy(a); }
    } cleanup{&actions};
    for (int fd : {0, 1, 2}) {
        int flags = fd == 0 ? O_RDONLY : O_WRONLY;
        if (int e = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0))
            return fs::os_error(e);
    }
    // Nothing of ours (the library file, X connections, pipes of a test)
    // reaches the browser.
    if (int e = posix_spawn_file_actions_addclosefrom_np(&actions, 3))
        return fs::os_error(e);
    std::string program = "xdg-open";
    std::string argument = target;
    std::vector<char*> argv{program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (int e = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ))
        return fs::os_error(e);
    // xdg-open may wait for the browser; only this thread waits with it.
    std::thread([pid] {
        try {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        } catch (...) {
        }
    }).detach();
    return ok();
}

}  // namespace qm
