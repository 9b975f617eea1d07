// What the print tests of both back ends share: three students' booklets of
// two pages, and the check of a printed sheet read back (its corner marks at
// their true place and its QR code).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "authoring/pdf_oracles.h"
#include "authoring/print.h"
#include "core/i18n.h"
#include "platform/files.h"
#include "support/filled_sheets.h"
#include "support/process.h"
#include "support/temp.h"

namespace qmtest {

// The booklets of three students, two pages each, built once.
struct Booklets {
    ClassSheets cls;
    qm::SheetSet set;
    qm::SheetBatch batch;
    bool ready = false;

    // The QR payload of a student's page (1-based).
    std::string payload(size_t student, int page) const
    {
        return "QUIREMARK|ADMIN|" + cls.administration_id + "|STUDENT|" + cls.students[student].student_id +
               "|EXAM|" + cls.draft.exam_id + "|PAGE|" + std::to_string(page) + "|LAYOUT|1";
    }
};

inline const Booklets& booklets()
{
    static Booklets* b = [] {
        qm::set_language("en");
        auto* out = new Booklets;
        qm::Draft d = realistic_draft();
        d.questions.resize(6);
        out->cls = make_class(d, 3);
        auto set = print_booklets(out->cls, out->cls.students);
        if (!set.ok()) {
            ADD_FAILURE() << set.error().text();
            return out;
        }
        out->set = std::move(set).value();
        out->batch.pdf = out->set.pdf;
        for (const auto& p : out->cls.students)
            out->batch.labels.push_back(qm::participant_label(p));
        out->batch.title = out->cls.draft.title;
        out->batch.pages_per_student = out->set.pages_per_student;
        out->batch.all_students = true;
        out->ready = true;
        return out;
    }();
    return *b;
}

// The pages of a PDF picked by qpdf ranges, the same file for each range.
inline std::string pages_of(const std::string& pdf, const std::vector<std::string>& ranges)
{
    Scratch tmp;
    write_text(tmp.path() / "in.pdf", pdf);
    std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
    for (const auto& r : ranges)
        args.insert(args.end(), {(tmp.path() / "in.pdf").string(), r});
    args.insert(args.end(), {"--", (tmp.path() / "out.pdf").string()});
    auto done = run(args);
    EXPECT_EQ(done.exit_code, 0) << done.err;
    return qm::fs::read_file(tmp.path() / "out.pdf").value();
}

// A printed answer sheet as the scanner would see it: each corner mark's
// centre 10 mm from both edges of the whole sheet (within a pixel), and one
// QR code that reads `payload`.
inline void expect_printed_sheet(const Grey& sheet, double dpi, const std::string& payload, const std::string& what)
{
    const double mark = 10 * dpi / 25.4;
    const int reach = int(25 * dpi / 150);
    const std::pair<double, double> centres[] = {
        {mark, mark}, {sheet.width - mark, mark}, {mark, sheet.height - mark}, {sheet.width - mark, sheet.height - mark}};
    for (const auto& [cx, cy] : centres) {
        double sx = 0, sy = 0, n = 0;
        for (int y = int(cy) - reach; y <= int(cy) + reach; ++y)
            for (int x = int(cx) - reach; x <= int(cx) + reach; ++x)
                if (sheet.dark(x, y)) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        ASSERT_GT(n, 0) << what;
        EXPECT_NEAR(sx / n, cx - 0.5, 1.0) << what;
        EXPECT_NEAR(sy / n, cy - 0.5, 1.0) << what;
    }
    const auto codes = decode_qr(sheet);
    ASSERT_EQ(codes.size(), 1u) << what;
    EXPECT_EQ(codes[0], payload) << what;
}

}  // namespace qmtest
