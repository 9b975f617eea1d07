// A small class with an issued administration, and scans of its booklets
// filled in, for the scan-import tests and benchmark: the library is made
// with the library's own operations (class, pasted students, test package,
// administration, issued sheets), the booklets are rendered at 300 dpi, the
// chosen option boxes are filled with pencil or blue ballpoint, the pages
// turned a little as a feeder does and wrapped into a scanned PDF of JPEG
// pages. Everything comes from fixed inputs; nothing is committed as a file.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "authoring/maker.h"
#include "platform/pdf.h"
#include "authoring/sheets.h"
#include "core/error.h"
#include "core/sqlite.h"
#include "library/administrations.h"
#include "library/classes.h"
#include "records/draft.h"
#include "library/exams.h"
#include "library/issuing.h"
#include "records/model.h"
#include "library/workspace.h"
#include "scan/sheet_painter.h"

namespace qmtest {

constexpr double scan_dpi_scale = 300.0 / 72;

inline qm::Q choice_question(uint32_t number, const std::string& kind, const std::string& letters,
                             const std::string& correct, double points = 1.0)
{
    qm::Q q = qm::default_question();
    q.number = number;
    q.kind = kind;
    q.text = "Question " + std::to_string(number) + ": which of these organs pump or filter the blood?";
    q.options.clear();
    for (char l : letters)
        q.options[std::string(1, l)] = std::string("Organ ") + l;
    q.correct.clear();
    for (char l : correct)
        q.correct.emplace_back(1, l);
    q.max_points = points;
    return q;
}

inline qm::Q open_question(uint32_t number, uint32_t lines, const std::string& model_answer)
{
    qm::Q q = qm::default_question();
    q.number = number;
    q.kind = "open";
    q.text = "Explain in your own words how the heart pumps blood through the body.";
    q.options.clear();
    q.correct.clear();
    q.answer_lines = lines;
    q.max_points = 2.0;
    q.model_answer = model_answer;
    return q;
}

// Seven questions over two booklet pages: single and multiple choice with
// three to five options, and one open question.
inline qm::Draft two_page_test()
{
    qm::Draft d;
    d.title = "Biology: the circulatory system";
    d.version_label = "1";
    d.questions = {choice_question(1, "single", "ABCD", "B"),       choice_question(2, "multiple", "ABCD", "AC", 2.0),
                   open_question(3, 6, "The heart contracts and pushes the blood on."),
                   choice_question(4, "single", "ABC", "C"),        choice_question(5, "multiple", "ABCDE", "BE", 2.0),
                   choice_question(6, "single", "ABCD", "A"),       choice_question(7, "multiple", "ABC", "B")};
    return d;
}

// One class, its students, the test and an administration with its sheets
// issued, in a library inside `folder`.
struct ScanClass {
    qm::fs::Path library;
    std::string class_id;
    std::string exam_id;
    std::string administration_id;
    qm::Model model;                        // as issued
    std::vector<qm::Participant> students;  // in booklet order
    std::string sheets_pdf;                 // every student's booklet in turn
};

inline qm::Result<std::string> issued_model_json(qm::WorkLibrary& lib, const std::string& administration_id)
{
    auto conn = lib.borrow();
    QM_TRY_ASSIGN(qm::sql::Statement st,
                  (*conn)->prepare("SELECT model_json FROM administrations WHERE administration_id=?1"));
    QM_TRY(st.bind(1, administration_id));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return qm::Error("no such administration");
    return st.text(0);
}

// A further administration of the same test for the same class, with its
// own sheets (the booklets of "another administration").
inline qm::Result<ScanClass> add_administration(const ScanClass& base, const std::string& title,
                                                const qm::fs::Path& sheets_path)
{
    QM_TRY_ASSIGN(auto lib, qm::open_library_file(base.library));
    ScanClass out = base;
    QM_TRY_ASSIGN(out.administration_id,
                  qm::create_administration(*lib, base.exam_id, base.class_id, title, "2030-02-01"));
    QM_TRY(qm::issue_sheets(*lib, out.administration_id, sheets_path));
    QM_TRY_ASSIGN(out.sheets_pdf, qm::fs::read_file(sheets_path));
    QM_TRY_ASSIGN(std::string model, issued_model_json(*lib, out.administration_id));
    QM_TRY_ASSIGN(out.model, qm::parse_model(model));
    QM_TRY_ASSIGN(out.students, qm::list_administration_students(*lib, out.administration_id));
    return out;
}

// `students`: tab-separated "number<TAB>name" lines.
inline qm::Result<ScanClass> make_scan_class(const qm::fs::Path& folder, qm::Draft draft, const std::string& students)
{
    ScanClass out;
    out.library = folder / "Library.db";
    QM_TRY_ASSIGN(auto lib, qm::create_library(out.library));
    QM_TRY_ASSIGN(out.class_id, qm::save_class(*lib, std::nullopt, "4A", "2030-2031"));
    QM_TRY(qm::paste_students(*lib, out.class_id, students));
    QM_TRY_ASSIGN(out.exam_id, qm::new_id(*lib));
    draft.exam_id = out.exam_id;
    QM_TRY_ASSIGN(std::string package, qm::write_test_package(draft, "1"));
    QM_TRY(qm::save_exam(*lib, draft, std::move(package), "1"));
    QM_TRY_ASSIGN(out.administration_id,
                  qm::create_administration(*lib, out.exam_id, out.class_id, "Circulation", "2030-01-10"));
    const qm::fs::Path sheets = folder / "Sheets.pdf";
    QM_TRY(qm::issue_sheets(*lib, out.administration_id, sheets));
    QM_TRY_ASSIGN(out.sheets_pdf, qm::fs::read_file(sheets));
    QM_TRY_ASSIGN(std::string model, issued_model_json(*lib, out.administration_id));
    QM_TRY_ASSIGN(out.model, qm::parse_model(model));
    QM_TRY_ASSIGN(out.students, qm::list_administration_students(*lib, out.administration_id));
    return out;
}

enum class Ink { Pencil, Ballpoint };

// Fills the disc of `radius_mm` about (x, y) in millimetres, each pixel by
// the share of it inside the disc (4 x 4 samples), with pencil grey or
// ballpoint blue.
inline void fill_disc(qm::PageImage& img, double scale, double x_mm, double y_mm, double radius_mm, Ink ink)
{
    const double k = scale * 72.0 / 25.4;
    const double cx = x_mm * k, cy = y_mm * k, r = radius_mm * k;
    const uint8_t colour[2][3] = {{70, 70, 70}, {35, 55, 190}};
    const uint8_t* c = colour[ink == Ink::Ballpoint];
    const int64_t x0 = std::max<int64_t>(0, int64_t(cx - r - 1)), x1 = std::min<int64_t>(img.width(), int64_t(cx + r + 2));
    const int64_t y0 = std::max<int64_t>(0, int64_t(cy - r - 1)), y1 = std::min<int64_t>(img.height(), int64_t(cy + r + 2));
    for (int64_t py = y0; py < y1; ++py)
        for (int64_t px = x0; px < x1; ++px) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = px + (sx + 0.5) / 4 - cx, dy = py + (sy + 0.5) / 4 - cy;
                    inside += dx * dx + dy * dy <= r * r;
                }
            if (!inside)
                continue;
            const double cover = inside / 16.0;
            uint8_t* p = img.pixel(uint32_t(px), uint32_t(py));
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = uint8_t(std::lround(std::min(p[ch], c[ch]) * cover + p[ch] * (1 - cover)));
        }
}

// What a student marked: question number -> the letters filled.
using Marks = std::map<uint32_t, std::string>;

// Fills the marks of one booklet page (1-based `page`) rendered at `scale`.
inline void fill_marks(qm::PageImage& img, double scale, const qm::Model& model, uint32_t page, const Marks& marks,
                       Ink ink = Ink::Pencil)
{
    for (const qm::Question& q : model.questions) {
        if (q.geometry.page_number != page)
            continue;
        auto it = marks.find(q.number);
        if (it == marks.end())
            continue;
        for (char l : it->second) {
            auto pos = q.geometry.option_positions.find(std::string(1, l));
            if (pos != q.geometry.option_positions.end())
                fill_disc(img, scale, 29.0, pos->second * 25.4 / 72.0, q.kind == "single" ? 2.0 : 1.9, ink);
        }
    }
}

// Paints the page's QR code over with another payload (any bytes).
inline void replace_qr(qm::PageImage& img, double scale, const std::string& payload)
{
    Painter p(img, scale);
    p.fill_mm(139, 5, 31, 31, 255);
    p.qr_mm(payload, 141, 7, 27);
}

// Paints the QR code out altogether.
inline void remove_qr(qm::PageImage& img, double scale)
{
    Painter p(img, scale);
    p.fill_mm(139, 5, 31, 31, 255);
}

// Paints a corner mark (0 top left, 1 top right, 2 bottom left, 3 bottom
// right) white.
inline void remove_corner_mark(qm::PageImage& img, double scale, int mark)
{
    const double places[4][2] = {{7, 7}, {197, 7}, {7, 284}, {197, 284}};
    Painter p(img, scale);
    p.fill_mm(places[mark][0] - 0.5, places[mark][1] - 0.5, 7, 7, 255);
}

// A page as the scanner stores it: JPEG bytes (a 300 dpi page is 26 MB of
// pixels but about 1 MB of JPEG, so tests keep pages in this form).
struct ScanPage {
    std::string jpeg;
    uint32_t width = 0;
    uint32_t height = 0;
};

inline ScanPage scan_page(const qm::PageImage& img, int quality = 88)
{
    return ScanPage{jpeg_bytes(img, quality), img.width(), img.height()};
}

// The pages of a sheets PDF rendered at `scale`, each changed by `edit`
// (page index, pixels) and stored as a scanner does. One page's pixels at a
// time; the one open document is closed again before returning.
template <class Edit>
qm::Result<std::vector<ScanPage>> scanned_sheets(const std::string& pdf, double scale, Edit edit, int quality = 88)
{
    QM_TRY_ASSIGN(auto doc, qm::open_pdf_document_in(QM_DIST_DIR, pdf));
    std::vector<ScanPage> out;
    for (int32_t i = 0; i < qm::pdf_page_count(*doc); ++i) {
        QM_TRY_ASSIGN(qm::PageImage page, qm::render_pdf_page(*doc, uint32_t(i), scale));
        edit(size_t(i), page);
        out.push_back(scan_page(page, quality));
    }
    return out;
}

inline qm::Result<std::vector<ScanPage>> blank_sheets(const std::string& pdf, double scale = scan_dpi_scale)
{
    return scanned_sheets(pdf, scale, [](size_t, qm::PageImage&) {});
}

// The filled booklets of a class: page i of the sheets PDF gets the marks
// of its student (marks[student index], pencil and ballpoint in turn) and
// is turned by degrees[i % n] about its centre, as a feeder does.
inline qm::Result<std::vector<ScanPage>> filled_booklets(const ScanClass& cls, const std::vector<Marks>& marks,
                                                         const std::vector<double>& degrees = {0.0},
                                                         double scale = scan_dpi_scale)
{
    const uint32_t per = cls.model.pages_per_student;
    return scanned_sheets(cls.sheets_pdf, scale, [&](size_t i, qm::PageImage& page) {
        const size_t student = i / per;
        if (student < marks.size())
            fill_marks(page, scale, cls.model, uint32_t(i % per + 1), marks[student],
                       student % 2 ? Ink::Ballpoint : Ink::Pencil);
        const double deg = degrees.empty() ? 0.0 : degrees[i % degrees.size()];
        if (deg != 0)
            page = affine(page, deg, 1.0, 0, 0);
    });
}

// The pixels of a stored page, to paint on.
inline qm::PageImage decoded(const ScanPage& page)
{
    cv::Mat bgr = cv::imdecode(cv::Mat(1, int(page.jpeg.size()), CV_8U, const_cast<char*>(page.jpeg.data())),
                               cv::IMREAD_COLOR);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return from_mat(rgb);
}

// A scanned PDF of these pages, in this order: each JPEG stretched over an
// A4 page (landscape for a wider picture).
inline std::string scan_of(const std::vector<const ScanPage*>& pages)
{
    std::vector<MiniPage> out;
    for (const ScanPage* page : pages) {
        MiniPage p;
        const bool landscape = page->width > page->height;
        p.width = landscape ? a4_height_pt : a4_width_pt;
        p.height = landscape ? a4_width_pt : a4_height_pt;
        p.picture = page->jpeg;
        p.picture_is_jpeg = true;
        p.picture_width = page->width;
        p.picture_height = page->height;
        out.push_back(std::move(p));
    }
    return make_mini_pdf(out);
}

inline std::string scan_of_all(const std::vector<ScanPage>& pages)
{
    std::vector<const ScanPage*> ptrs;
    for (const auto& p : pages)
        ptrs.push_back(&p);
    return scan_of(ptrs);
}

}  // namespace qmtest
