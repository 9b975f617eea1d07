// Shared pieces of the authoring tests: English messages, error texts and
// real pictures made at test time.
#pragma once

#include <gtest/gtest.h>

// OpenCV's headers use enum arithmetic that C++20 deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/i18n.h"

// Messages are compared in English.
class AuthoringTexts : public ::testing::Test {
protected:
    void SetUp() override { qm::set_language("en"); }
};

template <class T>
inline std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

namespace qmtest {

// A small noisy picture, the same for the same seed.
inline cv::Mat picture(unsigned seed, int w = 64, int h = 40)
{
    std::mt19937 rng(seed);
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(rng()), static_cast<uchar>(x * 4), static_cast<uchar>(y * 6));
    return m;
}

inline std::string encode(const cv::Mat& m, const char* ext)
{
    std::vector<uchar> buf;
    if (!cv::imencode(ext, m, buf))
        ADD_FAILURE() << "cannot encode " << ext;
    return std::string(buf.begin(), buf.end());
}

inline std::string png_bytes(unsigned seed) { return encode(picture(seed), ".png"); }
inline std::string jpeg_bytes(unsigned seed) { return encode(picture(seed), ".jpg"); }

}  // namespace qmtest
