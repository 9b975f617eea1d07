// PNG and JPEG encoding of RGB pictures, PNG decoding (see image_codec.h).
#include "platform/image_codec.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <cmath>
#include <vector>

namespace qm {

namespace {

// One row of three-byte pixels with the first and last sample swapped: red,
// green, blue to OpenCV's blue, green, red, and back.
void swap_red_blue(const uint8_t* from, uint8_t* to, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

// OpenCV's encoders take colour pictures as blue, green, red.
Result<std::string> encode_bgr(RgbView pixels, const char* ext, const std::vector<int>& params)
{
    if (pixels.empty())
        return Error("cannot encode an empty picture");
    if (pixels.width() > INT_MAX || pixels.height() > INT_MAX)
        return Error("cannot encode a picture this large");
    try {
        cv::Mat bgr(int(pixels.height()), int(pixels.width()), CV_8UC3);
        for (uint32_t y = 0; y < pixels.height(); ++y)
            swap_red_blue(pixels.row(y), bgr.ptr<uint8_t>(int(y)), pixels.width());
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

void put_chunk(std::string& out, const char* type, const char* data, size_t size)
{
    put_u32(out, uint32_t(size));
    const size_t start = out.size();
    out.append(type, 4);
    out.append(data, size);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(out.data() + start), size + 4);
    put_u32(out, uint32_t(crc));
}

}  // namespace

Result<std::string> encode_png_quick(RgbView pixels)
{
    if (pixels.empty())
        return Error("cannot encode an empty picture");
    // PNG sizes are 31-bit; zlib takes a row at a time in a 32-bit count.
    if (pixels.width() > 0x7fffffffu / 3 || pixels.height() > 0x7fffffffu)
        return Error("cannot encode a picture this large");
    const size_t row_bytes = size_t(pixels.width()) * 3;

    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK)
        return Error("the PNG encoder could not start zlib");
    std::string idat(std::max<size_t>(65536, (row_bytes + 1) * pixels.height() / 10), '\0');
    // Deflates what is offered; with Z_FINISH until the stream has ended.
    auto run = [&](int flush) {
        for (;;) {
            if (idat.size() - z.total_out < 65536)
                idat.resize(idat.size() * 2);
            z.next_out = reinterpret_cast<Bytef*>(idat.data() + z.total_out);
            z.avail_out = uInt(std::min<size_t>(idat.size() - z.total_out, 0x40000000));
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_END)
                return true;
            if (rc != Z_OK)
                return false;  // with room to write, nothing else is normal
            if (flush == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out > 0)
                return true;
        }
    };
    std::vector<uint8_t> row(row_bytes + 1, 0);  // filter type 0: none
    bool ok = true;
    for (uint32_t y = 0; y < pixels.height() && ok; ++y) {
        std::memcpy(row.data() + 1, pixels.row(y), row_bytes);
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        ok = run(Z_NO_FLUSH);
    }
    ok = ok && run(Z_FINISH);
    const size_t compressed = z.total_out;
    deflateEnd(&z);
    if (!ok)
        return Error("the PNG encoder failed in zlib");

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, pixels.width());
    put_u32(header, pixels.height());
    header += char(8);  // bits per sample
    header += char(2);  // colour type: RGB
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    png.reserve(compressed + 64);
    put_chunk(png, "IHDR", header.data(), header.size());
    for (size_t at = 0; at < compressed; at += 0x40000000)
        put_chunk(png, "IDAT", idat.data() + at, std::min<size_t>(compressed - at, 0x40000000));
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

Result<std::string> encode_png(RgbView pixels, int level, uint32_t dpi)
{
    QM_TRY_ASSIGN(std::string png, encode_bgr(pixels, ".png", {cv::IMWRITE_PNG_COMPRESSION, level}));
    if (dpi == 0)
        return png;
    return with_png_resolution(std::move(png), dpi);
}

Result<std::string> with_png_resolution(std::string png, uint32_t dpi)
{
    // The signature (8 bytes) and IHDR (4 + 4 + 13 + 4) come first; pHYs
    // must stand before the first IDAT, so right after IHDR is always right.
    constexpr size_t after_ihdr = 8 + 25;
    if (png.size() < after_ihdr || png.compare(12, 4, "IHDR") != 0)
        return Error("the PNG encoder wrote an unexpected header");
    const auto per_metre = static_cast<uint32_t>(std::lround(dpi / 0.0254));
    std::string phys;
    put_u32(phys, per_metre);
    put_u32(phys, per_metre);
    phys += char(1);  // unit: metre
    std::string chunk;
    put_chunk(chunk, "pHYs", phys.data(), phys.size());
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
    for (uint32_t y = 0; y < out.height(); ++y)
        swap_red_blue(bgr.ptr<uint8_t>(int(y)), out.row(y), out.width());
    return out;
}

}  // namespace qm
