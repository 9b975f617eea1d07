// Opening a file or an address in the desktop's own program for it (the
// browser for the user guide): the opener's answer is waited for a short
// while, the program it starts never.
#pragma once

#include <chrono>
#include <string>

#include "core/error.h"

namespace qm {

// Starts "xdg-open TARGET" from the search path: an argument vector, never a
// shell line; standard streams on /dev/null and no other descriptor of ours
// inherited. Then waits at most `answer_within` for its exit status: a
// status other than 0 (3: no program for the target, 4: the program failed)
// or an end by a signal fails with that status. An opener still running
// then counts as started: xdg-open returns as soon as the desktop has taken
// the target, but on a desktop it does not know it runs the browser itself
// and lasts as long as the browser. The child is reaped in the background
// either way, so none is left as a zombie. Fails with the system's text when
// the program cannot be started.
Status open_with_desktop(const std::string& target, std::chrono::milliseconds answer_within);

}  // namespace qm
