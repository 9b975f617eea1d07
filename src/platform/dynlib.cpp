// dlopen-based loading of the program's run-time libraries.
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <array>
#include <mutex>
#include <utility>

namespace qm::dynlib {

namespace {

struct NameMapping {
    std::string_view windows;
    std::string_view platform;
};

// The libraries the program loads by name, and what is loaded here instead:
// PDFium is our own Poppler-based stand-in, Tcl/Tk are Debian's libraries
// linked into the runtime folder's "tk" by the build.
constexpr std::array<NameMapping, 3> name_table = {{
    {"pdfium.dll", "libpdfium.so"},
    {"tcl86t.dll", "libtcl8.6.so"},
    {"tk86t.dll", "libtk8.6.so"},
}};

// dlerror() is one text per thread, but reading it right after the call is
// only reliable when no other thread of ours loads at the same moment; the
// lock keeps a call and its message together.
std::mutex& loader_mutex()
{
    static std::mutex m;
    return m;
}

std::string last_loader_text(const char* fallback)
{
    const char* e = ::dlerror();
    return e ? std::string(e) : std::string(fallback);
}

}  // namespace

std::string_view platform_file_name(std::string_view windows_name)
{
    for (const auto& m : name_table)
        if (m.windows == windows_name)
            return m.platform;
    return windows_name;
}

Result<std::unique_ptr<Library>> Library::open(const fs::Path& folder, std::string_view windows_name,
                                               Options options)
{
    fs::Path path = folder / std::string(platform_file_name(windows_name));
    int flags = RTLD_NOW | RTLD_NODELETE | (options.global_symbols ? RTLD_GLOBAL : RTLD_LOCAL);
    std::lock_guard<std::mutex> lock(loader_mutex());
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), flags);
    if (!handle)
        return Error(last_loader_text("dlopen failed"));
    return std::unique_ptr<Library>(new Library(handle, std::move(path)));
}

Library::~Library()
{
    std::lock_guard<std::mutex> lock(loader_mutex());
    ::dlclose(handle_);
}

Result<void*> Library::symbol(const char* name) const
{
    std::lock_guard<std::mutex> lock(loader_mutex());
    ::dlerror();
    void* p = ::dlsym(handle_, name);
    // A symbol may legitimately have the address 0; only dlerror() tells.
    if (const char* e = ::dlerror())
        return Error(std::string(e));
    if (!p)
        return Error(std::string(name) + ": symbol has no address");
    return p;
}

}  // namespace qm::dynlib
