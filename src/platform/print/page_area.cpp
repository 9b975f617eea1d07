// The page being printed (see page_area.h).
#include "platform/print/page_area.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace qm {

// Keeps one page's printable area as a white raster between open and close and composes whole
// sheet rows from it. The surface handed to the painter points into the pixel vector, so the two
// are set and dropped together.
Status PageArea::open(int width, int height)
{
    close();
    const size_t stride = size_t(std::max(width, 0)) * 3;
    try {
        pixels_.assign(stride * size_t(std::max(height, 0)), 255);
    } catch (const std::bad_alloc&) {
        return Error(fs::os_error_text(ENOMEM));
    }
    surface_ = qm_print_surface{FPDFBitmap_BGR, pixels_.data(), std::max(width, 0), std::max(height, 0), int(stride)};
    open_ = true;
    return ok();
}

void PageArea::sheet_row(int y, int sheet_width, int left, int top, bool rgb, uint8_t* out) const
{
    std::memset(out, 255, size_t(sheet_width) * 3);
    const int ay = y - top;
    if (ay < 0 || ay >= surface_.height || left < 0 || left >= sheet_width)
        return;
    // Cuts the area off at the sheet's right edge: an area 100 pixels wide with left 950 on a
    // 1000-pixel sheet copies 50.
    const int n = std::min(surface_.width, sheet_width - left);
    const uint8_t* s = pixels_.data() + size_t(ay) * size_t(surface_.stride);
    uint8_t* d = out + size_t(left) * 3;
    if (!rgb) {
        std::memcpy(d, s, size_t(n) * 3);
        return;
    }
    for (int x = 0; x < n; ++x, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

void PageArea::close()
{
    open_ = false;
    surface_ = qm_print_surface{};
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    std::vector<uint8_t>().swap(pixels_);
}

}  // namespace qm
