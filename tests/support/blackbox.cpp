// The black-box scans read back (see blackbox.h).
#include "support/blackbox.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "core/numbers.h"
#include "library/scan_job.h"
#include "platform/pdf.h"
#include "support/temp.h"

namespace qmtest {

namespace {

// PDF lengths are in points, 72 to the inch, so this is pixels per point at 300 dpi: a 595 pt wide
// page comes out about 2479 pixels wide. Rendering and painting must use the same scale, or the
// marks would miss their boxes.
constexpr double scale_300 = 300.0 / 72;

std::string cell_text(const Tally& t)
{
    return std::to_string(t.right) + "/" + std::to_string(t.review) + "/" + std::to_string(t.wrong);
}

// Booklet k of the printed sheets rendered at 300 dpi, filled in as the
// student of `b` does from seed + the student's place.
qm::Result<std::vector<qm::PageImage>> filled_pages(const ClassSheets& cls, const qm::PdfDocument& doc, uint32_t k,
                                                    uint32_t per, const qm::Model& model, uint32_t seed,
                                                    const std::vector<uint8_t>& greys, Booklet& b)
{
    // The PDF holds the booklets one after another, `per` pages each, so with 4 pages a booklet, k
    // = 2 takes pages 8 to 11. Here k is the position in the printed batch, not the student's
    // place in the class.
    std::vector<qm::PageImage> pages;
    for (uint32_t i = 0; i < per; ++i) {
        QM_TRY_ASSIGN(qm::PageImage img, qm::render_pdf_page(doc, k * per + i, scale_300));
        pages.push_back(std::move(img));
    }
    // Seeding from the place in the class gives a student the same marks whichever other students
    // are in the batch. The one generator runs on from choosing the answers into painting them, so
    // the order of these two calls is part of the result.
    std::mt19937 rng(seed + b.index);
    b.answers = fill_in(model, rng, greys);
    paint_booklet(pages, scale_300, cls.draft, model, b.answers, rng);
    return pages;
}

// Built from the class place and the page within the booklet, so a page's noise depends neither on
// the batch's make-up nor on shuffling. Both scanning paths use it, which is what keeps their
// results alike. Seed 1, place 2, page 3 gives 31 + 14 + 3 = 48.
uint32_t page_seed(uint32_t seed, const Booklet& b, uint32_t i) { return seed * 31 + b.index * 7 + i; }

}  // namespace

qm::Result<ScannedBatch> scan_batch(const ClassSheets& cls, const std::vector<uint32_t>& places,
                                    const ScanSettings& scan, uint32_t seed, std::optional<uint32_t> shuffle,
                                    const std::vector<uint8_t>& greys)
{
    ScannedBatch out;
    std::vector<qm::Participant> who;
    // A place beyond the class throws from at() instead of coming back as an error Result.
    for (uint32_t p : places)
        who.push_back(cls.students.at(p));
    QM_TRY_ASSIGN(qm::SheetSet set, print_booklets(cls, who));
    out.model = set.model();
    QM_TRY_ASSIGN(auto doc, qm::open_pdf_document_in(QM_DIST_DIR, set.pdf));
    const uint32_t per = set.pages_per_student;
    // One booklet's pages at 300 dpi at a time: a class of them would not fit.
    for (uint32_t k = 0; k < who.size(); ++k) {
        Booklet b{who[k], places[k], {}};
        QM_TRY_ASSIGN(auto pages, filled_pages(cls, *doc, k, per, out.model, seed, greys, b));
        for (uint32_t i = 0; i < per; ++i)
            out.pages.push_back(scan_page(pages[i], scan, page_seed(seed, b, i)));
        out.booklets.push_back(std::move(b));
    }
    qm::close_pdf_document(std::move(doc));
    // Only the pages are muddled; the booklets keep their order, as read_back finds answers by
    // student and question number. Any given value shuffles, 0 included. This has to come before
    // the PDF is built, so that `pages` and the PDF agree.
    if (shuffle) {
        std::mt19937 rng(*shuffle);
        std::shuffle(out.pages.begin(), out.pages.end(), rng);
    }
    out.pdf = scanned_booklet_pdf(out.pages, scan.quality);
    return out;
}

// Unlike scan_batch, this keeps every page at 300 dpi in memory at once, so the number of places
// sets the cost. The pages stay in booklet order, which scan_filled relies on to find each page's
// owner.
qm::Result<FilledBatch> fill_batch(const ClassSheets& cls, const std::vector<uint32_t>& places, uint32_t seed,
                                   const std::vector<uint8_t>& greys)
{
    FilledBatch out;
    std::vector<qm::Participant> who;
    for (uint32_t p : places)
        who.push_back(cls.students.at(p));
    QM_TRY_ASSIGN(qm::SheetSet set, print_booklets(cls, who));
    out.model = set.model();
    QM_TRY_ASSIGN(auto doc, qm::open_pdf_document_in(QM_DIST_DIR, set.pdf));
    for (uint32_t k = 0; k < who.size(); ++k) {
        Booklet b{who[k], places[k], {}};
        QM_TRY_ASSIGN(auto pages, filled_pages(cls, *doc, k, set.pages_per_student, out.model, seed, greys, b));
        for (qm::PageImage& p : pages)
            out.pages.push_back(std::move(p));
        out.booklets.push_back(std::move(b));
    }
    qm::close_pdf_document(std::move(doc));
    return out;
}

ScannedBatch scan_filled(const FilledBatch& filled, const ScanSettings& scan, uint32_t seed,
                         std::optional<uint32_t> shuffle,
                         const std::function<qm::PageImage(qm::PageImage, uint32_t)>& noise)
{
    ScannedBatch out;
    out.model = filled.model;
    out.booklets = filled.booklets;
    const uint32_t per = out.model.pages_per_student;
    // With a noise function the scanner's own noise is turned off, so that a page does not get
    // both; the other settings still apply.
    ScanSettings quiet = scan;
    if (noise)
        quiet.noise = 0;
    for (size_t n = 0; n < filled.pages.size(); ++n) {
        // Page n belongs to booklet n / per: with 4 pages a booklet, n = 9 is page 1 of booklet 2,
        // both counted from 0.
        const Booklet& b = filled.booklets[n / per];
        const uint32_t s = page_seed(seed, b, uint32_t(n % per));
        qm::PageImage img = scan_page(filled.pages[n], quiet, s);
        out.pages.push_back(noise ? noise(std::move(img), s) : std::move(img));
    }
    if (shuffle) {
        std::mt19937 rng(*shuffle);
        std::shuffle(out.pages.begin(), out.pages.end(), rng);
    }
    out.pdf = scanned_booklet_pdf(out.pages, scan.quality);
    return out;
}

std::string joined(const std::vector<std::string>& v)
{
    const std::string s = qm::joined_labels(v);
    return s.empty() ? "-" : s;
}

std::string describe(const FilledQuestion& f)
{
    std::string s = "question " + std::to_string(f.number) + " (" + f.kind + ", " + f.situation + "):";
    for (const auto& [label, mark] : f.marks)
        s += std::string(" ") + label + "=" + mark_label(mark);
    return s + "; meant " + joined(f.truth) + ", expected " + expect_name(f.expect);
}

// Each entry points into `batch` for its booklet and question, so the batch must outlive the
// result; a temporary would leave those pointers dangling. The row pointers refer to the rows in
// `imported`.
qm::Result<ReadBack> read_back(const ClassSheets& cls, const ScannedBatch& batch, const qm::fs::Path& folder,
                               const qm::ScanOptions& options)
{
    ReadBack out;
    QM_TRY_ASSIGN(out.library, make_fixture_library(folder, cls, batch.model));
    out.pdf = folder / "scan.pdf";
    write_text(out.pdf, batch.pdf);
    QM_TRY_ASSIGN(out.imported, qm::analyze_scan_file(out.library, cls.administration_id, out.pdf, options));
    // Should two rows share a student and question number, emplace keeps the first.
    std::map<std::pair<std::string, uint32_t>, const qm::ScanRow*> rows;
    for (const qm::ScanRow& r : out.imported.rows)
        rows.emplace(std::make_pair(r.student, r.number), &r);
    for (const Booklet& b : batch.booklets) {
        for (const FilledQuestion& f : b.answers) {
            ReadQuestion q;
            q.booklet = &b;
            q.filled = &f;
            auto it = rows.find({b.student.student_id, f.number});
            // A question without a row keeps the default verdict, Review, and a null `row`, so
            // callers must check before following it.
            if (it == rows.end()) {
                q.detail = "no row for student " + b.student.student_id + ", " + describe(f);
                out.questions.push_back(std::move(q));
                continue;
            }
            q.row = it->second;
            // The answer is sorted in a copy because the comparison with `truth` depends on order:
            // a reading of C, A becomes A, C and matches a truth of A, C. The truth itself is
            // compared as it stands.
            std::vector<std::string> read = q.row->answer;
            std::sort(read.begin(), read.end());
            const bool certain = !q.row->review;
            // The review flag comes first: even a correct reading counts as Review when the import
            // was not certain of it.
            q.verdict = !certain ? Verdict::Review : read == f.truth ? Verdict::CertainRight : Verdict::CertainWrong;
            q.detail = "student " + b.student.student_id + ", " + describe(f) + "; read " + joined(read) +
                       (certain ? " certain" : " in review") + ", confidence " +
                       qm::format_fixed(q.row->confidence, 3);
            out.questions.push_back(std::move(q));
        }
    }
    return out;
}

std::vector<std::string> mark_kinds(const FilledQuestion& f)
{
    // The set drops repeats and sorts, so two pencil marks and a large tick give "large tick",
    // "pencil".
    std::set<std::string> kinds;
    for (const auto& [label, mark] : f.marks)
        kinds.insert(mark_label(mark));
    // Without marks, kinds other than single and multiple go by their situation, so the list
    // always has at least one entry.
    if (kinds.empty())
        kinds.insert(f.kind == "single" || f.kind == "multiple" ? "empty" : f.situation);
    return {kinds.begin(), kinds.end()};
}

bool single_plain_tick(const FilledQuestion& f)
{
    return f.marks.size() == 1 && is_plain_tick(f.marks.begin()->second);
}

void Tally::add(Verdict v)
{
    switch (v) {
    case Verdict::CertainRight: ++right; break;
    case Verdict::Review: ++review; break;
    case Verdict::CertainWrong: ++wrong; break;
    }
}

void Tally::add(const Tally& t)
{
    right += t.right;
    review += t.review;
    wrong += t.wrong;
}

void TallyTable::add(const std::string& row, const std::string& column, Verdict v)
{
    // Columns keep the order in which they first appear, which fixes their d1, d2 numbers in
    // print.
    if (std::find(columns_.begin(), columns_.end(), column) == columns_.end())
        columns_.push_back(column);
    cells_[row][column].add(v);
}

Tally TallyTable::row_total(const std::string& row) const
{
    Tally t;
    // A lookup with find adds no row, and an unknown name totals zero.
    auto it = cells_.find(row);
    if (it != cells_.end())
        for (const auto& [column, cell] : it->second)
            t.add(cell);
    return t;
}

void TallyTable::print(const char* title) const
{
    std::printf("\n%s: certain right / review / certain wrong\n", title);
    std::printf("%-26s %-14s", "mark kind", "all");
    for (size_t i = 0; i < columns_.size(); ++i)
        std::printf(" %9s", ("d" + std::to_string(i + 1)).c_str());
    std::printf("\n");
    for (const auto& [row, cells] : cells_) {
        std::printf("%-26s %-14s", row.c_str(), cell_text(row_total(row)).c_str());
        for (const std::string& c : columns_) {
            auto it = cells.find(c);
            // A dash means nothing was tallied for this pair.
            std::printf(" %9s", it == cells.end() ? "-" : cell_text(it->second).c_str());
        }
        std::printf("\n");
    }
    // The key to the short column heads, numbered from 1 as above.
    for (size_t i = 0; i < columns_.size(); ++i)
        std::printf("  d%zu %s\n", i + 1, columns_[i].c_str());
}

}  // namespace qmtest
