// Child processes for tests, through posix_spawn and pipes.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace qmtest {

Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input)
{
    int out[2], err[2], in[2];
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
    for (const auto& s : env) {
        auto eq = s.find('=');
        vars[s.substr(0, eq)] = s.substr(eq + 1);
    }
    std::vector<std::string> envs;
    for (auto& [k, v] : vars)
        envs.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envs)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argcopy = argv;
    for (auto& s : argcopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    close(in[0]);
    if (rc != 0)
        throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(rc));
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    Outcome o;
    struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int open = 2;
    while (open > 0) {
        int nfds = in[1] >= 0 ? 3 : 2;
        if (poll(fds, nfds, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buf[65536];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? o.out : o.err).append(buf, static_cast<size_t>(n));
                }
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (n <= 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
                fds[2].fd = -1;
            }
        }
    }
    if (in[1] >= 0)
        close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

Outcome run_program(const std::vector<std::string>& words, const std::vector<std::string>& env)
{
    std::vector<std::string> argv{QM_PROGRAM};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv, env);
}

}  // namespace qmtest
