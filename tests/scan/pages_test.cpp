// The page pipeline end to end on scanned PDFs: every page rendered at
// 150 dpi through the PDF library, its QR code read (again at 300 dpi when
// needed), the page straightened and its question-number grids read. The
// sheets are drawn in pixels, distorted like a scanner, JPEG-compressed and
// wrapped into a PDF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdf.h"
#include "scan/recognition.h"
#include "scan/read_page.h"
#include "scan/sheet_painter.h"
#include "core/i18n.h"

namespace {

using qm::PageImage;
using qmtest::read_page;
using qmtest::ReadPage;
using qmtest::SheetPlan;

std::vector<uint32_t> numbers_of(const qm::MarkerMap& map)
{
    std::vector<uint32_t> out;
    for (const auto& [n, box] : map)
        out.push_back(n);
    return out;
}

struct Distortion {
    const char* name;
    double degrees = 0, scale = 1, dx = 0, dy = 0;
    double blur = 0, noise = 0;
    int jpeg = 0;  // an extra JPEG generation at this quality
    int quarter = 0;  // 1 clockwise, 2 half, 3 counter-clockwise
    bool marks[4] = {true, true, true, true};
    bool straightened = true;  // false: the marks cannot be used, the page stays as rendered
};

TEST(ScannedPages, EveryCodeAndGridIsReadUnderScannerDistortions)
{
    qm::set_language("en");
    const Distortion cases[] = {
        {"clean"},
        {"rotated +3", 3.0},
        {"rotated -3", -3.0},
        {"smaller, shifted", 0, 0.97, 20, -16},
        {"larger, rotated", 1.0, 1.03},
        {"blurred", 0.5, 1, 0, 0, 0.8},
        {"noisy", -0.7, 1, 0, 0, 0, 12},
        {"strong JPEG", 1.2, 1, 0, 0, 0, 0, 35},
        {"quarter turn clockwise", 0, 1, 0, 0, 0, 0, 0, 1},
        {"upside down", 0.8, 1, 6, 6, 0, 0, 0, 2},
        {"quarter turn counter-clockwise, rotated", -2.0, 1, 0, 0, 0, 0, 0, 3},
        {"no top-left mark", 1.5, 1, 0, 0, 0, 0, 0, 0, {false, true, true, true}},
        {"no top-right mark", -1.0, 1, 0, 0, 0, 0, 0, 0, {true, false, true, true}},
        {"no bottom-left mark", 0, 1, 12, 8, 0, 0, 0, 2, {true, true, false, true}},
        {"no solid mark", 0, 1, 0, 0, 0, 0, 0, 0, {true, true, true, false}, false},
        {"two hollow marks gone", 1.0, 1, 0, 0, 0, 0, 0, 0, {false, true, false, true}, false},
    };
    std::vector<PageImage> scans;
    std::vector<std::string> payloads;
    std::vector<std::vector<uint32_t>> numbers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Distortion& d = cases[i];
        SheetPlan plan;
        plan.scale = 300.0 / 72;  // scanned at 300 dpi, read at 150 dpi
        plan.qr = "QUIREMARK|ADMIN|00000000000000a1|STUDENT|00000000000000b2|EXAM|E7|PAGE|" + std::to_string(i + 1) +
                  "|LAYOUT|1";
        std::vector<uint32_t> nums;
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t n = uint32_t(1 + (i * 37 + k * 83) % 511);
            if (std::find(nums.begin(), nums.end(), n) == nums.end())
                nums.push_back(n);
            plan.grids.push_back({n, 55 + 37.0 * k});
        }
        std::sort(nums.begin(), nums.end());
        std::copy(std::begin(d.marks), std::end(d.marks), plan.marks);
        PageImage img = qmtest::scanned(plan, d.degrees, d.scale, d.dx, d.dy);
        if (d.blur > 0)
            img = qmtest::blurred(img, d.blur);
        if (d.noise > 0)
            img = qmtest::noisy(img, d.noise, uint32_t(1000 + i));
        if (d.jpeg > 0)
            img = qmtest::jpeg_round_trip(img, d.jpeg);
        if (d.quarter)
            img = qmtest::quarter_turned(img, d.quarter);
        scans.push_back(std::move(img));
        payloads.push_back(plan.qr);
        numbers.push_back(nums);
    }
    std::vector<const PageImage*> ptrs;
    for (const PageImage& p : scans)
        ptrs.push_back(&p);
    const std::string pdf = qmtest::scanned_pdf(ptrs, 85);

    auto doc = qm::open_pdf_document_in(QM_DIST_DIR, pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    ASSERT_EQ(qm::pdf_page_count(**doc), int32_t(std::size(cases)));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Distortion& d = cases[i];
        ReadPage r = read_page(**doc, i);
        EXPECT_EQ(r.code, payloads[i]) << d.name;
        if (d.straightened)
            EXPECT_EQ(numbers_of(r.markers), numbers[i]) << d.name;
        else
            EXPECT_TRUE(r.unchanged) << d.name;
    }
}

}  // namespace
