// What both back ends of the print layer hold while a page is printed: the
// printable area as the PDF library paints it, and the whole sheet around
// it, row by row.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "platform/pdfium/fpdf.h"

namespace qm {

class PageArea {
public:
    // A white area of this size, blue-green-red, 3 bytes a pixel; fails
    // with the system's text when the memory is not there.
    Status open(int width, int height);
    bool is_open() const { return open_; }
    // The area as FPDF_RenderPage paints it; null when no page is open.
    HDC surface() { return open_ ? &surface_ : nullptr; }
    // Row y of the whole sheet, `sheet_width` pixels of red-green-blue (or
    // blue-green-red): white, with the area's row where the area lies, its
    // top-left corner at (left, top).
    void sheet_row(int y, int sheet_width, int left, int top, bool rgb, uint8_t* out) const;
    // Ends the page and gives its memory back.
    void close();

private:
    bool open_ = false;
    std::vector<uint8_t> pixels_;
    qm_print_surface surface_{};
};

}  // namespace qm
