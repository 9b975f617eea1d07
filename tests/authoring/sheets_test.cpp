// The printed documents: page marks, question blocks, pagination, booklets
// per participant, the proof and the answer key, checked by their content
// bytes and through independent readers (qpdf, poppler, zxing-cpp).
#include "authoring/sheets.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <random>
#include <set>
#include <sstream>

#include "authoring/pdf_oracles.h"
#include "authoring/source_pdf.h"
#include "core/numbers.h"
#include "core/i18n.h"
#include "records/sheet_code.h"

namespace {

using qmtest::PdfFile;
using qmtest::px150;

// The font files are looked up in a folder named Fonts below this root; the test that copies
// single fonts into a scratch folder builds the same shape.
const qm::fs::Path fonts_root = qm::fs::Path(QM_DIST_DIR) / "windows";
// Both ids are 16 lowercase hex digits, the same form students() gives its participants. They
// appear in the QR payloads that the document tests compare letter for letter, so a change here
// moves through to those expectations.
const std::string exam = "9a8b7c6d5e4f3a2b";
const std::string admin = "0123456789abcdef";

// Loads and parses the font again at each call, from the same root the generator gets, so widths
// measured in a test agree with those in the document under test. Both results are dereferenced
// directly: the dist folder must hold a valid Arial.
qm::PdfFont arial()
{
    return *qm::PdfFont::parse(*qm::load_arial(fonts_root));
}

// Starts from the default question and overrides only what the tests vary. The options must not be
// empty, because the correct answer is taken from the first entry.
qm::Q choice(uint32_t n, std::string text, std::map<std::string, std::string> options,
             std::string kind = "single")
{
    qm::Q q = qm::default_question();
    q.number = n;
    q.text = std::move(text);
    q.kind = std::move(kind);
    q.options = std::move(options);
    // A std::map is ordered by key, so the first entry is the lowest letter whatever order the
    // caller wrote: options B and A still give the correct answer A.
    q.correct = {q.options.begin()->first};
    return q;
}

qm::Q abc(uint32_t n, std::string text = "Which organ pumps blood?")
{
    return choice(n, std::move(text), {{"A", "Heart"}, {"B", "Lung"}, {"C", "Liver"}});
}

// The line count sets the height of the writing box: three lines give a box of 19.5 mm, or 6.5 mm
// per line. The options are cleared so that nothing from the default question can be laid out as a
// choice.
qm::Q open_q(uint32_t n, std::string text, uint32_t lines)
{
    qm::Q q = qm::default_question();
    q.number = n;
    q.kind = "open";
    q.text = std::move(text);
    q.options.clear();
    q.answer_lines = lines;
    return q;
}

// Width and height are those of the drawing box itself. The block around it takes 18 mm more, 10
// above the box and 8 below, which is how the pagination cases arrive at their limits.
qm::Q drawing_q(uint32_t n, double width, double height, std::string grid = "none")
{
    qm::Q q = qm::default_question();
    q.number = n;
    q.kind = "drawing";
    q.text = "Draw it.";
    q.options.clear();
    q.drawing_width_mm = width;
    q.drawing_height_mm = height;
    q.drawing_grid = std::move(grid);
    return q;
}

// Keeps the exam id and version fixed, so that two drafts built here differ only in their
// questions and title and their payloads can be predicted.
qm::Draft draft_of(std::vector<qm::Q> questions, std::string title = "Biology")
{
    qm::Draft d;
    d.title = std::move(title);
    d.exam_id = exam;
    d.version_label = "1";
    d.questions = std::move(questions);
    return d;
}

// Makes participants that differ in id, number and name, so a page with another student's data is
// noticed. The first is 0000000000abc000, number 10, Student A; the second ends in abc001, number
// 11, Student B. The letters run out after 26 students.
std::vector<qm::Participant> students(size_t n)
{
    std::vector<qm::Participant> out;
    for (size_t i = 0; i < n; ++i) {
        // Sixteen hex digits and the terminating zero.
        char id[17];
        std::snprintf(id, sizeof id, "%016zx", 0xabc000 + i);
        out.push_back({id, std::to_string(10 + i), "Student " + std::string(1, char('A' + i))});
    }
    return out;
}

// Makes the booklets with the fixed class and date that the header checks look for. A helper that
// returns a value cannot use ASSERT, so a failure is recorded with EXPECT and an empty set is
// returned; the calling test then goes on with that empty set.
qm::SheetSet sheets(const qm::Draft& d, const std::vector<qm::Participant>& ps)
{
    auto r = qm::make_sheets_pdf(d, admin, "4A", "2030-01-05", ps, fonts_root);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    return r.ok() ? std::move(r).value() : qm::SheetSet{};
}

// Folds the outcome into one string, so success and each error message can be compared with the
// same EXPECT_EQ. The participant count can be zero, to reach the check on an empty class.
std::string failure(const qm::Draft& d, size_t participants = 1)
{
    auto r = qm::make_sheets_pdf(d, admin, "4A", "2030-01-05", students(participants), fonts_root);
    return r.ok() ? "ok" : r.error().text();
}

// Fills the picture with noise from a seeded generator, so the same arguments give the same pixels
// on each run and another seed gives a different picture. Four channels give random alpha values
// too; any other count makes a three-channel picture.
std::string png(int w, int h, int channels, uint32_t seed = 7)
{
    cv::Mat img(h, w, channels == 4 ? CV_8UC4 : CV_8UC3);
    std::mt19937 rng(seed);
    // The inner loop runs over bytes, not pixels, hence the width times the channel count.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * channels; ++x)
            img.ptr<uint8_t>(y)[x] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> out;
    cv::imencode(".png", img, out);
    return std::string(out.begin(), out.end());
}

// Moves on by one character after a match, so overlapping occurrences count separately. The
// patterns used here end in an operator and a line feed or are otherwise distinct, so they do not
// overlap.
size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

// ---- Marks ------------------------------------------------------------------

TEST(SheetMarks, CornerMarksBytes)
{
    // The marks are 6 mm squares (17.008 points) placed 7 mm from the page edges. PDF measures
    // upwards from the foot of the page, so the top-left mark has its lower edge at 841.890 - 13
    // mm = 805.039. A white 3 mm square is painted 1.5 mm inside three of them, after which black
    // is set again; the bottom-right mark stays solid, which tells a reader which way up the page
    // is.
    std::string c;
    qm::draw_corner_marks(c);
    EXPECT_EQ(c,
              "19.843 805.039 17.008 17.008 re f\n1 g\n24.094 809.291 8.504 8.504 re f\n0 g\n"
              "558.425 805.039 17.008 17.008 re f\n1 g\n562.677 809.291 8.504 8.504 re f\n0 g\n"
              "19.843 19.843 17.008 17.008 re f\n1 g\n24.094 24.094 8.504 8.504 re f\n0 g\n"
              "558.425 19.843 17.008 17.008 re f\n");
}

TEST(SheetMarks, QrInlineImageOfA25ModuleCode)
{
    // A version-2 code has 25 modules: a 33 × 33 picture, 5 bytes per row,
    // the last byte's low 7 bits white. All modules dark shows the quiet zone.
    qm::QrModules qr;
    // Set by hand instead of encoding a text, so the expected picture follows from the module
    // pattern alone and not from the encoder.
    qr.width = 25;
    qr.dark.assign(25 * 25, true);
    std::string c;
    qm::draw_qr_modules(c, qr);
    // The picture is 27 mm square (76.535 points), with its left edge at 141 mm and its top at 7
    // mm. Interpolation is off so that the module edges stay sharp when scaled.
    std::string expected = "q 76.535 0 0 76.535 399.685 745.512 cm\nBI /W 33 /H 33 /BPC 1 /CS /G /I false /F /AHx ID\n";
    // A set bit is white. In F0000007FF the F is the quiet zone of 4 modules, six zeros and the
    // top bit of the 7 are the 25 dark modules, and the remaining 11 bits are the right quiet zone
    // and the 7 bits of padding.
    for (int r = 0; r < 33; ++r)
        expected += (r >= 4 && r < 29) ? "F0000007FF\n" : "FFFFFFFFFF\n";
    expected += ">\nEI Q\n";
    EXPECT_EQ(c, expected);

    // One dark module in the top-left corner and one in the bottom-right.
    qr.dark.assign(25 * 25, false);
    qr.dark[0] = qr.dark[25 * 25 - 1] = true;
    c.clear();
    qm::draw_qr_modules(c, qr);
    // Four white rows come first, then the module at column 4 of the picture: the fifth bit of the
    // first byte is cleared, which turns FF into F7.
    EXPECT_NE(c.find("ID\nFFFFFFFFFF\nFFFFFFFFFF\nFFFFFFFFFF\nFFFFFFFFFF\nF7FFFFFFFF\n"), std::string::npos);
    // The last module is at column 4 + 24 = 28, the fifth bit of the fourth byte. Finding it there
    // in the last row before the quiet zone shows that rows run downwards and columns to the
    // right.
    EXPECT_NE(c.find("\nFFFFFFF7FF\nFFFFFFFFFF\nFFFFFFFFFF\nFFFFFFFFFF\nFFFFFFFFFF\n>\nEI Q\n"), std::string::npos);
}

TEST(SheetMarks, QrCodeUsesTheSmallestVersionAtLevelM)
{
    // The width of a code is 17 + 4 × version modules, so 29 means version 3 and 41 version 6. A
    // wider code would have smaller modules in the same 27 mm, which is why the smallest fitting
    // version matters.
    auto small = qm::encode_qr("QUIREMARK|EXAM|e|PAGE|1|LAYOUT|1");
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->width, 29);  // 32 bytes: version 3 at level M
    auto sheet = qm::encode_qr(qm::with_layout(qm::answer_sheet_payload(admin, admin, exam, 1)));
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(sheet->width, 41);  // 90 bytes: version 6
    // No QR version holds 3000 bytes, so the encoder has to report an error here instead of
    // returning a code.
    auto too_long = qm::encode_qr(std::string(3000, 'x'));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().text(), "QR code: input data is too large");
}

// The grid writes the question number in binary: bit i fills cell i, row by row from the top left.
// So 6 = 2 + 4 fills cells 1 and 2, 256 only the last cell, and 511 all nine, the largest number
// nine cells can show.
TEST(SheetMarks, PageCodeGridCells)
{
    struct Case {
        uint32_t number;
        std::vector<int> filled;
    } cases[] = {{1, {0}}, {511, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, {256, {8}}, {6, {1, 2}}, {7, {0, 1, 2}}};
    for (const auto& c : cases) {
        std::string content;
        qm::draw_page_code_grid(content, c.number, qm::mm(58));
        std::vector<std::string> lines;
        size_t at = 0;
        // Cuts the content at its line feeds. The 13 lines are a line width, the frame, the
        // thinner width for the cells, nine cells and the width set back to 0.8 for what is drawn
        // next.
        for (size_t lf; (lf = content.find('\n', at)) != std::string::npos; at = lf + 1)
            lines.push_back(content.substr(at, lf - at));
        ASSERT_EQ(lines.size(), 13u);
        EXPECT_EQ(lines[0], "0.45 w");
        EXPECT_EQ(lines[1], "511.087 657.638 24.803 24.803 re S");
        EXPECT_EQ(lines[2], "0.25 w");
        EXPECT_EQ(lines[12], "0.8 w");
        for (int i = 0; i < 9; ++i) {
            bool on = std::find(c.filled.begin(), c.filled.end(), i) != c.filled.end();
            // The last letter of a cell's line is its paint operator: f fills the square, S only
            // strokes its outline.
            EXPECT_EQ(lines[3 + i].back(), on ? 'f' : 'S') << c.number << " cell " << i;
        }
    }
    std::string content;
    qm::draw_page_code_grid(content, 1, qm::mm(58));
    // Cells are 2.15 mm wide (6.094 points) and start 2.6 mm apart (7.370 points), the first at
    // 181 mm from the left: 513.071 + 7.370 = 520.441 is the second.
    EXPECT_NE(content.find("513.071 674.362 6.094 6.094 re f\n520.441 674.362 6.094 6.094 re S\n"), std::string::npos);
    EXPECT_NE(content.find("527.811 659.622 6.094 6.094 re S\n0.8 w\n"), std::string::npos);
}

TEST(SheetMarks, StudentHeader)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    auto short_header = qm::layout_header(f, "Anna", "12", "4A", "2030-01-05");
    ASSERT_TRUE(short_header.ok());
    EXPECT_EQ(short_header->size, 8.5);
    EXPECT_EQ(short_header->lines,
              (std::vector<std::string>{"Name: Anna | Number: 12", "Class: 4A | Date: 2030-01-05"}));

    // A long name shrinks the text by factors of 0.95 until four lines remain.
    std::string name;
    for (int i = 0; i < 9; ++i)
        name += "Maximiliane ";
    auto dutch_lines = qm::wrap_text(f, "Naam: " + name + " | Nummer: 12\nKlas: 4A | Datum: 2030-01-05", 8.5, qm::mm(102));
    ASSERT_LT(dutch_lines->size(), 5u);
    auto long_header = qm::layout_header(f, name, "12", "4A", "2030-01-05");
    ASSERT_TRUE(long_header.ok());
    EXPECT_LE(long_header->lines.size(), 4u);
    double size = 8.5;
    int steps = 0;
    // Repeats the multiplication step by step rather than using a power, so that the rounding is
    // the same as in a size reached by repeated shrinking. The comparison after the loop is exact;
    // the small tolerance here only decides when to stop.
    while (size > long_header->size + 1e-12) {
        size *= 0.95;
        ++steps;
    }
    EXPECT_EQ(size, long_header->size);
    EXPECT_GE(steps, 0);

    auto fail = [&](const std::string& n) {
        auto r = qm::layout_header(f, n, "12", "4A", "2030-01-05");
        return r.ok() ? std::string("ok") : r.error().text();
    };
    // Line breaks in a name are kept, so this name spreads over four lines and the class line
    // makes five. Shrinking the text cannot remove hard breaks, so the limit of four lines is out
    // of reach at any size.
    EXPECT_EQ(fail("a\nb\nc\nd"), "The student details are too long for the header");
    EXPECT_EQ(fail(name + name + name), "The student details are too long for the header");
    // The bytes are the UTF-8 form of U+4E2D, which Arial lacks. The message names the character
    // itself rather than its code.
    EXPECT_EQ(fail("Anna \xe4\xb8\xad"), "The font does not support \u2018\u4E2D\u2019");
}

// ---- Drawing operations and blocks ------------------------------------------

TEST(SheetBlocks, DrawingOperations)
{
    // Positions are passed in points from the top of the page and written from the bottom. The
    // rule at 40 mm lands on 841.890 - 113.386 = 728.504 and runs from 20 to 190 mm.
    std::string c;
    qm::draw_rule(c, qm::mm(40), qm::mm(40));
    EXPECT_EQ(c, "56.693 728.504 m 538.583 728.504 l S\n");
    c.clear();
    // A PDF rectangle starts at its lower-left corner, so the written y belongs to the foot of the
    // box: 68 + 13 = 81 mm from the top is 612.283 from the bottom.
    qm::draw_box(c, qm::mm(20), qm::mm(68), qm::mm(170), qm::mm(13));
    EXPECT_EQ(c, "56.693 612.283 481.890 36.850 re S\n");
    c.clear();
    // The centre is given as 20 points above the foot of the page. The circle consists of four
    // Bézier quarters whose handles are 0.55228 × the radius long: 2 × 0.55228 = 1.10457, so the
    // first handle ends at 20 + 1.10457.
    qm::draw_circle(c, 10, 841.8897637795277 - 20, 2);
    EXPECT_EQ(c, "12 20 m 12 21.1045695 11.1045695 22 10 22 c 8.8954305 22 8 21.1045695 8 20 c "
                 "8 18.8954305 8.8954305 18 10 18 c 11.1045695 18 12 18.8954305 12 20 c S\n");
    qm::set_language("en");
    EXPECT_EQ(qm::format_points(2), "2");
    EXPECT_EQ(qm::format_points(1.5), "1.5");
    EXPECT_EQ(qm::format_points(0.25), "0.25");
    // The language is shared by the whole process, so a test that changes it puts English back for
    // the tests that follow.
    qm::set_language("nl");
    EXPECT_EQ(qm::format_points(1.5), "1,5");
    qm::set_language("en");
}

TEST(SheetBlocks, GoldenBlockAt58mm)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    auto block = qm::layout_question(abc(1), qm::mm(58), 1, f, {});
    ASSERT_TRUE(block.ok());
    // Centre at 29 mm from the left and 66.85 mm from the top, radius 2.3 mm (6.520 points):
    // 82.205 + 6.520 = 88.724 is the starting point on the right. Circle coordinates are written
    // with more digits than the three decimals used for text and boxes.
    const char* circle_a =
        "88.7244094488189 652.3937007874017 m 88.7244094488189 655.9944234094489 85.80544703149607 658.9133858267718 "
        "82.20472440944883 658.9133858267718 c 78.60400178740159 658.9133858267718 75.68503937007875 655.9944234094489 "
        "75.68503937007875 652.3937007874017 c 75.68503937007875 648.7929781653545 78.60400178740159 645.8740157480316 "
        "82.20472440944883 645.8740157480316 c 85.80544703149607 645.8740157480316 88.7244094488189 648.7929781653545 "
        "88.7244094488189 652.3937007874017 c S\n";
    // Compared byte for byte, so the order counts as well: colours and line width first, then the
    // code grid, number, score, question text and the first option. Text is written as glyph
    // numbers of the font, four hex digits each, so these strings belong to the Arial file in use.
    std::string expected = std::string(
        "0 g 0 G 0.8 w\n"
        "0.45 w\n511.087 657.638 24.803 24.803 re S\n0.25 w\n"
        "513.071 674.362 6.094 6.094 re f\n520.441 674.362 6.094 6.094 re S\n527.811 674.362 6.094 6.094 re S\n"
        "513.071 666.992 6.094 6.094 re S\n520.441 666.992 6.094 6.094 re S\n527.811 666.992 6.094 6.094 re S\n"
        "513.071 659.622 6.094 6.094 re S\n520.441 659.622 6.094 6.094 re S\n527.811 659.622 6.094 6.094 re S\n"
        "0.8 w\n"
        "BT /F 10.500 Tf 56.693 677.480 Td <0014> Tj ET\n"
        "BT /F 8.000 Tf 476.226 677.480 Td <000B00140003005300570056000C> Tj ET\n"
        "BT /F 10.500 Tf 82.205 677.480 Td "
        "<003A004B004C0046004B000300520055004A0044005100030053005800500053005600030045004F0052005200470022> Tj ET\n") +
        circle_a +
        "BT /F 10.000 Tf 102.047 649.134 Td <0024> Tj ET\n"
        "BT /F 10.000 Tf 124.724 649.134 Td <002B0048004400550057> Tj ET\n";
    EXPECT_EQ(block->content.substr(0, expected.size()), expected);
    EXPECT_NE(block->content.find("BT /F 10.000 Tf 102.047 633.543 Td <0025> Tj ET\n"), std::string::npos);
    EXPECT_NE(block->content.find("BT /F 10.000 Tf 102.047 617.953 Td <0026> Tj ET\n"), std::string::npos);
    // The closing rule is light grey and must be the very last thing in the block, hence the
    // comparison with the end of the content rather than a search.
    std::string tail = "0.85 G 0.5 w\n56.693 588.189 m 538.583 588.189 l S\n";
    EXPECT_EQ(block->content.substr(block->content.size() - tail.size()), tail);
    // The ending matches the last curve of a circle, which also strokes it, so it counts whole
    // circles and not their four quarters.
    EXPECT_EQ(count(block->content, " c S\n"), 3u);

    // L starts at 68 mm; marks at 66.85, 72.35 and 77.85 mm; rule at 89.5 mm.
    const qm::Question& q = block->question;
    EXPECT_EQ(q.number, 1u);
    EXPECT_EQ(q.kind, "single");
    EXPECT_EQ(q.options, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(q.correct, (std::vector<std::string>{"A"}));
    EXPECT_EQ(q.geometry.page_number, 1u);
    ASSERT_EQ(q.geometry.crop_box.size(), 4u);
    EXPECT_EQ(q.geometry.crop_box[0], 0.0);
    // The crop box holds left, top, right and bottom in points from the top left. It spans the
    // full page width, starts 3 mm above the first baseline (58 - 3 = 55) and stops 0.4 mm before
    // the closing rule (89.5 - 0.4 = 89.1), so the rule stays out of the crop.
    EXPECT_NEAR(q.geometry.crop_box[1], qm::mm(55), 1e-9);
    EXPECT_EQ(q.geometry.crop_box[2], 595.2755905511812);
    EXPECT_NEAR(q.geometry.crop_box[3], qm::mm(89.1), 1e-9);
    // A mark's centre lies 1.15 mm above the baseline of its option: 68 - 1.15 = 66.85. One-line
    // options follow each other at 4.8 + 0.7 = 5.5 mm.
    EXPECT_NEAR(q.geometry.option_positions.at("A"), qm::mm(66.85), 1e-9);
    EXPECT_NEAR(q.geometry.option_positions.at("B"), qm::mm(72.35), 1e-9);
    EXPECT_NEAR(q.geometry.option_positions.at("C"), qm::mm(77.85), 1e-9);
    // The next block starts 4 mm below the closing rule.
    EXPECT_NEAR(block->next_y, qm::mm(93.5), 1e-9);
}

TEST(SheetBlocks, KindsAndTheirAnswerAreas)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    double y0 = qm::mm(58);

    // An empty text still gets the answer area 10 mm below the first baseline.
    auto empty = qm::layout_question(open_q(2, "", 3), y0, 1, f, {});
    ASSERT_TRUE(empty.ok());
    // The box is 19.5 mm high and ends at 58 + 10 + 19.5 = 87.5 mm from the top, which is 593.858
    // from the bottom. The lighter grey set right after it is for the writing lines inside.
    EXPECT_NE(empty->content.find("56.693 593.858 481.890 55.276 re S\n0.8 G\n"), std::string::npos);
    EXPECT_EQ(count(empty->content, " l S\n"), 2u + 1u);  // two inner lines and the closing rule
    EXPECT_TRUE(empty->question.geometry.option_positions.empty());
    EXPECT_NEAR(empty->next_y, qm::mm(58 + 10 + 19.5 + 4 + 4), 1e-9);

    // Multiple choice: the note, then square marks centred on (29 mm, m).
    auto multi = qm::layout_question(choice(3, "Pick", {{"A", "x"}, {"B", "y"}}, "multiple"), y0, 1, f, {});
    ASSERT_TRUE(multi.ok());
    // The squares are 4.2 mm wide (11.906 points). The absence of circles matters as much, since
    // the shape tells the student whether one or several answers are possible.
    EXPECT_EQ(count(multi->content, " 11.906 11.906 re S\n"), 2u);
    EXPECT_EQ(count(multi->content, " c S\n"), 0u);
    // The note takes 5 mm, so the first option's baseline is at 58 + 5.2 + 5 + 1.5 = 69.7 mm and
    // its mark 1.15 mm higher, at 68.55.
    EXPECT_NEAR(multi->question.geometry.option_positions.at("A"),
                y0 + qm::mm(5.2) + qm::mm(5) + qm::mm(1.5) - qm::mm(1.15), 1e-9);
    EXPECT_NE(multi->content.find("76.252 "), std::string::npos);  // left edge 26.9 mm

    // Drawing grids: 15 inner lines in 160 mm at 10 mm, none on the edge; one in 20 mm.
    auto grid_lines = [&](double w, double h, const std::string& grid) {
        // Cuts out the part between the grid's own pen setting and the closing rule, then sorts
        // its strokes. A line reads x y m x y l S: when both x values agree the stroke is
        // vertical, otherwise it counts as horizontal. Without a grid the pen setting is absent
        // and the result is 0, 0.
        auto b = qm::layout_question(drawing_q(4, w, h, grid), y0, 1, f, {});
        EXPECT_TRUE(b.ok());
        size_t at = b->content.find("0.8 G 0.3 w\n");
        if (at == std::string::npos)
            return std::pair<size_t, size_t>{0, 0};
        std::string part = b->content.substr(at, b->content.find("0.85 G") - at);
        size_t vertical = 0, horizontal = 0;
        size_t pos = 0;
        for (size_t lf; (lf = part.find('\n', pos)) != std::string::npos; pos = lf + 1) {
            std::string line = part.substr(pos, lf - pos);
            // Skips the line that only sets the pen.
            if (line.find(" m ") == std::string::npos)
                continue;
            auto first = line.substr(0, line.find(' '));
            auto third = line.substr(line.find(" m ") + 3);
            // What follows the m operator starts with the end point's x, so cutting at the next
            // space leaves just that number to compare with the first.
            third = third.substr(0, third.find(' '));
            (first == third ? vertical : horizontal) += 1;
        }
        return std::pair<size_t, size_t>{vertical, horizontal};
    };
    EXPECT_EQ(grid_lines(160, 60, "10mm"), (std::pair<size_t, size_t>{15, 5}));
    EXPECT_EQ(grid_lines(20, 20, "10mm"), (std::pair<size_t, size_t>{1, 1}));
    EXPECT_EQ(grid_lines(20, 20, "5mm"), (std::pair<size_t, size_t>{3, 3}));
    EXPECT_EQ(grid_lines(160, 60, "none"), (std::pair<size_t, size_t>{0, 0}));
    auto drawing = qm::layout_question(drawing_q(4, 160, 60), y0, 1, f, {});
    EXPECT_NEAR(drawing->next_y, qm::mm(58 + 10 + 60 + 4 + 4), 1e-9);

    // An option text of three lines moves the next option by 3 × 4.8 + 0.7 mm.
    std::string long_text;
    // Adds words until the measured text reaches three lines instead of relying on a fixed
    // sentence, so the case holds for whatever widths the font has.
    while (qm::wrap_text(f, long_text, 10, qm::mm(145))->size() < 3)
        long_text += "several words of option text ";
    auto wrapped = qm::layout_question(choice(5, "Q", {{"A", long_text}, {"B", "b"}}), y0, 1, f, {});
    ASSERT_TRUE(wrapped.ok());
    size_t a_lines = qm::wrap_text(f, long_text, 10, qm::mm(145))->size();
    const auto& pos = wrapped->question.geometry.option_positions;
    EXPECT_NEAR(pos.at("B") - pos.at("A"), qm::mm(4.8) * double(a_lines) + qm::mm(0.7), 1e-9);

    // Points in Dutch, with the Dutch decimal comma: 1,5 and 2.
    qm::set_language("nl");
    qm::Q q = abc(6);
    for (double points : {1.5, 2.0}) {
        q.max_points = points;
        std::string score = qm::translate_with("doc_score", {points == 2 ? "2" : "1,5"});
        std::string expected;
        double w = *qm::text_width(f, score, 8);
        // The expected bytes come from the drawing function itself, with the score placed so that
        // it ends at 176 mm. A wider score therefore has to start further to the left, and a wrong
        // alignment changes the searched string.
        ASSERT_TRUE(qm::draw_text(f, expected, qm::mm(176) - w, y0, 8, score, "F").ok());
        EXPECT_NE(qm::layout_question(q, y0, 1, f, {})->content.find(expected), std::string::npos) << score;
    }
    qm::set_language("en");
}

TEST(SheetBlocks, PicturesAreScaledIntoTheirBox)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    qm::Q q = abc(1);
    q.image_path = "assets/p.png";
    double y0 = qm::mm(58);
    // The map gives, for each picture path, the resource name and the size in pixels; layout needs
    // no pixel data.
    auto square = qm::layout_question(q, y0, 1, f, {{"assets/p.png", {"I0", 100, 100}}});
    ASSERT_TRUE(square.ok());
    // 100 × 100 pixels: 38 × 38 mm, the picture's top at T = y0 + 5.2 mm.
    std::string place = "q 107.717 0 0 107.717 82.205 " + qm::pdf_num(841.8897637795277 - (y0 + qm::mm(5.2)) - qm::mm(38)) +
                        " cm /I0 Do Q\n";
    EXPECT_NE(square->content.find(place), std::string::npos) << square->content;
    // The options move down with the picture: 58 + 5.2 + 38 + 4 + 1.5 - 1.15 = 105.55 mm for the
    // first mark.
    EXPECT_NEAR(square->question.geometry.option_positions.at("A"),
                y0 + qm::mm(5.2) + qm::mm(38) + qm::mm(4) + qm::mm(1.5) - qm::mm(1.15), 1e-9);
    // Here the width is the limit: 1330 × 100 pixels become 133 × 10 mm (377.008 × 28.346 points),
    // with the proportions kept. The square picture was held back by the height of 38 mm.
    auto wide = qm::layout_question(q, y0, 1, f, {{"assets/p.png", {"I3", 1330, 100}}});
    EXPECT_NE(wide->content.find("q 377.008 0 0 28.346 82.205 "), std::string::npos);
    EXPECT_NE(wide->content.find(" cm /I3 Do Q\n"), std::string::npos);
}

TEST(SheetBlocks, DecodingPictures)
{
    qm::set_language("en");
    // Transparent pixels become white; opaque ones keep their colour (BGR → RGB).
    cv::Mat img(1, 3, CV_8UC4);
    img.at<cv::Vec4b>(0, 0) = {10, 20, 30, 255};
    img.at<cv::Vec4b>(0, 1) = {10, 20, 30, 0};
    img.at<cv::Vec4b>(0, 2) = {0, 0, 0, 128};
    std::vector<uint8_t> bytes;
    cv::imencode(".png", img, bytes);
    auto pic = qm::decode_question_picture(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic->width, 3u);
    EXPECT_EQ(pic->height, 1u);
    // Black at alpha 128 over white leaves 127 parts of 255 white: (0 × 128 + 127 × 255) / 255 =
    // 127.
    unsigned grey = (0 * 128 + 127 * 255) / 255;
    EXPECT_EQ(pic->rgb, std::string({30, 20, 10, char(255), char(255), char(255), char(grey), char(grey), char(grey)}));

    // Two of these formats can lose detail when they compress, so the loop compares the decoded
    // size and leaves the colours alone.
    for (const char* ext : {".jpg", ".bmp", ".webp"}) {
        cv::Mat c(5, 7, CV_8UC3, cv::Scalar(40, 80, 120));
        std::vector<uint8_t> enc;
        ASSERT_TRUE(cv::imencode(ext, c, enc)) << ext;
        auto p = qm::decode_question_picture(std::string(enc.begin(), enc.end()));
        ASSERT_TRUE(p.ok()) << ext << ": " << p.error().text();
        EXPECT_EQ(p->width, 7u);
        EXPECT_EQ(p->height, 5u);
    }

    EXPECT_EQ(qm::decode_question_picture("GIF89a....").error().text(), "The image format could not be determined");
    // Forty bytes still hold the PNG signature and the complete header chunk, which end at byte
    // 33. The size can be read, so it is the decoding of the cut-off pixel data that has to fail.
    std::string broken = png(4, 4, 3).substr(0, 40);
    EXPECT_FALSE(qm::decode_question_picture(broken).ok());

    // A small file that declares 40000 × 40000 pixels is refused from its header.
    std::string huge = png(2, 2, 3);
    // PNG stores numbers with the highest byte first; the width is at byte 16 and the height at
    // byte 20. The file stays as small as a 2 × 2 picture, so the refusal must come from the
    // declared size and not from the file's length.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            huge[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, 40000);
    put32(20, 40000);
    auto refused = qm::decode_question_picture(huge);
    ASSERT_FALSE(refused.ok());
    // The front of the chain is compared by itself, because the full text also carries the
    // declared size, which is checked next.
    EXPECT_EQ(refused.error().chain().front(), "Image too large");
    EXPECT_NE(refused.error().text().find("40000 × 40000"), std::string::npos);
    // Exactly 32,000,000 declared pixels pass the header check (and then fail to decode here).
    put32(16, 8000);
    put32(20, 4000);
    auto at_limit = qm::decode_question_picture(huge);
    ASSERT_FALSE(at_limit.ok());
    EXPECT_NE(at_limit.error().chain().front(), "Image too large");
    // One more column gives 8001 × 4000 = 32,004,000 pixels, just past the limit.
    put32(16, 8001);
    EXPECT_EQ(qm::decode_question_picture(huge).error().chain().front(), "Image too large");
}

// The other formats' headers: each made by OpenCV, then given an enormous size.
TEST(SheetBlocks, PictureSizeReadFromEveryHeader)
{
    qm::set_language("en");
    auto encode = [](const char* ext) {
        cv::Mat c(6, 9, CV_8UC3, cv::Scalar(10, 200, 30));
        std::vector<uint8_t> enc;
        EXPECT_TRUE(cv::imencode(ext, c, enc)) << ext;
        return std::string(enc.begin(), enc.end());
    };
    // Looks for the size error in particular. A damaged picture can also fail in the decoder, and
    // such a failure must not pass for a refusal by size.
    auto refused = [](const std::string& bytes) {
        auto r = qm::decode_question_picture(bytes);
        return !r.ok() && r.error().chain().front() == "Image too large";
    };
    std::string jpg = encode(".jpg");
    // FF C0 starts the JPEG frame header. Its height is in bytes 5 and 6 after the marker and its
    // width in bytes 7 and 8, so setting all four to FF declares 65535 × 65535.
    size_t sof = jpg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpg[sof + 5] = jpg[sof + 6] = jpg[sof + 7] = jpg[sof + 8] = '\xFF';
    EXPECT_TRUE(refused(jpg));

    std::string bmp = encode(".bmp");
    // BMP stores the width at byte 18 and the height at byte 22, lowest byte first: FF FF 01 00 is
    // 131071.
    bmp[18] = bmp[19] = bmp[22] = bmp[23] = '\xFF';
    bmp[20] = bmp[24] = '\x01';  // 131071 × 131071
    EXPECT_TRUE(refused(bmp));
    bmp = encode(".bmp");
    // FA FF FF FF is -6 as a signed number. Read as unsigned it would be over four thousand
    // million rows, so the size check has to use the magnitude. The test accepts any outcome
    // except the size error.
    bmp[22] = '\xFA', bmp[23] = bmp[24] = bmp[25] = '\xFF';  // negative height: rows from the top
    auto top_down = qm::decode_question_picture(bmp);
    EXPECT_FALSE(!top_down.ok() && top_down.error().chain().front() == "Image too large");

    std::string lossless = encode(".webp");
    // Without a quality setting the encoder has to produce the lossless variant, which keeps its
    // size in other bytes than the lossy one. The assertion makes sure that the patch below lands
    // on the right layout.
    ASSERT_EQ(lossless.substr(12, 4), "VP8L");
    // Lossless WebP packs width - 1 and height - 1 into 14 bits each. Three bytes of FF and the
    // low half of the fourth set all 28 bits, so both sides read as 16383 + 1.
    lossless[21] = lossless[22] = lossless[23] = '\xFF';
    lossless[24] = '\x0F';  // 16384 × 16384
    EXPECT_TRUE(refused(lossless));
    cv::Mat c(6, 9, CV_8UC3, cv::Scalar(10, 200, 30));
    std::vector<uint8_t> lossy_enc;
    ASSERT_TRUE(cv::imencode(".webp", c, lossy_enc, {cv::IMWRITE_WEBP_QUALITY, 80}));
    std::string lossy(lossy_enc.begin(), lossy_enc.end());
    ASSERT_EQ(lossy.substr(12, 4), "VP8 ");
    EXPECT_TRUE(qm::decode_question_picture(lossy).ok());
    // The lossy variant stores the plain sizes in the low 14 bits of two 16-bit numbers, lowest
    // byte first: FF 3F is 16383, without adding one.
    lossy[26] = lossy[28] = '\xFF';
    lossy[27] = lossy[29] = '\x3F';
    EXPECT_TRUE(refused(lossy));

    // Damaged headers are not handed to the decoder.
    EXPECT_FALSE(qm::decode_question_picture("\xFF\xD8\xFF\xE0").ok());
    EXPECT_FALSE(qm::decode_question_picture("BM").ok());

    // 16-bit grey: samples scaled to 8 bits.
    cv::Mat g16(1, 2, CV_16UC1);
    g16.at<uint16_t>(0, 0) = 65535;
    // Going from 16 to 8 bits divides by 257, so 25700 becomes 100, which is hex 64, and 65535
    // becomes 255. The single grey value is then repeated for red, green and blue.
    g16.at<uint16_t>(0, 1) = 257 * 100;
    std::vector<uint8_t> enc;
    ASSERT_TRUE(cv::imencode(".png", g16, enc));
    auto grey = qm::decode_question_picture(std::string(enc.begin(), enc.end()));
    ASSERT_TRUE(grey.ok());
    EXPECT_EQ(grey->rgb, std::string("\xFF\xFF\xFF\x64\x64\x64"));
}

// ---- Documents ---------------------------------------------------------------

// Dark-pixel extent along one row or column of a rendered page, within a window.
std::pair<int, int> dark_run_x(const qmtest::Grey& g, int y, int from, int to)
{
    // Returns the first and last dark pixel within the window, with any light gap between them
    // ignored, or -1 for both when nothing is dark. The window is clipped to the picture, and its
    // end is exclusive.
    int first = -1, last = -1;
    for (int x = std::max(0, from); x < std::min(g.width, to); ++x)
        if (g.dark(x, y)) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}
std::pair<int, int> dark_run_y(const qmtest::Grey& g, int x, int from, int to)
{
    // The same measurement down a column, from top to bottom.
    int first = -1, last = -1;
    for (int y = std::max(0, from); y < std::min(g.height, to); ++y)
        if (g.dark(x, y)) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

// A filled edge at `pt` points: the first dark pixel of a run starting there
// (or the last of one ending there) lies within one pixel of it.
void expect_edge(int pixel, double pt, bool ends_here, const std::string& what)
{
    // Pixels are counted by their left or top side, so the far edge of a run lies at its last
    // pixel plus one. An edge at 7 mm is at 41.34 pixels at 150 dpi: a first dark pixel of 41 is
    // 0.34 off and passes.
    double p = px150(pt);
    double measured = ends_here ? pixel + 1 : pixel;
    EXPECT_LE(std::abs(measured - p), 1.0) << what << ": pixel " << pixel << " vs " << p;
}

void check_corner_marks(const qmtest::Grey& g)
{
    struct Mark {
        double left, top;
        bool hollow;
    } marks[] = {{7, 7, true}, {197, 7, true}, {7, 284, true}, {197, 284, false}};
    for (const auto& m : marks) {
        std::string name = "mark at " + std::to_string(int(m.left)) + "," + std::to_string(int(m.top));
        // Through the outer ring, 0.75 mm inside the black square's edge.
        int y = int(px150(qm::mm(m.top + 0.75)));
        // The window reaches 3 mm past the mark on both sides: enough to see a mark that is too
        // large or shifted, while staying clear of other print.
        auto [x0, x1] = dark_run_x(g, y, int(px150(qm::mm(m.left - 3))), int(px150(qm::mm(m.left + 9))));
        expect_edge(x0, qm::mm(m.left), false, name + " left");
        expect_edge(x1, qm::mm(m.left + 6), true, name + " right");
        int x = int(px150(qm::mm(m.left + 0.75)));
        auto [y0, y1] = dark_run_y(g, x, int(px150(qm::mm(m.top - 3))), int(px150(qm::mm(m.top + 9))));
        expect_edge(y0, qm::mm(m.top), false, name + " top");
        expect_edge(y1, qm::mm(m.top + 6), true, name + " bottom");
        // The centre is white in a hollow mark, black in the solid one.
        int cx = int(px150(qm::mm(m.left + 3))), cy = int(px150(qm::mm(m.top + 3)));
        EXPECT_EQ(g.dark(cx, cy), !m.hollow) << name;
        if (m.hollow) {
            // The white square spans 1.5 to 4.5 mm inside the mark.
            int inner_left = cx;
            // Walks left from the white centre until the next pixel is dark; that pixel is the
            // last one of the ring, hence the check as an ending edge.
            while (inner_left > 0 && !g.dark(inner_left - 1, cy))
                --inner_left;
            expect_edge(inner_left - 1, qm::mm(m.left + 1.5), true, name + " inner");
        }
    }
}

void check_grid(const qmtest::Grey& g, const qm::Question& q)
{
    // The crop box starts 3 mm above the first baseline, so the baseline can be found again from
    // the stored geometry. The check thereby ties the printed grid to the positions the model
    // records.
    double y0 = q.geometry.crop_box[1] + qm::mm(3);
    std::string name = "grid of question " + std::to_string(q.number);
    // Frame: its left edge through the middle of the grid.
    int mid_y = int(px150(y0 + qm::mm(2.625)));
    auto [fx0, fx1] = dark_run_x(g, mid_y, int(px150(qm::mm(178))), int(px150(qm::mm(192))));
    // The frame is a thin stroke centred on its coordinate, not a filled area, so the middle of
    // the pixel (+ 0.5) is compared instead of its edge. The frame runs from 180.3 to 189.05 mm,
    // 8.75 mm in total.
    EXPECT_LE(std::abs(fx0 + 0.5 - px150(qm::mm(180.3))), 1.0) << name << " frame left";
    EXPECT_LE(std::abs(fx1 + 0.5 - px150(qm::mm(189.05))), 1.0) << name << " frame right";
    for (int i = 0; i < 9; ++i) {
        double left = qm::mm(181 + 2.6 * (i % 3));
        // The integer division gives the row and the remainder the column: cell 5 is in row 1,
        // column 2.
        double top = y0 - qm::mm(1.05) + qm::mm(2.6 * (i / 3));
        int cx = int(px150(left + qm::mm(1.075))), cy = int(px150(top + qm::mm(1.075)));
        bool on = (q.number >> i) & 1;
        EXPECT_EQ(g.dark(cx, cy), on) << name << " cell " << i;
        if (on) {
            // The gap between cells is 2.6 - 2.15 = 0.45 mm. Looking just 0.2 mm past the cell on
            // each side keeps a filled neighbour out of the measurement.
            auto [x0, x1] = dark_run_x(g, cy, int(px150(left - qm::mm(0.2))), int(px150(left + qm::mm(2.35))));
            expect_edge(x0, left, false, name + " cell left");
            expect_edge(x1, left + qm::mm(2.15), true, name + " cell right");
            auto [y0c, y1c] = dark_run_y(g, cx, int(px150(top - qm::mm(0.2))), int(px150(top + qm::mm(2.35))));
            expect_edge(y0c, top, false, name + " cell top");
            expect_edge(y1c, top + qm::mm(2.15), true, name + " cell bottom");
        }
    }
}

void check_option_marks(const qmtest::Grey& g, const qm::Question& q)
{
    for (const auto& [letter, m] : q.geometry.option_positions) {
        std::string name = "question " + std::to_string(q.number) + " option " + letter;
        int cx = int(px150(qm::mm(29))), cy = int(px150(m));
        // The walks below start here and stop at the first dark pixel, so a dark centre would end
        // them at once and make the measurements meaningless.
        ASSERT_FALSE(g.dark(cx, cy)) << name << " centre";
        // From inside the mark outwards to its outline in the four directions;
        // the outline is symmetric about the mark's centre.
        auto walk = [&](int dx, int dy) {
            int x = cx, y = cy;
            // Thirty pixels are about 5 mm, more than twice the radius of a mark. The cap ends the
            // walk when an outline is missing, and the size check then fails.
            for (int i = 0; i < 30 && !g.dark(x, y); ++i)
                x += dx, y += dy;
            return dx ? x : y;
        };
        int left = walk(-1, 0), right = walk(1, 0), up = walk(0, -1), down = walk(0, 1);
        EXPECT_LE(std::abs((left + right + 1) / 2.0 - px150(qm::mm(29))), 1.0) << name << " x";
        EXPECT_LE(std::abs((up + down + 1) / 2.0 - px150(m)), 1.0) << name << " y";
        // A circle of 2.3 mm radius or a square of 4.2 mm, less half the line.
        double half = q.kind == "single" ? qm::mm(2.3) : qm::mm(2.1);
        // The walks stop at the inner side of the outline. The line is 0.8 points wide and centred
        // on the shape, so 0.4 points come off the half size.
        EXPECT_LE(std::abs((right - left) / 2.0 - px150(half - 0.4)), 1.0) << name << " size";
    }
}

TEST(SheetDocuments, BookletsPerParticipant)
{
    qm::set_language("en");
    // Three pages: two blocks of 200 mm drawings after a first question.
    qm::Draft d = draft_of({abc(1), drawing_q(2, 100, 190, "10mm"), choice(3, "Last", {{"A", "yes"}, {"B", "no"}}, "multiple")});
    // Question 3 needs a page of its own start: the 190 mm drawing leaves page 2 filled down to 58
    // + 10 + 190 + 8 = 266 mm. This 150 mm drawing still fits below question 3, so page 3 carries
    // two blocks.
    d.questions.push_back(drawing_q(4, 60, 150));
    auto ps = students(2);
    qm::SheetSet set = sheets(d, ps);
    ASSERT_EQ(set.pages_per_student, 3u);
    ASSERT_EQ(set.questions.size(), 4u);
    EXPECT_EQ(set.questions[0].geometry.page_number, 1u);
    EXPECT_EQ(set.questions[1].geometry.page_number, 2u);
    EXPECT_EQ(set.questions[2].geometry.page_number, 3u);
    EXPECT_EQ(set.questions[3].geometry.page_number, 3u);

    PdfFile pdf(set.pdf);
    auto check = pdf.qpdf_check();
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    std::string fonts = pdf.fonts();
    // A row of the pdffonts listing: the font is embedded, not subset by name, and has a Unicode
    // map, which text extraction depends on.
    EXPECT_NE(fonts.find("Arial                                CID TrueType      Identity-H       yes no  yes"),
              std::string::npos)
        << fonts;

    for (int page = 1; page <= 6; ++page) {
        // Pages run through one booklet after the other: file page 4 is page 1 of the second
        // student's booklet. Page numbers in the footer, the payload and the geometry start again
        // with each booklet.
        uint32_t booklet_page = uint32_t((page - 1) % 3 + 1);
        const qm::Participant& p = ps[size_t(page - 1) / 3];
        std::string text = pdf.text(page);
        EXPECT_NE(text.find("Page " + std::to_string(booklet_page) + " of 3"), std::string::npos) << page;
        EXPECT_NE(text.find("Name: " + p.name + " | Number: " + p.number), std::string::npos) << text;
        EXPECT_NE(text.find("Class: 4A | Date: 2030-01-05"), std::string::npos);
        EXPECT_NE(text.find("Biology"), std::string::npos);
        EXPECT_NE(text.find("Fill in the circle or box of your choice completely."), std::string::npos);

        qmtest::Grey g = pdf.render(page);
        EXPECT_EQ(g.width, 1241);
        EXPECT_EQ(g.height, 1754);
        auto codes = qmtest::decode_qr(g);
        // Exactly one readable code per page, and it must name this student and this booklet page;
        // otherwise a scanned page would be filed under someone else.
        ASSERT_EQ(codes.size(), 1u) << page;
        EXPECT_EQ(codes[0], qm::with_layout(qm::answer_sheet_payload(admin, p.student_id, exam, booklet_page)));
        check_corner_marks(g);
        for (const auto& q : set.questions) {
            if (q.geometry.page_number != booklet_page)
                continue;
            check_grid(g, q);
            check_option_marks(g, q);
        }
    }
    std::string all = pdf.text();
    EXPECT_NE(all.find("Which organ pumps blood?"), std::string::npos);
    EXPECT_NE(all.find("Heart"), std::string::npos);
    EXPECT_NE(all.find("Multiple answers possible"), std::string::npos);
}

TEST(SheetDocuments, LayoutIsTheSameForAnyChoiceOfStudents)
{
    qm::set_language("en");
    qm::Draft d = draft_of({abc(1), open_q(2, "Explain.", 8), abc(3), drawing_q(4, 120, 90, "5mm"), abc(5)});
    d.questions[1].source_text = "# Passage\nSome **reading** text.";
    auto all = students(5);
    qm::SheetSet five = sheets(d, all);
    // A choice from the middle of the class, in which the first student is absent, so nothing may
    // depend on who comes first or on how many there are.
    qm::SheetSet two = sheets(d, {all[1], all[3]});
    EXPECT_EQ(two.model(), five.model());
    EXPECT_EQ(two.pages_per_student, five.pages_per_student);
    // The stored form is compared as well, since equal models have to give the same JSON text.
    EXPECT_EQ(qm::model_to_json(two.model()), qm::model_to_json(five.model()));
    // The language of the interface does not move anything either.
    qm::set_language("nl");
    qm::SheetSet dutch = sheets(d, all);
    qm::set_language("en");
    EXPECT_EQ(dutch.model(), five.model());
    // A different class and date leave the layout alone.
    auto other = qm::make_sheets_pdf(d, admin, "5B long class name", "2031-12-31", {all[0]}, fonts_root);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->model(), five.model());
}

TEST(SheetDocuments, Pagination)
{
    qm::set_language("en");
    // A drawing block at y0 needs 10 + D + 8 mm below its first baseline:
    // after a first question of height 35.5 mm (58 → 93.5 mm), a drawing of
    // D mm ends at 93.5 + 18 + D mm. D = 168.5 ends exactly at 280 mm.
    struct Case {
        double first_height;  // drawing height of the second question
        uint32_t page;        // its page
    } cases[] = {{168, 1}, {168.5, 1}, {168.6, 2}, {200, 2}};
    for (const auto& c : cases) {
        qm::SheetSet set = sheets(draft_of({abc(1), drawing_q(2, 50, c.first_height)}), students(1));
        ASSERT_EQ(set.questions.size(), 2u);
        EXPECT_EQ(set.questions[1].geometry.page_number, c.page) << c.first_height;
        EXPECT_EQ(set.pages_per_student, c.page) << c.first_height;
        if (c.page == 2) {
            // The moved block starts at the content top, 58 mm, which puts its crop box at 55.
            EXPECT_NEAR(set.questions[1].geometry.crop_box[1], qm::mm(55), 1e-9);
        }
    }
    // A block whose foot is exactly at 280 mm on an empty page fits; one more
    // tenth of a millimetre does not fit anywhere.
    EXPECT_EQ(failure(draft_of({drawing_q(1, 50, 204)})), "ok");
    EXPECT_EQ(failure(draft_of({drawing_q(1, 50, 204.1)})), "Question 1 does not fit on one page");
    // The number in the message is the question's own number, 9, and not its position in the
    // draft, which is 2.
    EXPECT_EQ(failure(draft_of({abc(1), drawing_q(9, 50, 220)})), "Question 9 does not fit on one page");

    // The first question never moves: its source text starts on page 1 even
    // when text and block do not fit one page together.
    qm::Q first = drawing_q(1, 50, 180);
    first.source_text = "line one\nline two\nline three";
    qm::SheetSet set = sheets(draft_of({first}), students(1));
    EXPECT_EQ(set.pages_per_student, 2u);
    EXPECT_EQ(set.questions[0].geometry.page_number, 2u);
    PdfFile pdf(set.pdf);
    EXPECT_NE(pdf.text(1).find("Source for question 1"), std::string::npos);
    EXPECT_NE(pdf.text(1).find("line three"), std::string::npos);

    // Below the content top a source text that fits an empty page with its
    // question but not the rest of this one starts a new page.
    qm::Q second = abc(2);
    second.source_text = "A passage of a few lines\nsecond\nthird";
    // The drawing ends its block at 58 + 18 + 150 = 226 mm. The source text would end at 251.4 mm
    // and fit, but the 35.5 mm of its question would reach 286.9 mm, so text and question move
    // together.
    qm::SheetSet kept = sheets(draft_of({drawing_q(1, 50, 150), second}), students(1));
    EXPECT_EQ(kept.questions[1].geometry.page_number, 2u);
    PdfFile kept_pdf(kept.pdf);
    EXPECT_EQ(kept_pdf.text(1).find("Source for question 2"), std::string::npos);
    EXPECT_NE(kept_pdf.text(2).find("Source for question 2"), std::string::npos);
}

TEST(SheetDocuments, LongSourceTextsContinueUnderTheirHeading)
{
    qm::set_language("en");
    qm::Q q = abc(3);
    for (int i = 1; i <= 59; ++i)
        q.source_text += "Source line " + std::to_string(i) + "\n";
    q.source_text += "The end.";
    qm::SheetSet set = sheets(draft_of({q}), students(1));
    // 60 lines at 16 points: 39 fit below the heading on the first page.
    EXPECT_EQ(set.pages_per_student, 2u);
    EXPECT_EQ(set.questions[0].geometry.page_number, 2u);
    PdfFile pdf(set.pdf);
    EXPECT_EQ(pdf.qpdf_check().exit_code, 0);
    std::string p1 = pdf.text(1), p2 = pdf.text(2);
    EXPECT_NE(p1.find("Source for question 3"), std::string::npos);
    EXPECT_EQ(p1.find("(continued)"), std::string::npos);
    // The line feed pins the search to the whole line, so the last line of page 1 and the first
    // one missing there are told apart exactly.
    EXPECT_NE(p1.find("Source line 39\n"), std::string::npos);
    EXPECT_EQ(p1.find("Source line 40\n"), std::string::npos);
    EXPECT_NE(p2.find("Source for question 3 (continued)"), std::string::npos);
    EXPECT_NE(p2.find("Source line 40"), std::string::npos);
    EXPECT_NE(p2.find("The end."), std::string::npos);
    std::string fonts = pdf.fonts();
    // Only the fonts with drawn glyphs are embedded: no bold or italic runs here.
    EXPECT_EQ(fonts.find("Arial-BoldMT"), std::string::npos);
    // The question follows the last chunk after 8 points: heading and 21 lines on page 2.
    EXPECT_NEAR(set.questions[0].geometry.crop_box[1] + qm::mm(3), qm::mm(58) + 16 + 21 * 16 + 8, 1e-6);
}

TEST(SheetDocuments, TitleShrinksInHalfPointSteps)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    auto fits = qm::layout_sheet_title(f, "Biology");
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits->size, 16.0);
    EXPECT_EQ(fits->lines.size(), 1u);

    std::string title = "Photosynthesis, respiration and the carbon cycle in plants and animals: a review";
    ASSERT_GE(qm::wrap_text(f, title, 16, qm::mm(102))->size(), 3u);
    auto shrunk = qm::layout_sheet_title(f, title);
    ASSERT_TRUE(shrunk.ok());
    EXPECT_LT(shrunk->size, 16.0);
    // Halves are exact in binary floating point, so the remainder can be compared with zero
    // without a tolerance.
    EXPECT_EQ(std::fmod(shrunk->size, 0.5), 0.0);
    EXPECT_LE(shrunk->lines.size(), 2u);
    // Half a point larger the title still needs three lines, which shows that the chosen size is
    // the largest step that works and not just one that happens to fit.
    EXPECT_GE(qm::wrap_text(f, title, shrunk->size + 0.5, qm::mm(102))->size(), 3u);

    std::string too_long;
    for (int i = 0; i < 12; ++i)
        too_long += "Extraordinarily ";
    auto r = qm::layout_sheet_title(f, too_long);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "The test title is too long for the sheet");
    EXPECT_EQ(failure(draft_of({abc(1)}, too_long)), "The test title is too long for the sheet");
}

TEST(SheetDocuments, ProofPages)
{
    qm::set_language("en");
    auto proof = qm::make_proof_pdf(draft_of({abc(1), drawing_q(2, 100, 200)}), fonts_root);
    ASSERT_TRUE(proof.ok());
    EXPECT_EQ(proof->pages_per_student, 2u);
    PdfFile pdf(proof->pdf);
    EXPECT_EQ(pdf.qpdf_check().exit_code, 0);
    for (int page = 1; page <= 2; ++page) {
        std::string text = pdf.text(page);
        for (const char* label : {"Name", "Number", "Class", "Date"})
            EXPECT_NE(text.find(label), std::string::npos) << label;
        // A proof belongs to no student: its labels stand without a colon or value, above lines to
        // write on.
        EXPECT_EQ(text.find("Name:"), std::string::npos);
        auto codes = qmtest::decode_qr(pdf.render(page));
        ASSERT_EQ(codes.size(), 1u);
        // The payload names the test and the page but no participant or class, unlike those in the
        // booklets.
        EXPECT_EQ(codes[0], "QUIREMARK|EXAM|" + exam + "|PAGE|" + std::to_string(page) + "|LAYOUT|1");
    }
    // The write-in lines: 36–98 mm at 28.8 mm, 0.6 wide.
    qmtest::Grey g = pdf.render(1);
    int y = int(px150(qm::mm(28.8)));
    int row = g.dark(int(px150(qm::mm(60))), y) ? y : y + (g.dark(int(px150(qm::mm(60))), y + 1) ? 1 : -1);
    auto [x0, x1] = dark_run_x(g, row, int(px150(qm::mm(30))), int(px150(qm::mm(101))));
    expect_edge(x0, qm::mm(36), false, "name line start");
    expect_edge(x1, qm::mm(98), true, "name line end");
}

TEST(SheetDocuments, TextsInEveryLanguage)
{
    qm::Q multi = choice(2, "Zwei oder drei – ¿cuáles? Quelle réponse est-ce ?", {{"A", "Œuvre"}, {"B", "Ärger"}, {"C", "Niño"}}, "multiple");
    multi.max_points = 1.5;
    qm::Q src = abc(3, "Perché è così?");
    // The markup is there to bring in the bold and italic fonts, which the font list is checked
    // for in each language.
    src.source_text = "# Überschrift\nEin *kursiver* und **fetter** Text.";
    qm::Draft d = draft_of({abc(1, "Welke vraag is dit?"), multi, src}, "Prüfung – évaluation");
    for (const char* lang : {"en", "nl", "de", "fr", "es", "it"}) {
        qm::set_language(lang);
        qm::SheetSet set = sheets(d, students(1));
        PdfFile pdf(set.pdf);
        EXPECT_EQ(pdf.qpdf_check().exit_code, 0) << lang;
        std::string text = pdf.text();
        // Question texts stay as written in each language, while the labels are fetched through
        // the translation functions after the language is set, so the expected strings change
        // along with the printed ones.
        for (const std::string& want :
             {std::string("Prüfung – évaluation"), std::string("Welke vraag is dit?"), std::string("Œuvre"),
              std::string("Ärger"), std::string("Niño"), std::string("Perché è così?"), std::string("Überschrift"),
              std::string("kursiver"), std::string("fetter"), std::string(qm::translate("doc_fill_instruction")),
              std::string(qm::translate("doc_multiple")),
              qm::translate_with("doc_page_of", {"1", std::to_string(set.pages_per_student)}),
              qm::translate_with("doc_source_heading", {"3"}),
              qm::translate_with("doc_score", {qm::format_points(1.5)}),
              qm::translate_with("doc_name_field", {"Student A"})})
            EXPECT_NE(text.find(qmtest::as_extracted(want)), std::string::npos) << lang << ": " << want << "\n" << text;
        std::string fonts = pdf.fonts();
        EXPECT_NE(fonts.find("Arial-BoldMT"), std::string::npos) << lang;
        EXPECT_NE(fonts.find("Arial-ItalicMT"), std::string::npos) << lang;
    }
    qm::set_language("en");
}

TEST(SheetDocuments, FrenchNoBreakSpacesPrintAsSpaces)
{
    // French labels hold a no-break space before their colon: it is drawn
    // with the font's own glyph, so the sheet and the key print it as a space
    // and a reader of the PDF gets it back.
    qm::set_language("fr");
    qm::Draft d = draft_of({abc(1, "Quel organe pompe le sang\u202f?")}, "Biologie");
    qm::SheetSet set = sheets(d, students(1));
    PdfFile sheet(set.pdf);
    EXPECT_EQ(sheet.qpdf_check().exit_code, 0);
    auto key = qm::make_answer_key_pdf(d, fonts_root);
    ASSERT_TRUE(key.ok()) << key.error().text();
    PdfFile answers(*key);
    EXPECT_EQ(answers.qpdf_check().exit_code, 0);
    struct Case {
        const PdfFile* pdf;
        std::string text;
    } cases[] = {
        {&sheet, qm::translate_with("doc_name_field", {"Student A"})},
        {&sheet, qm::translate_with("doc_class_field", {"4A"})},
        {&sheet, qm::translate_with("doc_date_field", {"2030-01-05"})},
        {&sheet, "Quel organe pompe le sang\u202f?"},
        {&answers, qm::translate_with("doc_model_answer", {"A"})},
    };
    for (const auto& c : cases) {
        // Guards the test itself: should a translation lose its no-break space, the search below
        // would still succeed and prove nothing.
        bool no_break = c.text.find("\u00a0") != std::string::npos || c.text.find("\u202f") != std::string::npos;
        EXPECT_TRUE(no_break) << c.text << ": no no-break space";
        EXPECT_NE(c.pdf->text().find(qmtest::as_extracted(c.text)), std::string::npos) << c.text << "\n"
                                                                                        << c.pdf->text();
    }
    // Drawn as the no-break glyphs themselves, which the embedded font has.
    for (const PdfFile* f : {&sheet, &answers}) {
        EXPECT_NE(f->fonts().find("Arial                                CID TrueType      Identity-H       yes no  yes"),
                  std::string::npos)
            << f->fonts();
        // An entry of the font's Unicode map. It shows that the character was drawn with its own
        // glyph and not replaced by an ordinary space before drawing.
        EXPECT_NE(f->uncompressed().find("> <00A0>\n"), std::string::npos) << "no glyph maps to U+00A0";
    }
    EXPECT_NE(sheet.uncompressed().find("> <202F>\n"), std::string::npos) << "no glyph maps to U+202F";
    qm::set_language("en");
}

TEST(SheetDocuments, PicturesAreEmbeddedOncePerPath)
{
    qm::set_language("en");
    qm::Draft d = draft_of({abc(1), abc(2), abc(3)});
    d.assets["assets/a.png"] = png(60, 30, 4);
    d.assets["assets/b.png"] = png(20, 40, 3, 9);
    d.questions[0].image_path = "assets/a.png";
    d.questions[1].image_path = "assets/b.png";
    d.questions[2].image_path = "assets/a.png";
    qm::SheetSet set = sheets(d, students(2));
    // Three questions, two paths and two booklets, but two image objects: sharing works across
    // questions as well as across students.
    EXPECT_EQ(count(set.pdf, "/Subtype /Image"), 2u);
    PdfFile pdf(set.pdf);
    EXPECT_EQ(pdf.qpdf_check().exit_code, 0);
    // pdfimages lists every placement: three per page, of two objects.
    std::istringstream list(qmtest::run({"pdfimages", "-list", pdf.path().string()}).out);
    std::string line;
    std::set<std::string> objects;
    std::vector<std::string> sizes;
    while (std::getline(list, line)) {
        std::istringstream t(line);
        std::vector<std::string> tok;
        for (std::string w; t >> w;)
            tok.push_back(w);
        // The length is tested first because the heading and the separator row also pass through
        // here, and tok must not be read past its end.
        if (tok.size() < 12 || tok[2] != "image" || tok[10] == "[inline]")  // QR codes are inline
            continue;
        sizes.push_back(tok[3] + "x" + tok[4]);
        objects.insert(tok[10]);
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"60x30", "20x40", "60x30", "60x30", "20x40", "60x30"}));
    EXPECT_EQ(objects.size(), 2u);

    d.assets["assets/a.png"] = "not a picture";
    EXPECT_EQ(failure(d), "The image format could not be determined");
}

TEST(SheetDocuments, SourceFontsLoadedOnDemand)
{
    qm::set_language("en");
    qmtest::Scratch dir;
    ASSERT_TRUE(qm::fs::create_directories(dir / "Fonts").ok());
    auto copy = [&](const char* name) {
        qmtest::write_text(dir / "Fonts" / name, *qm::fs::read_file(fonts_root / "Fonts" / name));
    };
    // Only the regular Arial and Consolas are present, so any attempt to load another source font
    // shows up as an error.
    copy("arial.ttf");
    copy("consola.ttf");
    qm::Q code = abc(1);
    code.source_text = "int x = 1;";
    code.source_style = "code";
    auto only_code = qm::make_sheets_pdf(draft_of({code}), admin, "4A", "d", students(1), dir.path());
    ASSERT_TRUE(only_code.ok()) << only_code.error().text();
    PdfFile pdf(only_code->pdf);
    std::string fonts = pdf.fonts();
    EXPECT_NE(fonts.find("Consolas"), std::string::npos);
    EXPECT_EQ(fonts.find("Arial-BoldMT"), std::string::npos);

    qm::Q text = abc(2);
    text.source_text = "plain";
    auto missing = qm::make_sheets_pdf(draft_of({code, text}), admin, "4A", "d", students(1), dir.path());
    ASSERT_FALSE(missing.ok());
    // One question with a plain source text is enough to call for the text fonts; the first one
    // missing, the bold, is named in the error.
    EXPECT_EQ(missing.error().chain().front(), "Source material font arialbd.ttf is missing");
    // A blank source text needs no font.
    text.source_text = " \n\t";
    EXPECT_TRUE(qm::make_sheets_pdf(draft_of({code, text}), admin, "4A", "d", students(1), dir.path()).ok());
    // Overwrites the good copy, so it has to come after the cases that still need a working Arial.
    qmtest::write_text(dir / "Fonts" / "arial.ttf", "junk");
    auto bad = qm::make_sheets_pdf(draft_of({abc(1)}), admin, "4A", "d", students(1), dir.path());
    EXPECT_EQ(bad.error().text(), "Invalid Arial font");
}

TEST(SheetDocuments, Failures)
{
    qm::set_language("en");
    EXPECT_EQ(failure(draft_of({abc(1)}), 0), "No participants");
    // The draft's rules come first.
    EXPECT_EQ(failure(draft_of({abc(1)}, " "), 0), qm::translate("maker.title_questions"));
    qm::Draft no_text = draft_of({abc(1, "")});
    EXPECT_EQ(failure(no_text), qm::translate_with("maker.question_text", {"1"}));
    // The answer key applies the same rules to the draft as the sheets and gives the same message.
    EXPECT_EQ(qm::make_answer_key_pdf(no_text, fonts_root).error().text(),
              qm::translate_with("maker.question_text", {"1"}));
    qm::Draft glyph = draft_of({abc(1, "Hello \xe4\xb8\xad")});
    EXPECT_EQ(failure(glyph), "The font does not support \u2018\u4E2D\u2019");
    // The character is in the student's name this time, so the error arises while the header is
    // laid out and not in the questions.
    std::vector<qm::Participant> odd = {{admin, "1", "\xe4\xb8\xad"}};
    auto name = qm::make_sheets_pdf(draft_of({abc(1)}), admin, "4A", "d", odd, fonts_root);
    EXPECT_EQ(name.error().text(), "The font does not support \u2018\u4E2D\u2019");
    std::vector<qm::Participant> lines = {{admin, "1", "a\nb\nc\nd"}};
    auto header = qm::make_sheets_pdf(draft_of({abc(1)}), admin, "4A", "d", lines, fonts_root);
    EXPECT_EQ(header.error().text(), "The student details are too long for the header");
    qmtest::Scratch empty;
    auto no_font = qm::make_sheets_pdf(draft_of({abc(1)}), admin, "4A", "d", students(1), empty.path());
    EXPECT_EQ(no_font.error().chain().front(), qm::translate("doc_install_arial"));
}

// ---- Answer key ----------------------------------------------------------------

TEST(AnswerKey, LinesPagesAndPayloads)
{
    qm::set_language("en");
    std::vector<qm::Q> qs;
    for (uint32_t n = 1; n <= 11; ++n)
        qs.push_back(abc(n, "Short question " + std::to_string(n)));
    auto three = qm::make_answer_key_pdf(draft_of({qs[0], qs[1], qs[2]}), fonts_root);
    ASSERT_TRUE(three.ok());
    PdfFile one_page(*three);
    EXPECT_EQ(one_page.qpdf_check().exit_code, 0);
    // The space after Page keeps the page tree's own /Type /Pages entry out of the count.
    EXPECT_EQ(count(*three, "/Type /Page "), 1u);

    auto eleven = qm::make_answer_key_pdf(draft_of(qs), fonts_root);
    ASSERT_TRUE(eleven.ok());
    PdfFile two(*eleven);
    EXPECT_EQ(two.qpdf_check().exit_code, 0);
    EXPECT_NE(two.fonts().find("Arial"), std::string::npos);
    for (int page = 1; page <= 2; ++page) {
        std::string text = two.text(page);
        EXPECT_NE(text.find("Printed answer key"), std::string::npos);
        EXPECT_NE(text.find("Test " + exam + " · page " + std::to_string(page) + " of 2"), std::string::npos);
        auto codes = qmtest::decode_qr(two.render(page));
        ASSERT_EQ(codes.size(), 1u);
        // The word MODEL sets the key apart from the sheets, whose payloads on a proof say EXAM in
        // the same place.
        EXPECT_EQ(codes[0], "QUIREMARK|MODEL|" + exam + "|PAGE|" + std::to_string(page) + "|LAYOUT|1");
        check_corner_marks(two.render(page));
    }
    // 44 lines: the eleventh question ends page 1, page 2 holds its empty line.
    EXPECT_NE(two.text(1).find("Question 11 · up to 1 points"), std::string::npos);
    EXPECT_NE(two.text(1).find("Model answer: A\n"), std::string::npos);
    // Page 2 still has its title, page number, code and marks although no question is left for it;
    // the page count of 2 includes it.
    EXPECT_EQ(two.text(2).find("Question"), std::string::npos);
}

TEST(AnswerKey, AnswerLines)
{
    qm::Q multi = choice(1, "Which?", {{"A", "a"}, {"B", "b"}, {"C", "c"}}, "multiple");
    multi.correct = {"A", "C"};
    qm::Q open = open_q(2, "Explain.", 3);
    qm::Q none = abc(3);
    // A choice question without a correct answer and an open question without a model answer print
    // the same remark, which is why two of them are counted further down.
    none.correct.clear();
    qm::Q points = abc(4);
    points.max_points = 1.5;
    qm::Q model = open_q(5, "Why?", 2);
    model.model_answer = "Because of gravity.";
    qm::Draft d = draft_of({multi, open, none, points, model});
    qm::set_language("en");
    std::string en = PdfFile(*qm::make_answer_key_pdf(d, fonts_root)).text();
    EXPECT_NE(en.find("Model answer: A, C"), std::string::npos) << en;
    EXPECT_EQ(count(en, "Model answer: not yet set"), 2u);
    EXPECT_NE(en.find("Question 4 · up to 1.5 points"), std::string::npos);
    EXPECT_NE(en.find("Model answer: Because of gravity."), std::string::npos);
    qm::set_language("nl");
    std::string nl = PdfFile(*qm::make_answer_key_pdf(d, fonts_root)).text();
    // The number is passed as already formatted text, so the comma shows that the key formats
    // points by the language and not just the words around them.
    EXPECT_NE(nl.find(qm::translate_with("doc_key_question", {"4", "1,5"})), std::string::npos) << nl;
    qm::set_language("en");
}

}  // namespace
