// The scan import: one scanned PDF of filled-in booklets becomes one ScanRow
// per student and question. Every page is rendered at 150 dpi, identified by
// its QR code and checked against the administration, straightened, its
// questions located by their crop boxes or question-number grids, and each
// question's option boxes read by the pixel tests and, when one is
// installed, the vision row model; certain choice answers get their points.
//
// The import is all or nothing: the first error on any page ends it, and
// nothing of it is kept. It reads and writes no library: the scan job and
// --analyze (library/scan_job.h) load its ScanContext and store its rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "records/model.h"
#include "records/scan_context.h"
#include "platform/files.h"
#include "scan/marks.h"
#include "scan/recognition.h"
#include "records/scan.h"
#include "scan/vision.h"

namespace qm {

using ScanSender = Channel<ScanMessage>::Sender;

// ---- Scales and fixed places (pixels of a page rendered at 150 dpi) --------------

constexpr double recognition_scale = 150.0 / 72;  // every page is read at this scale
constexpr double qr_retry_scale = 300.0 / 72;     // only for a QR code unreadable at 150 dpi
constexpr double marker_column_from_right = 149.55708661417324;  // 25.325 mm: grid centre
constexpr double marker_drop = 33.21850393700788;  // 5.625 mm below the crop top: grid centre
constexpr int32_t marker_tolerance = 47;           // px: a grid farther off gives no offset
constexpr int32_t marker_dead_zone = 2;            // px: smaller offsets count as 0
constexpr double grid_band_lead = 12;              // points above a grid where its question begins
constexpr int32_t bubble_base = 171;               // px from the column offset to the box centres

// ---- The pieces, pure ------------------------------------------------------------

// A question-number grid used as a question's offset from its printed place.
struct MarkerOffset {
    MarkerBox box;
    int32_t dx = 0;
    int32_t dy = 0;
    bool operator==(const MarkerOffset&) const = default;
};

// The grid's offset from where a question with this crop box (left, top,
// right, bottom in points; at least two numbers, a caller's guarantee) has
// it: nothing when either component is more than 47 px off; components below
// 2 px count as 0.
std::optional<MarkerOffset> marker_offset(uint32_t page_width, const std::vector<double>& crop_box,
                                          const MarkerBox& grid);

// Whether `count` labels can be the answer to the question: never none, any
// number for "multiple", exactly one for every other kind.
bool answer_fits_kind(const Question& question, size_t count);

// Each option with the y of its row in band pixels (row × 150/72, truncated
// and saturated, minus y0), as many pairs as the shorter list.
std::vector<std::pair<std::string, int32_t>> option_row_offsets(const std::vector<std::string>& options,
                                                               const std::vector<double>& rows, uint32_t y0);

// One question found on a page.
struct LocatedQuestion {
    bool fixed_bottom = false;
    double bottom = 0;  // points; only with fixed_bottom
    const Question* question = nullptr;  // into the context's model
    double top = 0;     // points from the top of the page
    std::optional<MarkerBox> marker;  // the grid that located it or gave its offset
    int32_t dx = 0;
    int32_t dy = 0;
};

// The questions of booklet page `page` on a straightened page `width` pixels
// wide with these grids, sorted by top (model order among equal tops).
// "scan.question_unlocated" for a question of this page that has neither a
// four-number crop box nor its grid.
Result<std::vector<LocatedQuestion>> locate_page_questions(const Model& model, uint32_t page, uint32_t width,
                                                           const MarkerMap& markers);

// The pixel reading, the vision labels and the outcome of combining them.
struct Reading {
    std::vector<std::string> answer;  // sorted byte-wise
    bool review = true;
    double confidence = 0;
    bool operator==(const Reading&) const = default;
};

// Combines the pixel reading with the vision model's labels V (sorted) given
// the model's accuracy and validation count. Agreement of a well validated
// model may raise the confidence and clear the review; every disagreement
// leaves the row in review, and a vision answer is adopted only when the
// pixel reading itself asked for review and V fits the kind, always with a
// confidence between 0.35 and 0.49.
Reading combine_readings(const Question& question, const Reading& pixel, const std::vector<std::string>& vision,
                         double accuracy, uint64_t validation_count);

// The automatic points of a row: max_points when the sorted key equals the
// answer, 0 when it differs; nothing for a row in review or a question
// without a key.
std::optional<double> automatic_points(const Question& question, const std::vector<std::string>& answer, bool review);

// The answer shown to the teacher: the key joined by ", " for the choice
// kinds, the model answer for every other kind.
std::string model_text(const Question& question);

// Every student of the scan (ascending id) must have a row for every
// question of the pages scanned for them, and for the page-0 questions when
// all their pages were scanned; the first one missing fails with
// "scan.question_missing" (question number, student label).
Status check_required_questions(const Model& model, const std::map<std::string, std::set<uint32_t>>& scanned_pages,
                                const std::set<std::pair<std::string, uint32_t>>& rows,
                                const std::map<std::string, std::string>& labels);

// Stable sort by name, then student, then number (bytes compared).
void sort_scan_rows(std::vector<ScanRow>& rows);

// The RGB pixels as an 8-bit RGB PNG. Errors are the encoder's text.
Result<std::string> encode_png(RgbView pixels);

// The administration id in the first "ADMIN" pair of a payload, split at
// every "|" after the product word (which is not checked): nothing when no
// pair has the key; an empty text when its value is empty.
std::optional<std::string> payload_administration(std::string_view payload);

// ---- The import --------------------------------------------------------------------

// Threads that read pages beside the one that renders them.
constexpr unsigned max_scan_workers = 8;

// The processor's threads less one (the renderer's), 1 to 8.
unsigned default_scan_workers();

struct ScanOptions {
    // Workers that read the rendered pages: 0 for default_scan_workers(), 1
    // for every page on the calling thread alone, at most max_scan_workers.
    // The rows, messages and errors are the same for every number.
    unsigned workers = 0;
    // Set from another thread to end the import before its next page with
    // "desk_analysis_interrupted".
    const std::atomic<bool>* stop = nullptr;
    // When set, called with the page index (from 0) on the thread that is
    // about to read an identified page, before it does; tests hold a page
    // back with it to let later ones finish first.
    std::function<void(uint32_t)> reading_page;
};

// Recognises every page of `pdf` (whose SHA-256 is `fingerprint`) for the
// administration described by `context`. Sends one ScanProgress per page,
// in page order, through `progress` when it is given (a failed send is
// ignored). The ScanImport holds the bytes, their fingerprint, the page list
// and the rows. Renders on the calling thread alone; no worker it starts is
// left running when it returns or throws. Reads no library: the caller loads
// the context (library/scan_job.h).
Result<ScanImport> recognise_scan(const ScanContext& context, std::string_view administration_id, std::string pdf,
                                  std::string fingerprint, ScanSender* progress, const ScanOptions& options = {});

// One page as the import reads it after rendering, from a rendering at
// 150 dpi: its QR code (without a finer rendering to retry on), the code
// checked against the context, straightening, grids and marks; its rows.
Result<std::vector<ScanRow>> read_page_image(const ScanContext& context, std::string_view administration_id,
                                             PageImage rendering);

// The administration named on the first page, tried at 150 and then 300 dpi
// on the straightened rendering: "desk_no_session_code" when the page names
// none. The recognition checks every page fully afterwards.
Result<std::string> detect_administration(std::string_view pdf);

// The rows as --analyze prints them: one compact JSON array and a line feed.
std::string analyze_rows_json(const std::vector<ScanRow>& rows);

}  // namespace qm
