// Feature extraction of the vision row model: area-average resampling of a
// grey option row to 96 x 48 pixels and its histogram-of-oriented-gradients
// vector (1980 single-precision values).
//
// The numbers follow OpenCV's HOGDescriptor with window 96 x 48, block 16 x 16,
// block stride 8 x 8, cell 8 x 8, 9 unsigned bins, Gaussian block window
// sigma 4 and L2-Hys (0.2), so that models trained with OpenCV classify our
// rows as they classified theirs. OpenCV itself is not used here: its
// approximate atan2 and its resize rounding differ from what we state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qm {

constexpr uint32_t hog_width = 96;
constexpr uint32_t hog_height = 48;
constexpr size_t hog_feature_count = 1980;  // 11 x 5 blocks x 4 cells x 9 bins

using HogImage = std::array<uint8_t, hog_width * hog_height>;  // rows packed from the top
using HogFeatures = std::array<float, hog_feature_count>;

// Area averaging of a grey picture (width `w`, height `h`, `stride` bytes from
// row to row) to `dw` x `dh` pixels: every output pixel is the mean of the
// source area it covers, each source pixel weighted by its overlap, rounded
// half away from zero. Any source size, including 0 and sizes smaller than
// the output, is accepted; an output pixel covering no source pixel is 0.
// `dst` receives dw * dh packed bytes.
void resample_area(const uint8_t* src, uint32_t w, uint32_t h, size_t stride, uint8_t* dst, uint32_t dw,
                   uint32_t dh);

// The HOG vector of a 96 x 48 picture: blocks column by column (11 across,
// outer), each column's 5 blocks top to bottom; within a block the cells
// (0,0), (0,1), (1,0), (1,1) as (column, row), 9 bins each.
void hog_features(const HogImage& image, HogFeatures& out);

}  // namespace qm
