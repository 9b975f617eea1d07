// PNG and JPEG encoding of RGB pictures, PNG decoding (see image_codec.h).
#include "platform/image_codec.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <vector>

namespace qm {

namespace {

// OpenCV's encoders take colour pictures as blue, green, red.
Result<std::string> encode_bgr(RgbView pixels, const char* ext, const std::vector<int>& params)
{
    if (pixels.empty())
        return Error("cannot encode an empty picture");
    if (pixels.width() > INT_MAX || pixels.height() > INT_MAX)
        return Error("cannot encode a picture this large");
    try {
        cv::Mat bgr(int(pixels.height()), int(pixels.width()), CV_8UC3);
        for (uint32_t y = 0; y < pixels.height(); ++y) {
            const uint8_t* src = pixels.row(y);
            uint8_t* dst = bgr.ptr<uint8_t>(int(y));
            for (uint32_t x = 0; x < pixels.width(); ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
        std::vector<uchar> buf;
        if (!cv::imencode(ext, bgr, buf, params))
            return Error(std::string("the ") + (ext[1] == 'p' ? "PNG" : "JPEG") + " encoder refused the picture");
        return std::string(buf.begin(), buf.end());
    } catch (const cv::Exception& e) {
        return Error(e.what());
    }
}

void put_u32(std::string& out, uint32_t v)
{
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

}  // namespace

Result<std::string> encode_png(RgbView pixels, int level, uint32_t dpi)
{
    QM_TRY_ASSIGN(std::string png, encode_bgr(pixels, ".png", {cv::IMWRITE_PNG_COMPRESSION, level}));
    if (dpi == 0)
        return png;
    return with_png_resolution(std::move(png), dpi);
}

Result<std::string> with_png_resolution(std::string png, uint32_t dpi)
{    // The signature (8 bytes) and IHDR (4 + 4 + 13 + 4) come first; pHYs
    // must stand before the first IDAT, so right after IHDR is always right.
    constexpr size_t after_ihdr = 8 + 25;
    if (png.size() < after_ihdr || png.compare(12, 4, "IHDR") != 0)
        return Error("the PNG encoder wrote an unexpected header");
    const auto per_metre = static_cast<uint32_t>(std::lround(dpi / 0.0254));
    std::string chunk;
    put_u32(chunk, 9);
    chunk += "pHYs";
    put_u32(chunk, per_metre);
    put_u32(chunk, per_metre);
    chunk += char(1);  // unit: metre
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), 13);
    put_u32(chunk, uint32_t(crc));
    png.insert(after_ihdr, chunk);
    return png;
}

Result<std::string> encode_jpeg(RgbView pixels, int quality)
{
    return encode_bgr(pixels, ".jpg", {cv::IMWRITE_JPEG_QUALITY, quality});
}

Result<RgbImage> decode_png_rgb(std::string_view bytes)
{
    static constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.substr(0, signature.size()) != signature)
        return Error("the picture is not a PNG");
    if (bytes.size() > size_t(INT32_MAX))
        return Error("the PNG picture is too large");
    cv::Mat bgr;
    try {
        const cv::Mat buf(1, int(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
        bgr = cv::imdecode(buf, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        return Error(e.what());
    }
    if (bgr.empty() || bgr.type() != CV_8UC3)
        return Error("the PNG picture could not be decoded");
    // OpenCV decodes to blue, green, red.
    RgbImage out(uint32_t(bgr.cols), uint32_t(bgr.rows));
    for (uint32_t y = 0; y < out.height(); ++y) {
        const uint8_t* s = bgr.ptr<uint8_t>(int(y));
        uint8_t* d = out.row(y);
        for (uint32_t x = 0; x < out.width(); ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return out;
}

}  // namespace qm
