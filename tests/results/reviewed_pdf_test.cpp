// The reviewed-work PDF's content and layout, from records made in the test:
// which lines and annotations each question gets, the total and grade line,
// the placement of the scans, the annotation column and its refusals, and
// the appendix pages, checked as content bytes and through poppler and qpdf.
#include <gtest/gtest.h>

#include <regex>

#include "authoring/pdf_oracles.h"
#include "core/i18n.h"
#include "platform/image_codec.h"
#include "results/reviewed_pdf.h"

namespace {

using qm::Question;
using qm::ReviewedContent;
using qm::ReviewOverlay;
using qm::ReviewSections;
using qm::ReviewSheet;
using qm::ReviewSheets;
using qm::StoredResult;

// Expected texts are looked up in the same catalog the PDF code draws on, so the tests pin which
// key and arguments are used and leave the wording free. The result follows the language set at
// the time of the call, which is why tests call set_language before building their tables.
std::string tr(std::string_view key) { return std::string(qm::translate(key)); }
std::string tr(std::string_view key, std::vector<std::string> args) { return qm::translate_with(key, args); }

// Success becomes the word "ok", so a comparison with an expected error text fails with a readable
// message and error() isn't read from a result that has none.
template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

// A refused word list is recorded as a failure here, and the test then goes on with default
// sections instead of dereferencing a failed result.
ReviewSections sections(const std::vector<std::string>& words)
{
    auto s = qm::parse_review_sections(words);
    EXPECT_TRUE(s.ok()) << err(s);
    return s.ok() ? *s : ReviewSections{};
}

// Builds a single-choice question whose crop box starts 100 points further down per number:
// question 3 spans 300 to 380 on a page 595 points wide. The annotation test relies on this when
// it compares crop_top with crop_box[1], as each question number gives a different value.
Question choice(uint32_t number, std::vector<std::string> correct, double max = 1, uint32_t page = 1)
{
    Question q;
    q.number = number;
    q.kind = "single";
    q.max_points = max;
    q.options = {"A", "B", "C"};
    q.correct = std::move(correct);
    q.geometry.page_number = page;
    q.geometry.crop_box = {0, 100.0 * number, 595, 100.0 * number + 80};
    return q;
}

// Starts from a choice question with no correct options, then drops the options as well, so the
// key text of an open question can come from model_answer alone. The crop box keeps the same
// spacing by number.
Question open(uint32_t number, std::string model_answer, double max = 2, uint32_t page = 1)
{
    Question q = choice(number, {}, max, page);
    q.kind = "open";
    q.options.clear();
    q.model_answer = std::move(model_answer);
    return q;
}

// The last field is the pending flag. False makes the result final, provided its points also lie
// between zero and the question's maximum; tests that need a pending result spell out StoredResult
// with true.
StoredResult final_result(std::string answer, double points, std::string note = "")
{
    return StoredResult{std::move(answer), points, std::move(note), false};
}

// One sheet whose markers name these questions.
ReviewSheets sheets_with(std::map<uint32_t, std::vector<uint32_t>> questions_by_sheet)
{
    // These sheets carry a size and markers but no JPEG, which is enough for choosing lines and
    // sheets. Tests that build a document use white_sheet instead. The marker positions are
    // arbitrary here, since the content tests look at which question numbers a sheet has.
    ReviewSheets out;
    for (const auto& [n, qs] : questions_by_sheet) {
        ReviewSheet s;
        s.width = 1241;
        s.height = 1754;
        for (uint32_t q : qs)
            s.markers[q] = qm::MarkerBox{1081, int32_t(200 * q), 20, 20};
        out[n] = std::move(s);
    }
    return out;
}

// Words are matched by case and without trimming, repeats are harmless, and an empty list is
// refused. One bad word spoils the whole list: "grade" followed by an empty word fails although
// "grade" alone would do.
TEST(ReviewedPdfSections, WordsAreExactAndCountOnce)
{
    qm::set_language("en");
    struct Case {
        std::vector<std::string> words;
        bool ok;
    } cases[] = {
        {{"scans"}, true},
        {{"scans", "scans"}, true},
        {{"scans", "points", "key", "answers", "notes", "model", "grade"}, true},
        {{}, false},
        {{"Scans"}, false},
        {{"note"}, false},
        {{"grade", ""}, false},
        {{"points "}, false},
    };
    for (const auto& c : cases) {
        auto s = qm::parse_review_sections(c.words);
        EXPECT_EQ(s.ok(), c.ok) << ::testing::PrintToString(c.words);
        // Both conditions are needed: if a list that should be refused is accepted, the
        // expectation above has already failed, and there is no error text to read.
        if (!c.ok && !s.ok()) {
            EXPECT_EQ(s.error().text(), tr("doc_choose_section"));
        }
    }
}

// Whole numbers lose their decimals, 0.1 shows no binary rounding digits, and 1e21 is written out
// in full without an exponent. Only the decimal mark changes with the language, so 2.5 becomes
// "2,5" in Dutch.
TEST(ReviewedPdfNumbers, ShortestFormWithTheTranslatedMark)
{
    qm::set_language("en");
    EXPECT_EQ(qm::format_pdf_number(2), "2");
    EXPECT_EQ(qm::format_pdf_number(2.5), "2.5");
    EXPECT_EQ(qm::format_pdf_number(0.1), "0.1");
    EXPECT_EQ(qm::format_pdf_number(1e21), "1000000000000000000000");
    qm::set_language("nl");
    EXPECT_EQ(qm::format_pdf_number(2.5), "2,5");
    EXPECT_EQ(qm::format_pdf_number(3), "3");
    // The language is process-wide state that outlives this test, so English is put back for
    // whatever runs next.
    qm::set_language("en");
}

// The first function lists, as text and in ascending order, the sheets from 1 to the expected
// count that are absent: having sheet 2 of 3 gives "1" and "3". The second finds the sheets whose
// markers name a question. Question 2 is on two sheets on purpose, and question 4 on none, the two
// situations in which a marker cannot settle the sheet.
TEST(ReviewedPdfSheets, MissingNumbersAndMarkers)
{
    EXPECT_EQ(qm::missing_sheet_numbers({}, 3), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(qm::missing_sheet_numbers({2}, 3), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(qm::missing_sheet_numbers({1, 2, 3}, 3), std::vector<std::string>{});
    const ReviewSheets s = sheets_with({{1, {1, 2}}, {2, {3, 2}}, {3, {}}});
    EXPECT_EQ(qm::sheets_with_marker(s, 2), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(qm::sheets_with_marker(s, 3), (std::vector<uint32_t>{2}));
    EXPECT_EQ(qm::sheets_with_marker(s, 4), std::vector<uint32_t>{});
}

// What one question contributes, for the sections chosen.
struct Contribution {
    std::vector<std::string> appendix;
    std::optional<ReviewOverlay> overlay;
    uint32_t sheet = 0;
    bool all_final = true;
    double points = 0;
};

// Runs one question through add_reviewed_question with fresh content, so nothing adds up between
// table rows. By default sheet 1 exists and has markers for questions 1 to 4, so each question of
// the tables finds its sheet without further setup.
Contribution contribute(const std::vector<std::string>& words, const Question& q, std::optional<StoredResult> r,
                        const ReviewSheets& sheets = sheets_with({{1, {1, 2, 3, 4}}}))
{
    ReviewedContent content;
    auto s = qm::add_reviewed_question(sections(words), q, r, sheets, content);
    EXPECT_TRUE(s.ok()) << err(s);
    Contribution c;
    c.appendix = content.appendix;
    // One question gives at most one annotation on one sheet. Without any the loop doesn't run:
    // overlay stays unset and sheet stays 0, which is no sheet number used in these tests.
    for (const auto& [n, list] : content.overlays) {
        EXPECT_EQ(list.size(), 1u);
        c.overlay = list.front();
        c.sheet = n;
    }
    c.all_final = content.all_final;
    c.points = content.points_total;
    return c;
}

// Each block opens with the question heading and closes with an empty line, but a question with
// nothing to report adds neither. Points count as final when the result isn't pending and they lie
// from 0 up to the maximum; 2 out of 1, -0.5 and a pending 1 all print as ungraded. A note of
// nothing but white space, the no-break space included, is dropped, while any other note keeps its
// outer spaces and line breaks.
TEST(ReviewedPdfContent, AppendixLinesOfOneQuestion)
{
    qm::set_language("en");
    // Headings are looked up after the language is set; the table below uses question 1 for choice
    // questions and question 3 for open ones.
    const std::string q1 = tr("doc_question", {"1"});
    const std::string q3 = tr("doc_question", {"3"});
    // At more than 24 characters this answer is too long to stand beside the scan. With scans
    // chosen, a key moves to the appendix when it exceeds 24 characters or has a line break. The
    // limit counts characters: the row of accented letters exceeds 24 bytes, two for each letter
    // in UTF-8, and still fits.
    const std::string long_answer = "The heart contracts and pushes the blood on.";
    // Each row gives the chosen sections, a question and its stored result, where nullopt means
    // that no result is stored, and the exact appendix lines expected. An empty list means the
    // question leaves no trace in the appendix.
    struct Case {
        const char* what;
        std::vector<std::string> words;
        Question q;
        std::optional<StoredResult> result;
        std::vector<std::string> appendix;
    } cases[] = {
        {"answer after correction", {"answers"}, choice(1, {"B"}), final_result("AC", 1),
         {q1, tr("doc_answer", {"AC"}), ""}},
        {"pending answer", {"answers"}, choice(1, {"B"}), StoredResult{"B", 1, "", true},
         {q1, tr("doc_answer_pending", {"B"}), ""}},
        {"no row", {"answers"}, choice(1, {"B"}), std::nullopt, {q1, tr("doc_answer", {tr("doc_no_result")}), ""}},
        {"empty answer", {"answers"}, choice(1, {"B"}), final_result("", 0),
         {q1, tr("doc_answer", {tr("doc_no_choice")}), ""}},
        {"answers skip open questions", {"answers"}, open(3, "x"), final_result("", 1), {}},
        {"points without scans", {"points"}, choice(1, {"B"}, 1.5), final_result("B", 1.5),
         {q1, tr("doc_points", {"1.5", "1.5"}), ""}},
        {"points above the maximum are not final", {"points"}, choice(1, {"B"}, 1), final_result("B", 2),
         {q1, tr("doc_points", {tr("doc_ungraded"), "1"}), ""}},
        {"negative points are not final", {"points"}, choice(1, {"B"}, 1), final_result("B", -0.5),
         {q1, tr("doc_points", {tr("doc_ungraded"), "1"}), ""}},
        {"pending points are not final", {"points"}, choice(1, {"B"}, 1), StoredResult{"B", 1, "", true},
         {q1, tr("doc_points", {tr("doc_ungraded"), "1"}), ""}},
        {"points with scans go beside the scan", {"scans", "points"}, choice(1, {"B"}), final_result("B", 1), {}},
        {"note as stored", {"notes"}, choice(1, {"B"}), final_result("B", 1, "  well done \n"),
         {q1, tr("doc_note", {"  well done \n"}), ""}},
        {"draft note", {"notes"}, choice(1, {"B"}), StoredResult{"B", 1, "check", true},
         {q1, tr("doc_draft_note", {"check"}), ""}},
        {"blank note", {"notes"}, choice(1, {"B"}), final_result("B", 1, " \t\u00a0"), {}},
        {"model answer of an open question", {"model"}, open(3, long_answer), std::nullopt,
         {q3, tr("doc_model_answer", {long_answer}), ""}},
        {"model skips choice questions", {"model"}, choice(1, {"A", "C"}), std::nullopt, {}},
        {"model answer not set", {"model"}, open(3, "  "), std::nullopt,
         {q3, tr("doc_model_answer", {tr("doc_not_set")}), ""}},
        {"key without scans", {"key"}, choice(1, {"A", "C"}), std::nullopt,
         {q1, tr("doc_model_answer", {"A, C"}), ""}},
        {"key that fits the scan", {"scans", "key"}, choice(1, {"A", "C"}), std::nullopt, {}},
        {"key too long for the scan", {"scans", "key"}, open(3, long_answer), std::nullopt,
         {q3, tr("doc_model_answer", {long_answer}), ""}},
        {"key with a line break", {"scans", "key"}, open(3, "a\nb"), std::nullopt,
         {q3, tr("doc_model_answer", {"a\nb"}), ""}},
        {"24 characters fit", {"scans", "key"}, open(3, "abcdefghijklmnopqrstuvwx"), std::nullopt, {}},
        {"25 characters do not", {"scans", "key"}, open(3, "abcdefghijklmnopqrstuvwxy"), std::nullopt,
         {q3, tr("doc_model_answer", {"abcdefghijklmnopqrstuvwxy"}), ""}},
        {"characters, not bytes", {"scans", "key"}, open(3, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), std::nullopt, {}},
        {"every line in order", {"answers", "points", "notes", "key"}, choice(1, {"B"}, 2), final_result("C", 0, "n"),
         {q1, tr("doc_answer", {"C"}), tr("doc_points", {"0", "2"}), tr("doc_note", {"n"}),
          tr("doc_model_answer", {"B"}), ""}},
    };
    // Comparing whole vectors also checks the order within a block (answer, points, note, key) and
    // the empty line that closes it.
    for (const auto& c : cases)
        EXPECT_EQ(contribute(c.words, c.q, c.result).appendix, c.appendix) << c.what;
}

// With scans chosen, points and key go beside the scan, and a note shows there just as a pointer
// to the appendix. A question gets an annotation if at least one of the three has something to
// show, so a chosen notes section without a note gives none. Leaving out the scans section
// suppresses annotations altogether.
TEST(ReviewedPdfContent, AnnotationsBesideTheScan)
{
    qm::set_language("en");
    // The dash stands in for a value that can't be shown: points that are pending or above the
    // maximum, or a choice question without correct options. The maximum is still printed beside
    // it.
    const std::string dash = "\u2014";
    // An unset score or correct means that this line must be absent, which differs from a line
    // holding a dash. has_appendix says the appendix has more on the question, either a note or a
    // key that was too long.
    struct Case {
        const char* what;
        std::vector<std::string> words;
        Question q;
        std::optional<StoredResult> result;
        std::optional<std::string> score, correct;
        bool annotated, has_appendix;
    } cases[] = {
        {"final points", {"scans", "points"}, choice(1, {"B"}, 1), final_result("B", 1), tr("doc_overlay_score", {"1", "1"}),
         std::nullopt, true, false},
        {"points over the maximum", {"scans", "points"}, choice(1, {"B"}, 1), final_result("B", 3),
         tr("doc_overlay_score", {dash, "1"}), std::nullopt, true, false},
        {"pending points", {"scans", "points"}, choice(1, {"B"}, 2), StoredResult{"B", 2, "", true},
         tr("doc_overlay_score", {dash, "2"}), std::nullopt, true, false},
        {"choice key", {"scans", "key"}, choice(1, {"A", "C"}), std::nullopt, std::nullopt, tr("doc_correct", {"A, C"}),
         true, false},
        {"long model answer", {"scans", "key"}, open(3, std::string(30, 'x')), std::nullopt, std::nullopt,
         tr("doc_correct", {tr("doc_see_appendix")}), true, true},
        {"no correct options", {"scans", "key"}, choice(1, {}), std::nullopt, std::nullopt, tr("doc_correct", {dash}),
         true, false},
        {"note only", {"scans", "notes"}, choice(2, {"B"}), final_result("B", 1, "look again"), std::nullopt,
         std::nullopt, true, true},
        {"no note, no annotation", {"scans", "notes"}, choice(2, {"B"}), final_result("B", 1), std::nullopt,
         std::nullopt, false, false},
        {"without scans nothing is annotated", {"points", "key"}, choice(1, {"B"}), final_result("B", 1),
         std::nullopt, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        Contribution got = contribute(c.words, c.q, c.result);
        // A fatal check, because the lines below dereference the overlay; a mismatch must stop
        // here. Rows that rightly expect no annotation are skipped next.
        ASSERT_EQ(got.overlay.has_value(), c.annotated) << c.what;
        if (!got.overlay)
            continue;
        EXPECT_EQ(got.overlay->score_text, c.score) << c.what;
        EXPECT_EQ(got.overlay->correct_text, c.correct) << c.what;
        EXPECT_EQ(got.overlay->has_appendix, c.has_appendix) << c.what;
        EXPECT_EQ(got.overlay->question_number, c.q.number) << c.what;
        // The crop top is passed on in points from the top of the page; the layout later compares
        // it with where the marker was found.
        EXPECT_EQ(got.overlay->crop_top, c.q.geometry.crop_box[1]) << c.what;
    }
}

// The page number recorded with the question wins if a sheet of that number exists. Otherwise
// exactly one sheet must carry the question's marker. Page 7 stands for a page that wasn't
// scanned, and page 0 is treated the same way.
TEST(ReviewedPdfContent, TheSheetOfAnAnnotation)
{
    qm::set_language("en");
    const ReviewSheets two = sheets_with({{1, {1, 2}}, {2, {3}}});
    // On its own page when that sheet exists, whatever the markers say.
    EXPECT_EQ(contribute({"scans", "points"}, choice(3, {"B"}, 1, 1), std::nullopt, two).sheet, 1u);
    // Elsewhere by its marker.
    EXPECT_EQ(contribute({"scans", "points"}, choice(3, {"B"}, 1, 7), std::nullopt, two).sheet, 2u);
    EXPECT_EQ(contribute({"scans", "points"}, choice(3, {"B"}, 1, 0), std::nullopt, two).sheet, 2u);

    // Question 3 claims page 5, which neither set has, so the markers must decide. Two sheets with
    // the marker and no sheet with it are both refused with the same message, as neither names a
    // single sheet.
    const ReviewSheets doubled = sheets_with({{1, {3}}, {2, {3}}});
    const ReviewSheets none = sheets_with({{1, {1}}, {2, {2}}});
    for (const ReviewSheets* s : {&doubled, &none}) {
        ReviewedContent content;
        auto r = qm::add_reviewed_question(sections({"scans", "key"}), choice(3, {"B"}, 1, 5), std::nullopt, *s,
                                           content);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), tr("doc_question_ambiguous", {"3"}));
    }
    // A question without annotation never needs its sheet.
    ReviewedContent content;
    // The question is open, so the answers section skips it and no annotation arises. The same
    // doubled markers that were refused above therefore do no harm.
    EXPECT_TRUE(qm::add_reviewed_question(sections({"scans", "answers"}), open(3, "x", 2, 5), std::nullopt, doubled,
                                          content)
                    .ok());
}

// Grades run from 1 for no points to 10 for full points, and 5.5 is the lowest pass. The expected
// grades below follow 1 + 9 * points / maximum.
qm::GradeScale nl_scale() { return qm::GradeScale{"NL", 1, 10, 5.5, 1}; }

// Adds all questions to one content so that points, maximum and finality build up, and then closes
// with the total line. With just the grade section chosen the questions add no lines of their own,
// so the result is the total line and its empty line. No sheets are needed, since nothing is
// annotated.
std::vector<std::string> grade_lines(const std::vector<std::pair<Question, std::optional<StoredResult>>>& questions,
                                     const qm::GradeScale& scale = nl_scale())
{
    ReviewedContent content;
    for (const auto& [q, r] : questions)
        EXPECT_TRUE(qm::add_reviewed_question(sections({"grade"}), q, r, {}, content).ok());
    // Must follow the loop: the total line is made from the sums that the questions have left in
    // content.
    qm::add_total_grade_line(scale, content);
    return content.appendix;
}

// The total line joins points, maximum, grade and verdict. A single question that isn't final
// withholds the grade of the whole exam, so no partial total gets printed.
TEST(ReviewedPdfContent, TotalAndGrade)
{
    qm::set_language("en");
    const std::string sep = "   \u00b7   ";
    // 2.5 of 4 points gives 1 + 9 * 2.5 / 4 = 6.625, printed as 6.6, which is above 5.5 and
    // passes.
    EXPECT_EQ(grade_lines({{choice(1, {"B"}, 1), final_result("B", 1)}, {open(2, "", 3), final_result("", 1.5)}}),
              (std::vector<std::string>{tr("doc_total_grade", {"2.5", "4", "6.6"}) + sep + tr("grade_output_passed"),
                                        ""}));
    // 1 of 4 points gives exactly 3.25, which must print as 3.3: a half rounds up, not to the even
    // digit.
    EXPECT_EQ(grade_lines({{choice(1, {"B"}, 1), final_result("A", 0)}, {open(2, "", 3), final_result("", 1)}}),
              (std::vector<std::string>{tr("doc_total_grade", {"1", "4", "3.3"}) + sep + tr("grade_output_failed"),
                                        ""}));
    // Lower is better: the passing grade is a ceiling.
    const qm::GradeScale de{"DE", 6, 1, 4, 1};
    // The scale runs down from 6 to 1, so full points give 6 - 5 * 4 / 4 = 1.0. The grade passes
    // because it lies below 4, where a plain "at least" test would fail it.
    EXPECT_EQ(grade_lines({{choice(1, {"B"}, 4), final_result("B", 4)}}, de),
              (std::vector<std::string>{tr("doc_total_grade", {"4", "4", "1.0"}) + sep + tr("grade_output_passed"),
                                        ""}));
    const std::vector<std::string> none{tr("doc_no_grade"), ""};
    // In turn: a question without a stored result, points above the maximum, and a pending result.
    // Each is enough to replace the total with the no-grade line.
    EXPECT_EQ(grade_lines({{choice(1, {"B"}, 1), final_result("B", 1)}, {open(2, "", 3), std::nullopt}}), none);
    EXPECT_EQ(grade_lines({{choice(1, {"B"}, 1), final_result("B", 2)}}), none);
    EXPECT_EQ(grade_lines({{choice(1, {"B"}, 1), StoredResult{"B", 1, "", true}}}), none);
    // No grade from the scale (nothing to score against).
    EXPECT_EQ(grade_lines({{choice(1, {"B"}, 0), final_result("B", 0)}}), none);

    qm::set_language("nl");
    // 2.5 of 3 points gives 8.5. The decimal mark must be a comma in the points and in the grade
    // alike.
    EXPECT_EQ(grade_lines({{choice(1, {"B"}, 3), final_result("B", 2.5)}}).front(),
              tr("doc_total_grade", {"2,5", "3", "8,5"}) + sep + tr("grade_output_passed"));
    qm::set_language("en");
}

// ---- Layout ------------------------------------------------------------------------

// A white sheet as the scans are: a 150 dpi page straightened.
ReviewSheet white_sheet(uint32_t w = 1241, uint32_t h = 1754)
{
    ReviewSheet s;
    // The layout tests embed the scan and list it with pdfimages, so the sheet needs a real JPEG.
    // At 150 dpi, 1241 by 1754 pixels is an A4 page.
    qm::PageImage img(w, h, 255);
    auto jpeg = qm::encode_jpeg(img, 93);
    EXPECT_TRUE(jpeg.ok());
    s.jpeg = jpeg.ok() ? *jpeg : "";
    s.width = w;
    s.height = h;
    return s;
}

// The grid of question `n` printed for a question whose top edge is
// `crop_top` points down the 1241 x 1754 sheet, shifted by (dx, dy) pixels.
qm::MarkerBox grid_at(double crop_top, int32_t dx = 0, int32_t dy = 0)
{
    // The expected centre lies 25.325 mm from the right edge and 5.625 mm below the crop top,
    // converted to pixels at 150 dpi. For a crop top of 150 points: 312.5 + 33.2 = 345.7 px, so
    // the 20 px box starts at 336. The shift is added after rounding, so it moves the box by
    // exactly that many pixels.
    const double cx = 1241 - 25.325 * 150 / 25.4, cy = crop_top * 150 / 72 + 5.625 * 150 / 25.4;
    return qm::MarkerBox{int32_t(std::lround(cx - 10)) + dx, int32_t(std::lround(cy - 10)) + dy, 20, 20};
}

ReviewOverlay overlay(uint32_t number, std::optional<double> crop_top, std::optional<std::string> score,
                      std::optional<std::string> correct, bool info = false)
{
    return ReviewOverlay{crop_top, std::move(score), std::move(correct), number, info};
}

// The decoded content stream of object `number`, glyph strings shown as <…>.
std::string content_of(const std::string& pdf, int number, bool keep_glyphs = false)
{
    // qpdf reads from disk, so the document is written to a file that must live until the command
    // has run.
    qmtest::PdfFile f(pdf);
    auto r = qmtest::run({"qpdf", "--show-object=" + std::to_string(number), "--filtered-stream-data",
                          f.path().string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Glyph numbers depend on the font, so they are masked and the text is checked separately by
    // extraction. The pattern needs at least one digit, so an empty string stays <> and blank
    // lines remain recognisable.
    return keep_glyphs ? r.out : std::regex_replace(r.out, std::regex("<[0-9A-F]+>"), "<…>");
}

// Without annotations the scan takes the full page width of 595.276 pt and is centred in height:
// (841.890 - 841.348) / 2 = 0.271. With annotations it shrinks to 507.402 pt and moves 87.874 pt
// to the right, which together make the page width again; the freed strip on the left holds the
// column.
TEST(ReviewedPdfLayout, TheScanFillsThePageOrStandsBesideTheColumn)
{
    qm::set_language("en");
    ReviewSheets sheets{{1, white_sheet()}, {2, white_sheet()}};
    sheets[2].markers[3] = grid_at(100);
    qm::ReviewOverlays overlays{{2, {overlay(3, 100.0, "1 / 1 pts", std::nullopt)}}};
    auto pdf = qm::build_reviewed_document(sheets, overlays, {}, "T", "N", "1");
    ASSERT_TRUE(pdf.ok()) << err(pdf);
    // Objects: 1 pages, 2 resources; per sheet image, content, page.
    EXPECT_EQ(content_of(*pdf, 4), "q 595.276 0 0 841.348 0.000 0.271 cm /S1 Do Q\n");
    // The second sheet's objects are 6, 7 and 8, so its content is object 7. The first 48
    // characters are the line that places the image; the annotation follows it.
    EXPECT_EQ(content_of(*pdf, 7).substr(0, 48), "q 507.402 0 0 717.149 87.874 62.370 cm /S2 Do Q\n");
    qmtest::PdfFile f(*pdf);
    EXPECT_EQ(f.qpdf_check().exit_code, 0);
    auto images = qmtest::run({"pdfimages", "-list", f.path().string()}).out;
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 4) << images;  // two header lines, two images
    // The listing names the encoding of each image; jpeg means the scans are stored as JPEG
    // streams and weren't unpacked to raw pixels.
    EXPECT_NE(images.find("jpeg"), std::string::npos);
}

TEST(ReviewedPdfLayout, OneAnnotationWithTheCircledMark)
{
    qm::set_language("en");
    ReviewSheets sheets{{1, white_sheet()}};
    sheets[1].markers[3] = grid_at(150);
    qm::ReviewOverlays overlays{
        {1, {overlay(3, 150.0, tr("doc_overlay_score", {"2", "3"}), tr("doc_correct", {tr("doc_see_appendix")}), true)}}};
    auto pdf = qm::build_reviewed_document(sheets, overlays, {}, "T", "N", "1");
    ASSERT_TRUE(pdf.ok()) << err(pdf);
    // The grid's top (336 px) lies 137.38 pt down the image, which starts
    // 62.37 pt down: the label's baseline 5 pt lower is 204.749 pt down.
    const std::string c = "73.70078740157481 ";
    // The baseline is 841.890 - 204.749 = 637.141, since PDF counts upwards. The circle has its
    // centre 2.5 pt above that and a radius of 4.5 pt, drawn as four Bezier curves that start at
    // its right edge. The q and Q around the block keep the blue colour from reaching anything
    // drawn later.
    EXPECT_EQ(content_of(*pdf, 4),
              "q 507.402 0 0 717.149 87.874 62.370 cm /S1 Do Q\n"
              "q 0.06 0.19 0.36 rg 0.06 0.19 0.36 RG 1 w\n"
              "BT /F 8.000 Tf 22.677 637.141 Td <…> Tj ET\n"
              "78.20078740157481 639.6408947572127 m 78.20078740157481 642.1261761322127 76.18606877657481 "
              "644.1408947572127 " + c + "644.1408947572127 c 71.21550602657481 644.1408947572127 69.20078740157481 "
              "642.1261761322127 69.20078740157481 639.6408947572127 c 69.20078740157481 637.1556133822127 "
              "71.21550602657481 635.1408947572127 " + c + "635.1408947572127 c 76.18606877657481 635.1408947572127 "
              "78.20078740157481 637.1556133822127 78.20078740157481 639.6408947572127 c S\n"
              "BT /F 8.000 Tf 72.801 637.141 Td <…> Tj ET\n"
              "BT /F 8.000 Tf 22.677 628.141 Td <…> Tj ET\n"
              "BT /F 8.000 Tf 22.677 619.141 Td <…> Tj ET\n"
              "BT /F 8.000 Tf 22.677 610.141 Td <…> Tj ET\n"
              "Q\n");
    // The glyphs were masked above, so what the lines say is checked through text extraction.
    const std::string text = qmtest::PdfFile(*pdf).text();
    // "Correct: see appendix" is wrapped to the column: "Correct: see", "appendix".
    for (const std::string& s : {tr("doc_question_short", {"3"}), std::string("\ni\n"),
                                 tr("doc_overlay_score", {"2", "3"}), std::string("Correct: see\nappendix")})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

// Without sheets the first free object, 3, is the content of the appendix page. The title's
// baseline is 20 mm from the top, the text starts at 32 mm and moves down 15.874 pt, or 5.6 mm,
// per line. The subject line comes first and an empty line after it; empty lines are drawn as
// empty strings and still take up their space. The tab in the answer must come out as a space.
TEST(ReviewedPdfLayout, AnAppendixPage)
{
    qm::set_language("en");
    auto pdf = qm::build_reviewed_document({}, {}, {"Question 1", "Answer:\tB", ""}, "Biology", "Ada Lovelace", "12");
    ASSERT_TRUE(pdf.ok()) << err(pdf);
    EXPECT_EQ(content_of(*pdf, 3),
              "BT /F 16.000 Tf 56.693 785.197 Td <…> Tj ET\n"
              "BT /F 10.000 Tf 56.693 751.181 Td <…> Tj ET\n"
              "BT /F 10.000 Tf 56.693 735.307 Td <> Tj ET\n"
              "BT /F 10.000 Tf 56.693 719.433 Td <…> Tj ET\n"
              "BT /F 10.000 Tf 56.693 703.559 Td <…> Tj ET\n"
              "BT /F 10.000 Tf 56.693 687.685 Td <> Tj ET\n"
              "BT /F 9.000 Tf 56.693 34.016 Td <…> Tj ET\n");
    const std::string text = qmtest::PdfFile(*pdf).text();
    for (const std::string& s : {tr("doc_reviewed"), std::string("Biology \u00b7 Ada Lovelace (12)"),
                                 std::string("Answer: B"), tr("doc_review_footer", {"1"})})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    EXPECT_EQ(content_of(*pdf, 3, true).find("0.06 0.19 0.36"), std::string::npos);  // appendix text is black
}

// French texts put a no-break space before the colon, and the note holds a narrow one as well.
// Both must print as ordinary gaps, not as missing glyphs, and still be mapped back to their own
// characters.
TEST(ReviewedPdfLayout, FrenchNoBreakSpacesPrintAsSpaces)
{
    qm::set_language("fr");
    const std::vector<std::string> lines = {tr("doc_question", {"1"}), tr("doc_answer", {"B"}),
                                            tr("doc_points", {"1", "2"}), tr("doc_note", {"Tr\u00e8s bien\u202f!"}),
                                            tr("doc_model_answer", {"B"}), ""};
    auto pdf = qm::build_reviewed_document({}, {}, lines, "Biologie", "Ada Lovelace", "12");
    ASSERT_TRUE(pdf.ok()) << err(pdf);
    qmtest::PdfFile f(*pdf);
    EXPECT_EQ(f.qpdf_check().exit_code, 0);
    const std::string text = f.text();
    for (const std::string& s : {tr("doc_answer", {"B"}), tr("doc_points", {"1", "2"}),
                                 tr("doc_note", {"Tr\u00e8s bien\u202f!"}), tr("doc_model_answer", {"B"})}) {
        // Guards the premise: if the catalog had plain spaces here, the checks that follow would
        // pass without testing anything.
        EXPECT_NE(s.find("\u00a0:"), std::string::npos) << s << ": the catalog sets no no-break space";
        EXPECT_NE(text.find(qmtest::as_extracted(s)), std::string::npos) << s << "\n" << text;
    }
    // The last three columns of the pdffonts listing say embedded, not a subset, and with a
    // Unicode map.
    EXPECT_NE(f.fonts().find("Arial                                CID TrueType      Identity-H       yes no  yes"),
              std::string::npos)
        << f.fonts();
    // The Unicode map sits in a compressed stream, so the file is unpacked before searching it for
    // the two characters.
    const std::string raw = f.uncompressed();
    EXPECT_NE(raw.find("> <00A0>\n"), std::string::npos) << "no glyph maps to U+00A0";
    EXPECT_NE(raw.find("> <202F>\n"), std::string::npos) << "no glyph maps to U+202F";
    qm::set_language("en");
}

TEST(ReviewedPdfLayout, FortyFourLinesMakeTwoAppendixPages)
{
    qm::set_language("en");
    // The header and its blank line count: 42 lines more give 44.
    std::vector<std::string> lines;
    for (int i = 1; i <= 42; ++i)
        lines.push_back("line " + std::to_string(i));
    auto pdf = qm::build_reviewed_document({}, {}, lines, "T", "N", "1");
    ASSERT_TRUE(pdf.ok()) << err(pdf);
    qmtest::PdfFile f(*pdf);
    EXPECT_EQ(f.qpdf_check().exit_code, 0);
    const std::string one = f.text(1), two = f.text(2);
    EXPECT_NE(one.find(tr("doc_review_footer", {"1"})), std::string::npos);
    EXPECT_NE(one.find("line 41\n"), std::string::npos);
    EXPECT_EQ(one.find("line 42\n"), std::string::npos);
    EXPECT_NE(two.find("line 42"), std::string::npos);
    EXPECT_NE(two.find(tr("doc_review_footer", {"2"})), std::string::npos);
    EXPECT_NE(two.find(tr("doc_reviewed")), std::string::npos);

    lines.pop_back();  // 43 lines: one page
    auto single = qm::build_reviewed_document({}, {}, lines, "T", "N", "1");
    ASSERT_TRUE(single.ok());
    // Asking for a page beyond the last one yields no text, which shows that the document ends
    // after page 1.
    EXPECT_EQ(qmtest::PdfFile(*single).text(2), "");
}

// `n` words that wrap one a line in the annotation column.
std::string words(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? " " : "") + std::string("xxxxxxxx");
    return s;
}

// Every marker must be found, and found near its expected place: 47 px (7.96 mm) off is accepted
// and 48 px (8.13 mm) is not. Then the text must fit. Its last baseline lies 5 pt plus 9 pt per
// extra line below the grid's top and must not pass the next grid's top. Two extra lines need 23
// pt: grids 16 px apart leave 6.5 pt and are refused, grids 83 px apart leave 33.9 pt and are
// accepted.
TEST(ReviewedPdfLayout, RefusedAnnotations)
{
    qm::set_language("en");
    // Each row sets the markers found on sheet 1 and the annotations wanted there. In the row that
    // checks before drawing, questions 3 and 4 are also too close, yet the missing marker of
    // question 5 is reported, because all markers are checked before any space is measured. The
    // sorting row lists the lower question first; taken in that order, its next grid would seem to
    // lie above it.
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, qm::MarkerBox>> markers;
        std::vector<ReviewOverlay> list;
        std::string error;  // "" = accepted
    } cases[] = {
        {"on its place", {{3, grid_at(100)}}, {overlay(3, 100.0, "s", "c")}, ""},
        {"47 px right", {{3, grid_at(100, 47)}}, {overlay(3, 100.0, "s", "c")}, ""},
        {"48 px right", {{3, grid_at(100, 48)}}, {overlay(3, 100.0, "s", "c")}, tr("doc_marker_offset", {"3"})},
        {"47 px left", {{3, grid_at(100, -47)}}, {overlay(3, 100.0, "s", "c")}, ""},
        {"48 px left", {{3, grid_at(100, -48)}}, {overlay(3, 100.0, "s", "c")}, tr("doc_marker_offset", {"3"})},
        {"47 px down", {{3, grid_at(100, 0, 47)}}, {overlay(3, 100.0, "s", "c")}, ""},
        {"48 px down", {{3, grid_at(100, 0, 48)}}, {overlay(3, 100.0, "s", "c")}, tr("doc_marker_offset", {"3"})},
        {"48 px up", {{3, grid_at(100, 0, -48)}}, {overlay(3, 100.0, "s", "c")}, tr("doc_marker_offset", {"3"})},
        {"no crop top: only across", {{3, grid_at(100, 0, 300)}}, {overlay(3, std::nullopt, "s", "c")}, ""},
        {"marker missing", {{4, grid_at(100)}}, {overlay(3, 100.0, "s", "c")}, tr("doc_marker_missing", {"3", "1"})},
        {"checked before drawing", {{3, grid_at(100)}, {4, grid_at(110)}},
         {overlay(3, 100.0, "s", "c"), overlay(4, 110.0, "s", "c"), overlay(5, 300.0, "s", "c")},
         tr("doc_marker_missing", {"5", "1"})},
        {"too close for two lines", {{3, grid_at(100)}, {4, grid_at(108)}},
         {overlay(3, 100.0, "s", "c"), overlay(4, 108.0, "s", "c")}, tr("doc_overlay_space", {"3"})},
        {"far enough for two lines", {{3, grid_at(100)}, {4, grid_at(140)}},
         {overlay(3, 100.0, "s", "c"), overlay(4, 140.0, "s", "c")}, ""},
        // Grids 7 pt apart on the page are 6.1 pt apart on the scaled scan.
        {"the mark alone needs only the next top below its text", {{3, grid_at(100)}, {4, grid_at(107)}},
         {overlay(3, 100.0, std::nullopt, std::nullopt, true), overlay(4, 107.0, "s", std::nullopt)}, ""},
        {"one line more does not fit there", {{3, grid_at(100)}, {4, grid_at(107)}},
         {overlay(3, 100.0, "s", std::nullopt, true), overlay(4, 107.0, "s", std::nullopt)},
         tr("doc_overlay_space", {"3"})},
        {"sorted by marker top", {{3, grid_at(300)}, {4, grid_at(100)}},
         {overlay(3, 300.0, "s", "c"), overlay(4, 100.0, "s", "c")}, ""},
        // Its text starts 712.97 pt down; twelve lines end at 820.97, within 290 mm.
        {"the last one may reach 290 mm", {{3, grid_at(747)}}, {overlay(3, 747.0, "s", words(11))}, ""},
        {"not beyond", {{3, grid_at(747)}}, {overlay(3, 747.0, "s", words(12))}, tr("doc_overlay_space", {"3"})},
    };
    for (const auto& c : cases) {
        // A new sheet for each row, since the markers are written into it and would otherwise
        // carry over to the next one.
        ReviewSheets sheets{{1, white_sheet()}};
        for (const auto& [n, box] : c.markers)
            sheets[1].markers[n] = box;
        auto pdf = qm::build_reviewed_document(sheets, {{1, c.list}}, {}, "T", "N", "1");
        // A refusal gives an error for the whole document and not a PDF with that annotation left
        // out. In the two last rows, 11 words put the final baseline at 820.97 pt and a twelfth
        // would put it at 829.97, past the 822.05 pt that 290 mm comes to.
        EXPECT_EQ(pdf.ok() ? std::string() : pdf.error().text(), c.error) << c.what;
    }
}

}  // namespace
