// The printed documents of a test: the answer-sheet booklets of an
// administration, the editor's proof and the answer key, with the marks that
// scanning relies on (corner marks, the page QR code, the question-number
// grid) and the sheet layout (one laid-out Question per test question).
//
// Every position here is read back from paper to the tenth of a millimetre,
// and an issued layout is compared byte for byte on a reprint: the layout
// depends on nothing but the test (fonts come from the fixed font folder).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts.h"
#include "platform/pdf_drawing.h"
#include "core/pdf_writer.h"
#include "core/error.h"
#include "records/draft.h"
#include "records/model.h"
#include "platform/files.h"

namespace qm {

// ---- Records -----------------------------------------------------------------

// One student on printed sheets, as the administration's snapshot has them.
// The proof uses one participant whose three texts are empty.
struct Participant {
    std::string student_id;
    std::string number;
    std::string name;
    bool operator==(const Participant&) const = default;
};

// What building sheets gives: the whole PDF, one laid-out question per test
// question (test order) and the pages of one booklet.
struct SheetSet {
    std::string pdf;
    std::vector<Question> questions;
    uint32_t pages_per_student = 0;
    Model model() const { return Model{pages_per_student, questions}; }
};

// The answer sheets of all or some students of one administration, as a
// class print receives them.
struct SheetBatch {
    std::string pdf;                  // each student's pages in turn
    std::vector<std::string> labels;  // "name (number)", in PDF order
    std::string model_json;           // the sheet Model as compact JSON
    std::string title;                // the test's title
    uint32_t pages_per_student = 0;
    bool all_students = false;
};

// The label of a student on printed matter and in print progress.
std::string participant_label(const Participant& p);

// One embedded question picture.
struct SheetImage {
    std::string name;  // resource name: I0, I1, ...
    double width = 0;  // pixels
    double height = 0;
};
using ImageMap = std::map<std::string, SheetImage>;  // image path -> picture

// ---- Fixed layout numbers (points, heights from the top of the page) ----------

constexpr double content_top = mm(58);
constexpr double content_bottom = mm(280);
constexpr double source_line_step = 16;
constexpr double source_room = 32;
constexpr double source_gap = 8;
constexpr double option_mark_x = mm(29);

// ---- Drawing operations ---------------------------------------------------------

// A horizontal line from 20 mm to 190 mm.
void draw_rule(std::string& content, double y_start, double y_end);
// A stroked rectangle by its left x, top height, width and height.
void draw_box(std::string& content, double x, double top, double width, double height);

// ---- Page marks ------------------------------------------------------------------

void draw_corner_marks(std::string& content);

// A QR code's modules, row by row from the top, true = dark.
struct QrModules {
    int width = 0;
    std::vector<bool> dark;
};
// Level M, smallest version, modes and mask as the encoder chooses. The
// encoder's message on failure.
Result<QrModules> encode_qr(std::string_view text);
// The inline image of the modules with a 4-module quiet zone, 27 mm square
// at x 141 mm, top 7 mm.
void draw_qr_modules(std::string& content, const QrModules& qr);
// Encodes the payload with "|LAYOUT|1" appended and draws it.
Status draw_sheet_qr(std::string& content, std::string_view payload);

// The 3 × 3 grid at the head of a question block encoding its number.
void draw_page_code_grid(std::string& content, uint32_t number, double y0);

struct HeaderLayout {
    double size = 0;
    std::vector<std::string> lines;
};
// The student header: at most four lines in 102 mm, shrinking from 8.5
// points by factors of 0.95; "doc_header_too_long" when the fixed Dutch
// reference text needs five lines.
Result<HeaderLayout> layout_header(const PdfFont& arial, std::string_view name,
                                   std::string_view number, std::string_view class_name,
                                   std::string_view date);
// The proof's name, number, class and date labels with lines to write on.
Status draw_write_in_labels(PdfFont& arial, std::string& content);

// ---- Question blocks ------------------------------------------------------------

struct QuestionBlock {
    std::string content;
    Question question;  // with its Geometry
    double next_y = 0;  // the next free height: closing rule + 4 mm
};
Result<QuestionBlock> layout_question(const Q& q, double y0, uint32_t page, PdfFont& arial,
                                      const ImageMap& images);

// ---- Documents ------------------------------------------------------------------

// The title's size and lines: 16 points, smaller in steps of 0.5 points until
// it takes at most two lines in 102 mm; "doc_long_title" when it needs three
// lines even at 8 points.
struct TitleLayout {
    double size = 0;
    std::vector<std::string> lines;
};
Result<TitleLayout> layout_sheet_title(const PdfFont& arial, std::string_view title);

// The content of every booklet page and the laid-out questions.
struct SheetLayout {
    std::vector<std::string> pages;
    std::vector<Question> questions;
};
struct SourceFonts;
// The layout pass: source-text chunks and question blocks placed on pages
// from the content top, a block never split, a source text continued under
// its heading; "doc_question_too_large" for a block taller than a page.
Result<SheetLayout> layout_sheet_pages(const Draft& draft, PdfFont& arial, SourceFonts& fonts,
                                       const ImageMap& images);

// Answer sheets: an empty administration id makes proof pages (EXAM codes,
// write-in labels). Fonts come from `windows_dir`/Fonts; the overloads
// without it use the WINDIR stand-in.
Result<SheetSet> make_sheets_pdf(const Draft& draft, std::string_view administration_id,
                                 std::string_view class_name, std::string_view date,
                                 const std::vector<Participant>& participants,
                                 const fs::Path& windows_dir);
Result<SheetSet> make_sheets_pdf(const Draft& draft, std::string_view administration_id,
                                 std::string_view class_name, std::string_view date,
                                 const std::vector<Participant>& participants);
Result<SheetSet> make_proof_pdf(const Draft& draft, const fs::Path& windows_dir);
Result<SheetSet> make_proof_pdf(const Draft& draft);
Result<std::string> make_answer_key_pdf(const Draft& draft, const fs::Path& windows_dir);
Result<std::string> make_answer_key_pdf(const Draft& draft);


// ---- Question pictures -------------------------------------------------------

// Pictures above this many pixels are refused before they are decoded.
constexpr uint64_t max_picture_pixels = 32'000'000;

struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string rgb;  // rows from the top, 3 bytes per pixel
};
// Decodes a PNG, JPEG, WebP or BMP picture and composites it on white.
Result<RgbPicture> decode_question_picture(std::string_view bytes);

}  // namespace qm
