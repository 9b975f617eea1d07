// Sheets drawn straight into pixels for the recognition tests: corner marks,
// the QR code and question-number grids at their printed places, painted
// with area coverage (anti-aliased, like a renderer) at any scale; plus the
// scanner's distortions (turn, rotation, scale, shift, blur, noise, JPEG)
// and wrapping pages into a scanned PDF.
#pragma once

// OpenCV's headers mix enumeration types in arithmetic, which C++20 warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop
#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scan/image.h"
#include "support/mini_pdf.h"

namespace qmtest {

constexpr double a4_width_pt = 595.2756;
constexpr double a4_height_pt = 841.8898;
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
    void grid_mm(uint32_t number, double y0, double left = 180.3, double zoom = 1.0)
    {
        const double top = y0 - 1.75;
        stroke_mm(left, top, 8.75 * zoom, 8.75 * zoom, 0.45);
        for (int i = 0; i < 9; ++i) {
            const double cx = left + (0.7 + 2.6 * (i % 3)) * zoom;
            const double cy = top + (0.7 + 2.6 * (i / 3)) * zoom;
            if (number & (1u << i))
                fill_mm(cx, cy, 2.15 * zoom, 2.15 * zoom);
            else
                stroke_mm(cx, cy, 2.15 * zoom, 2.15 * zoom, 0.25);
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

// ---- Distortions ------------------------------------------------------------------------

inline cv::Mat as_mat(const qm::PageImage& img)
{
    return cv::Mat(int(img.height()), int(img.width()), CV_8UC3, const_cast<uint8_t*>(img.data()));
}

inline qm::PageImage from_mat(const cv::Mat& m)
{
    cv::Mat c = m.isContinuous() ? m : m.clone();
    std::vector<uint8_t> px(c.data, c.data + c.total() * 3);
    return qm::PageImage::adopt(std::move(px), uint32_t(c.cols), uint32_t(c.rows));
}

// Rotation by `degrees` about the page centre, scaling and a shift in pixels,
// into a canvas of the given size; white outside.
inline qm::PageImage affine(const qm::PageImage& img, double degrees, double scale, double dx, double dy,
                            uint32_t out_w = 0, uint32_t out_h = 0)
{
    cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(img.width() / 2.0f, img.height() / 2.0f), degrees, scale);
    rot.at<double>(0, 2) += dx;
    rot.at<double>(1, 2) += dy;
    cv::Mat out;
    cv::warpAffine(as_mat(img), out, rot, cv::Size(int(out_w ? out_w : img.width()), int(out_h ? out_h : img.height())),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    return from_mat(out);
}

// A sheet rendered at plan.scale, then turned by `degrees` about the page
// centre, scaled and shifted (pixels) as a scanner's feed does.
inline qm::PageImage scanned(const SheetPlan& plan, double degrees, double scale, double dx, double dy)
{
    return affine(paint_sheet(plan), degrees, scale, dx, dy);
}

inline qm::PageImage blurred(const qm::PageImage& img, double sigma)
{
    cv::Mat out;
    cv::GaussianBlur(as_mat(img), out, cv::Size(0, 0), sigma);
    return from_mat(out);
}

inline qm::PageImage noisy(const qm::PageImage& img, double sigma, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    std::vector<uint8_t> px = img.pixels();
    for (uint8_t& v : px)
        v = uint8_t(std::clamp<long>(std::lround(v + n(rng)), 0, 255));
    return qm::PageImage::adopt(std::move(px), img.width(), img.height());
}

// JPEG bytes of an RGB page (OpenCV writes blue, green, red first).
inline std::string jpeg_bytes(const qm::PageImage& img, int quality)
{
    cv::Mat bgr;
    cv::cvtColor(as_mat(img), bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> buf;
    cv::imencode(".jpg", bgr, buf, {cv::IMWRITE_JPEG_QUALITY, quality});
    return std::string(buf.begin(), buf.end());
}

inline qm::PageImage jpeg_round_trip(const qm::PageImage& img, int quality)
{
    std::string bytes = jpeg_bytes(img, quality);
    cv::Mat bgr = cv::imdecode(cv::Mat(1, int(bytes.size()), CV_8U, bytes.data()), cv::IMREAD_COLOR);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return from_mat(rgb);
}

// A scanned PDF as a scanner writes it: each page image as a JPEG stretched
// over an A4 page (portrait, or landscape for a wider image).
inline std::string scanned_pdf(const std::vector<const qm::PageImage*>& pages, int quality = 90)
{
    std::vector<MiniPage> out;
    for (const qm::PageImage* img : pages) {
        MiniPage p;
        const bool landscape = img->width() > img->height();
        p.width = landscape ? a4_height_pt : a4_width_pt;
        p.height = landscape ? a4_width_pt : a4_height_pt;
        p.picture = jpeg_bytes(*img, quality);
        p.picture_is_jpeg = true;
        p.picture_width = img->width();
        p.picture_height = img->height();
        out.push_back(std::move(p));
    }
    return make_mini_pdf(out);
}

}  // namespace qmtest
