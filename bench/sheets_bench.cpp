// Answer-sheet booklets of a class of 30 for a 20-question test with
// pictures: the time to build the whole PDF and its size, per page.
//
// Run with `make bench`, then build-release/bench/sheets_bench [rounds].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/sheets.h"
#include "core/i18n.h"
#include "test_of_20.h"

using qmbench::test_of_20;

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    qm::set_language("en");
    qm::fs::Path fonts = qm::fs::Path(QM_DIST_DIR) / "windows";
    qm::Draft draft = test_of_20();
    std::vector<qm::Participant> students;
    for (int i = 0; i < 30; ++i) {
        char id[17];
        // Sixteen hex digits and the terminating zero fill the 17 bytes: i = 10 gives
        // 000000005eed000a.
        std::snprintf(id, sizeof id, "%016x", 0x5eed0000 + i);
        students.push_back({id, std::to_string(i + 1), "Student " + std::to_string(i + 1)});
    }

    // Larger than any real time, so the first round replaces it.
    double best = 1e300;
    qm::SheetSet set;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        auto result = qm::make_sheets_pdf(draft, "0123456789abcdef", "4A", "2030-01-05", students, fonts);
        // The clock stops before the result is checked and moved, so neither counts towards the
        // round.
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", result.error().text().c_str());
            return 1;
        }
        // Other load on the machine can only lengthen a round, so the fastest one is the closest
        // to the real cost.
        best = std::min(best, s);
        // The last round's booklets stay for the page count and size below, whichever round was
        // fastest.
        set = std::move(result).value();
    }
    // Every student has the same number of pages, so 8 pages each would make 240.
    size_t pages = size_t(set.pages_per_student) * students.size();
    std::printf("class booklets: 30 students x %u pages = %zu pages, 20 questions, %zu pictures\n",
                set.pages_per_student, pages, draft.assets.size());
    std::printf("  best of %d: %.3f s total, %.2f ms per page\n", rounds, best, best * 1000 / double(pages));
    std::printf("  PDF size: %.1f KiB total, %.1f KiB per page\n", double(set.pdf.size()) / 1024,
                double(set.pdf.size()) / 1024 / double(pages));

    // The proof and the answer key are built once each, so their times scatter more than the
    // best-of figure above. Both are timed before either result is checked.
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
