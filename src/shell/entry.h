// Process entry: chooses the mode from the command line and runs it.
#pragma once

#include <string>
#include <vector>

namespace qm {

// Runs the program with the words after its name; returns the exit code
// (0 success, 1 failure with the message on standard error, 101 internal fault).
int run_main(const std::vector<std::string>& words);

}  // namespace qm
