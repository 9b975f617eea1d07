// Area-average resampling and HOG features of the vision row model.
#include "scan/hog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/numbers.h"

namespace qm {

// Shrinks or stretches a grey picture by area averaging, and separately turns a packed picture of
// fixed size into a gradient descriptor. The descriptor takes two passes: the first stores two
// weighted orientation votes per pixel, the second adds them up block by block, normalises each
// block and writes it to its slot in the output. Blocks overlap by half, so storing the votes
// saves repeating the square root and arctangent for each block that covers a pixel. The only
// state kept between calls is the weight table, built on first use and constant afterwards.
void resample_area(const uint8_t* src, uint32_t w, uint32_t h, size_t stride, uint8_t* dst, uint32_t dw,
                   uint32_t dh)
{
    if (dw == 0 || dh == 0)
        return;
    const double sx = double(w) / dw;
    const double sy = double(h) / dh;
    const double area = sx * sy;
    for (uint32_t j = 0; j < dh; ++j) {
        const double y_lo = j * sy;
        const double y_hi = (j + 1) * sy;
        // The source rows this output row touches, partly covered ones included. With h = 5 and dh
        // = 2, sy is 2.5: j = 0 takes rows 0 to 2 and j = 1 rows 2 to 4, row 2 counting half in
        // each. The min with h stops a y_hi rounded slightly above h from adding a row past the
        // end.
        const uint32_t ys = uint32_t(std::floor(y_lo));
        const uint32_t ye = uint32_t(std::min<double>(h, std::ceil(y_hi)));
        for (uint32_t i = 0; i < dw; ++i) {
            const double x_lo = i * sx;
            const double x_hi = (i + 1) * sx;
            const uint32_t xs = uint32_t(std::floor(x_lo));
            const uint32_t xe = uint32_t(std::min<double>(w, std::ceil(x_hi)));
            uint8_t& out = dst[size_t(j) * dw + i];
            // An empty source has sx or sy of 0 and so an empty span; leaving here also avoids
            // dividing by a zero area.
            if (ys >= ye || xs >= xe) {
                out = 0;
                continue;
            }
            double sum = 0;
            for (uint32_t y = ys; y < ye; ++y) {
                const double vo = std::min(y + 1.0, y_hi) - std::max<double>(y, y_lo);
                const uint8_t* row = src + size_t(y) * stride;
                for (uint32_t x = xs; x < xe; ++x) {
                    const double ho = std::min(x + 1.0, x_hi) - std::max<double>(x, x_lo);
                    sum += row[x] * ho * vo;
                }
            }
            const double v = round_half_away(sum / area);
            out = uint8_t(std::clamp(v, 0.0, 255.0));
        }
    }
}

namespace {

constexpr int block_side = 16;
constexpr int cell_side = 8;
constexpr int block_stride = 8;
constexpr int bins = 9;
constexpr int blocks_across = (int(hog_width) - block_side) / block_stride + 1;  // 11
constexpr int blocks_down = (int(hog_height) - block_side) / block_stride + 1;   // 5
constexpr int block_values = 4 * bins;                                           // 36
// 11 x 5 x 36 = 1980: a block or cell size that changes the vector's length fails to compile
// instead of overrunning the output.
static_assert(blocks_across * blocks_down * block_values == int(hog_feature_count));

// Per-pixel weights inside a block: the Gaussian window (sigma 4, so
// 2 sigma^2 = 32) and the bilinear share of each of the two cells along one
// axis.
struct BlockWeights {
    float gauss[block_side][block_side];  // [row q][column p]
    float cell[block_side][2];            // [position][cell 0 or 1]
};

const BlockWeights& block_weights()
{
    static const BlockWeights weights = [] {
        BlockWeights bw{};
        // The window peaks at pixel 8, not at the middle 7.5, so it is not symmetric: along row 8,
        // p = 0 weighs exp(-2) and p = 15 exp(-49/32).
        for (int q = 0; q < block_side; ++q)
            for (int p = 0; p < block_side; ++p)
                bw.gauss[q][p] = std::exp(-float((p - 8) * (p - 8) + (q - 8) * (q - 8)) / 32.0f);
        for (int p = 0; p < block_side; ++p) {
            // Pixel centre in cell units, 0 and 1 being the two cell centres. p = 7 gives 0.4375,
            // hence shares 0.5625 and 0.4375; p = 0 to 3 give nothing to cell 1, and p = 12 to 15
            // nothing to cell 0.
            const float u = (float(p) + 0.5f) / float(cell_side) - 0.5f;
            bw.cell[p][0] = std::max(0.0f, 1.0f - std::fabs(u));
            bw.cell[p][1] = std::max(0.0f, 1.0f - std::fabs(u - 1.0f));
        }
        return bw;
    }();
    return weights;
}

// The two orientation votes of one pixel.
struct Vote {
    float w0, w1;
    uint8_t b0, b1;
};

}  // namespace

void hog_features(const HogImage& image, HogFeatures& out)
{
    constexpr int W = int(hog_width);
    constexpr int H = int(hog_height);
    std::array<Vote, hog_width * hog_height> votes;
    const float bin_scale = float(bins / std::numbers::pi);
    auto at = [&](int x, int y) { return float(image[size_t(y) * W + x]); };
    for (int y = 0; y < H; ++y) {
        // An index just outside the picture is mirrored without repeating
        // the edge, so the outer columns have dx = 0 and the outer rows dy = 0.
        const int yu = y == 0 ? 1 : y - 1;
        const int yd = y == H - 1 ? H - 2 : y + 1;
        for (int x = 0; x < W; ++x) {
            const int xl = x == 0 ? 1 : x - 1;
            const int xr = x == W - 1 ? W - 2 : x + 1;
            const float dx = at(xr, y) - at(xl, y);
            const float dy = at(x, yd) - at(x, yu);
            const float mag = std::sqrt(dx * dx + dy * dy);
            // Half a bin is subtracted so that a vote is split between the nearest bin centres.
            // Angle 0 gives t = -0.5, half each to bins 8 and 0; the opposite direction, pi, gives
            // 8.5 and the same two bins, which makes the bins unsigned.
            const float t = std::atan2(dy, dx) * bin_scale - 0.5f;
            const float fl = std::floor(t);
            const float frac = t - fl;
            // The remainder keeps the sign of fl, which can reach -10, so negative results are
            // moved up into 0 to 8.
            int b0 = int(fl) % bins;
            if (b0 < 0)
                b0 += bins;
            Vote& v = votes[size_t(y) * W + x];
            v.w0 = mag * (1.0f - frac);
            v.w1 = mag * frac;
            v.b0 = uint8_t(b0);
            v.b1 = uint8_t((b0 + 1) % bins);
        }
    }

    const BlockWeights& bw = block_weights();
    for (int bx = 0; bx < blocks_across; ++bx) {
        for (int by = 0; by < blocks_down; ++by) {
            std::array<float, block_values> hist{};
            for (int q = 0; q < block_side; ++q) {
                for (int p = 0; p < block_side; ++p) {
                    const Vote& v = votes[size_t(by * block_stride + q) * W + size_t(bx * block_stride + p)];
                    const float g = bw.gauss[q][p];
                    const float a0 = v.w0 * g;
                    const float a1 = v.w1 * g;
                    for (int c = 0; c < 2; ++c) {
                        for (int r = 0; r < 2; ++r) {
                            const float share = bw.cell[p][c] * bw.cell[q][r];
                            if (share == 0.0f)
                                continue;
                            float* cell = hist.data() + (c * 2 + r) * bins;
                            cell[v.b0] += a0 * share;
                            cell[v.b1] += a1 * share;
                        }
                    }
                }
            }
            // L2-Hys: normalise, cap at 0.2, normalise again.
            float sum = 0;
            for (float h : hist)
                sum += h * h;
            // The added 3.6 keeps a flat block from dividing by zero, leaving it all zeros, and
            // damps blocks of faint contrast.
            const float s1 = std::sqrt(sum) + float(block_values) * 0.1f;
            sum = 0;
            for (float& h : hist) {
                h = std::min(h / s1, 0.2f);
                sum += h * h;
            }
            const float s2 = std::sqrt(sum) + 1e-3f;
            // Block column 1 starts at 5 x 36 = 180; trained models depend on this order.
            float* dst = out.data() + size_t(bx * blocks_down + by) * block_values;
            for (int k = 0; k < block_values; ++k)
                dst[k] = hist[k] / s2;
        }
    }
}

}  // namespace qm
