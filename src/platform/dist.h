// The stand-in for the Windows folder whose "Fonts" subfolder holds the fonts
// the printed documents are set in.
#pragma once

#include "core/error.h"
#include "platform/files.h"

namespace qm {

// The WINDIR variable when it is set and not empty, else the "windows"
// folder of the runtime folder (the build fills its "Fonts" with links to the
// metric-compatible Liberation 2 fonts). Fails with "doc_no_windir" when
// neither can be found.
Result<fs::Path> windows_dir();
// The same rule with the runtime folder given (tests pass build/dist).
fs::Path windows_dir_in(const fs::Path& dist);

}  // namespace qm
