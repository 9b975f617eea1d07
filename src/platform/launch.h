// Opening a file or an address in the desktop's own program for it (the
// browser for the user guide), without waiting for that program.
#pragma once

#include <string>

#include "core/error.h"

namespace qm {

// Starts "xdg-open TARGET" from the search path: an argument vector, never a
// shell line; standard streams on /dev/null and no other descriptor of ours
// inherited. The child is reaped in the background, so none is left as a
// zombie. Fails with the system's text when the program cannot be started.
Status open_with_desktop(const std::string& target);

}  // namespace qm
