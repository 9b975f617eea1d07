// The pieces of the scan import one by one: where a question-number grid
// moves a question, which answers fit a kind, option rows in band pixels,
// the location of a page's questions, the combination of pixel and vision
// readings, automatic points, the required-question check, the row order,
// the band picture and the administration found on a first page.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scan/scan_import.h"
#include "scan/sheet_painter.h"
#include "core/i18n.h"

namespace {

using qm::LocatedQuestion;
using qm::MarkerBox;
using qm::Question;
using qm::Reading;

template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

class ScanImportPieces : public ::testing::Test {
protected:
    void SetUp() override { qm::set_language("en"); }
};

// A4 at 150 dpi: ceil(595.2756 * 150 / 72) pixels wide. The grid column lies
// at 1241 - 149.557 = 1091.443, so a 52 px grid at x 1065 is centred 0.443 px
// left of it; a crop top of 100 points puts the expected grid centre at
// 208.333 + 33.219 = 241.552.
constexpr uint32_t page_w = 1241;

TEST_F(ScanImportPieces, MarkerOffsetKeepsNearGridsAndIgnoresTinyOffsets)
{
    struct Case {
        int32_t x, y;
        std::optional<std::pair<int32_t, int32_t>> offset;
    };
    const Case cases[] = {
        {1065, 215, std::pair{0, 0}},     // -0.443 and -0.552 round to 0 and -1: both dead
        {1066, 216, std::pair{0, 0}},     // +0.557 -> 1, +0.448 -> 0: dead zone
        {1067, 217, std::pair{2, 0}},     // +1.557 -> 2 kept; +1.448 -> 1 dead
        {1063, 218, std::pair{-2, 2}},    // -2.443 -> -2; +2.448 -> 2
        {1112, 262, std::pair{47, 46}},   // 46.557 -> 47 is still inside the tolerance
        {1113, 215, std::nullopt},        // 47.557 -> 48: too far
        {1065, 263, std::pair{0, 47}},    // 47.448 -> 47
        {1065, 264, std::nullopt},        // 48.448 -> 48
        {1065, 169, std::pair{0, -47}},   // -46.552 -> -47
        {1065, 168, std::nullopt},        // -47.552 -> -48
        {1018, 215, std::pair{-47, 0}},   // -47.443 -> -47
        {1017, 215, std::nullopt},        // -48.443 -> -48
    };
    for (const Case& c : cases) {
        const MarkerBox box{c.x, c.y, 52, 52};
        auto off = qm::marker_offset(page_w, {0, 100, 595, 200}, box);
        ASSERT_EQ(off.has_value(), c.offset.has_value()) << c.x << "," << c.y;
        if (off) {
            EXPECT_EQ(off->box, box);
            EXPECT_EQ(off->dx, c.offset->first) << c.x << "," << c.y;
            EXPECT_EQ(off->dy, c.offset->second) << c.x << "," << c.y;
        }
    }
    // Only the top of the crop box is used.
    auto two = qm::marker_offset(page_w, {0, 100}, {1063, 218, 52, 52});
    ASSERT_TRUE(two);
    EXPECT_EQ(std::pair(two->dx, two->dy), std::pair(-2, 2));
    // A crop box without a top is the caller's fault.
    EXPECT_THROW((void)qm::marker_offset(page_w, {0}, {1065, 215, 52, 52}), qm::InternalFault);
}

TEST_F(ScanImportPieces, AnswerFitsKind)
{
    Question single, multiple, open, odd;
    single.kind = "single";
    multiple.kind = "multiple";
    open.kind = "open";
    odd.kind = "Multiple";
    struct Case {
        const Question* q;
        size_t count;
        bool fits;
    };
    const Case cases[] = {
        {&single, 0, false}, {&single, 1, true},   {&single, 2, false},   {&multiple, 0, false},
        {&multiple, 1, true}, {&multiple, 4, true}, {&open, 1, true},     {&open, 2, false},
        {&odd, 2, false},     {&odd, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::answer_fits_kind(*c.q, c.count), c.fits) << c.q->kind << " " << c.count;
}

TEST_F(ScanImportPieces, OptionRowOffsetsAreBandPixels)
{
    using Offsets = std::vector<std::pair<std::string, int32_t>>;
    // 150 points = 312.5 px, truncated to 312; minus y0 300.
    EXPECT_EQ(qm::option_row_offsets({"A", "B", "C"}, {150, 165.5, 181}, 300),
              (Offsets{{"A", 12}, {"B", 44}, {"C", 77}}));
    // Pairs up to the shorter list.
    EXPECT_EQ(qm::option_row_offsets({"A", "B", "C"}, {150}, 300), (Offsets{{"A", 12}}));
    EXPECT_EQ(qm::option_row_offsets({"A"}, {150, 160}, 0), (Offsets{{"A", 312}}));
    EXPECT_EQ(qm::option_row_offsets({}, {150}, 0), Offsets{});
    // A row above the band is negative; NaN counts as 0; huge values saturate.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(qm::option_row_offsets({"A", "B", "C"}, {100, nan, 1e300}, 300),
              (Offsets{{"A", 208 - 300}, {"B", -300}, {"C", 2147483647 - 300}}));
    EXPECT_EQ(qm::option_row_offsets({"A"}, {-1e300}, 4000000000u), (Offsets{{"A", std::numeric_limits<int32_t>::min()}}));
}

// ---- Locating questions ----------------------------------------------------------------

Question question(uint32_t number, uint32_t page, std::vector<double> crop = {})
{
    Question q;
    q.number = number;
    q.kind = "single";
    q.options = {"A", "B"};
    q.geometry.page_number = page;
    q.geometry.crop_box = std::move(crop);
    return q;
}

// A grid centred in the column, its centre `dy` px below where a question
// with a crop top of `top` points expects it, `dx` px right of the column.
MarkerBox grid_at(double top, int32_t dx = 0, int32_t dy = 0)
{
    const int32_t x = int32_t(std::lround(page_w - 149.55708661417324 - 26)) + dx;
    const int32_t y = int32_t(std::lround(top * 150 / 72 + 33.21850393700788 - 26)) + dy;
    return {x, y, 52, 52};
}

std::vector<uint32_t> numbers(const std::vector<LocatedQuestion>& v)
{
    std::vector<uint32_t> out;
    for (const auto& lq : v)
        out.push_back(lq.question->number);
    return out;
}

TEST_F(ScanImportPieces, CoordinateQuestionsTakeTheirGridAsOffsetOnlyWhenItIsNear)
{
    qm::Model m;
    m.pages_per_student = 2;
    m.questions = {question(1, 1, {0, 300, 595, 400}), question(2, 1, {0, 100, 595, 200}),
                   question(3, 1, {0, 500, 595, 600}), question(4, 1, {0, 650, 595, 700}),
                   question(5, 2, {0, 100, 595, 200})};
    qm::MarkerMap markers;
    markers[1] = grid_at(300, 0, 10);  // 10 px low: the question moves down 4.8 points
    markers[3] = grid_at(500, 48, 0);  // 48 px right: too far, not used
    markers[5] = grid_at(100);         // another page's question: ignored here
    // Question 2 and 4 have no grid and are read from their crop boxes.
    auto located = qm::locate_page_questions(m, 1, page_w, markers);
    ASSERT_TRUE(located.ok()) << err(located);
    EXPECT_EQ(numbers(*located), (std::vector<uint32_t>{2, 1, 3, 4}));
    const LocatedQuestion& q1 = (*located)[1];
    EXPECT_TRUE(q1.fixed_bottom);
    ASSERT_TRUE(q1.marker);
    EXPECT_EQ(*q1.marker, markers[1]);
    EXPECT_EQ(q1.dy, 10);
    EXPECT_EQ(q1.dx, 0);
    EXPECT_DOUBLE_EQ(q1.top, 300 + 10 / (150.0 / 72));
    EXPECT_DOUBLE_EQ(q1.bottom, 400 + 10 / (150.0 / 72));
    const LocatedQuestion& q3 = (*located)[2];
    EXPECT_FALSE(q3.marker);
    EXPECT_EQ(q3.dx, 0);
    EXPECT_EQ(q3.dy, 0);
    EXPECT_DOUBLE_EQ(q3.top, 500);
    EXPECT_DOUBLE_EQ(q3.bottom, 600);
    EXPECT_FALSE((*located)[0].marker);
    EXPECT_FALSE((*located)[3].marker);
}

TEST_F(ScanImportPieces, GridQuestionsBeginAboveTheirGrid)
{
    qm::Model m;
    m.pages_per_student = 2;
    // Page-0 questions and questions whose crop box is not four numbers.
    m.questions = {question(7, 0), question(8, 1, {0, 100, 595}), question(9, 0), question(10, 1, {})};
    qm::MarkerMap markers;
    markers[7] = {int32_t(page_w) - 150 - 26 + 48, 600, 52, 52};  // 48.44 px right: dx 0, top kept
    markers[8] = {int32_t(page_w) - 150 - 26 + 1, 300, 52, 52};   // 1.4 px: dead zone
    markers[10] = {int32_t(page_w) - 150 - 26 + 5, 100, 52, 52};  // 5.4 px: dx 5
    // Question 9 (page 0) has no grid on this page: simply not here.
    auto located = qm::locate_page_questions(m, 1, page_w, markers);
    ASSERT_TRUE(located.ok()) << err(located);
    EXPECT_EQ(numbers(*located), (std::vector<uint32_t>{10, 8, 7}));
    for (const LocatedQuestion& lq : *located) {
        EXPECT_FALSE(lq.fixed_bottom);
        EXPECT_EQ(lq.dy, 0);
        ASSERT_TRUE(lq.marker);
        EXPECT_EQ(*lq.marker, markers[lq.question->number]);
        EXPECT_DOUBLE_EQ(lq.top, markers[lq.question->number].y / (150.0 / 72) - 12);
    }
    EXPECT_EQ((*located)[0].dx, 5);
    EXPECT_EQ((*located)[1].dx, 0);
    EXPECT_EQ((*located)[2].dx, 0);

    // A question of this page without a usable crop box and without its grid.
    markers.erase(8);
    auto missing = qm::locate_page_questions(m, 1, page_w, markers);
    EXPECT_EQ(err(missing), "Question 8 has neither coordinates nor a readable 3×3 code");
    // On page 2 only the page-0 questions can be found.
    auto other = qm::locate_page_questions(m, 2, page_w, markers);
    ASSERT_TRUE(other.ok()) << err(other);
    EXPECT_EQ(numbers(*other), (std::vector<uint32_t>{7}));
}

TEST_F(ScanImportPieces, EqualTopsKeepModelOrder)
{
    qm::Model m;
    m.pages_per_student = 1;
    m.questions = {question(3, 1, {0, 200, 595, 300}), question(1, 1, {0, 100, 595, 150}),
                   question(2, 1, {0, 200, 595, 260}), question(4, 1, {0, -0.0, 595, 50}),
                   question(5, 1, {0, 0.0, 595, 50})};
    auto located = qm::locate_page_questions(m, 1, page_w, {});
    ASSERT_TRUE(located.ok());
    // -0 sorts before +0 in the total order.
    EXPECT_EQ(numbers(*located), (std::vector<uint32_t>{4, 5, 1, 3, 2}));
}

// ---- Combining readings ------------------------------------------------------------------

TEST_F(ScanImportPieces, PixelAndVisionReadingsCombine)
{
    Question single, multiple;
    single.kind = "single";
    multiple.kind = "multiple";
    using L = std::vector<std::string>;
    struct Case {
        const char* what;
        const Question* q;
        Reading pixel;
        L vision;
        double accuracy;
        uint64_t validated;
        Reading want;
    };
    const Case cases[] = {
        // Agreement of a well validated model raises the confidence and may clear the review.
        {"agreement, accuracy 0.75, 50 samples", &single, {{"B"}, true, 0.3}, {"B"}, 0.75, 50, {{"B"}, false, 0.7}},
        {"agreement keeps a higher pixel confidence", &single, {{"B"}, false, 0.95}, {"B"}, 0.9, 500,
         {{"B"}, false, 0.95}},
        {"agreement capped at 0.9", &multiple, {{"A", "C"}, true, 0.1}, {"A", "C"}, 1.0, 1000, {{"A", "C"}, false, 0.9}},
        {"agreement, 49 samples: the pixel review stands", &single, {{"B"}, true, 0.3}, {"B"}, 0.99, 49,
         {{"B"}, true, 0.3}},
        {"agreement, accuracy 0.74", &single, {{"B"}, false, 0.8}, {"B"}, 0.74, 5000, {{"B"}, false, 0.8}},
        {"agreement on nothing: no answer fits", &single, {{}, true, 0.0}, {}, 0.99, 5000, {{}, true, 0.0}},
        {"agreement on two labels of a single question", &single, {{"A", "B"}, true, 0.8}, {"A", "B"}, 0.99, 5000,
         {{"A", "B"}, true, 0.8}},
        // Disagreement of the same length: always review.
        {"disagreement, pixel certain", &single, {{"A"}, false, 0.8}, {"B"}, 0.99, 5000, {{"A"}, true, 0.8}},
        {"disagreement, pixel in review: vision adopted, clamped up", &single, {{"A"}, true, 0.1}, {"B"}, 0.99, 5000,
         {{"B"}, true, 0.35}},
        {"disagreement, pixel in review: vision adopted, clamped down", &multiple, {{"A"}, true, 0.45}, {"C"}, 0.5, 0,
         {{"C"}, true, 0.45}},
        {"disagreement, high pixel confidence clamped to 0.49", &multiple, {{"A", "B"}, true, 0.8}, {"A", "C"}, 0.99,
         5000, {{"A", "C"}, true, 0.49}},
        // Different lengths: always review; adopted only when the pixel reading asked and V fits.
        {"vision sees one more mark, pixel certain", &multiple, {{"A"}, false, 0.9}, {"A", "B"}, 0.99, 5000,
         {{"A"}, true, 0.9}},
        {"vision reads an empty single question", &single, {{}, true, 0.0}, {"C"}, 0.99, 5000, {{"C"}, true, 0.35}},
        {"single question with two vision labels", &single, {{"A"}, true, 0.2}, {"A", "B"}, 0.99, 5000,
         {{"A"}, true, 0.2}},
        {"single question, two pixel labels, one vision label", &single, {{"A", "B"}, true, 0.6}, {"B"}, 0.99, 5000,
         {{"B"}, true, 0.49}},
        {"vision sees nothing", &multiple, {{"A"}, true, 0.3}, {}, 0.99, 5000, {{"A"}, true, 0.3}},
    };
    for (const Case& c : cases) {
        const Reading got = qm::combine_readings(*c.q, c.pixel, c.vision, c.accuracy, c.validated);
        EXPECT_EQ(got.answer, c.want.answer) << c.what;
        EXPECT_EQ(got.review, c.want.review) << c.what;
        EXPECT_DOUBLE_EQ(got.confidence, c.want.confidence) << c.what;
    }
}

TEST_F(ScanImportPieces, PointsOnlyForCertainKeyedRows)
{
    Question q;
    q.kind = "multiple";
    q.max_points = 2.5;
    q.correct = {"C", "A"};
    EXPECT_EQ(qm::automatic_points(q, {"A", "C"}, false), 2.5);
    EXPECT_EQ(qm::automatic_points(q, {"A"}, false), 0.0);
    EXPECT_EQ(qm::automatic_points(q, {}, false), 0.0);
    EXPECT_EQ(qm::automatic_points(q, {"A", "C"}, true), std::nullopt);
    q.correct.clear();
    EXPECT_EQ(qm::automatic_points(q, {"A"}, false), std::nullopt);

    Question open;
    open.kind = "open";
    open.model_answer = "42 litres";
    open.correct = {"A"};
    EXPECT_EQ(qm::model_text(open), "42 litres");
    q.correct = {"C", "A"};
    EXPECT_EQ(qm::model_text(q), "C, A");
    q.kind = "single";
    q.correct = {"B"};
    EXPECT_EQ(qm::model_text(q), "B");
}

TEST_F(ScanImportPieces, RequiredQuestionsFollowTheScannedPages)
{
    qm::Model m;
    m.pages_per_student = 2;
    m.questions = {question(1, 1), question(2, 1), question(3, 2), question(4, 0)};
    const std::map<std::string, std::string> labels = {{"s1", "1 Anna"}, {"s2", "2 Bram"}};
    using Pages = std::map<std::string, std::set<uint32_t>>;
    using Rows = std::set<std::pair<std::string, uint32_t>>;
    auto check = [&](const Pages& p, const Rows& r) { return qm::check_required_questions(m, p, r, labels); };

    // Only page 1 scanned: questions 1 and 2, not the page-0 question.
    EXPECT_TRUE(check({{"s1", {1}}}, {{"s1", 1}, {"s1", 2}}).ok());
    EXPECT_EQ(err(check({{"s1", {1}}}, {{"s1", 1}})), "Question 2 not found for 1 Anna");
    // Both pages: question 4 is required too.
    EXPECT_EQ(err(check({{"s1", {1, 2}}}, {{"s1", 1}, {"s1", 2}, {"s1", 3}})), "Question 4 not found for 1 Anna");
    EXPECT_TRUE(check({{"s1", {1, 2}}}, {{"s1", 1}, {"s1", 2}, {"s1", 3}, {"s1", 4}}).ok());
    // The first student in id order, then model order, is reported.
    EXPECT_EQ(err(check({{"s2", {2}}, {"s1", {1}}}, {})), "Question 1 not found for 1 Anna");
    EXPECT_EQ(err(check({{"s2", {2}}, {"s1", {1}}}, {{"s1", 1}, {"s1", 2}})), "Question 3 not found for 2 Bram");
}

TEST_F(ScanImportPieces, RowsSortByNameStudentNumberBytewise)
{
    auto row = [](std::string name, std::string student, uint32_t number, std::string note) {
        qm::ScanRow r;
        r.name = std::move(name);
        r.student = std::move(student);
        r.number = number;
        r.note = std::move(note);
        return r;
    };
    std::vector<qm::ScanRow> rows = {row("b", "s1", 2, "1"), row("B", "s9", 1, "2"),   row("b", "s1", 1, "3"),
                                     row("\xc3\xa9", "s0", 1, "4"), row("b", "s0", 9, "5"), row("b", "s1", 1, "6"),
                                     row("", "s5", 3, "7")};
    qm::sort_scan_rows(rows);
    std::string order;
    for (const auto& r : rows)
        order += r.note;
    // "" < "B" < "b" < "é" (0xC3 above ASCII); equal keys keep their order (3 before 6).
    EXPECT_EQ(order, "7253614");
}

TEST_F(ScanImportPieces, FirstPageAdministrationBySimpleSplit)
{
    struct Case {
        const char* payload;
        std::optional<std::string> admin;
    };
    const Case cases[] = {
        {"QUIREMARK|ADMIN|a1|STUDENT|s1|LAYOUT|1", "a1"},
        {"anything|STUDENT|s1|ADMIN|a2", "a2"},
        {"QUIREMARK|ADMIN||STUDENT|s1", ""},
        {"QUIREMARK|ADMIN|a1|ADMIN|a2", "a1"},
        {"QUIREMARK|EXAM|e1|PAGE|1|LAYOUT|1", std::nullopt},
        {"QUIREMARK|STUDENT|ADMIN|x|y", std::nullopt},  // "ADMIN" is a value there
        {"QUIREMARK|ADMIN", std::nullopt},              // an odd last piece is ignored
        {"QUIREMARK", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::payload_administration(c.payload), c.admin) << c.payload;
}

TEST_F(ScanImportPieces, BandPictureIsAnRgbPng)
{
    qm::PageImage img(7, 5, 255);
    img.pixel(1, 2)[0] = 200;  // red
    img.pixel(1, 2)[1] = 10;
    img.pixel(1, 2)[2] = 30;
    auto png = qm::encode_png(img.view().cropped(0, 1, 7, 3));
    ASSERT_TRUE(png.ok()) << err(png);
    ASSERT_GE(png->size(), 8u);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Colour type 2 (RGB), 8 bits.
    EXPECT_EQ(uint8_t((*png)[24]), 8);
    EXPECT_EQ(uint8_t((*png)[25]), 2);
    cv::Mat back = cv::imdecode(cv::Mat(1, int(png->size()), CV_8U, png->data()), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.cols, 7);
    ASSERT_EQ(back.rows, 3);
    ASSERT_EQ(back.channels(), 3);
    EXPECT_EQ(back.at<cv::Vec3b>(1, 1), cv::Vec3b(30, 10, 200));  // BGR
    EXPECT_EQ(back.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_FALSE(qm::encode_png(img.view().cropped(0, 0, 0, 0)).ok());
}

// straighten_page_reporting tells an accepted orientation from a page left
// as it was for want of marks.
TEST_F(ScanImportPieces, StraighteningReportsTheAcceptedOrientation)
{
    qmtest::SheetPlan plan;
    const qm::PageImage sheet = qmtest::paint_sheet(plan);
    auto upright = qm::straighten_page_reporting(sheet.copy(), qmtest::scale_150);
    EXPECT_EQ(upright.orientation, 0);
    auto turned = qm::straighten_page_reporting(qm::turned(sheet.view(), qm::QuarterTurn::Clockwise), qmtest::scale_150);
    EXPECT_EQ(turned.orientation, 1);
    EXPECT_EQ(turned.page.width(), sheet.width());
    auto rotated = qm::straighten_page_reporting(qmtest::affine(sheet, 2.0, 1.0, 0, 0), qmtest::scale_150);
    EXPECT_EQ(rotated.orientation, 0);

    plan.marks[3] = false;  // no solid mark: nothing accepted, page as given
    const qm::PageImage unmarked = qmtest::paint_sheet(plan);
    qm::PageImage given = unmarked.copy();
    const uint8_t* given_data = given.data();
    auto none = qm::straighten_page_reporting(std::move(given), qmtest::scale_150);
    EXPECT_EQ(none.orientation, std::nullopt);
    EXPECT_EQ(none.page.data(), given_data);
    EXPECT_TRUE(none.page.pixels() == unmarked.pixels());
    // The plain form gives the same pages.
    EXPECT_TRUE(qm::straighten_page(unmarked.copy(), qmtest::scale_150).pixels() == unmarked.pixels());
}

}  // namespace
