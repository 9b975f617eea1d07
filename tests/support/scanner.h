// A scanner in software for the recognition tests: the distortions of a
// sheet feeder (quarter turns, small rotations, scale, shift), of its optics
// and sensor (blur, noise) and of its encoder (JPEG), and the scanned PDF it
// writes (one JPEG picture stretched over each page).
#pragma once

// OpenCV's headers mix enumeration types in arithmetic, which C++20 warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "support/mini_pdf.h"

namespace qmtest {

constexpr double a4_width_pt = 595.2756;
constexpr double a4_height_pt = 841.8898;

inline cv::Mat as_mat(const qm::PageImage& img)
{
    return cv::Mat(int(img.height()), int(img.width()), CV_8UC3, const_cast<uint8_t*>(img.data()));
}

inline qm::PageImage from_mat(const cv::Mat& m)
{
    cv::Mat c = m.isContinuous() ? m : m.clone();
    std::vector<uint8_t> px(c.data, c.data + c.total() * 3);
    return qm::PageImage::adopt(std::move(px), uint32_t(c.cols), uint32_t(c.rows));
}

// Rotation by `degrees` about the page centre, scaling and a shift in pixels,
// into a canvas of the given size; white outside.
inline qm::PageImage affine(const qm::PageImage& img, double degrees, double scale, double dx, double dy,
                            uint32_t out_w = 0, uint32_t out_h = 0)
{
    cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(img.width() / 2.0f, img.height() / 2.0f), degrees, scale);
    rot.at<double>(0, 2) += dx;
    rot.at<double>(1, 2) += dy;
    cv::Mat out;
    cv::warpAffine(as_mat(img), out, rot, cv::Size(int(out_w ? out_w : img.width()), int(out_h ? out_h : img.height())),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    return from_mat(out);
}

inline qm::PageImage blurred(const qm::PageImage& img, double sigma)
{
    cv::Mat out;
    cv::GaussianBlur(as_mat(img), out, cv::Size(0, 0), sigma);
    return from_mat(out);
}

inline qm::PageImage noisy(const qm::PageImage& img, double sigma, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    std::vector<uint8_t> px = img.pixels();
    for (uint8_t& v : px)
        v = uint8_t(std::clamp<long>(std::lround(v + n(rng)), 0, 255));
    return qm::PageImage::adopt(std::move(px), img.width(), img.height());
}

// Sensor noise of the same spread as `noisy`, drawn from a table of normal
// deviates by a xorshift generator: a fraction of the time, for tests that
// scan many pages. Not the same pixels as `noisy` with the same seed.
inline qm::PageImage quick_noisy(const qm::PageImage& img, double sigma, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    std::vector<int> deviates(4096);
    for (int& d : deviates)
        d = int(std::lround(n(rng)));
    uint64_t state = (uint64_t(seed) << 32 | 0x9e3779b9u) | 1;
    std::vector<uint8_t> px = img.pixels();
    for (uint8_t& v : px) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        v = uint8_t(std::clamp(int(v) + deviates[state >> 52], 0, 255));
    }
    return qm::PageImage::adopt(std::move(px), img.width(), img.height());
}

// JPEG bytes of an RGB page (OpenCV writes blue, green, red first).
inline std::string jpeg_bytes(const qm::PageImage& img, int quality)
{
    cv::Mat bgr;
    cv::cvtColor(as_mat(img), bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> buf;
    cv::imencode(".jpg", bgr, buf, {cv::IMWRITE_JPEG_QUALITY, quality});
    return std::string(buf.begin(), buf.end());
}

inline qm::PageImage jpeg_round_trip(const qm::PageImage& img, int quality)
{
    std::string bytes = jpeg_bytes(img, quality);
    cv::Mat bgr = cv::imdecode(cv::Mat(1, int(bytes.size()), CV_8U, bytes.data()), cv::IMREAD_COLOR);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return from_mat(rgb);
}

// The page turned by 0 to 3 quarter turns clockwise (0: unchanged, as a copy).
inline qm::PageImage quarter_turned(const qm::PageImage& img, int quarters)
{
    switch (quarters % 4) {
    case 1: return qm::turned(img.view(), qm::QuarterTurn::Clockwise);
    case 2: return qm::turned(img.view(), qm::QuarterTurn::Half);
    case 3: return qm::turned(img.view(), qm::QuarterTurn::CounterClockwise);
    default: return img.copy();
    }
}

// A scanned PDF as a scanner writes it: each page image as a JPEG stretched
// over an A4 page (portrait, or landscape for a wider image).
inline std::string scanned_pdf(const std::vector<const qm::PageImage*>& pages, int quality = 90)
{
    std::vector<MiniPage> out;
    for (const qm::PageImage* img : pages) {
        MiniPage p;
        const bool landscape = img->width() > img->height();
        p.width = landscape ? a4_height_pt : a4_width_pt;
        p.height = landscape ? a4_width_pt : a4_height_pt;
        p.picture = jpeg_bytes(*img, quality);
        p.picture_is_jpeg = true;
        p.picture_width = img->width();
        p.picture_height = img->height();
        out.push_back(std::move(p));
    }
    return make_mini_pdf(out);
}

}  // namespace qmtest
