// Page QR reading, corner marks, straightening and question-number grids.
//
// The measures below come from the printed sheet: corner marks are 6 mm
// squares centred 10 mm from both nearest page edges (hollow ones with a
// white 3 mm centre, the bottom-right one solid), the QR code sits in the top
// right quarter, and each question's 8.75 mm grid is centred 25.325 mm from
// the right page edge.
#include "scan/recognition.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

#include "core/numbers.h"
#include "core/text.h"

namespace qm {

namespace {

int32_t clamp_i32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// round() half away from zero, saturated to int32, NaN as 0.
int32_t round_saturate_i32(double v) { return trunc_saturate_i32(round_half_away(v)); }

}  // namespace

// ---- Pixel tests ----------------------------------------------------------------------

GreyImage grey_image(RgbView rgb)
{
    GreyImage out(rgb.width(), rgb.height());
    for (uint32_t y = 0; y < rgb.height(); ++y) {
        const uint8_t* s = rgb.row(y);
        uint8_t* d = out.row(y);
        for (uint32_t x = 0; x < rgb.width(); ++x, s += 3)
            d[x] = grey_value(s);
    }
    return out;
}

namespace {

bool is_not_light_edge(const uint8_t* px) { return !is_light_edge(px); }

// Which component each pixel of a clipped rectangle belongs to: the
// component's place in the list counted from 1, or 0.
struct ComponentLabels {
    int64_t x0 = 0;
    int64_t y0 = 0;
    size_t width = 0;
    std::vector<uint32_t> of;
    uint32_t at(int64_t x, int64_t y) const { return of[size_t(y - y0) * width + size_t(x - x0)]; }
};

// The 4-connected components of the pixels of the clipped rectangle for
// which `ink` holds, in the order a row-by-row scan first meets them; with
// `labels`, also which pixel belongs to which.
template <class Ink>
std::vector<ComponentBox> components_of(RgbView page, int32_t x0, int32_t x1, int32_t y0, int32_t y1, Ink ink,
                                        ComponentLabels* labels = nullptr)
{
    std::vector<ComponentBox> out;
    const int64_t cx0 = std::max<int64_t>(x0, 0);
    const int64_t cx1 = std::min<int64_t>(x1, page.width());
    const int64_t cy0 = std::max<int64_t>(y0, 0);
    const int64_t cy1 = std::min<int64_t>(y1, page.height());
    if (cx1 <= cx0 || cy1 <= cy0)
        return out;
    const size_t w = size_t(cx1 - cx0);
    const size_t h = size_t(cy1 - cy0);

    // 0 light, 1 dark and not yet taken, 2 taken.
    std::vector<uint8_t> mark(w * h);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* px = page.pixel(uint32_t(cx0), uint32_t(cy0 + int64_t(y)));
        uint8_t* m = mark.data() + y * w;
        for (size_t x = 0; x < w; ++x, px += 3)
            m[x] = ink(px) ? 1 : 0;
    }

    if (labels)
        *labels = ComponentLabels{cx0, cy0, w, std::vector<uint32_t>(w * h)};

    // Depth first with an explicit stack: a page-sized blot must not
    // exhaust the thread's stack.
    std::vector<size_t> stack;
    for (size_t start = 0; start < w * h; ++start) {
        if (mark[start] != 1)
            continue;
        mark[start] = 2;
        stack.push_back(start);
        const uint32_t label = uint32_t(out.size() + 1);
        size_t min_x = start % w, max_x = min_x, min_y = start / w, max_y = min_y;
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            if (labels)
                labels->of[at] = label;
            const size_t x = at % w;
            const size_t y = at / w;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
            auto visit = [&](size_t n) {
                if (mark[n] == 1) {
                    mark[n] = 2;
                    stack.push_back(n);
                }
            };
            if (x > 0)
                visit(at - 1);
            if (x + 1 < w)
                visit(at + 1);
            if (y > 0)
                visit(at - w);
            if (y + 1 < h)
                visit(at + w);
        }
        out.push_back(ComponentBox{int32_t(cx0 + int64_t(min_x)), int32_t(cy0 + int64_t(min_y)),
                                   int32_t(max_x - min_x + 1), int32_t(max_y - min_y + 1)});
    }
    return out;
}

}  // namespace

std::vector<ComponentBox> dark_components(RgbView page, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    return components_of(page, x0, x1, y0, y1, is_dark);
}

std::vector<ComponentBox> not_light_components(RgbView page, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    return components_of(page, x0, x1, y0, y1, is_not_light_edge);
}

double dark_fraction(RgbView page, int32_t cx, int32_t cy, int32_t r, uint16_t t)
{
    const int64_t x0 = std::max<int64_t>(int64_t(cx) - r, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(cx) + r, int64_t(page.width()) - 1);
    const int64_t y0 = std::max<int64_t>(int64_t(cy) - r, 0);
    const int64_t y1 = std::min<int64_t>(int64_t(cy) + r, int64_t(page.height()) - 1);
    if (x1 < x0 || y1 < y0)
        return 0.0;
    uint64_t dark = 0;
    for (int64_t y = y0; y <= y1; ++y) {
        const uint8_t* px = page.pixel(uint32_t(x0), uint32_t(y));
        for (int64_t x = x0; x <= x1; ++x, px += 3)
            dark += grey_value(px) < t;
    }
    const uint64_t total = uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
    return double(dark) / double(total);
}

uint8_t band_paper_white(RgbView page, uint32_t y0, uint32_t y1)
{
    y1 = std::min(y1, page.height());
    std::array<uint32_t, 256> histogram{};
    uint32_t n = 0;
    for (uint32_t y = y0; y < y1; y += 2) {
        const uint8_t* p = page.row(y);
        for (uint32_t x = 0; x < page.width(); x += 2, p += 6) {
            ++histogram[grey_value(p)];
            ++n;
        }
    }
    if (n == 0)
        return 255;
    uint32_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[size_t(v)];
        if (2 * seen > n)
            return uint8_t(v);
    }
    return 255;
}

// ---- QR code ----------------------------------------------------------------------------

namespace {

double catmull_rom(double x)
{
    x = std::fabs(x);
    if (x < 1.0)
        return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0)
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

// Taps and weights of one output coordinate of a twofold enlargement.
struct Taps {
    int64_t first = 0;
    int count = 0;
    std::array<double, 4> weight{};
};

std::vector<Taps> twofold_taps(uint32_t n)
{
    std::vector<Taps> taps(size_t(n) * 2);
    for (size_t i = 0; i < taps.size(); ++i) {
        // Centre of output pixel i in source pixel coordinates.
        const double u = (double(i) + 0.5) / 2.0 - 0.5;
        const int64_t base = int64_t(std::floor(u));
        Taps& t = taps[i];
        double sum = 0;
        for (int64_t j = base - 1; j <= base + 2; ++j) {
            if (j < 0 || j >= int64_t(n))
                continue;
            if (t.count == 0)
                t.first = j;
            const double w = catmull_rom(double(j) - u);
            t.weight[size_t(t.count++)] = w;
            sum += w;
        }
        for (int k = 0; k < t.count; ++k)
            t.weight[size_t(k)] /= sum;
    }
    return taps;
}

}  // namespace

GreyImage enlarge_twice(GreyView src)
{
    const uint32_t w = src.width();
    const uint32_t h = src.height();
    if (w == 0 || h == 0)
        return GreyImage(w * 2, h * 2);
    const std::vector<Taps> across = twofold_taps(w);
    const std::vector<Taps> down = twofold_taps(h);
    const size_t ow = size_t(w) * 2;
    // Horizontal pass, unrounded.
    std::vector<double> wide(ow * h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = src.row(y);
        double* d = wide.data() + size_t(y) * ow;
        for (size_t x = 0; x < ow; ++x) {
            const Taps& t = across[x];
            double v = 0;
            for (int k = 0; k < t.count; ++k)
                v += t.weight[size_t(k)] * s[t.first + k];
            d[x] = v;
        }
    }
    // Vertical pass, rounded and clamped.
    GreyImage out(uint32_t(ow), h * 2);
    for (uint32_t y = 0; y < h * 2; ++y) {
        const Taps& t = down[y];
        uint8_t* d = out.row(y);
        for (size_t x = 0; x < ow; ++x) {
            double v = 0;
            for (int k = 0; k < t.count; ++k)
                v += t.weight[size_t(k)] * wide[size_t(t.first + k) * ow + x];
            d[x] = static_cast<uint8_t>(std::clamp(round_half_away(v), 0.0, 255.0));
        }
    }
    return out;
}

namespace {

constexpr std::string_view qr_prefix = "QUIREMARK|";
constexpr std::array<uint8_t, 4> qr_thresholds = {145, 200, 110, 170};

// One decoder set-up for every attempt of one read_page_qr call.
class QrDecoder {
public:
    QrDecoder() { hints_.setFormats(ZXing::BarcodeFormat::QRCode); }

    // The first payload of this grey buffer that is ours, in the decoder's order.
    std::optional<std::string> decode(const GreyImage& grey) const
    {
        ZXing::ImageView view(grey.data(), int(grey.width()), int(grey.height()), ZXing::ImageFormat::Lum);
        ZXing::Results results;
        try {
            results = ZXing::ReadBarcodes(view, hints_);
        } catch (const std::exception&) {
            // Whatever goes wrong inside the decoder only moves the search on.
            return std::nullopt;
        }
        for (const ZXing::Result& r : results) {
            if (!r.isValid())
                continue;
            const ZXing::ByteArray& bytes = r.bytes();
            std::string payload(bytes.begin(), bytes.end());
            if (payload.size() >= qr_prefix.size() && payload.compare(0, qr_prefix.size(), qr_prefix) == 0 &&
                valid_utf8(payload))
                return payload;
        }
        return std::nullopt;
    }

private:
    ZXing::DecodeHints hints_;
};

}  // namespace

GreyImage threshold_grey(GreyView grey, uint8_t threshold)
{
    GreyImage out(grey.width(), grey.height());
    for (uint32_t y = 0; y < grey.height(); ++y) {
        const uint8_t* s = grey.row(y);
        uint8_t* d = out.row(y);
        for (uint32_t x = 0; x < grey.width(); ++x)
            d[x] = s[x] >= threshold ? 255 : 0;
    }
    return out;
}

std::optional<std::string> read_page_qr(RgbView page)
{
    const uint32_t W = page.width();
    const uint32_t H = page.height();
    struct Region {
        uint32_t left, top, width, height;
        bool enlarged;
    };
    const Region regions[3] = {
        {W / 2, 0, W - W / 2, H / 4, false},
        {0, 0, W, H, false},
        {W / 2, 0, W - W / 2, H / 4, true},
    };
    const QrDecoder decoder;
    for (const Region& region : regions) {
        if (region.width == 0 || region.height == 0)
            continue;
        GreyImage grey = grey_image(page.cropped(region.left, region.top, region.width, region.height));
        if (region.enlarged)
            grey = enlarge_twice(grey);
        if (auto found = decoder.decode(grey))
            return found;
        // The whole page, the largest buffer, is offered once and as it is.
        if (!region.enlarged && region.width == W)
            continue;
        for (uint8_t t : qr_thresholds)
            if (auto found = decoder.decode(threshold_grey(grey, t)))
                return found;
    }
    return std::nullopt;
}

// ---- Straightening ----------------------------------------------------------------------------

void upright_to_given(int r, uint32_t width, uint32_t height, int64_t x, int64_t y, int64_t& gx, int64_t& gy)
{
    const int64_t W = width;
    const int64_t H = height;
    switch (r) {
    case 1:
        gx = W - 1 - y;
        gy = x;
        break;
    case 2:
        gx = W - 1 - x;
        gy = H - 1 - y;
        break;
    case 3:
        gx = y;
        gy = H - 1 - x;
        break;
    default:
        gx = x;
        gy = y;
        break;
    }
}

namespace {

// Bottom-edge (M) and right-edge (N) directions of a merely turned page.
struct Directions {
    PointF m, n;
};
constexpr Directions expected_directions[4] = {
    {{1, 0}, {0, 1}},
    {{0, 1}, {-1, 0}},
    {{-1, 0}, {0, -1}},
    {{0, -1}, {1, 0}},
};

// Millimetre and inset (10 mm) in pixels at `scale` pixels per point.
double millimetre(double scale) { return scale * 2.834645669291339; }
int32_t inset_pixels(double scale) { return round_saturate_i32(scale * 28.34645669291339); }

// |a - b| <= limit, false for NaN: an undefined direction never passes.
bool within(double a, double b, double limit) { return std::fabs(a - b) <= limit; }

}  // namespace

std::optional<PointF> find_corner_mark(const OrientationContext& ctx, int32_t x, int32_t y, bool solid)
{
    const double m = ctx.mm;
    const int64_t e = trunc_saturate_i32(15 * m);
    int64_t gx = 0, gy = 0;
    upright_to_given(ctx.r, ctx.width, ctx.height, x, y, gx, gy);
    const std::vector<ComponentBox> comps =
        dark_components(ctx.page, clamp_i32(gx - e), clamp_i32(gx + e + 1), clamp_i32(gy - e), clamp_i32(gy + e + 1));

    const int32_t centre_radius = trunc_saturate_i32(0.9 * m);
    const int32_t frame_distance = round_saturate_i32(2.2 * m);
    const int32_t frame_radius = trunc_saturate_i32(0.25 * m);
    std::optional<PointF> match;
    for (const ComponentBox& c : comps) {
        const double w = c.width;
        const double h = c.height;
        if (!(5 * m <= w && w <= 7.2 * m && 5 * m <= h && h <= 7.2 * m && std::fabs(w - h) <= m))
            continue;
        const int64_t px = int64_t(c.x) + (c.width - 1) / 2;
        const int64_t py = int64_t(c.y) + (c.height - 1) / 2;
        const double centre = dark_fraction(ctx.page, clamp_i32(px), clamp_i32(py), centre_radius, 128);
        if (solid ? !(centre >= 0.88) : !(centre <= 0.12))
            continue;
        const int64_t probes[4][2] = {{px, py + frame_distance},
                                      {px, py - frame_distance},
                                      {px + frame_distance, py},
                                      {px - frame_distance, py}};
        bool frame = true;
        for (const auto& p : probes) {
            if (!(dark_fraction(ctx.page, clamp_i32(p[0]), clamp_i32(p[1]), frame_radius, 128) > 0.8)) {
                frame = false;
                break;
            }
        }
        if (!frame)
            continue;
        if (match)
            return std::nullopt;  // two candidates: the mark is ambiguous
        match = PointF{c.x + (c.width - 1) * 0.5, c.y + (c.height - 1) * 0.5};
    }
    return match;
}

namespace {

// Half away from zero, clamped to 0..255, for the non-negative values a
// bilinear mix of bytes gives (at most 255 and a rounding error above it):
// the fraction v - trunc(v) is exact there, so this is std::round without
// the library call.
inline uint8_t round_channel(double v)
{
    const int32_t whole = int32_t(v);
    const int32_t r = whole + int32_t(v - double(whole) >= 0.5);
    return uint8_t(r > 255 ? 255 : r);
}

// What every output pixel of one warp shares. The source point of (X, Y) is
// (bottom_right + t·M) + o·N, summed in that order; the first part depends on
// the column alone and the second on the row alone, so each is computed once
// and the pixel adds them: the very same operations on the very same values,
// hence the very same bits, as evaluating the whole sum per pixel.
struct WarpPlan {
    RgbView src;
    double last_x = 0;  // W - 1
    double last_y = 0;  // H - 1
    std::vector<double> column_x, column_y;
    double bottom = 0;
    PointF n;
};

WarpPlan plan_warp(uint32_t width, uint32_t height, const PageTransform& t)
{
    WarpPlan plan;
    plan.src = t.page;
    plan.last_x = double(t.page.width()) - 1;
    plan.last_y = double(t.page.height()) - 1;
    const double right = double(width) - t.inset;
    plan.bottom = double(height) - t.inset;
    plan.n = t.n;
    plan.column_x.resize(width);
    plan.column_y.resize(width);
    for (uint32_t X = 0; X < width; ++X) {
        const double tt = double(X) - right;
        plan.column_x[X] = t.bottom_right.x + tt * t.m.x;
        plan.column_y[X] = t.bottom_right.y + tt * t.m.y;
    }
    return plan;
}

// The bilinear mix of one channel as stated:
// (P11·fx + P01·(1 − fx))·fy + (P10·fx + P00·(1 − fx))·(1 − fy), rounded.
inline void mix_pixel(const uint8_t* p00, const uint8_t* p01, double fx, double fy, uint8_t* d)
{
    const double gx = 1 - fx;
    const double gy = 1 - fy;
    for (int c = 0; c < 3; ++c) {
        const double v = (p01[c + 3] * fx + p01[c] * gx) * fy + (p00[c + 3] * fx + p00[c] * gx) * gy;
        d[c] = round_channel(v);
    }
}

// One output pixel from its source point: white outside
// [0, W − 1) × [0, H − 1), otherwise the mix of its four source pixels.
inline void warp_one(const WarpPlan& plan, double sx, double sy, uint8_t* d)
{
    if (!(sx >= 0 && sy >= 0 && sx < plan.last_x && sy < plan.last_y)) {
        d[0] = d[1] = d[2] = 255;
        return;
    }
    const uint32_t x0 = uint32_t(sx);
    const uint32_t y0 = uint32_t(sy);
    const uint8_t* p00 = plan.src.pixel(x0, y0);
    mix_pixel(p00, p00 + plan.src.stride(), sx - x0, sy - y0, d);
}

#if defined(__x86_64__)

// Four bytes as four doubles.
__attribute__((target("avx2"))) inline __m256d byte_lanes(__m128i four_bytes)
{
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(four_bytes));
}

// The left and right r, g, b of four pixels, each as four doubles.
struct WarpTaps {
    __m256d left[3], right[3];
};

// From the 8 bytes at each of p[0..3]; `pick` as in warp_rows_avx2.
__attribute__((target("avx2"))) inline void warp_taps(const uint8_t* const p[4], __m128i pick, WarpTaps& t)
{
    const __m128i p01 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[0])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[1])));
    const __m128i p23 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[2])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[3])));
    const __m128i a = _mm_shuffle_epi8(p01, pick);
    const __m128i b = _mm_shuffle_epi8(p23, pick);
    const __m128i lo = _mm_unpacklo_epi16(a, b);  // left r, g, b, right r: four bytes each
    const __m128i hi = _mm_unpackhi_epi16(a, b);  // right g, b
    t.left[0] = byte_lanes(lo);
    t.left[1] = byte_lanes(_mm_srli_si128(lo, 4));
    t.left[2] = byte_lanes(_mm_srli_si128(lo, 8));
    t.right[0] = byte_lanes(_mm_srli_si128(lo, 12));
    t.right[1] = byte_lanes(hi);
    t.right[2] = byte_lanes(_mm_srli_si128(hi, 4));
}

// Four output pixels at a time, each channel of the four in the lanes of
// one vector of doubles. Every lane makes the scalar mix's conversions,
// multiplies and adds in the same order, so the same bits. A group with a
// pixel outside the page, or at its last row and column (where 8 bytes
// would reach past the picture), is made pixel by pixel.
__attribute__((target("avx2"))) void warp_rows_avx2(const WarpPlan& plan, PageImage& out)
{
    const RgbView& src = plan.src;
    const size_t stride = src.stride();
    const uint32_t width = out.width();
    const uint32_t edge_x = src.width() >= 2 ? src.width() - 2 : 0;
    const uint32_t edge_y = src.height() >= 2 ? src.height() - 2 : 0;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d last_x = _mm256_set1_pd(plan.last_x);
    const __m256d last_y = _mm256_set1_pd(plan.last_y);
    const __m128i top = _mm_set1_epi32(255);
    // Two pixels' 8 bytes (r g b r' g' b' . .) side by side: byte pairs of
    // their left r, g, b, then their right r, g, b.
    const __m128i pick = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, -1, -1, -1, -1);
    // Four r, four g, four b back to r g b per pixel.
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    for (uint32_t Y = 0; Y < out.height(); ++Y) {
        uint8_t* d = out.row(Y);
        const double o = double(Y) - plan.bottom;
        const double row_x = o * plan.n.x;
        const double row_y = o * plan.n.y;
        const __m256d rx = _mm256_set1_pd(row_x);
        const __m256d ry = _mm256_set1_pd(row_y);
        uint32_t X = 0;
        for (; X + 4 <= width; X += 4, d += 12) {
            const __m256d sx = _mm256_add_pd(_mm256_loadu_pd(plan.column_x.data() + X), rx);
            const __m256d sy = _mm256_add_pd(_mm256_loadu_pd(plan.column_y.data() + X), ry);
            const __m256d inside = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(sx, zero, _CMP_GE_OQ), _mm256_cmp_pd(sy, zero, _CMP_GE_OQ)),
                _mm256_and_pd(_mm256_cmp_pd(sx, last_x, _CMP_LT_OQ), _mm256_cmp_pd(sy, last_y, _CMP_LT_OQ)));
            const __m128i ix = _mm256_cvttpd_epi32(sx);
            const __m128i iy = _mm256_cvttpd_epi32(sy);
            alignas(16) int32_t xs[4], ys[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(xs), ix);
            _mm_store_si128(reinterpret_cast<__m128i*>(ys), iy);
            bool edge = _mm256_movemask_pd(inside) != 0xf;
            for (int k = 0; k < 4 && !edge; ++k)
                edge = uint32_t(xs[k]) >= edge_x && uint32_t(ys[k]) == edge_y;
            if (edge) {
                for (uint32_t k = 0; k < 4; ++k)
                    warp_one(plan, plan.column_x[X + k] + row_x, plan.column_y[X + k] + row_y, d + 3 * k);
                continue;
            }
            const uint8_t* upper[4];
            const uint8_t* lower[4];
            for (int k = 0; k < 4; ++k) {
                upper[k] = src.pixel(uint32_t(xs[k]), uint32_t(ys[k]));
                lower[k] = upper[k] + stride;
            }
            WarpTaps u, l;
            warp_taps(upper, pick, u);
            warp_taps(lower, pick, l);
            const __m256d fx = _mm256_sub_pd(sx, _mm256_cvtepi32_pd(ix));
            const __m256d fy = _mm256_sub_pd(sy, _mm256_cvtepi32_pd(iy));
            const __m256d gx = _mm256_sub_pd(one, fx);
            const __m256d gy = _mm256_sub_pd(one, fy);
            __m128i channel[3];
            for (int c = 0; c < 3; ++c) {
                const __m256d below = _mm256_add_pd(_mm256_mul_pd(l.right[c], fx), _mm256_mul_pd(l.left[c], gx));
                const __m256d above = _mm256_add_pd(_mm256_mul_pd(u.right[c], fx), _mm256_mul_pd(u.left[c], gx));
                const __m256d v = _mm256_add_pd(_mm256_mul_pd(below, fy), _mm256_mul_pd(above, gy));
                // round_channel in four lanes: trunc, then up when the
                // (exact) fraction is at least a half; at most 255.
                const __m128i whole = _mm256_cvttpd_epi32(v);
                const __m256d fraction = _mm256_sub_pd(v, _mm256_cvtepi32_pd(whole));
                const __m128i up =
                    _mm256_cvtpd_epi32(_mm256_and_pd(_mm256_cmp_pd(fraction, half, _CMP_GE_OQ), one));
                channel[c] = _mm_min_epi32(_mm_add_epi32(whole, up), top);
            }
            const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(channel[0], channel[1]),
                                                   _mm_packus_epi32(channel[2], channel[2]));
            const __m128i rgb = _mm_shuffle_epi8(bytes, interleave);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), rgb);
            const uint32_t last = uint32_t(_mm_extract_epi32(rgb, 2));
            std::memcpy(d + 8, &last, 4);
        }
        for (; X < width; ++X, d += 3)
            warp_one(plan, plan.column_x[X] + row_x, plan.column_y[X] + row_y, d);
    }
}

bool has_avx2() { return __builtin_cpu_supports("avx2"); }

#else

void warp_rows_avx2(const WarpPlan&, PageImage&) {}
bool has_avx2() { return false; }

#endif

}  // namespace

PageImage warp_page_portable(uint32_t width, uint32_t height, const PageTransform& t)
{
    PageImage out(width, height);
    const WarpPlan plan = plan_warp(width, height, t);
    for (uint32_t Y = 0; Y < height; ++Y) {
        uint8_t* d = out.row(Y);
        const double o = double(Y) - plan.bottom;
        const double row_x = o * plan.n.x;
        const double row_y = o * plan.n.y;
        for (uint32_t X = 0; X < width; ++X, d += 3)
            warp_one(plan, plan.column_x[X] + row_x, plan.column_y[X] + row_y, d);
    }
    return out;
}

PageImage warp_page(uint32_t width, uint32_t height, const PageTransform& t)
{
    static const bool vector = has_avx2();
    // The vector lanes take source columns and rows as 32-bit integers.
    constexpr uint32_t lane_limit = uint32_t(1) << 30;
    if (!vector || t.page.width() >= lane_limit || t.page.height() >= lane_limit)
        return warp_page_portable(width, height, t);
    PageImage out(width, height);
    warp_rows_avx2(plan_warp(width, height, t), out);
    return out;
}

PageImage straighten_page(PageImage page, double scale)
{
    return straighten_page_reporting(std::move(page), scale).page;
}

std::optional<Straightening> find_straightening(RgbView page, double scale)
{
    const double m = millimetre(scale);
    const int32_t d = inset_pixels(scale);
    const uint32_t W = page.width();
    const uint32_t H = page.height();

    struct Accepted {
        int r;
        uint32_t wr, hr;
        PointF bl, tr, br;
        PointF m, n;
    };
    std::optional<Accepted> accepted;
    for (int r = 0; r < 4 && !accepted; ++r) {
        const uint32_t wr = (r % 2) ? H : W;
        const uint32_t hr = (r % 2) ? W : H;
        if (!(wr < hr))
            continue;  // the upright sheet is portrait; a square page never is
        const OrientationContext ctx{r, W, H, m, page};
        const int64_t right = int64_t(wr) - d;
        const int64_t bottom = int64_t(hr) - d;
        std::optional<PointF> tl = find_corner_mark(ctx, d, d, false);
        std::optional<PointF> tr = find_corner_mark(ctx, clamp_i32(right), d, false);
        std::optional<PointF> bl = find_corner_mark(ctx, d, clamp_i32(bottom), false);
        std::optional<PointF> br = find_corner_mark(ctx, clamp_i32(right), clamp_i32(bottom), true);
        const int found = int(bool(tl)) + bool(tr) + bool(bl) + bool(br);
        if (!br || found < 3)
            continue;
        // One hollow mark missing: the sheet's marks form a parallelogram.
        if (!tl)
            tl = PointF{tr->x + bl->x - br->x, tr->y + bl->y - br->y};
        else if (!tr)
            tr = PointF{tl->x + br->x - bl->x, tl->y + br->y - bl->y};
        else if (!bl)
            bl = PointF{tl->x + br->x - tr->x, tl->y + br->y - tr->y};
        else {
            const double gap_x = tl->x + br->x - tr->x - bl->x;
            const double gap_y = tl->y + br->y - tr->y - bl->y;
            if (!(std::hypot(gap_x, gap_y) <= m))
                continue;
        }
        const double across = double(wr) - 2.0 * d;
        const double down = double(hr) - 2.0 * d;
        const PointF M{(br->x - bl->x) / across, (br->y - bl->y) / across};
        const PointF N{(br->x - tr->x) / down, (br->y - tr->y) / down};
        const Directions& want = expected_directions[r];
        if (!(within(M.x, want.m.x, 0.09) && within(M.y, want.m.y, 0.09) && within(N.x, want.n.x, 0.09) &&
              within(N.y, want.n.y, 0.09)))
            continue;
        accepted = Accepted{r, wr, hr, *bl, *tr, *br, M, N};
    }
    if (!accepted)
        return std::nullopt;

    const Accepted& a = *accepted;
    // Where the marks lie when the sheet is only turned.
    auto near_place = [&](const PointF& found, int64_t ux, int64_t uy) {
        int64_t gx = 0, gy = 0;
        upright_to_given(a.r, W, H, ux, uy, gx, gy);
        return std::fabs(found.x - double(gx)) <= 1.5 && std::fabs(found.y - double(gy)) <= 1.5;
    };
    const int64_t right = int64_t(a.wr) - d;
    const int64_t bottom = int64_t(a.hr) - d;
    const bool warp = !(near_place(a.br, right, bottom) && near_place(a.bl, d, bottom) && near_place(a.tr, right, d));
    return Straightening{a.r, a.wr, a.hr, warp, PageTransform{a.br, a.m, a.n, d, page}};
}

StraightenedPage straighten_page_reporting(PageImage page, double scale)
{
    const std::optional<Straightening> s = find_straightening(page.view(), scale);
    if (!s)
        return StraightenedPage{std::move(page), std::nullopt};
    if (s->warp)
        return StraightenedPage{warp_page(s->width, s->height, s->transform), s->r};
    switch (s->r) {
    case 0:
        return StraightenedPage{std::move(page), 0};
    case 1:
        return StraightenedPage{turned(page.view(), QuarterTurn::CounterClockwise), 1};
    case 2:
        return StraightenedPage{turned(page.view(), QuarterTurn::Half), 2};
    default:
        return StraightenedPage{turned(page.view(), QuarterTurn::Clockwise), 3};
    }
}

// ---- Question-number grids -------------------------------------------------------------------

namespace {

// In pixels of a 150 dpi page (150/25.4 px per mm).
constexpr double grid_column_from_right = 149.55708661417324;  // 25.325 mm
constexpr double grid_strip_half_width = 82.67716535433073;    // 14 mm
constexpr double grid_size = 51.6732283464567;                 // 8.75 mm
constexpr double grid_size_tolerance = 9.301181102362206;      // 1.575 mm
constexpr double grid_max_skew = 5;                            // |w - h|
constexpr double grid_centre_tolerance = 47.244094488188985;   // 8 mm
constexpr int32_t cell_probe_radius = 2;                        // 5 x 5 pixels

}  // namespace

namespace {

bool grid_sized_and_placed(const ComponentBox& c, double F)
{
    const double x = c.x;
    const double w = c.width;
    const double h = c.height;
    return std::fabs(w - grid_size) <= grid_size_tolerance && std::fabs(h - grid_size) <= grid_size_tolerance &&
           std::fabs(w - h) <= grid_max_skew && std::fabs(x + 0.5 * w - F) <= grid_centre_tolerance;
}

// The number that the cells of a grid-sized component carry, each clearly
// filled or clearly empty; nothing when a cell is neither.
std::optional<uint32_t> cells_code(RgbView page, const ComponentBox& c)
{
    const double x = c.x;
    const double y = c.y;
    const double w = c.width;
    const double h = c.height;
    uint32_t code = 0;
    for (int i = 0; i < 9; ++i) {
        const int row = i / 3;
        const int column = i % 3;
        const int32_t cx = trunc_saturate_i32(x + (2.6 * column + 1.775) * w / 8.75);
        const int32_t cy = trunc_saturate_i32(y + (2.6 * row + 1.775) * h / 8.75);
        const double f = dark_fraction(page, cx, cy, cell_probe_radius, 128);
        if (f >= 0.78)
            code |= 1u << i;
        else if (!(f <= 0.22))
            return std::nullopt;  // neither filled nor empty
    }
    return code;
}

// How many of the four edge samples of a grid-sized component are light by
// `light`. Just inside the middle of each side lies the white gap between
// the frame and the cells; a blot or a hand-drawn box does not have it.
template <class Light>
int light_edges(RgbView page, const ComponentBox& c, Light light)
{
    const double x = c.x;
    const double y = c.y;
    const double w = c.width;
    const double h = c.height;
    const double edges[4][2] = {{x + 0.5 * w, y + 0.045 * h},
                                {x + 0.5 * w, y + 0.955 * h},
                                {x + 0.045 * w, y + 0.5 * h},
                                {x + 0.955 * w, y + 0.5 * h}};
    int n = 0;
    for (const auto& e : edges)
        n += light(page.pixel(uint32_t(e[0]), uint32_t(e[1])));
    return n;
}

bool boxes_meet(const ComponentBox& a, const ComponentBox& b)
{
    return int64_t(a.x) < int64_t(b.x) + b.width && int64_t(b.x) < int64_t(a.x) + a.width &&
           int64_t(a.y) < int64_t(b.y) + b.height && int64_t(b.y) < int64_t(a.y) + a.height;
}

// The bounding box of the dark pixels of component `label` (box `c`).
std::optional<ComponentBox> dark_box_of(RgbView page, const ComponentLabels& labels, uint32_t label,
                                        const ComponentBox& c)
{
    int64_t left = std::numeric_limits<int64_t>::max(), top = left;
    int64_t right = std::numeric_limits<int64_t>::min(), bottom = right;
    for (int64_t y = c.y; y < int64_t(c.y) + c.height; ++y) {
        const uint8_t* px = page.pixel(uint32_t(c.x), uint32_t(y));
        for (int64_t x = c.x; x < int64_t(c.x) + c.width; ++x, px += 3) {
            if (labels.at(x, y) != label || !is_dark(px))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (left > right)
        return std::nullopt;
    return ComponentBox{int32_t(left), int32_t(top), int32_t(right - left + 1), int32_t(bottom - top + 1)};
}

}  // namespace

MarkerMap read_page_markers(RgbView page)
{
    MarkerMap found;
    std::set<uint32_t> ambiguous;
    // A second grid with a number makes it ambiguous; but two boxes that
    // overlap are two pieces of one grid's broken outline, each of a grid's
    // size (two printed grids never overlap), and the first one stands.
    auto enter = [&](uint32_t code, const ComponentBox& c) {
        const auto [at, first] = found.emplace(code, MarkerBox{c.x, c.y, c.width, c.height});
        if (!first && !boxes_meet(ComponentBox{at->second.x, at->second.y, at->second.w, at->second.h}, c))
            ambiguous.insert(code);
    };
    const double F = double(page.width()) - grid_column_from_right;
    const int32_t x0 = trunc_saturate_i32(F - grid_strip_half_width);
    const int32_t x1 = trunc_saturate_i32(F + grid_strip_half_width);
    const int32_t y1 = clamp_i32(page.height());

    // Boxes whose cells read a number but whose edge samples refused them,
    // for the last look below.
    struct EdgesRefused {
        ComponentBox box;
        uint32_t code;
    };
    std::vector<EdgesRefused> edges_refused;
    auto judge = [&](const ComponentBox& c) -> std::optional<uint32_t> {
        const std::optional<uint32_t> cells = cells_code(page, c);
        if (!cells || *cells == 0)
            return std::nullopt;
        if (light_edges(page, c, is_light_edge) < 3) {
            edges_refused.push_back({c, *cells});
            return std::nullopt;
        }
        return cells;
    };

    std::vector<ComponentBox> judged;  // grid-sized dark shapes, read or refused
    std::vector<ComponentBox> read;    // those of them that gave a number
    std::vector<ComponentBox> taken;   // every box that gave a number
    for (const ComponentBox& c : dark_components(page, x0, x1, 0, y1)) {
        if (!grid_sized_and_placed(c, F))
            continue;
        judged.push_back(c);
        if (const std::optional<uint32_t> code = judge(c)) {
            read.push_back(c);
            taken.push_back(c);
            enter(*code, c);
        }
    }

    // The frame is a line 0.45 pt wide, under one pixel at 150 dpi. A scan
    // at another resolution (200 dpi is a common default), rendered at 150
    // dpi and then warped when the sheet lay turned, spreads that line over
    // two or three pixels, and where it falls between two pixel rows or
    // columns neither of them is dark (luma 150 to 170 on such scans). The
    // outline breaks into pieces, no piece has a grid's size, and a grid that
    // anyone reads is lost. So a grid is also looked for as a shape of what
    // is not light for a grid edge (the line that its edge samples draw
    // between light and not). Such a shape of a grid's size is read by the
    // same tests on the box of its own dark pixels when they still span a
    // grid: the box the dark outline would have had if it had held together
    // (the filled cells, kept apart from the outline by the light gap, are
    // shapes of their own). Where blur has left the outline without dark
    // pixels, the shape's own box serves; it runs a pixel or so wider, over
    // the faint fringe of the line.
    // A box already judged above would be read the same way again, and a
    // shape that holds a grid read above keeps that reading: grids found
    // on the dark outline alone are found as they were.
    ComponentLabels labels;
    const std::vector<ComponentBox> shapes =
        components_of(page, x0, x1, 0, y1, is_not_light_edge, &labels);
    for (size_t k = 0; k < shapes.size(); ++k) {
        const ComponentBox& c = shapes[k];
        if (!grid_sized_and_placed(c, F) ||
            std::any_of(read.begin(), read.end(), [&](const ComponentBox& r) { return boxes_meet(r, c); }))
            continue;
        const std::optional<ComponentBox> inked = dark_box_of(page, labels, uint32_t(k + 1), c);
        const ComponentBox box = inked && grid_sized_and_placed(*inked, F) ? *inked : c;
        if (std::find(judged.begin(), judged.end(), box) != judged.end())
            continue;
        if (const std::optional<uint32_t> code = judge(box)) {
            taken.push_back(box);
            enter(*code, box);
        }
    }

    // On paper that scans grey the gap inside the frame has less room above
    // the light limit, and blur, noise and JPEG take the rest: on paper
    // darker than about 215 grids that anyone reads are lost. Measured with
    // bench/grid_survey (60 random scanner settings, 1,320 printed grids,
    // the paper as scanned 173 to 255): 189 grids on straightened pages were
    // lost, all on paper of 173 to 214, every one a grid-sized dark shape
    // whose cells read its number and which its edge samples alone refused
    // (gaps of 116 to 180). Relative to the paper's white beside them, most
    // gaps were as light as those of grids read: at three of the four
    // samples a median of 0.88 of the paper (0.80 and more on every grid
    // read), and 187 of them reached 180.5 / 255 of it. So such a box is
    // judged once more, where no grid was read (a grid read above keeps its
    // reading), with the light limit scaled to that paper; on white paper
    // the two limits are one. A dark sample is never the gap: on paper of
    // 211 and darker, where the scaled limit falls below the dark limit,
    // the dark limit holds (170 of the 189 are read, the rest lie on paper
    // of 200 and darker). No grid read a wrong number.
    for (const EdgesRefused& r : edges_refused) {
        if (std::any_of(taken.begin(), taken.end(), [&](const ComponentBox& t) { return boxes_meet(t, r.box); }))
            continue;
        const uint64_t paper = band_paper_white(page, uint32_t(r.box.y), uint32_t(r.box.y) + uint32_t(r.box.height));
        auto light = [&](const uint8_t* px) {
            const uint64_t luma = 299u * px[0] + 587u * px[1] + 114u * px[2];
            return is_light_edge(px) || (!is_dark(px) && 255 * luma >= 180500 * paper);
        };
        if (light_edges(page, r.box, light) >= 3) {
            taken.push_back(r.box);
            enter(r.code, r.box);
        }
    }

    for (uint32_t code : ambiguous)
        found.erase(code);
    return found;
}

}  // namespace qm
