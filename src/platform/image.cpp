// Quarter turns of images without resampling, and the Lanczos3 resampling
// of the review picture.
#include "platform/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qm {

template <int C>
Image<C> turned(ImageView<C> src, QuarterTurn turn)
{
    const uint32_t w = src.width();
    const uint32_t h = src.height();
    const bool swap = turn != QuarterTurn::Half;
    Image<C> out(swap ? h : w, swap ? w : h);
    const uint32_t ow = out.width();
    const uint32_t oh = out.height();
    for (uint32_t y = 0; y < oh; ++y) {
        uint8_t* d = out.row(y);
        for (uint32_t x = 0; x < ow; ++x, d += C) {
            uint32_t sx = 0, sy = 0;
            switch (turn) {
            case QuarterTurn::Clockwise:
                sx = y;
                sy = h - 1 - x;
                break;
            case QuarterTurn::Half:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case QuarterTurn::CounterClockwise:
                sx = w - 1 - y;
                sy = x;
                break;
            }
            const uint8_t* s = src.pixel(sx, sy);
            for (int c = 0; c < C; ++c)
                d[c] = s[c];
        }
    }
    return out;
}

template RgbImage turned<3>(RgbView, QuarterTurn);
template GreyImage turned<1>(GreyView, QuarterTurn);

namespace {

double sinc(double x)
{
    if (x == 0)
        return 1;
    const double a = std::numbers::pi * x;
    return std::sin(a) / a;
}

double lanczos3(double x) { return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0; }

// The source taps of one output position: the first source index and the
// normalised weights of the following ones.
struct Taps {
    uint32_t first = 0;
    std::vector<double> weights;
};

// Computed once per output row (vertical pass) and per output column
// (horizontal pass), never per pixel.
std::vector<Taps> lanczos_taps(uint32_t src, uint32_t dst)
{
    const double ratio = double(src) / double(dst);
    const double scale = std::max(ratio, 1.0);
    const double support = 3.0 * scale;
    std::vector<Taps> out(dst);
    for (uint32_t i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        // Every source index with |j - centre| < support, cut at the edges.
        const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support)) + 1);
        const int64_t hi = std::min<int64_t>(int64_t(src) - 1, int64_t(std::ceil(centre + support)) - 1);
        Taps& t = out[i];
        double sum = 0;
        for (int64_t j = lo; j <= hi; ++j) {
            const double w = lanczos3((double(j) - centre) / scale);
            t.weights.push_back(w);
            sum += w;
        }
        if (t.weights.empty() || sum == 0) {
            // Cannot happen for a kernel whose centre tap weighs about 1;
            // the nearest pixel keeps the picture sane all the same.
            t.first = uint32_t(std::clamp<int64_t>(std::llround(centre), 0, int64_t(src) - 1));
            t.weights.assign(1, 1.0);
            continue;
        }
        t.first = uint32_t(lo);
        for (double& w : t.weights)
            w /= sum;
    }
    return out;
}

uint8_t to_byte(float v)
{
    const float r = std::round(v);  // half away from zero
    return r <= 0 ? 0 : r >= 255 ? 255 : uint8_t(r);
}

// Single precision is enough for 8-bit samples (the sums stay far from
// the rounding boundaries but for exact ties) and lets the compiler work on
// several samples at once.
RgbImage resample_rows(RgbView src, uint32_t height)
{
    const uint32_t w = src.width();
    const size_t n = size_t(w) * 3;
    RgbImage out(w, height);
    std::vector<float> acc(n);
    const std::vector<Taps> taps = lanczos_taps(src.height(), height);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const Taps& t = taps[y];
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float wk = float(t.weights[k]);
            const uint8_t* s = src.row(t.first + uint32_t(k));
            float* a = acc.data();
            for (size_t i = 0; i < n; ++i)
                a[i] += wk * float(s[i]);
        }
        uint8_t* d = out.row(y);
        for (size_t i = 0; i < n; ++i)
            d[i] = to_byte(acc[i]);
    }
    return out;
}

RgbImage resample_columns(RgbView src, uint32_t width)
{
    RgbImage out(width, src.height());
    const std::vector<Taps> taps = lanczos_taps(src.width(), width);
    std::vector<std::vector<float>> weights(width);
    for (uint32_t x = 0; x < width; ++x)
        weights[x].assign(taps[x].weights.begin(), taps[x].weights.end());
    for (uint32_t y = 0; y < src.height(); ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* d = out.row(y);
        for (uint32_t x = 0; x < width; ++x, d += 3) {
            float r = 0, g = 0, b = 0;
            const uint8_t* p = s + size_t(taps[x].first) * 3;
            for (float wk : weights[x]) {
                r += wk * float(p[0]);
                g += wk * float(p[1]);
                b += wk * float(p[2]);
                p += 3;
            }
            d[0] = to_byte(r);
            d[1] = to_byte(g);
            d[2] = to_byte(b);
        }
    }
    return out;
}

}  // namespace

RgbImage resize_lanczos3(RgbView src, uint32_t width, uint32_t height)
{
    if (src.empty() || width == 0 || height == 0)
        fault("resampling an empty picture or to an empty size");
    RgbImage tall = src.height() == height ? RgbImage::copy_of(src) : resample_rows(src, height);
    if (tall.width() == width)
        return tall;
    return resample_columns(tall, width);
}

}  // namespace qm
