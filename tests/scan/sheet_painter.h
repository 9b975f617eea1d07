// Sheets drawn straight into pixels for the recognition tests: corner marks,
// the QR code and question-number grids at their printed places, painted
// with area coverage (anti-aliased, like a renderer) at any scale. The
// scanner's distortions and the scanned PDF are in support/scanner.h.
#pragma once

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "support/scanner.h"

namespace qmtest {

constexpr double scale_150 = 150.0 / 72.0;

// An A4 page at `scale` pixels per point has the size the renderer gives it.
inline uint32_t a4_pixels(double points, double scale)
{
    return uint32_t(std::ceil(double(float(points)) * scale));
}

class Painter {
public:
    Painter(qm::PageImage& img, double scale) : img_(img), px_per_mm_(scale * 72.0 / 25.4) {}

    double px_per_mm() const { return px_per_mm_; }

    // Paints ink of grey `value` over the rectangle (millimetres from the top
    // left), each pixel by the share of it that the rectangle covers.
    void fill_mm(double x, double y, double w, double h, uint8_t value = 0)
    {
        fill_px(x * px_per_mm_, y * px_per_mm_, w * px_per_mm_, h * px_per_mm_, value);
    }

    void fill_px(double x, double y, double w, double h, uint8_t value = 0)
    {
        const double x1 = x + w, y1 = y + h;
        const int64_t ix0 = std::max<int64_t>(0, int64_t(std::floor(x)));
        const int64_t iy0 = std::max<int64_t>(0, int64_t(std::floor(y)));
        const int64_t ix1 = std::min<int64_t>(img_.width(), int64_t(std::ceil(x1)));
        const int64_t iy1 = std::min<int64_t>(img_.height(), int64_t(std::ceil(y1)));
        for (int64_t py = iy0; py < iy1; ++py) {
            const double cy = std::min<double>(y1, py + 1) - std::max<double>(y, py);
            if (cy <= 0)
                continue;
            for (int64_t px = ix0; px < ix1; ++px) {
                const double cx = std::min<double>(x1, px + 1) - std::max<double>(x, px);
                if (cx <= 0)
                    continue;
                const double cover = std::min(1.0, cx * cy);
                uint8_t* p = img_.pixel(uint32_t(px), uint32_t(py));
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(std::lround(p[c] * (1 - cover) + value * cover));
            }
        }
    }

    // The outline of a rectangle with a line `lw` points wide centred on it.
    // Like a renderer's stroke adjustment, a line thinner than a pixel is
    // drawn one whole pixel wide, on the pixel its centre falls in.
    void stroke_mm(double x, double y, double w, double h, double lw_pt, uint8_t value = 0)
    {
        const double lw = lw_pt * 25.4 / 72.0;
        if (lw * px_per_mm_ >= 1) {
            const double hw = lw / 2;
            fill_mm(x - hw, y - hw, w + lw, lw, value);
            fill_mm(x - hw, y + h - hw, w + lw, lw, value);
            fill_mm(x - hw, y + hw, lw, h - lw, value);
            fill_mm(x + w - hw, y + hw, lw, h - lw, value);
            return;
        }
        const double k = px_per_mm_;
        const double left = std::floor(x * k), right = std::floor((x + w) * k);
        const double top = std::floor(y * k), bottom = std::floor((y + h) * k);
        fill_px(left, top, right - left + 1, 1, value);
        fill_px(left, bottom, right - left + 1, 1, value);
        fill_px(left, top + 1, 1, bottom - top - 1, value);
        fill_px(right, top + 1, 1, bottom - top - 1, value);
    }

    // A QR code of these bytes (level M), quiet zone included, `size_mm` wide.
    void qr_mm(const std::string& payload, double x, double y, double size_mm)
    {
        QRcode* code = QRcode_encodeData(int(payload.size()), reinterpret_cast<const unsigned char*>(payload.data()),
                                         0, QR_ECLEVEL_M);
        if (!code)
            throw std::runtime_error("QR encoding failed");
        const int w = code->width;
        const double module = size_mm / (w + 8);
        fill_mm(x, y, size_mm, size_mm, 255);
        for (int r = 0; r < w; ++r)
            for (int c = 0; c < w; ++c)
                if (code->data[r * w + c] & 1)
                    fill_mm(x + (c + 4) * module, y + (r + 4) * module, module, module, 0);
        QRcode_free(code);
    }

    // The 3x3 question-number grid of a question block laid out at y0 (mm);
    // `left` and `zoom` move and resize it for the tests of misplaced grids.
    // `outline` is the grey of the frame and of the empty cells' outlines:
    // the thin lines that a scan renders lighter than the filled cells.
    void grid_mm(uint32_t number, double y0, double left = 180.3, double zoom = 1.0, uint8_t outline = 0)
    {
        const double top = y0 - 1.75;
        stroke_mm(left, top, 8.75 * zoom, 8.75 * zoom, 0.45, outline);
        for (int i = 0; i < 9; ++i) {
            const double cx = left + (0.7 + 2.6 * (i % 3)) * zoom;
            const double cy = top + (0.7 + 2.6 * (i / 3)) * zoom;
            if (number & (1u << i))
                fill_mm(cx, cy, 2.15 * zoom, 2.15 * zoom);
            else
                stroke_mm(cx, cy, 2.15 * zoom, 2.15 * zoom, 0.25, outline);
        }
    }

private:
    qm::PageImage& img_;
    double px_per_mm_;
};

struct SheetPlan {
    double scale = scale_150;
    std::string qr;  // empty: no QR code
    // (question number, y0 in mm) per grid.
    std::vector<std::pair<uint32_t, double>> grids;
    // Top left, top right, bottom left, bottom right.
    bool marks[4] = {true, true, true, true};
    // Shift of each mark from its place, in millimetres (x, y).
    double mark_shift_mm[4][2] = {};
};

// The corner marks at their printed places: 6 mm squares 7 mm from the edges,
// white 3 mm centres except in the bottom-right one.
inline void paint_corner_marks(Painter& p, const SheetPlan& plan)
{
    const double places[4][2] = {{7, 7}, {197, 7}, {7, 284}, {197, 284}};
    for (int i = 0; i < 4; ++i) {
        if (!plan.marks[i])
            continue;
        const double x = places[i][0] + plan.mark_shift_mm[i][0];
        const double y = places[i][1] + plan.mark_shift_mm[i][1];
        p.fill_mm(x, y, 6, 6, 0);
        if (i != 3)
            p.fill_mm(x + 1.5, y + 1.5, 3, 3, 255);
    }
}

inline qm::PageImage paint_sheet(const SheetPlan& plan)
{
    qm::PageImage img(a4_pixels(a4_width_pt, plan.scale), a4_pixels(a4_height_pt, plan.scale), 255);
    Painter p(img, plan.scale);
    paint_corner_marks(p, plan);
    if (!plan.qr.empty())
        p.qr_mm(plan.qr, 141, 7, 27);
    for (const auto& [number, y0] : plan.grids)
        p.grid_mm(number, y0);
    // Some text-like clutter between the grids and the left margin.
    for (const auto& [number, y0] : plan.grids) {
        p.fill_mm(20, y0, 60, 0.35, 60);
        p.fill_mm(20, y0 + 4, 90, 0.35, 60);
        p.stroke_mm(30, y0 + 8, 4, 4, 0.8);
    }
    return img;
}

// A sheet rendered at plan.scale, then turned by `degrees` about the page
// centre, scaled and shifted (pixels) as a scanner's feed does.
inline qm::PageImage scanned(const SheetPlan& plan, double degrees, double scale, double dx, double dy)
{
    return affine(paint_sheet(plan), degrees, scale, dx, dy);
}

}  // namespace qmtest
