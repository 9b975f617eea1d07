// The reviewed-work PDF of one student: what it says and how it is laid out.
//
// The work library reads the administration, the results and the archived
// sheets (library/reviewed_pdf.h); everything here is computed from what it
// read: the section words, each question's appendix lines and its
// annotation beside the scan, the total and grade line, and the document
// itself (one page per straightened sheet with a dark blue annotation column,
// then appendix pages of plain text).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "records/model.h"
#include "records/scan.h"  // MarkerBox
#include "results/grading.h"

namespace qm {

// ---- Records ------------------------------------------------------------------

// One archived sheet prepared for the document: the straightened 150 dpi
// page as JPEG (embedded unchanged), its size, and where its question-number
// grids were found (question number -> box in pixels of that page).
struct ReviewSheet {
    std::string jpeg;
    uint32_t width = 0;
    uint32_t height = 0;
    std::map<uint32_t, MarkerBox> markers;
};
// By sheet number, 1 .. pages per student.
using ReviewSheets = std::map<uint32_t, ReviewSheet>;

// One annotation beside a question on its sheet.
struct ReviewOverlay {
    std::optional<double> crop_top;  // the question's top edge, points from the top of the sheet
    std::optional<std::string> score_text;
    std::optional<std::string> correct_text;
    uint32_t question_number = 0;
    bool has_appendix = false;  // drawn as a circled "i"
};
// By sheet number, each list in question order.
using ReviewOverlays = std::map<uint32_t, std::vector<ReviewOverlay>>;

// The parts of the document the teacher chose.
struct ReviewSections {
    bool scans = false;
    bool points = false;
    bool key = false;
    bool answers = false;
    bool notes = false;
    bool model = false;
    bool grade = false;
};
// Each word exactly one of "scans", "points", "key", "answers", "notes",
// "model", "grade" (a repeated word counts once); none, or any other word:
// "doc_choose_section".
Result<ReviewSections> parse_review_sections(const std::vector<std::string>& words);

// A question's stored result as the document reads it.
struct StoredResult {
    std::string answer;  // detected letters after correction, "" when none
    std::optional<double> points;
    std::string note;
    bool pending = false;
};

// ---- Composition --------------------------------------------------------------------

// Shortest decimal form without exponent, the translated decimal mark
// ("2", "2.5"; "2,5" in Dutch).
std::string format_pdf_number(double value);

// The sheets whose markers hold this question number, ascending.
std::vector<uint32_t> sheets_with_marker(const ReviewSheets& sheets, uint32_t question);

// Each number 1 .. pages that is not present, ascending, in decimal.
std::vector<std::string> missing_sheet_numbers(const std::set<uint32_t>& present, uint32_t pages);

// The document's content as it is gathered question by question.
struct ReviewedContent {
    ReviewOverlays overlays;
    std::vector<std::string> appendix;  // "" is a blank line
    double maximum_total = 0;
    double points_total = 0;  // of final points, while all so far are final
    bool all_final = true;
};

// Adds one question (in ascending question order): its totals, its
// appendix lines under a "Question n" heading, and with "scans" its
// annotation on the sheet that holds it ("doc_question_ambiguous" when no
// single sheet does). `result` is absent when the question has no stored row.
Status add_reviewed_question(const ReviewSections& sections, const Question& question,
                             const std::optional<StoredResult>& result, const ReviewSheets& sheets,
                             ReviewedContent& content);

// The total and grade line at the top of the appendix (with its blank line).
void add_total_grade_line(const GradeScale& scale, ReviewedContent& content);

// ---- Layout ------------------------------------------------------------------------

// The A4 PDF: one page per sheet (ascending), the scan fitted beside a 31 mm
// annotation column when the sheet has annotations, then the appendix lines
// under a header of title, name and number, 43 lines a page. Errors:
// "doc_invalid_font", "doc_marker_missing", "doc_marker_offset" (a grid more
// than 47 pixels from its printed place), "doc_overlay_space", and those of
// the font and its text.
Result<std::string> build_reviewed_document(const ReviewSheets& sheets, const ReviewOverlays& overlays,
                                            const std::vector<std::string>& appendix, std::string_view title,
                                            std::string_view name, std::string_view number);

}  // namespace qm
