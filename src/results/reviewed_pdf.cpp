// The reviewed-work PDF's content and layout (see reviewed_pdf.h).
#include "results/reviewed_pdf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/i18n.h"
#include "core/numbers.h"
#include "core/pdf_writer.h"
#include "core/text.h"
#include "platform/fonts.h"
#include "platform/pdf_drawing.h"

namespace qm {

namespace {

// Builds one student's reviewed work in two stages. Question by question, add_reviewed_question
// fills a ReviewedContent with totals, appendix lines and annotations filed by sheet number.
// add_total_grade_line reads those totals, so it has to follow the last question.
// build_reviewed_document then draws the scans with their annotations, followed by the appendix.
// Problems found while drawing, such as a grid out of place or a column that is too full, come
// back as message errors instead of a document.
constexpr std::string_view em_dash = "\u2014";

bool is_choice(const Question& q) { return q.kind == "single" || q.kind == "multiple"; }

// The separator goes in front of each item but the first, so "A" and "C" with ", " give "A, C" and
// an empty list gives an empty text.
std::string joined(const std::vector<std::string>& items, std::string_view sep)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += sep;
        out += items[i];
    }
    return out;
}

// A correct text short enough for the annotation column: fewer than 25
// characters and on one line.
bool fits_annotation(std::string_view text)
{
    if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos)
        return false;
    // Counts characters rather than bytes, so an accented letter takes one place. 24 characters
    // still fit, 25 do not, and an empty text fits.
    return utf8_chars(text).size() < 25;
}

}  // namespace

Result<ReviewSections> parse_review_sections(const std::vector<std::string>& words)
{
    if (words.empty())
        return message_error("doc_choose_section");
    ReviewSections s;
    for (const std::string& w : words) {
        // The chain picks the member to switch on. The comparison is exact, so a word in capitals
        // ends at the null pointer and the request is refused.
        bool* flag = w == "scans"     ? &s.scans
                     : w == "points"  ? &s.points
                     : w == "key"     ? &s.key
                     : w == "answers" ? &s.answers
                     : w == "notes"   ? &s.notes
                     : w == "model"   ? &s.model
                     : w == "grade"   ? &s.grade
                                      : nullptr;
        if (!flag)
            return message_error("doc_choose_section");
        *flag = true;
    }
    return s;
}

std::string format_pdf_number(double value) { return format_points(value); }

// The order follows from the map's keys. add_reviewed_question looks at the size of the result:
// with none or several it cannot tell where the question was printed.
std::vector<uint32_t> sheets_with_marker(const ReviewSheets& sheets, uint32_t question)
{
    std::vector<uint32_t> out;
    for (const auto& [number, sheet] : sheets)
        if (sheet.markers.count(question))
            out.push_back(number);
    return out;
}

std::vector<std::string> missing_sheet_numbers(const std::set<uint32_t>& present, uint32_t pages)
{
    std::vector<std::string> out;
    // The test for 0 ends the loop when pages is the largest 32-bit value: n then wraps to 0,
    // which would still be <= pages, and the loop would not stop.
    for (uint32_t n = 1; n <= pages && n != 0; ++n)
        if (!present.count(n))
            out.push_back(format_u64(n));
    return out;
}

// The totals and appendix lines are added before the sheet is looked up. After
// "doc_question_ambiguous" content therefore already holds part of this question, and a second
// call for it would count it twice.
Status add_reviewed_question(const ReviewSections& sections, const Question& q,
                             const std::optional<StoredResult>& result, const ReviewSheets& sheets,
                             ReviewedContent& content)
{
    const bool choice = is_choice(q);
    const bool pending = result && result->pending;
    // Only final points are shown as numbers and counted.
    double awarded = 0;
    bool final_points = false;
    if (result && result->points) {
        awarded = *result->points;
        // With a maximum of 4, stored points of 4 are final, while 4.5, -1, a not-a-number value
        // or a pending result are not. Such a question shows as ungraded, or with a dash beside
        // the scan.
        final_points = std::isfinite(awarded) && awarded >= 0 && awarded <= q.max_points && !pending;
    }

    // The maximum counts for ungraded questions too. all_final can only go from true to false
    // here, so one open question rules out a grade for the whole document.
    content.maximum_total += q.max_points;
    if (!final_points)
        content.all_final = false;
    // Adding stops at the first question without final points: 2, pending, 3 leaves 2.
    // add_total_grade_line reads this sum only while all_final holds.
    if (content.all_final)
        content.points_total += awarded;

    const std::string stored_correct = joined(q.correct, ", ");
    // Trimming keeps a line break at the end of a model answer from counting as a second line in
    // fits_annotation.
    const std::string correct_text = choice ? stored_correct : std::string(trim(q.model_answer));
    const bool fits = fits_annotation(correct_text);

    // The lines are pushed in the order in which they appear under the question's heading: answer,
    // points, note, correct answer.
    std::vector<std::string> lines;
    if (sections.answers && choice) {
        // Tells a question without a stored row from one that has a row but no detected letter.
        // Other kinds than choice questions get no answer line.
        std::string a = !result                ? std::string(translate("doc_no_result"))
                        : result->answer.empty() ? std::string(translate("doc_no_choice"))
                                                 : result->answer;
        lines.push_back(translate_with(pending ? "doc_answer_pending" : "doc_answer", {a}));
    }
    // With scans the score stands in the annotation beside the question, so the appendix does not
    // repeat it.
    if (sections.points && !sections.scans)
        lines.push_back(translate_with(
            "doc_points", {final_points ? format_pdf_number(awarded) : std::string(translate("doc_ungraded")),
                           format_pdf_number(q.max_points)}));
    if (sections.notes && result && !is_blank(result->note))
        lines.push_back(translate_with(pending ? "doc_draft_note" : "doc_note", {result->note}));
    // The correct answer goes here for "model" on open questions, and for "key" when the
    // annotation cannot carry it. With "scans" and "key", "A, C" stays beside the scan, while a
    // model answer of 40 characters is printed here and the annotation refers to it.
    if ((sections.model && !choice) || (sections.key && !(sections.scans && fits))) {
        std::string answer = choice ? stored_correct : q.model_answer;
        if (is_blank(answer))
            answer = translate("doc_not_set");
        lines.push_back(translate_with("doc_model_answer", {answer}));
    }
    // Also decides whether the annotation gets the circled "i" and, with scans, whether an
    // annotation is needed when neither points nor key were chosen.
    const bool has_lines = !lines.empty();
    if (has_lines) {
        content.appendix.push_back(translate_with("doc_question", {format_u64(q.number)}));
        for (std::string& l : lines)
            content.appendix.push_back(std::move(l));
        // An empty entry becomes a blank line between this question and the next.
        content.appendix.emplace_back();
    }

    if (!sections.scans || !(sections.points || sections.key || has_lines))
        return ok();
    // The sheet number from the question's geometry comes first. The markers are searched when no
    // such sheet was supplied, and then exactly one sheet must hold the question. Whether the
    // geometry's sheet really shows the grid is checked later, in draw_sheet_page.
    uint32_t sheet = q.geometry.page_number;
    if (!sheets.count(sheet)) {
        std::vector<uint32_t> found = sheets_with_marker(sheets, q.number);
        if (found.size() != 1)
            return message_error("doc_question_ambiguous", {format_u64(q.number)});
        sheet = found.front();
    }
    ReviewOverlay overlay;
    // Element 1 is used as the question's top edge. A shorter box leaves crop_top empty, and
    // draw_sheet_page then checks the grid's horizontal place alone.
    if (q.geometry.crop_box.size() >= 2)
        overlay.crop_top = q.geometry.crop_box[1];
    if (sections.points)
        overlay.score_text = translate_with(
            "doc_overlay_score",
            {final_points ? format_pdf_number(awarded) : std::string(em_dash), format_pdf_number(q.max_points)});
    if (sections.key) {
        // Three cases: a dash when no correct answer is stored, the answer itself when it fits,
        // otherwise a pointer to the appendix, where the condition above has already put the full
        // text.
        std::string shown = correct_text.empty() ? std::string(em_dash)
                            : fits               ? correct_text
                                                 : std::string(translate("doc_see_appendix"));
        overlay.correct_text = translate_with("doc_correct", {shown});
    }
    overlay.question_number = q.number;
    overlay.has_appendix = has_lines;
    content.overlays[sheet].push_back(std::move(overlay));
    return ok();
}

void add_total_grade_line(const GradeScale& scale, ReviewedContent& content)
{
    std::string line;
    std::optional<double> grade;
    // grade stays empty when a question is still open or compute_grade gives no value; both lead
    // to the "no grade" line.
    if (content.all_final)
        grade = compute_grade(scale, content.points_total, content.maximum_total);
    if (grade) {
        // A grade that is not finite counts as failed and is not handed to grade_passes.
        const bool passed = std::isfinite(*grade) && grade_passes(scale, *grade);
        line = translate_with("doc_total_grade", {format_pdf_number(content.points_total),
                                                  format_pdf_number(content.maximum_total),
                                                  format_grade(scale, *grade)});
        line += "   \u00b7   ";
        line += translate(passed ? "grade_output_passed" : "grade_output_failed");
    } else {
        line = translate("doc_no_grade");
    }
    // Inserted before the question lines already gathered, so this belongs after the last question
    // and once per document; a second call would add a second line.
    content.appendix.insert(content.appendix.begin(), {line, std::string()});
}

// ---- Layout ------------------------------------------------------------------------

namespace {

// The annotation column, its text and the circled "i".
constexpr double column_reserve = mm(31);
// Horizontal places are measured from the left edge of the page. The text runs from 8 to 29 mm
// inside the 31 mm column, and the circled "i" at 26 mm shares the line of the short question
// number.
constexpr double column_text_x = mm(8);
constexpr double column_text_width = mm(21);  // the reserve less 8 mm and 2 mm
constexpr double info_mark_x = mm(26);
// Lower bound for the last annotation on a sheet; the others end at the next question's grid.
constexpr double column_bottom = mm(290);
constexpr double column_size = 8;
constexpr double column_step = 9;

// Where the question-number grid was printed, in pixels of a 150 dpi sheet:
// its centre 25.325 mm from the right edge of the page and 5.625 mm below the
// question's top edge.
constexpr double px_per_mm_150 = 150 / 25.4;
// About 149.6 pixels from the right edge and 33.2 below the question's top edge. The tolerance of
// 47 pixels is close to 8 mm.
constexpr double grid_from_right_px = 25.325 * px_per_mm_150;
constexpr double grid_below_top_px = 5.625 * px_per_mm_150;
constexpr int64_t marker_tolerance_px = 47;

// Appendix pages.
constexpr double appendix_x = mm(20);
constexpr double appendix_width = mm(170);
// With a step of 5.6 mm from 32 mm, the 43rd line stands at 267.2 mm, clear of the footer at 285
// mm. More lines or a larger step must keep that gap.
constexpr size_t appendix_lines_per_page = 43;

// Rounded half away from zero, limited to the signed 32-bit range; not a
// number gives 0.
int64_t round_pixel(double v)
{
    if (std::isnan(v))
        return 0;
    // The limits are applied before the cast, because converting a double outside the integer's
    // range is undefined. They also keep std::llabs in the caller from overflowing.
    const double r = std::round(v);
    if (r <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (r >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int64_t(r);
}

// out is extended only after wrapping has succeeded, so an error leaves it as it was.
Status append_wrapped(const PdfFont& font, std::string_view text, double size, double width,
                      std::vector<std::string>& out)
{
    QM_TRY_ASSIGN(std::vector<std::string> lines, wrap_text(font, text, size, width));
    for (std::string& l : lines)
        out.push_back(std::move(l));
    return ok();
}

// Both pointers borrow: one from the caller's annotation list, one from the sheet's marker map.
// They hold while draw_sheet_page runs, since neither container changes there.
struct PlacedOverlay {
    const ReviewOverlay* overlay;
    const MarkerBox* marker;
};

Status draw_sheet_page(pdf::Document& doc, uint32_t pages_number, std::vector<pdf::Ref>& kids,
                       pdf::Dict& xobjects, PdfFont& font, uint32_t n, const ReviewSheet& sheet,
                       const std::vector<ReviewOverlay>& list)
{
    // The JPEG bytes go in as they are, under the filter for JPEG data, so width and height have
    // to be those of the JPEG itself.
    pdf::Dict image;
    image.set("Type", pdf::name("XObject"));
    image.set("Subtype", pdf::name("Image"));
    image.set("Width", static_cast<long long>(sheet.width));
    image.set("Height", static_cast<long long>(sheet.height));
    image.set("BitsPerComponent", 8);
    image.set("ColorSpace", pdf::name("DeviceRGB"));
    image.set("Filter", pdf::name("DCTDecode"));
    // The sheet number makes the name unique in the resource dictionary that collects the images
    // of the whole document.
    const std::string image_name = "S" + format_u64(n);
    xobjects.set(image_name, doc.add(pdf::Object::stream(std::move(image), sheet.jpeg)));

    const double reserve = list.empty() ? 0 : column_reserve;
    const double w = sheet.width, h = sheet.height;
    // The smaller ratio keeps the proportions and fits both directions. A 1240 x 1754 scan beside
    // the column gets about 0.409 points per pixel: some 507 wide and 718 high, with 62 points
    // free above and below.
    const double s = std::min((pdf_page_width - reserve) / w, pdf_page_height / h);
    const double dw = w * s, dh = h * s;
    const double x = reserve + (pdf_page_width - reserve - dw) / 2;
    // PDF measures from the bottom, the annotations below from the top. Because the scan is
    // centred vertically, y is the margin on both sides and serves for both; another vertical
    // placement would need two values.
    const double y = (pdf_page_height - dh) / 2;

    // An image fills a unit square, which this matrix stretches to dw by dh at x, y. The closing Q
    // restores the page's own coordinates for the text that follows.
    std::string c = "q ";
    append_pdf_num(c, dw);
    c += " 0 0 ";
    append_pdf_num(c, dh);
    c += ' ';
    append_pdf_num(c, x);
    c += ' ';
    append_pdf_num(c, y);
    c += " cm /" + image_name + " Do Q\n";

    // Every grid of the sheet is checked before anything is drawn.
    std::vector<PlacedOverlay> placed;
    for (const ReviewOverlay& o : list) {
        auto it = sheet.markers.find(o.question_number);
        if (it == sheet.markers.end())
            return message_error("doc_marker_missing", {format_u64(o.question_number), format_u64(n)});
        const MarkerBox& m = it->second;
        // Compares the grid's centre with where it was printed. On a sheet 1240 pixels wide it is
        // expected at about 1090.4, so a box at 1070 with width 40 is off by 0 after rounding.
        const int64_t dx = round_pixel(m.x + m.w / 2.0 - (w - grid_from_right_px));
        // crop_top is in points, hence 150 / 72: a top edge at 72 points is pixel 150, and the
        // centre is expected at about 183.2.
        const int64_t dy =
            o.crop_top ? round_pixel(m.y + m.h / 2.0 - (*o.crop_top * 150 / 72 + grid_below_top_px)) : 0;
        // The larger of the two deviations counts; exactly 47 pixels is still accepted.
        if (std::max(std::llabs(dx), std::llabs(dy)) > marker_tolerance_px)
            return message_error("doc_marker_offset", {format_u64(o.question_number)});
        placed.push_back({&o, &m});
    }
    // The annotations are placed from top to bottom, since the room for one ends at the grid below
    // it. Grids at the same height keep their question order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const PlacedOverlay& a, const PlacedOverlay& b) { return a.marker->y < b.marker->y; });

    for (size_t k = 0; k < placed.size(); ++k) {
        const ReviewOverlay& o = *placed[k].overlay;
        // The first line stands 5 points below the grid's top edge, after scaling from scan pixels
        // to page points.
        const double t = y + placed[k].marker->y * s + 5;
        const double limit = k + 1 < placed.size() ? y + placed[k + 1].marker->y * s : column_bottom;
        std::vector<std::string> lines;
        if (o.score_text)
            QM_TRY(append_wrapped(font, *o.score_text, column_size, column_text_width, lines));
        if (o.correct_text)
            QM_TRY(append_wrapped(font, *o.correct_text, column_size, column_text_width, lines));
        // The question number stands at t and the wrapped lines follow in steps of 9 points, so
        // three lines need more than 27 points below t. Two grids at the same height leave no room
        // and fail here too.
        if (!(limit > t + column_step * double(lines.size())))
            return message_error("doc_overlay_space", {format_u64(o.question_number)});

        // Sets dark blue for filling and for lines, the latter for the circle. The closing Q keeps
        // colour and line width inside this annotation.
        c += "q 0.06 0.19 0.36 rg 0.06 0.19 0.36 RG 1 w\n";
        QM_TRY(draw_text(font, c, column_text_x, t, column_size,
                         translate_with("doc_question_short", {format_u64(o.question_number)}), "F"));
        if (o.has_appendix) {
            draw_circle(c, info_mark_x, t - 2.5, 4.5);
            QM_TRY(draw_text(font, c, info_mark_x - 0.9, t, column_size, "i", "F"));
        }
        for (size_t j = 0; j < lines.size(); ++j)
            QM_TRY(draw_text(font, c, column_text_x, t + column_step * double(j + 1), column_size, lines[j], "F"));
        c += "Q\n";
    }
    add_pdf_page(doc, pages_number, kids, std::move(c));
    return ok();
}

Status draw_appendix_pages(pdf::Document& doc, uint32_t pages_number, std::vector<pdf::Ref>& kids,
                           PdfFont& font, const std::vector<std::string>& appendix, std::string_view title,
                           std::string_view name, std::string_view number)
{
    // The header is wrapped into the same list as the content, so it stands on the first page
    // alone and its lines count towards that page's 43.
    std::vector<std::string> lines;
    std::string header = std::string(title) + " \u00b7 " + std::string(name) + " (" + std::string(number) + ")";
    QM_TRY(append_wrapped(font, header, 10, appendix_width, lines));
    lines.emplace_back();
    for (const std::string& line : appendix) {
        // Blank lines bypass the wrapping and take up one line of the page.
        if (line.empty()) {
            lines.emplace_back();
            continue;
        }
        QM_TRY(append_wrapped(font, replace_all(line, "\t", " "), 10, appendix_width, lines));
    }
    // Rounds up: 43 lines make one page, 44 make two. The header's blank line means there is at
    // least one page.
    const size_t pages = (lines.size() + appendix_lines_per_page - 1) / appendix_lines_per_page;
    for (size_t p = 0; p < pages; ++p) {
        std::string c;
        QM_TRY(draw_text(font, c, appendix_x, mm(20), 16, translate("doc_reviewed"), "F"));
        const size_t first = p * appendix_lines_per_page;
        for (size_t i = 0; i < appendix_lines_per_page && first + i < lines.size(); ++i)
            QM_TRY(draw_text(font, c, appendix_x, mm(32 + 5.6 * double(i)), 10, lines[first + i], "F"));
        // Numbers the appendix pages from 1, without counting the sheets before them.
        QM_TRY(draw_text(font, c, appendix_x, mm(285), 9, translate_with("doc_review_footer", {format_u64(p + 1)}),
                         "F"));
        add_pdf_page(doc, pages_number, kids, std::move(c));
    }
    return ok();
}

}  // namespace

Result<std::string> build_reviewed_document(const ReviewSheets& sheets, const ReviewOverlays& overlays,
                                            const std::vector<std::string>& appendix, std::string_view title,
                                            std::string_view name, std::string_view number)
{
    QM_TRY_ASSIGN(std::string arial_bytes, load_arial());
    std::optional<PdfFont> font = PdfFont::parse(arial_bytes);
    if (!font)
        return message_error("doc_invalid_font");

    pdf::Document doc("1.5");
    // Reserved before the pages are made, because pages refer to their parent while the page tree
    // itself is left to finish_pdf at the end.
    const uint32_t pages_number = doc.reserve();
    const uint32_t resources_number = doc.reserve();
    pdf::Dict xobjects;
    std::vector<pdf::Ref> kids;
    // Lets the choice below yield a reference in both cases, so a sheet without annotations needs
    // no copy of a list. Its empty list also gives the scan the full page width.
    static const std::vector<ReviewOverlay> none;
    // Pages follow the sheets. Annotations filed under a number that has no sheet are not drawn.
    for (const auto& [n, sheet] : sheets) {
        auto it = overlays.find(n);
        QM_TRY(draw_sheet_page(doc, pages_number, kids, xobjects, *font, n, sheet,
                               it == overlays.end() ? none : it->second));
    }
    if (!appendix.empty())
        QM_TRY(draw_appendix_pages(doc, pages_number, kids, *font, appendix, title, name, number));
    return finish_pdf(doc, pages_number, resources_number, kids, *font, std::move(arial_bytes), std::move(xobjects),
                      pdf::Dict());
}

}  // namespace qm
