// Child processes for tests, through posix_spawn and pipes.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

// Runs a child process with its standard streams on pipes and gathers what it prints and how it
// ends. The constructor spawns the child and starts one reader thread, which feeds the input,
// drains both outputs until they close, reaps the child and then sets `done`. Waiting and
// destruction both join that thread, so the outcome is handed out only once it is complete.
extern char** environ;

namespace qmtest {

// The reader thread holds a plain pointer to this, so it must outlive the thread.
struct Child::State {
    pid_t pid = -1;
    std::thread reader;
    Outcome outcome;
    std::atomic<bool> done{false};
    // A thread can be joined only once; this lets a second wait return the same outcome.
    bool joined = false;
};

bool sets_display(const std::vector<std::string>& env)
{
    for (const auto& s : env)
        if (s.rfind("DISPLAY=", 0) == 0)
            return true;
    return false;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input)
    : s_(std::make_unique<State>())
{
    int out[2], err[2], in[2];
    // Close-on-exec leaves the child only the three duplicates made below. If it inherited the
    // write end of its own input, it would never see end of file there.
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(in, O_CLOEXEC))
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);

    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        auto eq = s.find('=');
        vars[s.substr(0, eq)] = s.substr(eq + 1);
    }
    // Dropped before `env` is applied, so the child has a display only when the caller names one.
    vars.erase("DISPLAY");
    for (const auto& s : env) {
        // Split at the first '=': "A=b=c" sets A to "b=c".
        auto eq = s.find('=');
        vars[s.substr(0, eq)] = s.substr(eq + 1);
    }
    std::vector<std::string> envs;
    for (auto& [k, v] : vars)
        envs.push_back(k + "=" + v);
    // These point into `envs` and `argcopy`, which must not change until the spawn has returned.
    std::vector<char*> envp, args;
    for (auto& s : envs)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argcopy = argv;
    for (auto& s : argcopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    // Our own process group, so that a killed child takes what it started along.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, which the kill(-pid) calls rely on.
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = posix_spawnp(&s_->pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held these write ends, the reader would never see end of file.
    close(out[1]);
    close(err[1]);
    close(in[0]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        close(in[1]);
        throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(rc));
    }
    State* st = s_.get();
    st->reader = std::thread([st, o0 = out[0], e0 = err[0], i1 = in[1], input] {
        int in_fd = i1;
        size_t written = 0;
        if (input.empty()) {
            close(in_fd);
            in_fd = -1;
        }
        struct pollfd fds[3] = {{o0, POLLIN, 0}, {e0, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        // Counts the outputs still open; input left unwritten does not keep the loop going.
        int open = 2;
        while (open > 0) {
            int nfds = in_fd >= 0 ? 3 : 2;
            if (poll(fds, nfds, -1) < 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                // A hang-up can still leave data in the pipe, so only a read of 0 or less closes
                // it.
                if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    char buf[65536];
                    ssize_t n = read(fds[i].fd, buf, sizeof buf);
                    if (n <= 0) {
                        close(fds[i].fd);
                        fds[i].fd = -1;
                        --open;
                    } else {
                        (i == 0 ? st->outcome.out : st->outcome.err).append(buf, static_cast<size_t>(n));
                    }
                }
            }
            if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
                ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                if (n <= 0 || written == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                    fds[2].fd = -1;
                }
            }
        }
        if (in_fd >= 0)
            close(in_fd);
        int status = 0;
        while (waitpid(st->pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Death by a signal maps to 128 plus its number, so SIGKILL (9) gives 137.
        st->outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        st->done = true;
    });
}

Child::~Child()
{
    if (!s_->joined) {
        if (!s_->done)
            kill(-s_->pid, SIGKILL);
        s_->reader.join();
    }
}

pid_t Child::pid() const { return s_->pid; }
bool Child::running() const { return !s_->done; }

// A negative timeout waits without limit. On expiry the group is killed, and the output read so
// far is still returned.
Outcome Child::wait(int timeout_ms)
{
    if (!s_->joined) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!s_->done && (timeout_ms < 0 || std::chrono::steady_clock::now() < deadline))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!s_->done) {
            // The whole group: a child that started a grandchild holding the pipes open.
            kill(-s_->pid, SIGKILL);
            s_->outcome.timed_out = true;
        }
        s_->reader.join();
        s_->joined = true;
    }
    return s_->outcome;
}

Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input)
{
    Child child(argv, env, input);
    // Only a child given a display gets a limit, 90 seconds.
    return child.wait(sets_display(env) ? 90000 : -1);
}

Outcome run_program(const std::vector<std::string>& words, const std::vector<std::string>& env)
{
    std::vector<std::string> argv{QM_PROGRAM};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv, env);
}

// The caller owns the child; destroying it while it runs kills its process group.
std::unique_ptr<Child> start_program(const std::vector<std::string>& words, const std::vector<std::string>& env)
{
    std::vector<std::string> argv{QM_PROGRAM};
    argv.insert(argv.end(), words.begin(), words.end());
    return std::make_unique<Child>(argv, env);
}

}  // namespace qmtest
