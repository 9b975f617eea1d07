// Page reading speed: for every page of a 60-page scan, render at 150 dpi,
// read the QR code, straighten and read the question-number grids, on one
// thread. The scan is generated from a fixed seed: sheets drawn at 300 dpi,
// slightly turned and shifted as a feeder does, JPEG-compressed, wrapped
// into a PDF. Prints the time per stage (median, mean, slowest) and checks
// that every page was read.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/pdf.h"
#include "core/numbers.h"
#include "scan/recognition.h"
#include "scan/sheet_painter.h"
#include "core/i18n.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One sample per page and stage, in page order until `report` sorts them.
struct Stage {
    const char* name;
    std::vector<double> ms;
};

// Needs at least one sample, since it indexes the middle one and divides by the count.
void report(Stage& s)
{
    // Sorting in place puts the slowest page last and the median in the middle. With 60 samples,
    // index 30 is the 31st smallest, the upper of the two middle values.
    std::sort(s.ms.begin(), s.ms.end(), qm::total_less);
    double sum = 0;
    for (double v : s.ms)
        sum += v;
    const double median = s.ms[s.ms.size() / 2];
    std::printf("%-12s median %8s ms  mean %8s ms  max %8s ms\n", s.name, qm::format_fixed(median, 2).c_str(),
                qm::format_fixed(sum / s.ms.size(), 2).c_str(), qm::format_fixed(s.ms.back(), 2).c_str());
}

}  // namespace

int main()
{
    qm::set_language("en");
    constexpr int pages = 60;
    std::mt19937 rng(20240607);
    std::uniform_real_distribution<double> angle(-2.0, 2.0), shift(-15.0, 15.0);

    std::printf("generating a %d-page scan...\n", pages);
    std::vector<qm::PageImage> scans;
    std::vector<std::string> payloads;
    for (int i = 0; i < pages; ++i) {
        qmtest::SheetPlan plan;
        plan.scale = 300.0 / 72;
        // Four pages make one booklet: i = 5 gives student 100001, page 2.
        plan.qr = "QUIREMARK|ADMIN|00000000000000a1|STUDENT|" + std::to_string(100000 + i / 4) +
                  "|EXAM|BENCH|PAGE|" + std::to_string(i % 4 + 1) + "|LAYOUT|1";
        // Seven consecutive question numbers per page, continuing through the booklet: i = 5 is
        // page 2 and gets 8 to 14, with positions from 50 to 248 in steps of 33.
        for (uint32_t k = 0; k < 7; ++k)
            plan.grids.push_back({uint32_t(1 + i % 4 * 7 + k), 50 + 33.0 * k});
        scans.push_back(qmtest::scanned(plan, angle(rng), 1.0, shift(rng), shift(rng)));
        payloads.push_back(plan.qr);
    }
    // The pointers are taken only once `scans` is complete, because a growing vector would move
    // its pages. They are valid until `scans.clear()` and must not be used after it.
    std::vector<const qm::PageImage*> ptrs;
    for (const auto& p : scans)
        ptrs.push_back(&p);
    const std::string pdf = qmtest::scanned_pdf(ptrs, 85);
    scans.clear();
    std::printf("scan PDF: %zu bytes\n", pdf.size());

    auto doc = qm::open_pdf_document_in(QM_DIST_DIR, pdf);
    if (!doc.ok()) {
        std::fprintf(stderr, "%s\n", doc.error().text().c_str());
        return 1;
    }
    Stage render{"render", {}}, qr{"qr", {}}, straighten{"straighten", {}}, markers{"markers", {}}, total{"page", {}};
    int unread = 0;
    for (int i = 0; i < pages; ++i) {
        // `t0` spans the whole page while `t` restarts for each stage, so "page" also includes the
        // small steps between the stages.
        const auto t0 = Clock::now();
        auto t = Clock::now();
        auto page = qm::render_pdf_page(**doc, uint32_t(i), 150.0 / 72);
        render.ms.push_back(ms_since(t));
        if (!page.ok()) {
            std::fprintf(stderr, "page %d: %s\n", i + 1, page.error().text().c_str());
            return 1;
        }
        t = Clock::now();
        // The code is read from the page as rendered, still turned. This has to come before
        // straightening, which takes the page over by move.
        auto code = qm::read_page_qr(*page);
        qr.ms.push_back(ms_since(t));
        t = Clock::now();
        qm::PageImage upright = qm::straighten_page(std::move(page).value(), 150.0 / 72);
        straighten.ms.push_back(ms_since(t));
        t = Clock::now();
        qm::MarkerMap map = qm::read_page_markers(upright);
        markers.ms.push_back(ms_since(t));
        total.ms.push_back(ms_since(t0));
        // A page counts once, whether its code differs from the payload drawn on it, its grids do
        // not number seven, or both. The check comes after the last clock reading, so it is not
        // timed.
        if (code != payloads[size_t(i)] || map.size() != 7)
            ++unread;
    }
    for (Stage* s : {&render, &qr, &straighten, &markers, &total})
        report(*s);
    // Adds up the page times only: generating the scan and opening the PDF are left out.
    double sum = 0;
    for (double v : total.ms)
        sum += v;
    std::printf("%d pages in %s s, %d not fully read\n", pages, qm::format_fixed(sum / 1000, 2).c_str(), unread);
    return unread == 0 ? 0 : 1;
}
