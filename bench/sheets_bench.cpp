// Answer-sheet booklets of a class of 30 for a 20-question test with
// pictures: the time to build the whole PDF and its size, per page.
//
// Run with `make bench`, then build-release/bench/sheets_bench [rounds].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include "authoring/sheets.h"
#include "core/i18n.h"

namespace {

// A photograph-like picture: smooth shading, a few shapes, a little noise.
std::string picture(int w, int h, uint32_t seed, const char* ext)
{
    std::mt19937 rng(seed);
    cv::Mat img(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto& p = img.at<cv::Vec3b>(y, x);
            p = {uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x + y) * 127 / (w + h) + rng() % 8)};
        }
    for (int i = 0; i < 12; ++i)
        cv::circle(img, {int(rng() % w), int(rng() % h)}, int(rng() % (h / 4) + 5),
                   cv::Scalar(rng() % 256, rng() % 256, rng() % 256), cv::FILLED);
    std::vector<uint8_t> out;
    cv::imencode(ext, img, out);
    return std::string(out.begin(), out.end());
}

qm::Draft test_of_20()
{
    qm::Draft d;
    d.title = "Biology, chapter 4: the human body";
    d.exam_id = "9a8b7c6d5e4f3a2b";
    d.version_label = "1";
    const char* exts[] = {".png", ".jpg", ".png", ".jpg", ".webp"};
    for (int i = 0; i < 5; ++i)
        d.assets["assets/picture" + std::to_string(i) + std::string(exts[i])] =
            picture(1200, 800, uint32_t(i + 1), exts[i]);
    for (uint32_t n = 1; n <= 20; ++n) {
        qm::Q q = qm::default_question();
        q.number = n;
        q.text = "Question " + std::to_string(n) +
                 ": look at the picture and the text carefully, then choose the answer that fits best.";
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

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    qm::set_language("en");
    qm::fs::Path fonts = qm::fs::Path(QM_DIST_DIR) / "windows";
    qm::Draft draft = test_of_20();
    std::vector<qm::Participant> students;
    for (int i = 0; i < 30; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016x", 0x5eed0000 + i);
        students.push_back({id, std::to_string(i + 1), "Student " + std::to_string(i + 1)});
    }

    double best = 1e300;
    qm::SheetSet set;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        auto result = qm::make_sheets_pdf(draft, "0123456789abcdef", "4A", "2030-01-05", students, fonts);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", result.error().text().c_str());
            return 1;
        }
        best = std::min(best, s);
        set = std::move(result).value();
    }
    size_t pages = size_t(set.pages_per_student) * students.size();
    std::printf("class booklets: 30 students x %u pages = %zu pages, 20 questions, %zu pictures\n",
                set.pages_per_student, pages, draft.assets.size());
    std::printf("  best of %d: %.3f s total, %.2f ms per page\n", rounds, best, best * 1000 / double(pages));
    std::printf("  PDF size: %.1f KiB total, %.1f KiB per page\n", double(set.pdf.size()) / 1024,
                double(set.pdf.size()) / 1024 / double(pages));

    auto t0 = std::chrono::steady_clock::now();
    auto proof = qm::make_proof_pdf(draft, fonts);
    double proof_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t0 = std::chrono::steady_clock::now();
    auto key = qm::make_answer_key_pdf(draft, fonts);
    double key_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!proof.ok() || !key.ok())
        return 1;
    std::printf("proof: %u pages, %.3f s, %.1f KiB\n", proof->pages_per_student, proof_s,
                double(proof->pdf.size()) / 1024);
    std::printf("answer key: %.3f s, %.1f KiB\n", key_s, double(key->size()) / 1024);
    return 0;
}
