// The Windows-folder stand-in on Linux.
#include "platform/dist.h"

#include <cstdlib>

#if __has_include("platform/program_dir.h")
#include "platform/program_dir.h"
#else
#include <unistd.h>

#include <cerrno>
#endif

#include "shell/i18n.h"

namespace qm {

namespace {

#if __has_include("platform/program_dir.h")
Result<fs::Path> runtime_dir() { return dist_dir(); }
#else
// The runtime folder: the executable's folder, or its "dist" subfolder in a
// build tree ("dist/tk" a folder there and "tk" not).
Result<fs::Path> runtime_dir()
{
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0 || size_t(n) >= buf.size())
        return fs::os_error(n < 0 ? errno : ENAMETOOLONG);
    buf.resize(size_t(n));
    fs::Path folder = fs::Path(buf).parent_path();
    if (folder.empty())
        return Error("no program folder");
    if (fs::is_directory(folder / "dist" / "tk") && !fs::is_directory(folder / "tk"))
        return folder / "dist";
    return folder;
}
#endif

}  // namespace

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
    auto dist = runtime_dir();
    if (!dist.ok())
        return Error(std::string(translate("doc_no_windir")));
    return windows_dir_in(*dist);
}

}  // namespace qm
