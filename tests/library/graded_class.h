// A class whose filled booklets were scanned, read and stored as the
// program does it (issued sheets, a scanned PDF, analyze_scan_file,
// store_page_results), then partly graded by the teacher: the starting point
// of the reviewed-work PDF and the graded print. Built from fixed inputs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "library/scan_job.h"
#include "library/scan_store.h"
#include "scan/scan_import_fixture.h"
#include "platform/files.h"

namespace qmtest {

struct GradedClass {
    ScanClass cls;
    std::string scan_pdf;     // as imported (and archived)
    std::string fingerprint;  // of scan_pdf
};

// Every student's marks in turn: the first answers everything right, the
// second (in blue ballpoint) mostly wrong, the third leaves some empty.
inline std::vector<Marks> graded_class_marks(size_t students)
{
    const std::vector<Marks> kinds = {
        {{1, "B"}, {2, "AC"}, {4, "C"}, {5, "BE"}, {6, "A"}, {7, "B"}},
        {{1, "A"}, {2, "A"}, {4, "C"}, {5, "BDE"}, {6, "D"}, {7, "C"}},
        {{2, "AC"}, {4, "C"}, {6, "B"}},
    };
    std::vector<Marks> out;
    for (size_t i = 0; i < students; ++i)
        out.push_back(kinds[i % kinds.size()]);
    return out;
}

// A scanner for the filled booklets: page i of the sheets PDF, filled in at
// 300 dpi, in; the page as the scanner stores it out.
using BookletScanner = std::function<ScanPage(size_t, qm::PageImage)>;

// `students`: tab-separated "number<TAB>name" lines. The open question 3 of
// the first student in booklet order gets 1.5 points and a note, final; the
// rest stays as the scan left it. Without `scanner` the pages are turned a
// little and stored at 300 dpi.
inline qm::Result<GradedClass> make_graded_class(const qm::fs::Path& folder, const std::string& students,
                                                 const BookletScanner& scanner = {})
{
    GradedClass out;
    QM_TRY_ASSIGN(out.cls, make_scan_class(folder, two_page_test(), students));
    const std::vector<Marks> marks = graded_class_marks(out.cls.students.size());
    std::vector<ScanPage> pages;
    if (!scanner) {
        QM_TRY_ASSIGN(pages, filled_booklets(out.cls, marks, {0.5, -0.7, 0.0, 1.1}));
    } else {
        const uint32_t per = out.cls.model.pages_per_student;
        QM_TRY_ASSIGN(auto doc, qm::open_pdf_document_in(QM_DIST_DIR, out.cls.sheets_pdf));
        for (int32_t i = 0; i < qm::pdf_page_count(*doc); ++i) {
            QM_TRY_ASSIGN(qm::PageImage page, qm::render_pdf_page(*doc, uint32_t(i), scan_dpi_scale));
            const size_t student = size_t(i) / per;
            fill_marks(page, scan_dpi_scale, out.cls.model, uint32_t(i) % per + 1, marks[student],
                       student % 2 ? Ink::Ballpoint : Ink::Pencil);
            pages.push_back(scanner(size_t(i), std::move(page)));
        }
        qm::close_pdf_document(std::move(doc));
    }
    out.scan_pdf = scan_of_all(pages);
    const qm::fs::Path scan = folder / "scan.pdf";
    QM_TRY(qm::fs::write_file_atomic(scan, out.scan_pdf, true));
    QM_TRY_ASSIGN(qm::ScanImport imp, qm::analyze_scan_file(out.cls.library, out.cls.administration_id, scan));
    out.fingerprint = imp.fingerprint;
    QM_TRY_ASSIGN(auto lib, qm::open_library_file(out.cls.library));
    QM_TRY(qm::store_page_results(*lib, out.cls.administration_id, std::move(imp), {}, {}).context("store"));
    auto conn = lib->borrow();
    QM_TRY((*conn)->execute("UPDATE question_results SET points=1.5,reviewed=1,pending=0,teacher_edit=1,"
                            "note='Good reasoning' WHERE administration_id=? AND student_id=? AND question_number=3",
                            {out.cls.administration_id, out.cls.students.front().student_id}));
    return out;
}

}  // namespace qmtest
