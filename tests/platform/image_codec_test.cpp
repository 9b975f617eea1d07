// Decoding the band pictures of review rows: red, green, blue in that
// order whatever kind of PNG the bytes are, and a refusal for anything else;
// and the quick PNG of the band pictures, read back by a stranger's decoder.
#include "platform/image_codec.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <zlib.h>

#include <random>

namespace {

// OpenCV does the encoding, so the decoder is tested against bytes this project's own encoder did
// not write. The channels of m are in blue, green, red order.
std::string png_of(const cv::Mat& m)
{
    std::vector<uchar> buf;
    EXPECT_TRUE(cv::imencode(".png", m, buf));
    return std::string(buf.begin(), buf.end());
}

TEST(DecodePng, GivesRedGreenBlueAndRefusesOtherBytes)
{
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));  // blue 10, green 20, red 30
    // OpenCV takes the row first, so this is x 2, y 1, read back below as pixel(2, 1).
    bgr.at<cv::Vec3b>(1, 2) = cv::Vec3b(0, 0, 255);      // pure red
    auto img = qm::decode_png_rgb(png_of(bgr));
    ASSERT_TRUE(img.ok()) << img.error().text();
    ASSERT_EQ(img->width(), 3u);
    ASSERT_EQ(img->height(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(img->pixel(0, 0), img->pixel(0, 0) + 3), (std::vector<uint8_t>{30, 20, 10}));
    EXPECT_EQ(std::vector<uint8_t>(img->pixel(2, 1), img->pixel(2, 1) + 3), (std::vector<uint8_t>{255, 0, 0}));

    // Grey, grey with alpha and 16-bit pictures come out as 8-bit RGB.
    cv::Mat grey(1, 2, CV_8UC1, cv::Scalar(77));
    // Alpha 0 means fully transparent, yet the colour must come out unchanged: alpha is dropped,
    // not blended.
    cv::Mat bgra(1, 1, CV_8UC4, cv::Scalar(1, 2, 3, 0));
    // 16-bit samples are scaled down, 65535 to 255.
    cv::Mat deep(1, 1, CV_16UC3, cv::Scalar(0, 0, 65535));
    for (const auto& [m, want] : {std::pair{grey, std::vector<uint8_t>{77, 77, 77}},
                                  std::pair{bgra, std::vector<uint8_t>{3, 2, 1}},
                                  std::pair{deep, std::vector<uint8_t>{255, 0, 0}}}) {
        auto d = qm::decode_png_rgb(png_of(m));
        ASSERT_TRUE(d.ok()) << d.error().text();
        EXPECT_EQ(std::vector<uint8_t>(d->pixel(0, 0), d->pixel(0, 0) + 3), want);
    }

    // A sound picture of another format, refused because it is not a PNG, not because it is
    // damaged.
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", bgr, jpeg));
    std::string truncated = png_of(bgr);
    // Half the file still begins with a proper PNG signature, so the refusal has to come from the
    // missing rest.
    truncated.resize(truncated.size() / 2);
    for (const std::string& bad : {std::string(), std::string("not a picture"), std::string(jpeg.begin(), jpeg.end()),
                                   truncated})
        EXPECT_FALSE(qm::decode_png_rgb(bad).ok()) << bad.size();
}

// PNG numbers are big-endian. Each byte passes through uint8_t first, since a signed char of 0x80
// or more would spread its sign over the upper bits. Four bytes must exist from at onwards.
uint32_t be32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// The chunk types of a PNG in order, "bad crc" or "bad length" where a
// chunk does not check out.
std::vector<std::string> chunks_of(const std::string& png)
{
    std::vector<std::string> out;
    // Skips the signature. Each chunk is a length, a type, n bytes of data and a checksum, 12 + n
    // bytes in all.
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t n = be32(png, at);
        // Has to come before the checksum, which reads as many bytes as the length claims.
        if (at + 12 + n > png.size())
            return out.push_back("bad length"), out;
        // The checksum covers the type and the data but not the length field, hence n + 4 bytes
        // from at + 4.
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), uInt(n + 4));
        out.push_back(crc == be32(png, at + 8 + n) ? png.substr(at + 4, 4) : "bad crc");
        at += 12 + n;
    }
    if (at != png.size())
        out.push_back("trailing bytes");
    return out;
}

TEST(QuickPng, AnyDecoderReadsTheSamePixels)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    struct Case {
        const char* what;
        uint32_t width, height;
        bool noise;  // random bytes: larger compressed than the first guess of the output
        uint32_t left, top;  // a window of a larger picture
    };
    const Case cases[] = {
        {"one pixel", 1, 1, false, 0, 0},
        {"a window", 7, 3, false, 2, 1},
        {"a band of a page", 1241, 230, false, 0, 0},
        {"noise", 640, 480, true, 0, 0},
        {"a tall window of noise", 3, 2000, true, 5, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The picture is at least 4 pixels wider than the window, so its rows do not follow each
        // other directly in memory; an encoder that ignores the row stride fails even where left
        // is 0.
        qm::RgbImage whole(c.width + c.left + 4, c.height + c.top + 2, 255);
        for (uint32_t y = 0; y < whole.height(); ++y)
            for (uint32_t x = 0; x < whole.width(); ++x) {
                uint8_t* p = whole.pixel(x, y);
                // Without noise, tiles of 9 by 5 pixels are coloured one in seven and the rest
                // stays white. Red and green hold the position modulo 256, so shifted pixels show
                // up.
                if (c.noise) {
                    p[0] = uint8_t(rng()), p[1] = uint8_t(rng()), p[2] = uint8_t(rng());
                } else if ((x / 9 + y / 5) % 7 == 0) {
                    p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 30;
                }
            }
        const qm::RgbView view = whole.view().cropped(c.left, c.top, c.width, c.height);
        auto png = qm::encode_png_quick(view);
        ASSERT_TRUE(png.ok()) << png.error().text();
        // The signature and the whole IHDR chunk, 8 + 25 bytes, which the fixed offsets below
        // read.
        ASSERT_GE(png->size(), 33u);
        EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        std::vector<std::string> chunks = chunks_of(*png);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_EQ(chunks.back(), "IEND");
        // The data may be split over several chunks, but they must follow each other. An error
        // text from chunks_of fails here or at the ends, as it matches no expected type.
        for (size_t i = 1; i + 1 < chunks.size(); ++i)
            EXPECT_EQ(chunks[i], "IDAT");
        // IHDR: the size, 8 bits, RGB, no interlace.
        EXPECT_EQ(be32(*png, 16), c.width);
        // After 8 bytes of signature, 4 of length and 4 of type, the width is at 16, the height at
        // 20 and the bit depth at 24.
        EXPECT_EQ(be32(*png, 20), c.height);
        EXPECT_EQ(png->substr(24, 5), std::string("\x08\x02\x00\x00\x00", 5));
        // The one-row matrix borrows the PNG's bytes without copying. IMREAD_UNCHANGED keeps the
        // stored depth and channels; the default would convert to 8-bit colour and make the type
        // check empty.
        cv::Mat back = cv::imdecode(cv::Mat(1, int(png->size()), CV_8U, png->data()), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), CV_8UC3);
        ASSERT_EQ(back.cols, int(c.width));
        ASSERT_EQ(back.rows, int(c.height));
        // Counted and checked once, since the page band alone has 285430 pixels and a check for
        // each could flood the output.
        size_t differ = 0;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const cv::Vec3b bgr = back.at<cv::Vec3b>(int(y), int(x));
                const uint8_t* p = view.pixel(x, y);
                differ += bgr[2] != p[0] || bgr[1] != p[1] || bgr[0] != p[2];
            }
        EXPECT_EQ(differ, 0u);
    }
    // A picture without pixels is an error, as PNG allows no zero width or height.
    qm::RgbImage none;
    EXPECT_FALSE(qm::encode_png_quick(none.view()).ok());
}

}  // namespace
