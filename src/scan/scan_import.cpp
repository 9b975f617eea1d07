// The scan import (see scan_import.h): page identification and checks,
// question location, the reading of each located question with the
// combination of pixel and vision readings, the required-question check,
// the scan job's thread body and the --analyze output.
#include "scan/scan_import.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "platform/image_codec.h"
#include "platform/pdf.h"
#include "core/numbers.h"
#include "core/ordered_pool.h"
#include "core/text.h"
#include "records/sheet_code.h"
#include "core/i18n.h"

namespace qm {

namespace {


// Rounded half away from zero and saturated to int32 (NaN gives 0).
int32_t round_i32(double v)
{
    if (std::isnan(v))
        return 0;
    return trunc_saturate_i32(round_half_away(v));
}

// Truncated toward zero and clamped to 0 .. 4294967295 (negative and NaN give 0).
uint32_t trunc_u32(double v)
{
    const int64_t t = trunc_saturate(v);
    if (t <= 0)
        return 0;
    return t > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(t);
}

int32_t saturate_i32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

double grid_column(uint32_t page_width) { return double(page_width) - marker_column_from_right; }

}  // namespace

// ---- Pure pieces -----------------------------------------------------------------------

std::optional<MarkerOffset> marker_offset(uint32_t page_width, const std::vector<double>& crop_box,
                                          const MarkerBox& grid)
{
    if (crop_box.size() < 2)
        fault("marker_offset needs a crop box with a top");
    const int32_t dx = round_i32(double(grid.x) + 0.5 * double(grid.w) - grid_column(page_width));
    const int32_t dy =
        round_i32(double(grid.y) + 0.5 * double(grid.h) - (crop_box[1] * recognition_scale + marker_drop));
    if (std::max(std::abs(int64_t(dx)), std::abs(int64_t(dy))) > marker_tolerance)
        return std::nullopt;
    auto dead = [](int32_t v) { return std::abs(int64_t(v)) < marker_dead_zone ? 0 : v; };
    return MarkerOffset{grid, dead(dx), dead(dy)};
}

bool answer_fits_kind(const Question& question, size_t count)
{
    if (count == 0)
        return false;
    if (question.kind == "multiple")
        return true;
    return count == 1;
}

std::vector<std::pair<std::string, int32_t>> option_row_offsets(const std::vector<std::string>& options,
                                                               const std::vector<double>& rows, uint32_t y0)
{
    std::vector<std::pair<std::string, int32_t>> out;
    const size_t n = std::min(options.size(), rows.size());
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const int64_t y = int64_t(trunc_saturate_i32(rows[i] * recognition_scale)) - int64_t(y0);
        out.emplace_back(options[i], saturate_i32(y));
    }
    return out;
}

Result<std::vector<LocatedQuestion>> locate_page_questions(const Model& model, uint32_t page, uint32_t width,
                                                           const MarkerMap& markers)
{
    std::vector<LocatedQuestion> located;
    for (const Question& q : model.questions) {
        const Geometry& g = q.geometry;
        if (g.page_number != 0 && g.page_number != page)
            continue;
        auto grid = markers.find(q.number);
        LocatedQuestion lq;
        lq.question = &q;
        if (g.page_number == page && g.crop_box.size() == 4) {
            // Printed coordinates, moved by the grid when it is near its place.
            if (grid != markers.end()) {
                if (auto off = marker_offset(width, g.crop_box, grid->second)) {
                    lq.marker = off->box;
                    lq.dx = off->dx;
                    lq.dy = off->dy;
                }
            }
            lq.fixed_bottom = true;
            lq.top = g.crop_box[1] + double(lq.dy) / recognition_scale;
            lq.bottom = g.crop_box[3] + double(lq.dy) / recognition_scale;
        } else {
            if (grid == markers.end()) {
                if (g.page_number == page)
                    return message_error("scan.question_unlocated", {std::to_string(q.number)});
                continue;  // a page-0 question that is not on this page
            }
            const MarkerBox& box = grid->second;
            int32_t dx = round_i32(double(box.x) + 0.5 * double(box.w) - grid_column(width));
            const int64_t adx = std::abs(int64_t(dx));
            if (adx < marker_dead_zone || adx > marker_tolerance)
                dx = 0;  // a grid farther off still gives the top
            lq.dx = dx;
            lq.dy = 0;
            lq.top = double(box.y) / recognition_scale - grid_band_lead;
            lq.marker = box;
        }
        located.push_back(lq);
    }
    std::stable_sort(located.begin(), located.end(),
                     [](const LocatedQuestion& a, const LocatedQuestion& b) { return total_less(a.top, b.top); });
    return located;
}

Reading combine_readings(const Question& question, const Reading& pixel, const std::vector<std::string>& vision,
                         double accuracy, uint64_t validation_count)
{
    Reading out = pixel;
    const bool fits = answer_fits_kind(question, vision.size());
    auto adopt = [&] {
        out.answer = vision;
        out.confidence = std::min(0.49, std::max(0.35, pixel.confidence));
    };
    if (vision.size() != pixel.answer.size()) {
        out.review = true;
        if (pixel.review && fits)
            adopt();
        return out;
    }
    const bool same = vision == pixel.answer;
    if (same && fits && validation_count >= 50 && accuracy >= 0.75) {
        const double vouched = std::min(0.5 + std::max(accuracy - 0.5, 0.0) * 0.8, 0.9);
        out.confidence = std::max(pixel.confidence, vouched);
        out.review = out.confidence < 0.5;
        return out;
    }
    out.review = same ? pixel.review : true;
    if (pixel.review && !same && fits)
        adopt();
    return out;
}

std::optional<double> automatic_points(const Question& question, const std::vector<std::string>& answer, bool review)
{
    if (review || question.correct.empty())
        return std::nullopt;
    std::vector<std::string> key = question.correct;
    std::sort(key.begin(), key.end());
    return key == answer ? question.max_points : 0.0;
}

std::string model_text(const Question& question)
{
    if (question.kind != "multiple" && question.kind != "single")
        return question.model_answer;
    std::string out;
    for (size_t i = 0; i < question.correct.size(); ++i) {
        if (i)
            out += ", ";
        out += question.correct[i];
    }
    return out;
}

Status check_required_questions(const Model& model, const std::map<std::string, std::set<uint32_t>>& scanned_pages,
                                const std::set<std::pair<std::string, uint32_t>>& rows,
                                const std::map<std::string, std::string>& labels)
{
    for (const auto& [student, pages] : scanned_pages) {
        for (const Question& q : model.questions) {
            const uint32_t p = q.geometry.page_number;
            const bool required = pages.count(p) || (p == 0 && pages.size() == model.pages_per_student);
            if (!required || rows.count({student, q.number}))
                continue;
            auto label = labels.find(student);
            return message_error("scan.question_missing",
                                {std::to_string(q.number), label == labels.end() ? student : label->second});
        }
    }
    return ok();
}

void sort_scan_rows(std::vector<ScanRow>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const ScanRow& a, const ScanRow& b) {
        if (a.name != b.name)
            return a.name < b.name;
        if (a.student != b.student)
            return a.student < b.student;
        return a.number < b.number;
    });
}

Result<std::string> encode_png(RgbView pixels)
{
    // Band pictures are made for every question of every page and decoded
    // again by the review view; size matters less than time.
    return encode_png_quick(pixels);
}

std::optional<std::string> payload_administration(std::string_view payload)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t bar = payload.find('|', start);
        pieces.push_back(payload.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    // Pieces after the product word, two by two; an odd last piece is ignored.
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        if (pieces[i] == "ADMIN")
            return std::string(pieces[i + 1]);
    return std::nullopt;
}

std::string analyze_rows_json(const std::vector<ScanRow>& rows)
{
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out += ',';
        write_scan_row(out, rows[i]);
    }
    out += "]\n";
    return out;
}

// ---- The import ----------------------------------------------------------------------
//
// A page is read in two parts. Its identification (rendering, the QR code,
// the checks of its code against the pages before it) runs on the thread
// that calls recognise_scan, page after page, as the rendering library
// allows one thread only. The rest (straightening, grids, the questions and
// their band pictures) needs nothing but the page and the read-only context,
// so it may run on workers; its rows and its failure are merged back in page
// order, and the merge makes the one test that depends on earlier pages (a
// question read twice), in the order the page would have made it. Every
// row, message and error is therefore the one of reading page after page.

namespace {

// What the pages of one import gather, on the calling thread.
struct ImportRun {
    const ScanContext& context;
    std::string_view administration_id;
    std::string fingerprint;
    std::map<std::string, std::set<uint32_t>> scanned_pages;  // student -> booklet pages
    std::set<std::pair<std::string, uint32_t>> read_questions;  // (student, number)
    std::vector<std::pair<std::string, uint32_t>> pages;
    std::vector<ScanRow> rows;
};

struct PageIdentity {
    std::string student;
    uint32_t page = 0;
};

// A page identified by its code, ready for the rest of its reading.
struct IdentifiedPage {
    uint32_t index = 0;  // in the PDF, from 0
    PageImage rendering;
    PageIdentity id;
};

// The rest of a page's reading: the rows of its questions in the order they
// were read, then, when one failed, its error or exception.
struct PageReading {
    PageIdentity id;
    std::vector<ScanRow> rows;
    std::optional<Error> error;
    std::exception_ptr exception;
    // The failing question's number when it failed after the test of its
    // band, where reading page after page tests first whether it was read
    // before: that test is then still owed.
    std::optional<uint32_t> owed_duplicate_test;
};

// The checks of a page's code against the administration, in order.
Result<PageIdentity> check_sheet_code(const SheetCode& code, const ImportRun& run)
{
    auto value = [&](const char* key) -> const std::string* {
        auto it = code.find(key);
        return it == code.end() ? nullptr : &it->second;
    };
    const std::string* admin = value("ADMIN");
    if (!admin)
        return message_error("scan.session_missing");
    if (*admin != run.administration_id)
        return message_error("scan.session_mismatch");
    const std::string* exam = value("EXAM");
    if (!exam || *exam != run.context.exam_id)
        return message_error("scan.exam_mismatch");
    const std::string* student = value("STUDENT");
    if (!student)
        return message_error("scan.student_missing");
    if (!run.context.student_labels.count(*student))
        return message_error("scan.student_unknown");
    const std::string* page_text = value("PAGE");
    if (!page_text)
        return message_error("scan.page_missing");
    auto page = parse_u32(*page_text);
    if (!page.ok())
        return std::move(page).error().context(std::string(translate("scan.page_invalid")));
    if (*page == 0 || *page - 1 >= run.context.model.pages_per_student)
        return message_error("scan.page_out_of_range");
    auto seen = run.scanned_pages.find(*student);
    if (seen != run.scanned_pages.end() && seen->second.count(*page))
        return message_error("scan.page_duplicate");
    return PageIdentity{*student, *page};
}

// A page from its 150-dpi rendering on; `finer` renders it at 300 dpi for
// a QR code unreadable at 150 (nothing where there is no finer rendering).
Result<IdentifiedPage> identify_rendered_page(uint32_t index, PageImage rendering,
                                              const std::function<Result<std::optional<PageImage>>()>& finer,
                                              ImportRun& run)
{
    std::optional<std::string> payload = read_page_qr(rendering);
    if (!payload) {
        // The finer rendering serves the QR code alone and is dropped at once.
        QM_TRY_ASSIGN(std::optional<PageImage> fine, finer());
        if (fine)
            payload = read_page_qr(*fine);
    }
    if (!payload)
        return message_error("scan.qr_unreadable");
    QM_TRY_ASSIGN(SheetCode code, parse_sheet_code(*payload));
    QM_TRY_ASSIGN(PageIdentity id, check_sheet_code(code, run));
    run.scanned_pages[id.student].insert(id.page);
    run.pages.emplace_back(id.student, id.page);
    return IdentifiedPage{index, std::move(rendering), std::move(id)};
}

Result<IdentifiedPage> identify_page(const PdfDocument& doc, uint32_t index, ImportRun& run)
{
    QM_TRY_ASSIGN(PageImage rendering, render_pdf_page(doc, index, recognition_scale));
    return identify_rendered_page(index, std::move(rendering), [&]() -> Result<std::optional<PageImage>> {
        QM_TRY_ASSIGN(PageImage fine, render_pdf_page(doc, index, qr_retry_scale));
        return std::optional<PageImage>(std::move(fine));
    }, run);
}

// The band of a located question in page rows, [y0, y1): from its top to
// `bottom_pt`, cut at the page bottom; "scan.crop_invalid" when empty.
Result<std::pair<uint32_t, uint32_t>> question_band(const LocatedQuestion& lq, double bottom_pt, uint32_t page_height)
{
    const uint32_t y0 = trunc_u32(lq.top * recognition_scale);
    const uint32_t y1 = std::min(page_height, trunc_u32(bottom_pt * recognition_scale));
    if (y1 <= y0)
        return message_error("scan.crop_invalid", {std::to_string(lq.question->number)});
    return std::pair{y0, y1};
}

// Reads one located question of a straightened page, band [y0, y1), into a row.
Result<ScanRow> read_question(const PageImage& page, bool oriented, const LocatedQuestion& lq, uint32_t y0,
                              uint32_t y1, const PageIdentity& id, const ScanContext& context,
                              const std::string& fingerprint)
{
    const Question& q = *lq.question;
    const uint32_t W = page.width();

    const OptionColumn column = locate_option_column(page, q, y0, y1, lq.dx, lq.dy);
    const std::vector<double> rows = option_rows(page, q, y0, y1, column.x, column.dy);
    const MarkReading marks = read_marks(page, q, y0, y1, column.x, column.dy, rows);

    ScanRow row;
    row.pixel_answer = marks.labels;
    Reading reading{marks.labels, marks.needs_review, marks.confidence};
    row.row_offsets = option_row_offsets(q.options, rows, y0);
    row.sample = row_model_sample(page, q, y0, y1, column.x, column.dy, rows);
    if (context.vision && row.sample) {
        std::vector<std::string> vision = classify_rows(*row.sample, *context.vision);
        reading = combine_readings(q, reading, vision, context.vision->accuracy,
                                   context.vision->validation_count);
        row.vision_answer = std::move(vision);
    }
    // A page whose corner marks gave no orientation is read as it lies, but
    // its geometry is unproven: nothing on it may count as certain.
    if (!oriented)
        reading.review = true;
    // Ink the pixel tests do not look at (a box struck through past its
    // edges, a tick in a box read as empty), a box shaded near the dark
    // limit and ink that belongs to another box's stroke leave the row to
    // the teacher, answer and confidence as read. It comes after the
    // combination, whose vision agreement could otherwise clear the review.
    if (doubtful_marks(page, q, y0, y1, column.x, rows, marks))
        reading.review = true;

    QM_TRY_ASSIGN(row.image, encode_png(page.view().cropped(0, y0, W, y1 - y0)));
    row.points = automatic_points(q, reading.answer, reading.review);

    row.student = id.student;
    row.name = context.student_labels.at(id.student);
    row.page = id.page;
    row.number = q.number;
    row.kind = q.kind;
    row.answer = std::move(reading.answer);
    row.review = reading.review;
    row.model = model_text(q);
    row.bounds = {0, y0, W, y1};
    row.width = W;
    if (lq.marker) {
        MarkerBox m = *lq.marker;
        m.y = saturate_i32(int64_t(m.y) - int64_t(y0));
        row.marker = m;
    }
    row.max_points = q.max_points;
    row.confidence = reading.confidence;
    row.options = q.options;
    row.fingerprint = fingerprint;
    row.bubble_x = saturate_i32(int64_t(column.x) + bubble_base);
    row.bubble_radius = column.radius;
    return row;
}

// Straightens an identified page and reads its questions. Touches nothing
// but the page and the read-only context, so any thread may run it.
PageReading read_identified_page(const ScanContext& context, const std::string& fingerprint,
                                 const ScanOptions& options, IdentifiedPage given)
{
    PageReading out;
    out.id = std::move(given.id);
    try {
        if (options.reading_page)
            options.reading_page(given.index);
        StraightenedPage straight = straighten_page_reporting(std::move(given.rendering), recognition_scale);
        const PageImage& page = straight.page;
        const bool oriented = straight.orientation.has_value();
        const MarkerMap markers = read_page_markers(page);
        auto located = locate_page_questions(context.model, out.id.page, page.width(), markers);
        if (!located.ok()) {
            out.error = std::move(located).error();
            return out;
        }
        const double page_bottom = double(page.height()) / recognition_scale;
        for (size_t i = 0; i < located->size(); ++i) {
            const LocatedQuestion& lq = (*located)[i];
            const double bottom = lq.fixed_bottom           ? lq.bottom
                                  : i + 1 < located->size() ? (*located)[i + 1].top
                                                            : page_bottom;
            auto band = question_band(lq, bottom, page.height());
            if (!band.ok()) {
                out.error = std::move(band).error();
                return out;
            }
            out.owed_duplicate_test = lq.question->number;
            auto row = read_question(page, oriented, lq, band->first, band->second, out.id, context, fingerprint);
            if (!row.ok()) {
                out.error = std::move(row).error();
                return out;
            }
            out.rows.push_back(std::move(row).value());
            out.owed_duplicate_test.reset();
        }
    } catch (...) {
        out.exception = std::current_exception();
    }
    return out;
}

// Adds a page's rows to the import, each question tested for having been
// read before; then the page's own failure, if any.
Status merge_page(ImportRun& run, PageReading reading)
{
    auto first_reading = [&](uint32_t number) { return run.read_questions.insert({reading.id.student, number}).second; };
    for (ScanRow& row : reading.rows) {
        if (!first_reading(row.number))
            return message_error("scan.question_duplicate");
        run.rows.push_back(std::move(row));
    }
    if (reading.owed_duplicate_test && !first_reading(*reading.owed_duplicate_test))
        return message_error("scan.question_duplicate");
    if (reading.exception)
        std::rethrow_exception(reading.exception);
    if (reading.error)
        return std::move(*reading.error);
    return ok();
}

Error in_page(Error e, uint32_t index) { return std::move(e).context(translate_with("scan.page_context", {std::to_string(index + 1)})); }

bool stop_requested(const ScanOptions& options) { return options.stop && options.stop->load(); }

void send_progress(ScanSender* progress, uint32_t page, uint32_t count)
{
    if (progress)
        (void)progress->send(ScanProgress{page, count});
}

// Every page on the calling thread, one after the other.
Status read_pages_in_turn(const PdfDocument& doc, uint32_t count, ImportRun& run, ScanSender* progress,
                          const ScanOptions& options)
{
    for (uint32_t f = 0; f < count; ++f) {
        if (stop_requested(options))
            return message_error("desk_analysis_interrupted");
        send_progress(progress, f + 1, count);
        auto page = identify_page(doc, f, run);
        if (!page.ok())
            return in_page(std::move(page).error(), f);
        Status merged =
            merge_page(run, read_identified_page(run.context, run.fingerprint, options, std::move(page).value()));
        if (!merged.ok())
            return in_page(std::move(merged).error(), f);
    }
    return ok();
}

// The pages identified here and read on `workers` threads, at most two
// pages per worker waiting or being read. The progress of page f + 1 goes
// out once pages 0 .. f - 1 are merged, where reading page after page would
// begin page f: the same messages in the same order. The first failure in
// page order wins, so a failure here at page f waits for the pages before
// it. Leaving this function, by any path, joins every worker.
Status read_pages_on_workers(const PdfDocument& doc, uint32_t count, ImportRun& run, ScanSender* progress,
                             const ScanOptions& options, unsigned workers)
{
    OrderedPool<IdentifiedPage, PageReading> pool(workers, size_t(workers) * 2, [&](IdentifiedPage page) {
        return read_identified_page(run.context, run.fingerprint, options, std::move(page));
    });
    uint32_t merged = 0;
    auto merge_next = [&]() -> Status {
        Status s = merge_page(run, pool.take());
        if (!s.ok())
            return in_page(std::move(s).error(), merged);
        if (++merged < count)
            send_progress(progress, merged + 1, count);
        return ok();
    };
    if (stop_requested(options))
        return message_error("desk_analysis_interrupted");
    send_progress(progress, 1, count);
    // A failure or an exception here waits for the pages before it.
    std::optional<Error> failed_here;
    std::exception_ptr thrown_here;
    for (uint32_t f = 0; f < count; ++f) {
        while (pool.next_ready())
            QM_TRY(merge_next());
        if (stop_requested(options))
            return message_error("desk_analysis_interrupted");
        std::optional<Result<IdentifiedPage>> page;
        try {
            page.emplace(identify_page(doc, f, run));
        } catch (...) {
            thrown_here = std::current_exception();
            break;
        }
        if (!page->ok()) {
            failed_here = in_page(std::move(*page).error(), f);
            break;
        }
        pool.submit(std::move(*page).value());
    }
    while (pool.outstanding() > 0) {
        if (stop_requested(options))
            return message_error("desk_analysis_interrupted");
        QM_TRY(merge_next());
    }
    if (thrown_here)
        std::rethrow_exception(thrown_here);
    if (failed_here)
        return std::move(*failed_here);
    return ok();
}

}  // namespace

unsigned default_scan_workers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, max_scan_workers);
}

Result<std::vector<ScanRow>> read_page_image(const ScanContext& context, std::string_view administration_id,
                                             PageImage rendering)
{
    ImportRun run{context, administration_id, {}, {}, {}, {}, {}};
    QM_TRY_ASSIGN(IdentifiedPage page,
                  identify_rendered_page(0, std::move(rendering),
                                         [] { return Result<std::optional<PageImage>>(std::nullopt); }, run));
    QM_TRY(merge_page(run, read_identified_page(context, run.fingerprint, {}, std::move(page))));
    return std::move(run.rows);
}

Result<ScanImport> recognise_scan(const ScanContext& context, std::string_view administration_id, std::string pdf,
                                  std::string fingerprint, ScanSender* progress, const ScanOptions& options)
{
    ImportRun run{context, administration_id, std::move(fingerprint), {}, {}, {}, {}};
    {
        QM_TRY_ASSIGN(std::unique_ptr<PdfDocument> doc, open_pdf_document(pdf));
        const int32_t count = pdf_page_count(*doc);
        if (count < 1)
            return message_error("scan.pdf_empty");
        const unsigned workers = std::min(options.workers ? options.workers : default_scan_workers(), max_scan_workers);
        if (workers <= 1)
            QM_TRY(read_pages_in_turn(*doc, uint32_t(count), run, progress, options));
        else
            QM_TRY(read_pages_on_workers(*doc, uint32_t(count), run, progress, options, workers));
        QM_TRY(check_required_questions(context.model, run.scanned_pages, run.read_questions, context.student_labels));
        sort_scan_rows(run.rows);
        close_pdf_document(std::move(doc));
    }
    ScanImport out;
    out.pdf = std::move(pdf);
    out.fingerprint = std::move(run.fingerprint);
    out.pages = std::move(run.pages);
    out.rows = std::move(run.rows);
    return out;
}

Result<std::string> detect_administration(std::string_view pdf)
{
    QM_TRY_ASSIGN(std::unique_ptr<PdfDocument> doc, open_pdf_document(pdf));
    for (double scale : {recognition_scale, qr_retry_scale}) {
        QM_TRY_ASSIGN(PageImage rendering, render_pdf_page(*doc, 0, scale));
        PageImage page = straighten_page(std::move(rendering), scale);
        std::optional<std::string> payload = read_page_qr(page);
        if (!payload)
            continue;
        std::optional<std::string> admin = payload_administration(*payload);
        if (!admin)
            continue;
        if (admin->empty())
            break;
        close_pdf_document(std::move(doc));
        return std::move(*admin);
    }
    close_pdf_document(std::move(doc));
    return message_error("desk_no_session_code");
}

}  // namespace qm
