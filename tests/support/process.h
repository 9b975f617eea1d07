// Runs the built program (or any command) as a child process for tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qmtest {

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs `argv` with extra environment entries ("NAME=value"; "NAME=" unsets
// nothing, it sets an empty value), capturing standard output and error.
Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            const std::string& input = {});
// Runs build/quiremark with these words.
Outcome run_program(const std::vector<std::string>& words, const std::vector<std::string>& env = {});

}  // namespace qmtest
