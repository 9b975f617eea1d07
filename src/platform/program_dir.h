// Where the program lies: its own file and its runtime folder (the folder
// with "tk", the PDF library and the help pages).
#pragma once

#include "core/error.h"
#include "platform/files.h"

namespace qm {

// The running executable's path (/proc/self/exe); the system's error when it
// cannot be read.
Result<fs::Path> program_path();

// The runtime folder of a program folder: its "dist" subfolder when
// "dist/tk" is a folder there and "tk" is not (a build tree), otherwise the
// program folder itself.
fs::Path runtime_dir_of(const fs::Path& program_folder);

// runtime_dir_of the executable's folder. Failures: the system's error of
// program_path(), or "startup_program_dir" when the path has no folder.
Result<fs::Path> dist_dir();

// The folder of the user's local program data, where the personal library
// lives: LOCALAPPDATA when set and not empty, else XDG_DATA_HOME, else
// HOME + ".local/share"; "startup_local_dir" when none is set.
Result<fs::Path> local_data_dir();

}  // namespace qm
