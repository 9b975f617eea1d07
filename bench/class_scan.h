// The class scan the scan benchmarks read: 30 students (or as many as
// asked) with an issued two-page booklet (seven questions), every booklet
// filled in with pencil or ballpoint from a fixed seed, turned a little as a
// feeder does, scanned at 300 dpi into a 60-page PDF of JPEG pages.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "scan/scan_import_fixture.h"

namespace qmbench {

constexpr int class_size = 30;

// The sheets are built in the benchmark's process, whose folder is not a
// runtime folder: the fonts come from the build's.
inline void use_build_fonts()
{
    const std::string fonts = (qm::fs::Path(QM_DIST_DIR) / "windows").string();
    setenv("WINDIR", fonts.c_str(), 1);
}

// The class in `dir` (its library made with the library's own operations).
inline qm::Result<qmtest::ScanClass> make_class(const qm::fs::Path& dir, int students = class_size)
{
    std::string roster;
    for (int i = 0; i < students; ++i)
        roster += std::to_string(101 + i) + "\tStudent " + std::to_string(1000 + i) + "\n";
    std::printf("building the library and %d booklets...\n", students);
    QM_TRY_ASSIGN(qmtest::ScanClass cls, qmtest::make_scan_class(dir, qmtest::two_page_test(), roster));
    if (cls.model.pages_per_student != 2)
        return qm::Error("the booklet is not two pages long");
    return cls;
}

// The bytes of a scanned PDF of every booklet. Answers come from `seed`:
// each option marked with probability 0.3 on multiple-choice questions, one
// option (sometimes none) on single; the same seed gives the same marks and
// turns, another seed other ones on the same sheets.
inline qm::Result<std::string> class_scan(const qmtest::ScanClass& cls, uint32_t seed = 20240611)
{
    std::mt19937 rng(seed);
    const size_t students = cls.students.size();
    std::vector<qmtest::Marks> marks(students);
    for (auto& m : marks)
        for (const auto& q : cls.model.questions) {
            if (q.options.empty())
                continue;
            std::string letters;
            if (q.kind == "single") {
                const size_t k = rng() % (q.options.size() + 1);
                if (k < q.options.size())
                    letters = q.options[k];
            } else {
                for (const auto& o : q.options)
                    if (rng() % 10 < 3)
                        letters += o;
            }
            m[q.number] = letters;
        }
    std::uniform_real_distribution<double> angle(-1.5, 1.5);
    std::vector<double> degrees;
    for (size_t i = 0; i < 2 * students; ++i)
        degrees.push_back(angle(rng));
    std::printf("filling and scanning %zu pages at 300 dpi...\n", 2 * students);
    QM_TRY_ASSIGN(auto pages, qmtest::filled_booklets(cls, marks, degrees));
    return qmtest::scan_of_all(pages);
}

}  // namespace qmbench
