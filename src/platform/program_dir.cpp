// The executable's path and runtime folder on Linux.
#include "platform/program_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/i18n.h"

namespace qm {

// Locates the executable, the runtime folder near it and the user's data folder. The runtime
// lookup builds on the executable's path, while the data folder depends on environment variables
// alone.
Result<fs::Path> program_path()
{
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return fs::os_error(errno);
        // readlink neither terminates the text nor reports truncation, so a completely filled
        // buffer may hold a cut path: 4096 bytes returned into 4096 leads to another try with
        // 8192.
        if (size_t(n) < buf.size()) {
            buf.resize(size_t(n));
            return fs::Path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

fs::Path runtime_dir_of(const fs::Path& program_folder)
{
    if (fs::is_directory(program_folder / "dist" / "tk") && !fs::is_directory(program_folder / "tk"))
        return program_folder / "dist";
    return program_folder;
}

Result<fs::Path> dist_dir()
{
    QM_TRY_ASSIGN(fs::Path exe, program_path());
    fs::Path folder = exe.parent_path();
    // With an empty folder the checks in runtime_dir_of would be made relative to the current
    // directory.
    if (folder.empty() || !exe.has_filename())
        return Error(std::string(translate("startup_program_dir")));
    return runtime_dir_of(folder);
}

Result<fs::Path> local_data_dir()
{
    auto var = [](const char* name) -> const char* {
        const char* v = std::getenv(name);
        return v && *v ? v : nullptr;
    };
    if (const char* v = var("LOCALAPPDATA"))
        return fs::Path(v);
    if (const char* v = var("XDG_DATA_HOME"))
        return fs::Path(v);
    if (const char* v = var("HOME"))
        return fs::Path(v) / ".local" / "share";
    return Error(std::string(translate("startup_local_dir")));
}

}  // namespace qm
