// Question pictures are composited onto white with their transparency,
// whatever the way the file stores it: every PNG colour type and depth with a
// transparent region, and WebP with alpha, against the bytes the composite
// must give. A transparent grey that came out black printed as a black blot.
#include "authoring/sheets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <string>
#include <vector>

namespace {

void put_be32(std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s += char((v >> (8 * i)) & 0xFF);
}

void put_chunk(std::string& png, const std::string& type, const std::string& data)
{
    put_be32(png, uint32_t(data.size()));
    const std::string body = type + data;
    png += body;
    put_be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::string be16(unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; }

// One sample of a pixel: its value in the file's depth.
using Pixel = std::vector<unsigned>;

// A PNG of one row of pixels, samples packed at `depth` bits (high bits
// first), with the given chunks between IHDR and IDAT.
std::string png_row(int colour_type, int depth, const std::vector<Pixel>& pixels, const std::string& chunks)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_be32(ihdr, uint32_t(pixels.size()));
    put_be32(ihdr, 1);
    ihdr += char(depth);
    ihdr += char(colour_type);
    ihdr += std::string(3, '\0');
    put_chunk(png, "IHDR", ihdr);
    png += chunks;
    std::string raw(1, '\0');  // filter: none
    unsigned acc = 0;
    int bits = 0;
    for (const Pixel& p : pixels)
        for (unsigned s : p) {
            if (depth == 16) {
                raw += be16(s);
                continue;
            }
            acc = (acc << depth) | s;
            bits += depth;
            if (bits == 8) {
                raw += char(acc);
                acc = 0;
                bits = 0;
            }
        }
    if (bits)
        raw += char(acc << (8 - bits));
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(n);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", "");
    return png;
}

std::string chunk(const std::string& type, const std::string& data)
{
    std::string out;
    put_chunk(out, type, data);
    return out;
}

// The composite of 8-bit red, green, blue and alpha onto white.
std::string on_white(unsigned r, unsigned g, unsigned b, unsigned a)
{
    auto c = [&](unsigned v) { return char((v * a + (255 - a) * 255) / 255); };
    return {c(r), c(g), c(b)};
}

unsigned to8(unsigned v16) { return (v16 + 128) / 257; }

}  // namespace

TEST(QuestionPictures, EveryColourTypeKeepsItsTransparency)
{
    struct Case {
        const char* what;
        std::string png;
        std::string rgb;  // expected composite, pixel after pixel
    };
    const std::string grey_keys = on_white(255, 255, 255, 0);
    const std::vector<Case> cases = {
        {"grey 1 bit, black transparent",
         png_row(0, 1, {{0}, {1}, {0}, {1}}, chunk("tRNS", be16(0))),
         grey_keys + on_white(255, 255, 255, 255) + grey_keys + on_white(255, 255, 255, 255)},
        {"grey 2 bits", png_row(0, 2, {{0}, {1}, {2}, {3}}, chunk("tRNS", be16(1))),
         on_white(0, 0, 0, 255) + grey_keys + on_white(170, 170, 170, 255) + on_white(255, 255, 255, 255)},
        {"grey 4 bits", png_row(0, 4, {{3}, {4}, {15}, {3}}, chunk("tRNS", be16(3))),
         grey_keys + on_white(68, 68, 68, 255) + on_white(255, 255, 255, 255) + grey_keys},
        {"grey 8 bits", png_row(0, 8, {{0x40}, {0x41}, {0}, {0x40}}, chunk("tRNS", be16(0x40))),
         grey_keys + on_white(0x41, 0x41, 0x41, 255) + on_white(0, 0, 0, 255) + grey_keys},
        // 0x1235 scales to the same 8 bits as the key 0x1234 but is opaque.
        {"grey 16 bits", png_row(0, 16, {{0x1234}, {0x1235}, {0}, {0xFFFF}}, chunk("tRNS", be16(0x1234))),
         grey_keys + on_white(to8(0x1235), to8(0x1235), to8(0x1235), 255) + on_white(0, 0, 0, 255) +
             on_white(255, 255, 255, 255)},
        {"grey 8 bits, key no pixel has", png_row(0, 8, {{0}, {9}}, chunk("tRNS", be16(0x300))),
         on_white(0, 0, 0, 255) + on_white(9, 9, 9, 255)},
        {"grey 8 bits without tRNS", png_row(0, 8, {{0}, {9}}, ""), on_white(0, 0, 0, 255) + on_white(9, 9, 9, 255)},
        {"RGB 8 bits", png_row(2, 8, {{10, 20, 30}, {0, 0, 0}}, chunk("tRNS", be16(0) + be16(0) + be16(0))),
         on_white(10, 20, 30, 255) + grey_keys},
        {"RGB 16 bits",
         png_row(2, 16, {{0x0A0A, 0x1414, 0x1E1E}, {1, 2, 3}}, chunk("tRNS", be16(1) + be16(2) + be16(3))),
         on_white(to8(0x0A0A), to8(0x1414), to8(0x1E1E), 255) + grey_keys},
        {"palette", png_row(3, 8, {{0}, {1}, {2}}, chunk("PLTE", std::string("\x00\x00\x00\x10\x20\x30\x40\x50\x60", 9)) +
                                                      chunk("tRNS", std::string("\x00\x80", 2))),
         grey_keys + on_white(0x10, 0x20, 0x30, 0x80) + on_white(0x40, 0x50, 0x60, 255)},
        {"palette 4 bits", png_row(3, 4, {{1}, {0}}, chunk("PLTE", std::string("\x00\x00\x00\x10\x20\x30", 6)) +
                                                       chunk("tRNS", std::string("\x00", 1))),
         on_white(0x10, 0x20, 0x30, 255) + grey_keys},
        {"grey with alpha 8 bits", png_row(4, 8, {{0, 0}, {0, 128}, {50, 255}}, ""),
         grey_keys + on_white(0, 0, 0, 128) + on_white(50, 50, 50, 255)},
        {"grey with alpha 16 bits", png_row(4, 16, {{0, 0}, {0x3333, 0x8080}}, ""),
         grey_keys + on_white(to8(0x3333), to8(0x3333), to8(0x3333), to8(0x8080))},
        {"RGBA 8 bits", png_row(6, 8, {{1, 2, 3, 0}, {200, 100, 50, 64}}, ""),
         grey_keys + on_white(200, 100, 50, 64)},
        {"RGBA 16 bits", png_row(6, 16, {{1, 2, 3, 0}, {0xC8C8, 0x6464, 0x3232, 0x4040}}, ""),
         grey_keys + on_white(to8(0xC8C8), to8(0x6464), to8(0x3232), to8(0x4040))},
    };
    for (const auto& c : cases) {
        auto pic = qm::decode_question_picture(c.png);
        ASSERT_TRUE(pic.ok()) << c.what << ": " << pic.error().text();
        EXPECT_EQ(pic->rgb, c.rgb) << c.what;
    }

    // WebP with alpha (lossless, so the samples survive exactly).
    cv::Mat bgra(1, 3, CV_8UC4);
    bgra.at<cv::Vec4b>(0, 0) = {0, 0, 0, 0};
    bgra.at<cv::Vec4b>(0, 1) = {30, 20, 10, 255};
    bgra.at<cv::Vec4b>(0, 2) = {0, 0, 0, 100};
    std::vector<uint8_t> webp;
    ASSERT_TRUE(cv::imencode(".webp", bgra, webp, {cv::IMWRITE_WEBP_QUALITY, 101}));
    auto pic = qm::decode_question_picture(std::string(webp.begin(), webp.end()));
    ASSERT_TRUE(pic.ok()) << pic.error().text();
    EXPECT_EQ(pic->rgb, grey_keys + on_white(10, 20, 30, 255) + on_white(0, 0, 0, 100));
}

// The decoders' own warnings and errors never reach standard error: a damaged
// ancillary chunk, a picture cut short, a JPEG with stray bytes.
TEST(QuestionPictures, DecodersSayNothingOnStandardError)
{
    std::string bad_crc = png_row(0, 8, {{1}, {2}}, "");
    const std::string text = chunk("tEXt", std::string("Comment\0hi", 10));
    std::string damaged_text = text;
    damaged_text[damaged_text.size() - 1] ^= 1;  // its CRC
    bad_crc.insert(33, damaged_text);
    std::string cut = png_row(2, 8, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, "");
    cut.erase(cut.find("IDAT") + 8, 4);  // a few compressed bytes missing

    cv::Mat c(16, 16, CV_8UC3, cv::Scalar(40, 80, 120));
    std::vector<uint8_t> enc;
    ASSERT_TRUE(cv::imencode(".jpg", c, enc));
    std::string jpg(enc.begin(), enc.end());
    jpg.insert(jpg.find("\xFF\xDA"), std::string(3, '\0'));
    std::string short_jpg = std::string(enc.begin(), enc.end()).substr(0, enc.size() / 2);

    testing::internal::CaptureStderr();
    auto warned = qm::decode_question_picture(bad_crc);
    auto truncated = qm::decode_question_picture(cut);
    auto stray = qm::decode_question_picture(jpg);
    auto half = qm::decode_question_picture(short_jpg);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    ASSERT_TRUE(warned.ok()) << warned.error().text();
    EXPECT_EQ(warned->rgb, std::string("\x01\x01\x01\x02\x02\x02"));
    EXPECT_FALSE(truncated.ok());
    EXPECT_TRUE(stray.ok());
    (void)half;  // decoded or refused; either way silently
}
