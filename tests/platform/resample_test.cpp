// Lanczos3 resampling checked against a reference written straight from the
// definition (weights summed over the whole source line for every pixel,
// in long double), on small cases worked out by hand, and on the picture
// properties a teacher would notice: flat areas stay flat, colours stay in
// their channels.
#include "platform/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

long double ref_kernel(long double x)
{
    if (std::fabs(x) >= 3)
        return 0;
    auto sinc = [](long double t) {
        return t == 0 ? 1.0L : std::sin(std::numbers::pi_v<long double> * t) / (std::numbers::pi_v<long double> * t);
    };
    return sinc(x) * sinc(x / 3);
}

// Weight of source index j for output index i, renormalised over the
// source indices that exist.
long double ref_weight(uint32_t src, uint32_t dst, uint32_t i, uint32_t j)
{
    const long double ratio = (long double)src / dst;
    const long double scale = ratio > 1 ? ratio : 1;
    const long double centre = (i + 0.5L) * ratio - 0.5L;
    long double sum = 0;
    for (uint32_t k = 0; k < src; ++k)
        sum += ref_kernel((k - centre) / scale);
    return ref_kernel((j - centre) / scale) / sum;
}

uint8_t ref_byte(long double v)
{
    long double r = std::round(v);
    return r < 0 ? 0 : r > 255 ? 255 : uint8_t(r);
}

// The weights of every (output, source) pair of one line; the identity
// where the size stays.
std::vector<std::vector<long double>> ref_matrix(uint32_t src, uint32_t dst)
{
    std::vector<std::vector<long double>> m(dst, std::vector<long double>(src));
    for (uint32_t i = 0; i < dst; ++i)
        for (uint32_t j = 0; j < src; ++j)
            m[i][j] = src == dst ? (i == j ? 1.0L : 0.0L) : ref_weight(src, dst, i, j);
    return m;
}

qm::RgbImage reference(const qm::RgbImage& src, uint32_t w, uint32_t h)
{
    const auto down = ref_matrix(src.height(), h);
    const auto across = ref_matrix(src.width(), w);
    qm::RgbImage tall(src.width(), h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < src.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                long double v = 0;
                for (uint32_t j = 0; j < src.height(); ++j)
                    v += down[y][j] * src.pixel(x, j)[c];
                tall.pixel(x, y)[c] = ref_byte(v);
            }
    qm::RgbImage out(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                long double v = 0;
                for (uint32_t j = 0; j < src.width(); ++j)
                    v += across[x][j] * tall.pixel(j, y)[c];
                out.pixel(x, y)[c] = ref_byte(v);
            }
    return out;
}

// Text on paper: mostly white, dark strokes and a few coloured marks, with
// hard edges where a resampler rings.
qm::RgbImage strip(uint32_t w, uint32_t h, uint32_t seed)
{
    std::mt19937 rng(seed);
    qm::RgbImage img(w, h, 255);
    std::uniform_int_distribution<uint32_t> xs(0, w - 1), ys(0, h - 1), len(1, 12), tone(0, 255);
    for (int n = 0; n < int(w * h / 40); ++n) {
        uint32_t x0 = xs(rng), y0 = ys(rng), l = len(rng);
        uint8_t r = uint8_t(tone(rng)), g = uint8_t(tone(rng) / 2), b = uint8_t(tone(rng) / 4);
        bool across = rng() & 1;
        for (uint32_t k = 0; k < l; ++k) {
            uint32_t x = across ? std::min(w - 1, x0 + k) : x0, y = across ? y0 : std::min(h - 1, y0 + k);
            uint8_t* p = img.pixel(x, y);
            p[0] = r, p[1] = g, p[2] = b;
        }
    }
    return img;
}

int max_difference(const qm::RgbImage& a, const qm::RgbImage& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels()[i]) - int(b.pixels()[i])));
    return worst;
}

TEST(Lanczos3, AgreesWithTheReferenceWithinOne)
{
    struct Case {
        uint32_t w, h, to_w, to_h;
    } cases[] = {
        {61, 17, 43, 12},   // the usual shrink to a canvas
        {40, 30, 60, 45},   // enlarged by 1.5
        {37, 23, 37, 11},   // height only
        {37, 23, 90, 23},   // width only
        {50, 20, 7, 3},     // a strong shrink: a wide support
        {9, 9, 1, 1},       // down to one pixel
        {1, 1, 2, 2},       // up from one pixel
        {3, 40, 5, 13},     // narrower than the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.to_w) + "x" +
                     std::to_string(c.to_h));
        const qm::RgbImage src = strip(c.w, c.h, c.w * 131 + c.h);
        const qm::RgbImage got = qm::resize_lanczos3(src, c.to_w, c.to_h);
        ASSERT_EQ(got.width(), c.to_w);
        ASSERT_EQ(got.height(), c.to_h);
        EXPECT_LE(max_difference(got, reference(src, c.to_w, c.to_h)), 1);
    }
}

// Worked by hand from the kernel: 4 -> 2 puts taps at -0.25, 0.25, 0.75 and
// 1.25 (support 6), 2 -> 4 at 0.25 and 1.25 or -0.25 and 0.75 (support 3,
// cut at the edges); the undershoot at the dark end clamps to 0.
TEST(Lanczos3, SmallCasesWorkedByHand)
{
    struct Case {
        std::vector<uint8_t> row;
        std::vector<uint8_t> want;
    } cases[] = {
        {{0, 0, 255, 255}, {18, 237}},
        {{0, 255}, {0, 59, 196, 255}},
        {{90}, {90, 90, 90}},
    };
    for (const Case& c : cases) {
        qm::RgbImage src(uint32_t(c.row.size()), 1);
        for (size_t i = 0; i < c.row.size(); ++i)
            src.pixel(uint32_t(i), 0)[0] = src.pixel(uint32_t(i), 0)[1] = src.pixel(uint32_t(i), 0)[2] = c.row[i];
        qm::RgbImage got = qm::resize_lanczos3(src, uint32_t(c.want.size()), 1);
        std::vector<uint8_t> reds;
        for (uint32_t x = 0; x < got.width(); ++x) {
            reds.push_back(got.pixel(x, 0)[0]);
            EXPECT_EQ(got.pixel(x, 0)[1], got.pixel(x, 0)[0]);
        }
        EXPECT_EQ(reds, c.want);
        // The same line stood on end goes through the vertical pass.
        qm::RgbImage column = qm::turned(src.view(), qm::QuarterTurn::Clockwise);
        qm::RgbImage tall = qm::resize_lanczos3(column, 1, uint32_t(c.want.size()));
        std::vector<uint8_t> down;
        for (uint32_t y = 0; y < tall.height(); ++y)
            down.push_back(tall.pixel(0, y)[0]);
        EXPECT_EQ(down, c.want);
    }
}

TEST(Lanczos3, FlatAreasStayFlatAndChannelsApart)
{
    qm::RgbImage flat(23, 11);
    for (uint32_t y = 0; y < 11; ++y)
        for (uint32_t x = 0; x < 23; ++x) {
            uint8_t* p = flat.pixel(x, y);
            p[0] = 200, p[1] = 30, p[2] = 0;
        }
    for (auto [w, h] : {std::pair{7u, 5u}, std::pair{34u, 16u}, std::pair{23u, 11u}}) {
        qm::RgbImage got = qm::resize_lanczos3(flat, w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = got.pixel(x, y);
                ASSERT_EQ(p[0], 200);
                ASSERT_EQ(p[1], 30);
                ASSERT_EQ(p[2], 0);
            }
    }
    // The same size is the picture itself.
    const qm::RgbImage src = strip(30, 8, 7);
    EXPECT_EQ(qm::resize_lanczos3(src, 30, 8).pixels(), src.pixels());
}

}  // namespace
