// The decoders' own error managers, made silent.
//
// libjpeg and libpng print through the handlers that their set-up functions
// install: jpeg_std_error() fills an error manager whose output_message
// writes to stderr, png_create_*_struct() without handlers uses ones that do.
// The program defines these set-up functions itself and exports them from
// the executable (see CMakeLists.txt), so every caller in the process, OpenCV
// and the PDF library's Poppler alike, binds to these; each calls the real
// function and then replaces only the printing. Errors still end the decode
// exactly as before (libjpeg's error_exit, libpng's longjmp are untouched).
#include "platform/quiet_libraries.h"

#include <dlfcn.h>
#include <stdio.h>

#include <jpeglib.h>
#include <png.h>

#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core/utils/logger.hpp>
#pragma GCC diagnostic pop

namespace {

// The next definition of a symbol after this executable's: the decoder's own.
// A decoder that is not loaded in the global scope is opened by its name.
void* real_symbol(const char* name, const char* library)
{
    if (void* f = ::dlsym(RTLD_NEXT, name))
        return f;
    void* lib = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    return lib ? ::dlsym(lib, name) : nullptr;
}

void quiet_jpeg_message(j_common_ptr) {}

void quiet_png_warning(png_structp, png_const_charp) {}

[[noreturn]] void quiet_png_error(png_structp png, png_const_charp)
{
    // What libpng's default does after printing.
    png_longjmp(png, 1);
}

using JpegStdError = jpeg_error_mgr* (*)(jpeg_error_mgr*);
using PngCreate = png_structp (*)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr);

PngCreate real_png(const char* name) { return reinterpret_cast<PngCreate>(real_symbol(name, "libpng16.so.16")); }

// The caller's own handlers stay; only the missing ones (which would print)
// become silent.
png_structp quiet_png_create(PngCreate real, png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn,
                             png_error_ptr warn_fn)
{
    if (!real)
        return nullptr;
    return real(version, error_ptr, error_fn ? error_fn : quiet_png_error, warn_fn ? warn_fn : quiet_png_warning);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) jpeg_error_mgr* jpeg_std_error(jpeg_error_mgr* err)
{
    static const auto real = reinterpret_cast<JpegStdError>(real_symbol("jpeg_std_error", "libjpeg.so.62"));
    if (!real || !err)
        return err;
    jpeg_error_mgr* out = real(err);
    err->output_message = quiet_jpeg_message;
    return out;
}

__attribute__((visibility("default"))) png_structp png_create_read_struct(png_const_charp version, png_voidp error_ptr,
                                                                         png_error_ptr error_fn, png_error_ptr warn_fn)
{
    static const PngCreate real = real_png("png_create_read_struct");
    return quiet_png_create(real, version, error_ptr, error_fn, warn_fn);
}

__attribute__((visibility("default"))) png_structp png_create_write_struct(png_const_charp version, png_voidp error_ptr,
                                                                          png_error_ptr error_fn, png_error_ptr warn_fn)
{
    static const PngCreate real = real_png("png_create_write_struct");
    return quiet_png_create(real, version, error_ptr, error_fn, warn_fn);
}

}  // extern "C"

namespace qm {

void silence_library_output()
{
    static std::once_flag once;
    std::call_once(once, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); });
}

}  // namespace qm
