// The straightening warp against its definition written out per pixel:
// every output byte must be the same, on random pictures under random
// transforms (exact half-pixel steps, points leaving the page on every
// side, degenerate and undefined transforms) and on scanned booklets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/i18n.h"
#include "core/numbers.h"
#include "platform/pdf.h"
#include "scan/recognition.h"
#include "scan/scan_import_fixture.h"
#include "support/temp.h"

namespace {

using qm::PageImage;
using qm::PageTransform;

// The warp as stated: for every output pixel the source point
// bottom_right + t·M + o·N, white outside [0, W - 1) x [0, H - 1), else each
// channel the bilinear mix rounded half away from zero and clamped.
PageImage warp_by_definition(uint32_t width, uint32_t height, const PageTransform& t)
{
    PageImage out(width, height);
    const qm::RgbView src = t.page;
    const double W = src.width();
    const double H = src.height();
    const double right = double(width) - t.inset;
    const double bottom = double(height) - t.inset;
    for (uint32_t Y = 0; Y < height; ++Y) {
        uint8_t* d = out.row(Y);
        const double o = double(Y) - bottom;
        for (uint32_t X = 0; X < width; ++X, d += 3) {
            const double tt = double(X) - right;
            const double sx = t.bottom_right.x + tt * t.m.x + o * t.n.x;
            const double sy = t.bottom_right.y + tt * t.m.y + o * t.n.y;
            if (!(sx >= 0 && sy >= 0 && sx < W - 1 && sy < H - 1)) {
                d[0] = d[1] = d[2] = 255;
                continue;
            }
            const uint32_t x0 = uint32_t(sx);
            const uint32_t y0 = uint32_t(sy);
            const double fx = sx - x0;
            const double fy = sy - y0;
            const uint8_t* p00 = src.pixel(x0, y0);
            const uint8_t* p10 = p00 + 3;
            const uint8_t* p01 = src.pixel(x0, y0 + 1);
            const uint8_t* p11 = p01 + 3;
            for (int c = 0; c < 3; ++c) {
                const double v =
                    (p11[c] * fx + p01[c] * (1 - fx)) * fy + (p10[c] * fx + p00[c] * (1 - fx)) * (1 - fy);
                d[c] = static_cast<uint8_t>(std::clamp(qm::round_half_away(v), 0.0, 255.0));
            }
        }
    }
    return out;
}

// The first differing byte as "x,y channel: got want", or "".
std::string first_difference(const PageImage& got, const PageImage& want)
{
    if (got.width() != want.width() || got.height() != want.height())
        return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height());
    for (uint32_t y = 0; y < got.height(); ++y)
        for (uint32_t x = 0; x < got.width(); ++x)
            for (int c = 0; c < 3; ++c)
                if (got.pixel(x, y)[c] != want.pixel(x, y)[c])
                    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(c) + ": " +
                           std::to_string(got.pixel(x, y)[c]) + " " + std::to_string(want.pixel(x, y)[c]);
    return "";
}

PageImage noise(uint32_t w, uint32_t h, std::mt19937& rng, bool extremes)
{
    PageImage img(w, h);
    for (size_t i = 0; i < img.pixels().size(); ++i) {
        // Extremes: only 0, 1, 254 and 255, where rounding and clamping bite.
        const uint32_t r = rng();
        img.data()[i] = extremes ? uint8_t((r & 1 ? 255 : 0) ^ (r & 2 ? 1 : 0)) : uint8_t(r);
    }
    return img;
}

TEST(WarpBytes, RandomTransformsGiveTheDefinitionsBytes)
{
    std::mt19937 rng(20261226);
    std::uniform_real_distribution<double> unit(0, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 300; ++round) {
        const uint32_t sw = 1 + rng() % 90, sh = 1 + rng() % 90;
        // Every other source is a window of a wider picture: rows farther
        // apart than the width.
        const uint32_t margin = round % 2 ? 1 + rng() % 7 : 0;
        const PageImage src = noise(sw + 2 * margin, sh + 2 * margin, rng, round % 3 == 0);
        const uint32_t w = 1 + rng() % 110, h = 1 + rng() % 110;
        PageTransform t;
        t.page = src.view().cropped(margin, margin, sw, sh);
        t.inset = int32_t(rng() % 40) - 5;
        t.bottom_right = {unit(rng) * (sw + 20) - 10, unit(rng) * (sh + 20) - 10};
        switch (round % 6) {
        case 0:  // half and quarter pixel steps: exact halves to round
            t.m = {0.5 * double(rng() % 5) - 1, 0.25 * double(rng() % 5) - 0.5};
            t.n = {0.25 * double(rng() % 5) - 0.5, 0.5 * double(rng() % 5) - 1};
            t.bottom_right = {std::floor(t.bottom_right.x * 4) / 4, std::floor(t.bottom_right.y * 4) / 4};
            break;
        case 1:  // a feeder's turn and scale, in any quarter
        case 2: {
            const double a = (unit(rng) - 0.5) * 0.2 + (rng() % 4) * 1.5707963267948966;
            const double s = 0.9 + 0.2 * unit(rng);
            t.m = {std::cos(a) * s, std::sin(a) * s};
            t.n = {-std::sin(a) * s, std::cos(a) * s};
            break;
        }
        case 3:  // any affine map, shrinking and stretching
            t.m = {unit(rng) * 6 - 3, unit(rng) * 6 - 3};
            t.n = {unit(rng) * 6 - 3, unit(rng) * 6 - 3};
            break;
        case 4:  // degenerate: every point on one line or one spot
            t.m = {round % 12 < 6 ? 0.0 : 0.7, 0.0};
            t.n = {0.0, 0.0};
            break;
        default: {  // undefined numbers: nothing is inside
            const double bad[3] = {nan, inf, -inf};
            t.m = {bad[rng() % 3], 0.3};
            t.n = {0.1, bad[rng() % 3]};
            break;
        }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const PageImage want = warp_by_definition(w, h, t);
        EXPECT_EQ(first_difference(qm::warp_page(w, h, t), want), "");
        EXPECT_EQ(first_difference(qm::warp_page_portable(w, h, t), want), "");
    }
}

TEST(WarpBytes, ScannedBookletsGiveTheDefinitionsBytes)
{
    // A class's real booklets, filled, turned as a feeder does and scanned,
    // read back at 150 dpi through the rendering library.
    qm::set_language("en");
    qmtest::Scratch dir;
    auto cls = qmtest::make_scan_class(dir.path(), qmtest::two_page_test(), "1\tAda\n2\tAlan");
    ASSERT_TRUE(cls.ok()) << cls.error().text();
    const std::vector<qmtest::Marks> marks = {{{1, "B"}, {2, "AC"}, {5, "BE"}}, {{4, "A"}, {6, "D"}, {7, "ABC"}}};
    auto pages = qmtest::filled_booklets(*cls, marks, {1.3, -0.6, 2.4, -2.9});
    ASSERT_TRUE(pages.ok()) << pages.error().text();
    const std::string pdf = qmtest::scan_of_all(*pages);
    auto doc = qm::open_pdf_document_in(QM_DIST_DIR, pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    int warped = 0;
    for (int32_t i = 0; i < qm::pdf_page_count(**doc); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        auto page = qm::render_pdf_page(**doc, uint32_t(i), 150.0 / 72);
        ASSERT_TRUE(page.ok()) << page.error().text();
        const auto s = qm::find_straightening(page->view(), 150.0 / 72);
        ASSERT_TRUE(s.has_value());
        ASSERT_TRUE(s->warp);
        ++warped;
        const PageImage want = warp_by_definition(s->width, s->height, s->transform);
        EXPECT_EQ(first_difference(qm::warp_page(s->width, s->height, s->transform), want), "");
        EXPECT_EQ(first_difference(qm::warp_page_portable(s->width, s->height, s->transform), want), "");
        // straighten_page itself hands out that very warp.
        EXPECT_EQ(first_difference(qm::straighten_page(std::move(page).value(), 150.0 / 72), want), "");
    }
    EXPECT_EQ(warped, 4);
}

}  // namespace
