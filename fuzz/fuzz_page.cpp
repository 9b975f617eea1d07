// The page path after rendering: a page image (the fixture's answer sheet as
// rendered at 150 dpi, mutated) through the QR code, the sheet code checks,
// straightening, the question grids and the option marks, as the scan
// import reads a page. Beyond not crashing: every row belongs to the page's
// student and a question of the model, lies inside the page, and a certain
// choice answer names only options of its question.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fixture.h"
#include "scan/scan_import.h"

using qmfuzz::check;

namespace {

const qm::ScanContext& context()
{
    static const qm::ScanContext c = [] {
        auto sheets = qm::make_sheets_pdf(qmfuzz::draft(), qmfuzz::administration_id, "4A", "2030-01-05",
                                          {qmfuzz::participant()}, qmfuzz::fonts_dir);
        if (!sheets.ok())
            qmfuzz::broken("fixture sheets", sheets.error().text());
        return qmfuzz::scan_context(*sheets);
    }();
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::set_language("en");
    (void)context();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qm::PageImage page = qmfuzz::page_from_input(data, size);
    if (page.empty())
        return 0;
    const uint32_t w = page.width(), h = page.height();
    auto rows = qm::read_page_image(context(), qmfuzz::administration_id, std::move(page));
    if (!rows.ok())
        return 0;
    std::set<uint32_t> numbers;
    for (const qm::Question& q : context().model.questions)
        numbers.insert(q.number);
    for (const qm::ScanRow& r : *rows) {
        check(r.student == qmfuzz::student_id, "a row is the page's student's");
        check(numbers.count(r.number) == 1, "a row is a question of the model");
        check(r.bounds[2] <= std::max(w, h) && r.bounds[1] < r.bounds[3] && r.bounds[3] <= std::max(w, h),
              "a row's band lies on the page");
        if (!r.review)
            for (const std::string& label : r.answer)
                check(std::find(r.options.begin(), r.options.end(), label) != r.options.end(),
                      "a certain answer names options of its question");
    }
    return 0;
}
