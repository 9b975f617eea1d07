// Runs the built program (or any command) as a child process for tests.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qmtest {

// The environment entries of a program that speaks English, whatever the
// test's own locale says.
inline const std::vector<std::string> english = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=en_GB.UTF-8"};

// `env` with `more` added at its end.
inline std::vector<std::string> with(std::vector<std::string> env, const std::vector<std::string>& more)
{
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
    bool timed_out = false;  // killed at its deadline
};

// A running child with its standard output and error captured.
//
// Environment: the test's own, then `env` entries ("NAME=value"; "NAME="
// sets an empty value). DISPLAY is cleared unless `env` sets it, so that no
// test opens a window on the developer's screen by accident.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const std::string& input = {});
    ~Child();  // kills a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const;
    bool running() const;
    // Waits at most `timeout_ms` (negative: without limit); a child still
    // running then is killed and the outcome says so.
    Outcome wait(int timeout_ms = -1);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Runs `argv` to its end. A run with DISPLAY set (an interface run) gets a
// deadline of 90 s, so a window nobody closes cannot hang the suite.
Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            const std::string& input = {});
// Runs build/quiremark with these words.
Outcome run_program(const std::vector<std::string>& words, const std::vector<std::string>& env = {});
// Starts build/quiremark with these words without waiting.
std::unique_ptr<Child> start_program(const std::vector<std::string>& words, const std::vector<std::string>& env = {});

// True when `env` sets DISPLAY.
bool sets_display(const std::vector<std::string>& env);

}  // namespace qmtest
