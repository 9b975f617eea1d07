// Pixel images of page reading: a non-owning view (width, height, stride) and
// an owning, move-only image with an explicit copy(). Pixels are 8-bit,
// interleaved, rows from the top; RGB images hold red, green, blue in that
// order, grey images one byte per pixel.
//
// A page image is tens of megabytes, so copies happen only where copy() is
// written; crops are views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/error.h"

namespace qm {

template <int Channels>
class ImageView {
    static_assert(Channels == 1 || Channels == 3);

public:
    static constexpr int channels = Channels;

    ImageView() = default;
    // `stride` is the distance in bytes from one row to the next
    // (at least width * Channels).
    ImageView(const uint8_t* data, uint32_t width, uint32_t height, size_t stride)
        : data_(data), width_(width), height_(height), stride_(stride)
    {
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    size_t stride() const { return stride_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    const uint8_t* data() const { return data_; }
    const uint8_t* row(uint32_t y) const { return data_ + size_t(y) * stride_; }
    // Caller guarantees x < width, y < height.
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return row(y) + size_t(x) * Channels; }

    // The rectangle (left, top, w, h), which must lie inside this view.
    ImageView cropped(uint32_t left, uint32_t top, uint32_t w, uint32_t h) const
    {
        if (uint64_t(left) + w > width_ || uint64_t(top) + h > height_)
            fault("image crop outside the image");
        if (w == 0 || h == 0)
            return ImageView(data_, w, h, stride_);
        return ImageView(pixel(left, top), w, h, stride_);
    }

private:
    const uint8_t* data_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    size_t stride_ = 0;
};

template <int Channels>
class Image {
    static_assert(Channels == 1 || Channels == 3);

public:
    static constexpr int channels = Channels;

    Image() = default;
    // A new image with every byte set to `fill`.
    Image(uint32_t width, uint32_t height, uint8_t fill = 0)
        : pixels_(size_t(width) * height * Channels, fill), width_(width), height_(height)
    {
    }
    // Takes packed pixels (exactly width * height * Channels bytes).
    static Image adopt(std::vector<uint8_t> pixels, uint32_t width, uint32_t height)
    {
        if (pixels.size() != size_t(width) * height * Channels)
            fault("image buffer of the wrong size");
        Image img;
        img.pixels_ = std::move(pixels);
        img.width_ = width;
        img.height_ = height;
        return img;
    }
    // A packed copy of a view.
    static Image copy_of(ImageView<Channels> v)
    {
        Image img(v.width(), v.height());
        const size_t row_bytes = size_t(v.width()) * Channels;
        for (uint32_t y = 0; y < v.height() && row_bytes; ++y)
            std::memcpy(img.row(y), v.row(y), row_bytes);
        return img;
    }

    Image(Image&& o) noexcept
        : pixels_(std::move(o.pixels_)), width_(std::exchange(o.width_, 0)), height_(std::exchange(o.height_, 0))
    {
        o.pixels_.clear();
    }
    Image& operator=(Image&& o) noexcept
    {
        if (this != &o) {
            pixels_ = std::move(o.pixels_);
            o.pixels_.clear();
            width_ = std::exchange(o.width_, 0);
            height_ = std::exchange(o.height_, 0);
        }
        return *this;
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The one way to duplicate pixels.
    Image copy() const { return adopt(pixels_, width_, height_); }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    size_t stride() const { return size_t(width_) * Channels; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    const uint8_t* data() const { return pixels_.data(); }
    uint8_t* data() { return pixels_.data(); }
    const uint8_t* row(uint32_t y) const { return pixels_.data() + size_t(y) * stride(); }
    uint8_t* row(uint32_t y) { return pixels_.data() + size_t(y) * stride(); }
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return row(y) + size_t(x) * Channels; }
    uint8_t* pixel(uint32_t x, uint32_t y) { return row(y) + size_t(x) * Channels; }
    // Packed bytes, width * height * Channels.
    const std::vector<uint8_t>& pixels() const { return pixels_; }

    ImageView<Channels> view() const { return ImageView<Channels>(pixels_.data(), width_, height_, stride()); }
    operator ImageView<Channels>() const { return view(); }

private:
    std::vector<uint8_t> pixels_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

using RgbView = ImageView<3>;
using GreyView = ImageView<1>;
using RgbImage = Image<3>;
using GreyImage = Image<1>;

// A rendered page: 8-bit RGB (sRGB), rows packed from the top.
using PageImage = RgbImage;

// Quarter turns without resampling. Clockwise: output (X, Y) = source
// (Y, H - 1 - X), output W x H swapped; counter-clockwise: output (X, Y) =
// source (W - 1 - Y, X); half turn: output (X, Y) = source (W - 1 - X, H - 1 - Y).
enum class QuarterTurn { Clockwise, Half, CounterClockwise };
template <int Channels>
Image<Channels> turned(ImageView<Channels> src, QuarterTurn turn);

extern template RgbImage turned<3>(RgbView, QuarterTurn);
extern template GreyImage turned<1>(GreyView, QuarterTurn);

// Lanczos resampling with a window of 3 to exactly `width` x `height`
// (both at least 1): the kernel sinc(x) sinc(x/3) for |x| < 3 around the
// source centre (i + 0.5) * ratio - 0.5, its support widened by the ratio
// when shrinking, the window cut at the image edges and renormalised. The
// vertical pass runs first; each pass rounds half away from zero and clamps
// to 0..255. A dimension that keeps its size is not resampled.
RgbImage resize_lanczos3(RgbView src, uint32_t width, uint32_t height);

}  // namespace qm
