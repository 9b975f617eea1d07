// posix_spawnp of xdg-open, a bounded wait for its answer and a reaper for
// the child.
#include "platform/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace qm {

Status open_with_desktop(const std::string& target, std::chrono::milliseconds answer_within)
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
    // Only the reaper waits for the whole run; the caller waits for its
    // answer as long as it allows.
    auto status = std::make_shared<std::promise<int>>();
    std::future<int> ended = status->get_future();
    std::thread([pid, status] {
        try {
            int st = 0;
            pid_t r;
            while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
            }
            status->set_value(r == pid ? st : -1);
        } catch (...) {
        }
    }).detach();
    if (ended.wait_for(answer_within) != std::future_status::ready)
        return ok();
    const int st = ended.get();
    // -1: the status was lost to someone else's wait; nothing says it failed.
    if (st == -1 || (WIFEXITED(st) && WEXITSTATUS(st) == 0))
        return ok();
    if (WIFEXITED(st))
        return Error(program + " exited with status " + std::to_string(WEXITSTATUS(st)));
    return Error(program + " ended by signal " + std::to_string(WTERMSIG(st)));
}

}  // namespace qm
