// The Windows-folder stand-in on Linux.
#include "platform/dist.h"

#include <cstdlib>

#include "platform/program_dir.h"
#include "core/i18n.h"

namespace qm {

// Resolves the folder that stands in for the Windows folder: a non-empty WINDIR wins unchecked,
// and windows_dir asks for the runtime folder, its one way to fail, only without it.
fs::Path windows_dir_in(const fs::Path& dist)
{
    const char* env = std::getenv("WINDIR");
    if (env && *env)
        return fs::Path(env);
    return dist / "windows";
}

Result<fs::Path> windows_dir()
{
    const char* env = std::getenv("WINDIR");
    if (env && *env)
        return fs::Path(env);
    auto dist = dist_dir();
    if (!dist.ok())
        return Error(std::string(translate("doc_no_windir")));
    return windows_dir_in(*dist);
}

}  // namespace qm
