// Libraries loaded at run time by file name (PDFium, Tcl/Tk): dlopen, dlsym
// and dlclose behind one small type. The program names its libraries by their
// Windows file names; one table here gives the file that stands in for each.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/files.h"

namespace qm::dynlib {

// The file name that this platform loads for a library the program knows by
// its Windows name ("pdfium.dll" -> "libpdfium.so"). A name outside the table
// is returned unchanged.
std::string_view platform_file_name(std::string_view windows_name);

class Library {
public:
    struct Options {
        // Makes the library's symbols available to libraries loaded later
        // (Tk resolves Tcl's symbols this way).
        bool global_symbols = false;
    };

    // Loads folder / platform_file_name(windows_name), resolving every symbol
    // now. The library is never unmapped (RTLD_NODELETE): a thread still
    // running at process exit, or a pointer kept by mistake, cannot land in
    // unloaded code. Failure: the loader's own text (dlerror) as the only
    // element of the error, for example
    // "/x/libpdfium.so: cannot open shared object file: No such file or directory".
    static Result<std::unique_ptr<Library>> open(const fs::Path& folder, std::string_view windows_name,
                                                 Options options);
    static Result<std::unique_ptr<Library>> open(const fs::Path& folder, std::string_view windows_name)
    {
        return open(folder, windows_name, Options{});
    }

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // dlclose.
    ~Library();

    // Address of an exported symbol; failure: the loader's text alone
    // ("/x/libpdfium.so: undefined symbol: FPDF_RenderPageBitmap").
    Result<void*> symbol(const char* name) const;

    // Typed form of symbol() for function pointers.
    template <class Fn>
    Result<Fn> function(const char* name) const
    {
        QM_TRY_ASSIGN(void* p, symbol(name));
        return reinterpret_cast<Fn>(p);
    }

    const fs::Path& path() const { return path_; }

private:
    Library(void* handle, fs::Path path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    fs::Path path_;
};

}  // namespace qm::dynlib
