// What the scan import does with one page, for tests of the page pipeline:
// render at 150 dpi, read the QR code (again at 300 dpi when needed),
// straighten, read the question-number grids.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/pdf.h"
#include "scan/recognition.h"

namespace qmtest {

struct ReadPage {
    std::optional<std::string> code;
    qm::MarkerMap markers;
    bool unchanged = false;  // straightening left the rendering as it was
};

inline ReadPage read_page(const qm::PdfDocument& doc, uint32_t index)
{
    ReadPage out;
    auto page = qm::render_pdf_page(doc, index, 150.0 / 72);
    if (!page.ok()) {
        ADD_FAILURE() << page.error().text();
        return out;
    }
    out.code = qm::read_page_qr(*page);
    if (!out.code) {
        auto fine = qm::render_pdf_page(doc, index, 300.0 / 72);
        if (fine.ok())
            out.code = qm::read_page_qr(*fine);
    }
    const qm::PageImage rendered = page->copy();
    qm::PageImage upright = qm::straighten_page(std::move(page).value(), 150.0 / 72);
    out.unchanged = upright.pixels() == rendered.pixels();
    out.markers = qm::read_page_markers(upright);
    return out;
}

}  // namespace qmtest
