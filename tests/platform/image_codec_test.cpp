// Decoding the band pictures of review rows: red, green, blue in that
// order whatever kind of PNG the bytes are, and a refusal for anything else.
#include "platform/image_codec.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

namespace {

std::string png_of(const cv::Mat& m)
{
    std::vector<uchar> buf;
    EXPECT_TRUE(cv::imencode(".png", m, buf));
    return std::string(buf.begin(), buf.end());
}

TEST(DecodePng, GivesRedGreenBlueAndRefusesOtherBytes)
{
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));  // blue 10, green 20, red 30
    bgr.at<cv::Vec3b>(1, 2) = cv::Vec3b(0, 0, 255);      // pure red
    auto img = qm::decode_png_rgb(png_of(bgr));
    ASSERT_TRUE(img.ok()) << img.error().text();
    ASSERT_EQ(img->width(), 3u);
    ASSERT_EQ(img->height(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(img->pixel(0, 0), img->pixel(0, 0) + 3), (std::vector<uint8_t>{30, 20, 10}));
    EXPECT_EQ(std::vector<uint8_t>(img->pixel(2, 1), img->pixel(2, 1) + 3), (std::vector<uint8_t>{255, 0, 0}));

    // Grey, grey with alpha and 16-bit pictures come out as 8-bit RGB.
    cv::Mat grey(1, 2, CV_8UC1, cv::Scalar(77));
    cv::Mat bgra(1, 1, CV_8UC4, cv::Scalar(1, 2, 3, 0));
    cv::Mat deep(1, 1, CV_16UC3, cv::Scalar(0, 0, 65535));
    for (const auto& [m, want] : {std::pair{grey, std::vector<uint8_t>{77, 77, 77}},
                                  std::pair{bgra, std::vector<uint8_t>{3, 2, 1}},
                                  std::pair{deep, std::vector<uint8_t>{255, 0, 0}}}) {
        auto d = qm::decode_png_rgb(png_of(m));
        ASSERT_TRUE(d.ok()) << d.error().text();
        EXPECT_EQ(std::vector<uint8_t>(d->pixel(0, 0), d->pixel(0, 0) + 3), want);
    }

    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", bgr, jpeg));
    std::string truncated = png_of(bgr);
    truncated.resize(truncated.size() / 2);
    for (const std::string& bad : {std::string(), std::string("not a picture"), std::string(jpeg.begin(), jpeg.end()),
                                   truncated})
        EXPECT_FALSE(qm::decode_png_rgb(bad).ok()) << bad.size();
}

}  // namespace
