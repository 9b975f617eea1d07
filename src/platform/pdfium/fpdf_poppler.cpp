// The PDF rendering library of this platform: the entry points of fpdf.h on
// Poppler's C++ interface. Built as libpdfium.so into the runtime folder and
// loaded by the rendering binding at run time.
//
// What a caller gets, as the binding relies on it: a page drawn into a
// rectangle fills that rectangle exactly (the scale is the rectangle's size
// over the page's size in points, per axis), /Rotate is honoured, the paper is
// opaque white, and Poppler never writes to standard error.
#define QM_FPDF_BUILDING 1
#include "fpdf.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

struct qm_fpdf_document {
    std::unique_ptr<poppler::document> doc;
};

struct qm_fpdf_page {
    std::unique_ptr<poppler::page> page;
    // Displayed size in points: the crop box, width and height swapped when
    // /Rotate is a quarter or three-quarter turn.
    double width = 0;
    double height = 0;
};

struct qm_fpdf_bitmap {
    int width = 0;
    int height = 0;
    int format = 0;
    int stride = 0;
    unsigned char* buffer = nullptr;
    std::unique_ptr<unsigned char[]> owned;
};

namespace {

// Poppler reports every parse warning through this hook; its default prints
// to standard error, which would end up in the teacher's terminal or log.
void quiet_poppler(const std::string&, void*) {}

struct QuietOnLoad {
    QuietOnLoad() { poppler::set_debug_error_function(quiet_poppler, nullptr); }
};
const QuietOnLoad quiet_on_load;

int bytes_per_pixel(int format)
{
    switch (format) {
    case FPDFBitmap_Gray:
        return 1;
    case FPDFBitmap_BGR:
        return 3;
    case FPDFBitmap_BGRx:
    case FPDFBitmap_BGRA:
        return 4;
    default:
        return 0;
    }
}

struct Target {
    unsigned char* buffer;
    int width;
    int height;
    int stride;
    int format;
};

// Draws the page into the rectangle (start_x, start_y, size_x, size_y) of the
// target. Only the part of the rectangle that lies on the target is rendered
// (Poppler's slice), so a page drawn larger than the target costs no more than
// the target.
void render_into(const Target& t, const qm_fpdf_page* page, int start_x, int start_y, int size_x, int size_y,
                 int rotate, int flags)
{
    if (!page || !page->page || !t.buffer || size_x <= 0 || size_y <= 0)
        return;
    const int bpp = bytes_per_pixel(t.format);
    if (bpp == 0)
        return;
    const int quarters = ((rotate % 4) + 4) % 4;
    const double across = (quarters % 2) ? page->height : page->width;
    const double down = (quarters % 2) ? page->width : page->height;
    if (!(across > 0) || !(down > 0))
        return;
    // Resolution that makes the page exactly size_x by size_y pixels, a
    // hair smaller: Splash gives a picture whose edge falls exactly on a
    // pixel boundary one pixel more than it covers and stretches it over
    // that pixel. A scanned page (a picture over the whole page) rendered at
    // its own resolution would come out resampled and shifted; just inside
    // the boundary it is copied pixel for pixel. The page shrinks by a
    // billionth, far below a pixel.
    const double xres = 72.0 * size_x / across * (1 - 1e-9);
    const double yres = 72.0 * size_y / down * (1 - 1e-9);

    const int64_t vx0 = std::max<int64_t>(0, -int64_t(start_x));
    const int64_t vy0 = std::max<int64_t>(0, -int64_t(start_y));
    const int64_t vx1 = std::min<int64_t>(size_x, int64_t(t.width) - start_x);
    const int64_t vy1 = std::min<int64_t>(size_y, int64_t(t.height) - start_y);
    if (vx1 <= vx0 || vy1 <= vy0)
        return;
    const int vw = int(vx1 - vx0);
    const int vh = int(vy1 - vy0);

    poppler::page_renderer renderer;
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, !(flags & FPDF_RENDER_NO_SMOOTHPATH));
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, !(flags & FPDF_RENDER_NO_SMOOTHTEXT));
    static const poppler::rotation_enum turns[4] = {poppler::rotate_0, poppler::rotate_90, poppler::rotate_180,
                                                    poppler::rotate_270};
    poppler::image img =
        renderer.render_page(page->page.get(), xres, yres, int(vx0), int(vy0), vw, vh, turns[quarters]);
    if (!img.is_valid() || img.format() != poppler::image::format_argb32)
        return;

    const bool reverse = (flags & FPDF_REVERSE_BYTE_ORDER) != 0;
    const bool grey = (flags & FPDF_GRAYSCALE) != 0;
    const int rows = std::min(vh, img.height());
    const int cols = std::min(vw, img.width());
    const int src_stride = img.bytes_per_row();
    const unsigned char* src = reinterpret_cast<const unsigned char*>(img.const_data());
    for (int y = 0; y < rows; ++y) {
        // argb32 is a native 32-bit word per pixel: bytes blue, green, red, alpha.
        const unsigned char* s = src + size_t(y) * src_stride;
        unsigned char* d = t.buffer + size_t(start_y + vy0 + y) * t.stride + size_t(start_x + vx0) * bpp;
        for (int x = 0; x < cols; ++x, s += 4, d += bpp) {
            unsigned char b = s[0], g = s[1], r = s[2];
            if (grey || t.format == FPDFBitmap_Gray) {
                unsigned char v = static_cast<unsigned char>((299 * r + 587 * g + 114 * b + 500) / 1000);
                r = g = b = v;
            }
            if (t.format == FPDFBitmap_Gray) {
                d[0] = r;
                continue;
            }
            d[0] = reverse ? r : b;
            d[1] = g;
            d[2] = reverse ? b : r;
            if (bpp == 4)
                d[3] = 255;
        }
    }
}

// True when the file ends as a whole PDF does: with its end-of-file marker,
// followed by nothing but white space.
bool ends_complete(const char* data, size_t size)
{
    const std::string_view bytes(data, size);
    const size_t marker = bytes.rfind("%%EOF");
    if (marker == std::string_view::npos)
        return false;
    const std::string_view white("\0\t\n\f\r ", 6);
    return bytes.find_first_not_of(white, marker + 5) == std::string_view::npos;
}

}  // namespace

extern "C" {

void FPDF_InitLibrary(void) { poppler::set_debug_error_function(quiet_poppler, nullptr); }

void FPDF_DestroyLibrary(void) {}

FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password)
{
    // Poppler takes the length as an int.
    if (!data_buf || size == 0 || size > size_t(INT_MAX))
        return nullptr;
    try {
        const std::string pw = password ? password : "";
        std::unique_ptr<poppler::document> doc(
            poppler::document::load_from_raw_data(static_cast<const char*>(data_buf), int(size), pw, pw));
        // Poppler opens an encrypted file it cannot decrypt as "locked";
        // such a document has no readable pages.
        if (!doc || doc->is_locked())
            return nullptr;
        // Poppler rebuilds the cross-reference table of a file that was cut
        // short; a scanner's linearized file still names its catalog at the
        // start, and with the page tree lost in the missing part Poppler
        // counts no pages, as if the file had none. A file without pages
        // that stops short of its end is such a damaged file, which PDFium
        // does not open.
        if (doc->pages() == 0 && !ends_complete(static_cast<const char*>(data_buf), size))
            return nullptr;
        auto* handle = new qm_fpdf_document;
        handle->doc = std::move(doc);
        return handle;
    } catch (...) {
        return nullptr;
    }
}

void FPDF_CloseDocument(FPDF_DOCUMENT document) { delete document; }

int FPDF_GetPageCount(FPDF_DOCUMENT document)
{
    if (!document || !document->doc)
        return 0;
    return document->doc->pages();
}

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index)
{
    if (!document || !document->doc || page_index < 0 || page_index >= document->doc->pages())
        return nullptr;
    try {
        std::unique_ptr<poppler::page> p(document->doc->create_page(page_index));
        if (!p)
            return nullptr;
        const poppler::rectf box = p->page_rect(poppler::crop_box);
        auto* handle = new qm_fpdf_page;
        const poppler::page::orientation_enum o = p->orientation();
        const bool turned = o == poppler::page::landscape || o == poppler::page::seascape;
        handle->width = std::fabs(turned ? box.height() : box.width());
        handle->height = std::fabs(turned ? box.width() : box.height());
        handle->page = std::move(p);
        return handle;
    } catch (...) {
        return nullptr;
    }
}

void FPDF_ClosePage(FPDF_PAGE page) { delete page; }

float FPDF_GetPageWidthF(FPDF_PAGE page) { return page ? static_cast<float>(page->width) : 0.0f; }

float FPDF_GetPageHeightF(FPDF_PAGE page) { return page ? static_cast<float>(page->height) : 0.0f; }

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride)
{
    const int bpp = bytes_per_pixel(format);
    if (width <= 0 || height <= 0 || bpp == 0 || int64_t(width) * bpp > INT_MAX)
        return nullptr;
    const int64_t min_stride = int64_t(width) * bpp;
    try {
        auto* bmp = new qm_fpdf_bitmap;
        bmp->width = width;
        bmp->height = height;
        bmp->format = format;
        if (first_scan) {
            if (stride < min_stride) {
                delete bmp;
                return nullptr;
            }
            bmp->stride = stride;
            bmp->buffer = static_cast<unsigned char*>(first_scan);
        } else {
            const int64_t own_stride = (min_stride + 3) / 4 * 4;
            if (own_stride > INT_MAX) {
                delete bmp;
                return nullptr;
            }
            bmp->stride = int(own_stride);
            bmp->owned.reset(new (std::nothrow) unsigned char[size_t(own_stride) * size_t(height)]());
            if (!bmp->owned) {
                delete bmp;
                return nullptr;
            }
            bmp->buffer = bmp->owned.get();
        }
        return bmp;
    } catch (...) {
        return nullptr;
    }
}

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { delete bitmap; }

void FPDF_RenderPage(HDC dc, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, int flags)
{
    if (!dc || dc->stride < int64_t(dc->width) * bytes_per_pixel(dc->format))
        return;
    try {
        render_into(Target{static_cast<unsigned char*>(dc->buffer), dc->width, dc->height, dc->stride, dc->format},
                    page, start_x, start_y, size_x, size_y, rotate, flags);
    } catch (...) {
    }
}

void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int flags)
{
    if (!bitmap)
        return;
    try {
        render_into(Target{bitmap->buffer, bitmap->width, bitmap->height, bitmap->stride, bitmap->format}, page,
                    start_x, start_y, size_x, size_y, rotate, flags);
    } catch (...) {
    }
}

}  // extern "C"
