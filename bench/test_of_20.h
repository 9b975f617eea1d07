// The sheets benchmark's test, shared by the benchmarks that print or
// issue it: 20 questions of every kind, five photograph-like pictures.
#pragma once

#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include "records/draft.h"

namespace qmbench {

// A photograph-like picture: smooth shading, a few shapes, a little noise.
inline std::string picture(int w, int h, uint32_t seed, const char* ext)
{
    std::mt19937 rng(seed);
    cv::Mat img(h, w, CV_8UC3);
    // The matrix starts unfilled, so this loop has to write each pixel. OpenCV takes the row
    // first, hence (h, w) above and (y, x) below.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto& p = img.at<cv::Vec3b>(y, x);
            // The first two channels stop at 254 and the third at 126 + 7 = 133, so the casts to a
            // byte never wrap. Only the third channel carries noise.
            p = {uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x + y) * 127 / (w + h) + rng() % 8)};
        }
    // Radii run from 5 to h / 4 + 4, which is 204 for a height of 800; h must be at least 4, or
    // the remainder divides by zero.
    for (int i = 0; i < 12; ++i)
        cv::circle(img, {int(rng() % w), int(rng() % h)}, int(rng() % (h / 4) + 5),
                   cv::Scalar(rng() % 256, rng() % 256, rng() % 256), cv::FILLED);
    std::vector<uint8_t> out;
    cv::imencode(ext, img, out);
    return std::string(out.begin(), out.end());
}

inline qm::Draft test_of_20()
{
    qm::Draft d;
    d.title = "Biology, chapter 4: the human body";
    d.exam_id = "9a8b7c6d5e4f3a2b";
    d.version_label = "1";
    const char* exts[] = {".png", ".jpg", ".png", ".jpg", ".webp"};
    // A seed per picture keeps the five from being the same image in different formats.
    for (int i = 0; i < 5; ++i)
        d.assets["assets/picture" + std::to_string(i) + std::string(exts[i])] =
            picture(1200, 800, uint32_t(i + 1), exts[i]);
    for (uint32_t n = 1; n <= 20; ++n) {
        qm::Q q = qm::default_question();
        q.number = n;
        q.text = "Question " + std::to_string(n) +
                 ": look at the picture and the text carefully, then choose the answer that fits best.";
        // The order decides: 5, 10, 15 and 20 are open, 7 and 14 drawings. Of the rest, 3, 6, 9,
        // 12 and 18 are multiple and nine are single; 15 is already taken as open.
        if (n % 5 == 0) {
            q.kind = "open";
            q.options.clear();
            q.answer_lines = 6;
        } else if (n % 7 == 0) {
            q.kind = "drawing";
            q.options.clear();
            q.drawing_grid = "5mm";
            q.drawing_height_mm = 50;
        } else {
            q.kind = n % 3 == 0 ? "multiple" : "single";
            q.options = {{"A", "The heart pumps blood"}, {"B", "The lungs exchange gases"},
                         {"C", "The liver stores glycogen"}, {"D", "The kidneys filter blood"}};
            q.correct = {"A"};
        }
        // Odd questions get a picture whatever their kind, and n / 2 walks the assets in map
        // order: 1 takes the first, 9 the fifth, 11 the first again, so each is used twice.
        if (n % 2 == 1) {
            auto it = d.assets.begin();
            std::advance(it, (n / 2) % d.assets.size());
            q.image_path = it->first;
        }
        if (n == 4)
            q.source_text = "# Reading\nThe **heart** has four chambers. Blood from the body enters the *right atrium*.\n"
                            "It passes to the right ventricle and on to the lungs.";
        d.questions.push_back(std::move(q));
    }
    return d;
}

}  // namespace qmbench
