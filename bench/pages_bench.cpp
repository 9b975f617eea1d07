// Page reading speed: for every page of a 60-page scan, render at 150 dpi,
// read the QR code, straighten and read the question-number grids, on one
// thread. The scan is generated from a fixed seed: sheets drawn at 300 dpi,
// slightly turned and shifted as a feeder does, JPEG-compressed, wrapped
// into a PDF; the same sheets once more scanned at 200 dpi, where the grids'
// thin outlines come out broken and their reading takes its second look, and
// at 200 dpi on grey paper with blur, where it takes its last.
// Prints the time per stage (median, mean, slowest), the grids' share of a
// page's time, and checks that every page was read.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/pdf.h"
#include "core/numbers.h"
#include "scan/recognition.h"
#include "scan/sheet_painter.h"
#include "core/i18n.h"
#include "support/scanner.h"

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

// Reads every page of the scan; the number of pages not fully read.
int read_all(const std::string& title, const std::string& pdf, const std::vector<std::string>& payloads)
{
    std::printf("\n%s: %zu bytes\n", title.c_str(), pdf.size());
    auto doc = qm::open_pdf_document_in(QM_DIST_DIR, pdf);
    if (!doc.ok()) {
        std::fprintf(stderr, "%s\n", doc.error().text().c_str());
        return int(payloads.size());
    }
    const int pages = int(payloads.size());
    Stage render{"render", {}}, qr{"qr", {}}, straighten{"straighten", {}}, markers{"markers", {}}, total{"page", {}};
    int unread = 0;
    for (int i = 0; i < pages; ++i) {
        const auto t0 = Clock::now();
        auto t = Clock::now();
        auto page = qm::render_pdf_page(**doc, uint32_t(i), 150.0 / 72);
        render.ms.push_back(ms_since(t));
        if (!page.ok()) {
            std::fprintf(stderr, "page %d: %s\n", i + 1, page.error().text().c_str());
            return pages;
        }
        t = Clock::now();
        auto code = qm::read_page_qr(*page);
        qr.ms.push_back(ms_since(t));
        t = Clock::now();
        qm::PageImage upright = qm::straighten_page(std::move(page).value(), 150.0 / 72);
        straighten.ms.push_back(ms_since(t));
        t = Clock::now();
        qm::MarkerMap map = qm::read_page_markers(upright);
        markers.ms.push_back(ms_since(t));
        total.ms.push_back(ms_since(t0));
        if (code != payloads[size_t(i)] || map.size() != 7) {
            std::printf("page %d: %s, %zu grids of 7\n", i + 1,
                        code == payloads[size_t(i)] ? "code read" : "code not read", map.size());
            ++unread;
        }
    }
    double grids = 0, sum = 0;
    for (double v : markers.ms)
        grids += v;
    for (double v : total.ms)
        sum += v;
    for (Stage* s : {&render, &qr, &straighten, &markers, &total})
        report(*s);
    std::printf("%d pages in %s s, grids %s %% of the time, %d not fully read\n", pages,
                qm::format_fixed(sum / 1000, 2).c_str(), qm::format_fixed(100 * grids / sum, 1).c_str(), unread);
    qm::close_pdf_document(std::move(doc).value());
    return unread;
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
        plan.qr = "QUIREMARK|ADMIN|00000000000000a1|STUDENT|" + std::to_string(100000 + i / 4) +
                  "|EXAM|BENCH|PAGE|" + std::to_string(i % 4 + 1) + "|LAYOUT|1";
        for (uint32_t k = 0; k < 7; ++k)
            plan.grids.push_back({uint32_t(1 + i % 4 * 7 + k), 50 + 33.0 * k});
        scans.push_back(qmtest::scanned(plan, angle(rng), 1.0, shift(rng), shift(rng)));
        payloads.push_back(plan.qr);
    }
    std::vector<const qm::PageImage*> ptrs;
    for (const auto& p : scans)
        ptrs.push_back(&p);
    const std::string pdf = qmtest::scanned_pdf(ptrs, 85);
    // The same pages as a scanner set to 200 dpi delivers them, made one at
    // a time from the last (sixty pages at 300 dpi are 1.5 GB); and once
    // more on paper that scans grey (210) and blurred (sigma 0.8), where
    // the gap inside the grids' frames no longer reaches the light limit
    // and the reading judges it against the paper.
    auto at_200 = [](const qm::PageImage& p) {
        cv::Mat out;
        cv::resize(qmtest::as_mat(p), out, cv::Size(int(std::ceil(p.width() / 1.5)), int(std::ceil(p.height() / 1.5))),
                   0, 0, cv::INTER_AREA);
        return qmtest::from_mat(out);
    };
    std::vector<qm::PageImage> coarse;
    std::vector<qmtest::MiniPage> grey;
    while (!scans.empty()) {
        const qm::PageImage& p = scans.back();
        coarse.push_back(at_200(p));
        std::vector<uint8_t> px = p.pixels();
        for (uint8_t& v : px)
            v = uint8_t((v * 210u + 127) / 255);
        const qm::PageImage g = at_200(qmtest::blurred(qm::PageImage::adopt(std::move(px), p.width(), p.height()), 0.8));
        qmtest::MiniPage page;
        page.picture = qmtest::jpeg_bytes(g, 85);
        page.picture_width = g.width();
        page.picture_height = g.height();
        grey.push_back(std::move(page));
        scans.pop_back();
    }
    std::reverse(coarse.begin(), coarse.end());
    std::reverse(grey.begin(), grey.end());
    ptrs.clear();
    for (const auto& p : coarse)
        ptrs.push_back(&p);
    const std::string pdf_200 = qmtest::scanned_pdf(ptrs, 85);
    coarse.clear();

    const std::string pdf_grey = qmtest::make_mini_pdf(grey);
    grey.clear();

    const int unread = read_all("300 dpi scan", pdf, payloads) + read_all("200 dpi scan", pdf_200, payloads) +
                       read_all("200 dpi scan, grey paper blurred", pdf_grey, payloads);
    return unread == 0 ? 0 : 1;
}
