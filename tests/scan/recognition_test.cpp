// Pixel tests, dark components, corner marks, straightening, question-number
// grids and QR reading on synthetic pixels, with every threshold tried on
// both sides of its boundary.
#include "scan/recognition.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scan/sheet_painter.h"

namespace {

using qm::PageImage;
using qmtest::Painter;
using qmtest::SheetPlan;

// ASCII art: '#' black, '.' white, one string per row.
PageImage from_art(const std::vector<std::string>& rows)
{
    PageImage img(uint32_t(rows.empty() ? 0 : rows[0].size()), uint32_t(rows.size()), 255);
    for (uint32_t y = 0; y < rows.size(); ++y)
        for (uint32_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#')
                std::fill_n(img.pixel(x, y), 3, 0);
    return img;
}

void set_rgb(PageImage& img, int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t* p = img.pixel(uint32_t(x), uint32_t(y));
    p[0] = r;
    p[1] = g;
    p[2] = b;
}
void set_grey(PageImage& img, int64_t x, int64_t y, uint8_t v) { set_rgb(img, x, y, v, v, v); }

void fill_rect(PageImage& img, int64_t x0, int64_t y0, int64_t w, int64_t h, uint8_t v)
{
    for (int64_t y = y0; y < y0 + h; ++y)
        for (int64_t x = x0; x < x0 + w; ++x)
            set_grey(img, x, y, v);
}

// Sets `count` pixels of the square (cx +- r, cy +- r), row by row, to v.
void paint_in_square(PageImage& img, int64_t cx, int64_t cy, int64_t r, int count, uint8_t v)
{
    for (int64_t y = cy - r; y <= cy + r && count > 0; ++y)
        for (int64_t x = cx - r; x <= cx + r && count > 0; ++x, --count)
            set_grey(img, x, y, v);
}

// A pure shift by whole pixels (white where nothing comes in).
PageImage shifted(const PageImage& img, int dx, int dy)
{
    PageImage out(img.width(), img.height(), 255);
    for (int64_t y = 0; y < img.height(); ++y)
        for (int64_t x = 0; x < img.width(); ++x) {
            const int64_t sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < img.width() && sy < img.height())
                std::copy_n(img.pixel(uint32_t(sx), uint32_t(sy)), 3, out.pixel(uint32_t(x), uint32_t(y)));
        }
    return out;
}

// ---- Pixel tests ------------------------------------------------------------------------

TEST(PixelTests, GreyValueIsRoundedLuma)
{
    struct Case {
        uint8_t r, g, b, grey;
    } cases[] = {
        {0, 0, 0, 0},      {255, 255, 255, 255}, {255, 0, 0, 76},   {0, 255, 0, 150},
        {0, 0, 255, 29},   {0, 204, 68, 128},    {2, 209, 37, 127}, {1, 205, 69, 129},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::grey_value(c.r, c.g, c.b), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(PixelTests, DarkAndLightEdgeBoundaries)
{
    // 299 R + 587 G + 114 B exactly at and one below each boundary.
    const uint8_t at_dark[3] = {0, 224, 158};        // 149500: not dark
    const uint8_t below_dark[3] = {2, 229, 127};     // 149499: dark
    const uint8_t at_light[3] = {20, 254, 223};      // 180500: light
    const uint8_t below_light[3] = {26, 249, 233};   // 180499: not light
    EXPECT_FALSE(qm::is_dark(at_dark));
    EXPECT_TRUE(qm::is_dark(below_dark));
    EXPECT_TRUE(qm::is_light_edge(at_light));
    EXPECT_FALSE(qm::is_light_edge(below_light));
    // The rounded grey value of the dark boundary is 150: dark is not grey < 150.
    EXPECT_EQ(qm::grey_value(at_dark), 150);
    EXPECT_EQ(qm::grey_value(below_dark), 149);
}

TEST(PixelTests, DarkComponentsAreFourConnectedInScanOrder)
{
    PageImage img = from_art({
        "..##....#",
        "..##...#.",
        "#.......#",
        "#..####..",
        "...#..#..",
        "...####.#",
    });
    struct Case {
        int32_t x0, x1, y0, y1;
        std::vector<qm::ComponentBox> want;
    } cases[] = {
        // Diagonal neighbours are separate components; the ring is one.
        {0, 9, 0, 6, {{2, 0, 2, 2}, {8, 0, 1, 1}, {7, 1, 1, 1}, {0, 2, 1, 2}, {8, 2, 1, 1}, {3, 3, 4, 3}, {8, 5, 1, 1}}},
        // Clipped to the page.
        {-100, 100, -5, 100, {{2, 0, 2, 2}, {8, 0, 1, 1}, {7, 1, 1, 1}, {0, 2, 1, 2}, {8, 2, 1, 1}, {3, 3, 4, 3}, {8, 5, 1, 1}}},
        // A window that cuts the ring keeps connectivity inside the window.
        {4, 6, 3, 6, {{4, 3, 2, 1}, {4, 5, 2, 1}}},
        {3, 4, 0, 6, {{3, 0, 1, 2}, {3, 3, 1, 3}}},
        // Empty and inverted rectangles.
        {5, 5, 0, 6, {}},
        {6, 2, 0, 6, {}},
        {9, 20, 0, 6, {}},
        {0, 9, 6, 9, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::dark_components(img, c.x0, c.x1, c.y0, c.y1), c.want) << c.x0 << " " << c.x1;
}

TEST(PixelTests, ComponentTestUsesTheDarkThresholdNotTheGreyValue)
{
    PageImage img(3, 1, 255);
    set_rgb(img, 0, 0, 2, 229, 127);  // 149499: dark
    set_rgb(img, 2, 0, 0, 224, 158);  // 149500: not dark
    EXPECT_EQ(qm::dark_components(img, 0, 3, 0, 1), (std::vector<qm::ComponentBox>{{0, 0, 1, 1}}));
}

TEST(PixelTests, PageSizedBlotNeedsNoDeepRecursion)
{
    PageImage img(2000, 2000, 0);
    auto comps = qm::dark_components(img, 0, 2000, 0, 2000);
    ASSERT_EQ(comps.size(), 1u);
    EXPECT_EQ(comps[0], (qm::ComponentBox{0, 0, 2000, 2000}));
}

TEST(PixelTests, DarkFractionCountsGreyBelowTheThresholdInTheClippedSquare)
{
    PageImage img(4, 4, 255);
    set_grey(img, 0, 0, 127);
    set_grey(img, 1, 0, 128);
    set_grey(img, 0, 1, 0);
    struct Case {
        int32_t cx, cy, r;
        uint16_t t;
        double want;
    } cases[] = {
        {0, 0, 1, 128, 2.0 / 4},  // clipped to 2 x 2; 128 is not below 128
        {0, 0, 1, 129, 3.0 / 4},
        {1, 1, 1, 128, 2.0 / 9},
        {0, 0, 0, 128, 1.0},
        {1, 0, 0, 128, 0.0},
        {3, 3, 0, 128, 0.0},
        {0, 0, 1, 0, 0.0},
        {2, 2, 5, 256, 1.0},   // every grey value is below 256
        {-2, 0, 1, 128, 0.0},  // centre outside the page: empty square
        {10, 10, 3, 128, 0.0},
        {-1, -1, 1, 128, 1.0},  // only pixel (0, 0) remains
        {1, 1, -1, 128, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::dark_fraction(img, c.cx, c.cy, c.r, c.t), c.want) << c.cx << "," << c.cy << " r" << c.r;
}

// OpenCV's labelling as an independent reader of the same components.
TEST(PixelTests, DarkComponentsAgreeWithOpenCv)
{
    std::mt19937 rng(42);
    PageImage img(300, 200, 255);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 300; ++x)
            if (rng() % 100 < 45)
                set_rgb(img, x, y, uint8_t(rng() % 200), uint8_t(rng() % 160), uint8_t(rng() % 256));
    cv::Mat mask(200, 300, CV_8U);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 300; ++x)
            mask.at<uint8_t>(int(y), int(x)) = qm::is_dark(img.pixel(x, y)) ? 255 : 0;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S);
    std::vector<std::array<int32_t, 4>> want;
    for (int i = 1; i < n; ++i)
        want.push_back({stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                        stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)});
    std::vector<std::array<int32_t, 4>> got;
    for (const auto& c : qm::dark_components(img, 0, 300, 0, 200))
        got.push_back({c.x, c.y, c.width, c.height});
    ASSERT_GT(got.size(), 100u);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

// ---- Corner marks -------------------------------------------------------------------------

// At 216 dpi (3 px per point) the probe squares hold 225 (centre) and 25
// (frame) pixels, so 0.12, 0.88 and 0.8 are reached exactly.
constexpr double mark_scale = 3.0;

struct MarkCanvas {
    PageImage img{400, 300, 255};
    qm::OrientationContext ctx() const { return {0, img.width(), img.height(), mark_scale * 2.834645669291339, img.view()}; }
};

// A mark w x h whose centre pixel is (cx, cy): black with, when hollow, a
// white 25 x 25 centre.
void draw_mark(PageImage& img, int64_t cx, int64_t cy, int64_t w, int64_t h, bool hollow)
{
    const int64_t bx = cx - (w - 1) / 2;
    const int64_t by = cy - (h - 1) / 2;
    fill_rect(img, bx, by, w, h, 0);
    if (hollow)
        fill_rect(img, cx - 12, cy - 12, 25, 25, 255);
}

TEST(CornerMark, MeasuresAtTheScale)
{
    MarkCanvas c;
    const double m = c.ctx().mm;
    EXPECT_EQ(int32_t(0.9 * m), 7);
    EXPECT_EQ(int32_t(0.25 * m), 2);
    EXPECT_EQ(qm::round_half_away(2.2 * m), 19);
}

TEST(CornerMark, CentreProbeBoundaries)
{
    struct Case {
        bool hollow;
        int changed;  // centre-probe pixels painted over (dark in a hollow mark, white in a solid one)
        bool found;
    } cases[] = {
        {true, 0, true},   {true, 27, true},   // 27 / 225 = 0.12: at most 0.12
        {true, 28, false},                     // 0.1244
        {false, 0, true},  {false, 27, true},  // 198 / 225 = 0.88: at least 0.88
        {false, 28, false},
    };
    for (const auto& k : cases) {
        MarkCanvas c;
        draw_mark(c.img, 150, 150, 51, 51, k.hollow);
        paint_in_square(c.img, 150, 150, 7, k.changed, k.hollow ? 0 : 255);
        auto found = qm::find_corner_mark(c.ctx(), 150, 150, !k.hollow);
        EXPECT_EQ(found.has_value(), k.found) << k.hollow << " " << k.changed;
        if (found) {
            EXPECT_EQ(found->x, 150.0);
            EXPECT_EQ(found->y, 150.0);
        }
        // A hollow mark is never taken for the solid one, nor the other way.
        EXPECT_FALSE(qm::find_corner_mark(c.ctx(), 150, 150, k.hollow).has_value());
    }
}

TEST(CornerMark, FrameProbeBoundaries)
{
    const int64_t probes[4][2] = {{150, 169}, {150, 131}, {169, 150}, {131, 150}};
    for (const auto& p : probes) {
        for (int white : {4, 5}) {
            MarkCanvas c;
            draw_mark(c.img, 150, 150, 51, 51, true);
            paint_in_square(c.img, p[0], p[1], 2, white, 255);
            // 21 / 25 = 0.84 passes; 20 / 25 = 0.8 is not greater than 0.8.
            EXPECT_EQ(qm::find_corner_mark(c.ctx(), 150, 150, false).has_value(), white == 4)
                << p[0] << "," << p[1] << " white " << white;
        }
    }
}

TEST(CornerMark, SizeAndSquarenessBounds)
{
    // 5 mm = 42.52 px, 7.2 mm = 61.23 px, 1 mm = 8.50 px at this scale.
    struct Case {
        int64_t w, h;
        bool found;
    } cases[] = {
        {42, 42, false}, {43, 43, true}, {61, 61, true}, {62, 62, false},
        {51, 59, true},  {51, 60, false}, {59, 51, true}, {60, 51, false},
    };
    for (const auto& k : cases) {
        MarkCanvas c;
        draw_mark(c.img, 150, 150, k.w, k.h, true);
        auto found = qm::find_corner_mark(c.ctx(), 150, 150, false);
        EXPECT_EQ(found.has_value(), k.found) << k.w << " x " << k.h;
        if (found) {
            const int64_t bx = 150 - (k.w - 1) / 2;
            EXPECT_EQ(found->x, bx + (k.w - 1) * 0.5);
        }
    }
}

TEST(CornerMark, TwoCandidatesInTheWindowMakeTheMarkMissing)
{
    MarkCanvas c;
    draw_mark(c.img, 150, 150, 51, 51, true);
    draw_mark(c.img, 240, 150, 51, 51, true);
    EXPECT_FALSE(qm::find_corner_mark(c.ctx(), 150, 150, false).has_value());
    // The window reaches 127 px either side: a second mark beyond it is cut
    // down to a sliver that fails the size test.
    MarkCanvas d;
    draw_mark(d.img, 150, 150, 51, 51, true);
    draw_mark(d.img, 290, 150, 51, 51, true);
    auto found = qm::find_corner_mark(d.ctx(), 150, 150, false);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->x, 150.0);
}

TEST(CornerMark, SearchFollowsTheOrientation)
{
    struct Case {
        int r;
        int64_t gx, gy;
    } cases[] = {{0, 2, 3}, {1, 6, 2}, {2, 7, 16}, {3, 3, 17}};
    for (const auto& c : cases) {
        int64_t gx = 0, gy = 0;
        qm::upright_to_given(c.r, 10, 20, 2, 3, gx, gy);
        EXPECT_EQ(gx, c.gx) << c.r;
        EXPECT_EQ(gy, c.gy) << c.r;
    }
    // A mark at given (300, 100) of a 400 x 300 page is upright (100, 99) for r = 1.
    MarkCanvas c;
    draw_mark(c.img, 300, 100, 51, 51, true);
    qm::OrientationContext ctx = c.ctx();
    ctx.r = 1;
    auto found = qm::find_corner_mark(ctx, 100, 99, false);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->x, 300.0);
    EXPECT_EQ(found->y, 100.0);
}

// ---- Straightening -----------------------------------------------------------------------------

SheetPlan plain_sheet()
{
    SheetPlan s;
    s.grids = {{1, 60}, {6, 100}, {256, 140}, {511, 180}, {37, 220}};
    return s;
}

const qm::MarkerMap::key_type plain_numbers[] = {1, 6, 37, 256, 511};

std::vector<uint32_t> numbers_of(const qm::MarkerMap& map)
{
    std::vector<uint32_t> out;
    for (const auto& [n, box] : map)
        out.push_back(n);
    return out;
}

bool same_pixels(const PageImage& a, const PageImage& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.pixels() == b.pixels();
}

TEST(Straighten, CleanUprightSheetIsTheVeryImage)
{
    PageImage page = qmtest::paint_sheet(plain_sheet());
    const uint8_t* data = page.data();
    PageImage out = qm::straighten_page(std::move(page), qmtest::scale_150);
    EXPECT_EQ(out.data(), data);
    EXPECT_EQ(out.width(), 1241u);
    EXPECT_EQ(out.height(), 1754u);
    EXPECT_EQ(numbers_of(qm::read_page_markers(out)), std::vector<uint32_t>(std::begin(plain_numbers), std::end(plain_numbers)));
}

// The painted right-hand marks sit 1.5 px left of their places (centre
// 1180.5 for 1182), the left-hand ones 0.5 px; the bottom marks 0.5 px up.
// Whole-pixel shifts move them across the 1.5 px limit, which is inclusive.
TEST(Straighten, CopyRuleWithinOneAndAHalfPixelsInclusive)
{
    const PageImage base = qmtest::paint_sheet(plain_sheet());
    struct Case {
        int dx, dy;
        bool copied;
    } cases[] = {
        {0, 0, true},   {-1, 0, false}, {1, 0, true}, {2, 0, true},  {3, 0, false},
        {0, -1, true},  {0, -2, false}, {0, 2, true}, {0, 3, false}, {2, 2, true},
    };
    for (const auto& c : cases) {
        PageImage page = shifted(base, c.dx, c.dy);
        const uint8_t* data = page.data();
        PageImage out = qm::straighten_page(std::move(page), qmtest::scale_150);
        EXPECT_EQ(out.data() == data, c.copied) << c.dx << "," << c.dy;
        EXPECT_EQ(out.width(), 1241u);
        EXPECT_EQ(numbers_of(qm::read_page_markers(out)).size(), 5u) << c.dx << "," << c.dy;
    }
}

TEST(Straighten, QuarterAndHalfTurnsComeBackPixelForPixel)
{
    const PageImage base = qmtest::paint_sheet(plain_sheet());
    for (qm::QuarterTurn turn : {qm::QuarterTurn::Clockwise, qm::QuarterTurn::Half, qm::QuarterTurn::CounterClockwise}) {
        PageImage page = qm::turned(base.view(), turn);
        PageImage out = qm::straighten_page(std::move(page), qmtest::scale_150);
        EXPECT_TRUE(same_pixels(out, base)) << int(turn);
    }
}

TEST(Straighten, MissingMarks)
{
    struct Case {
        bool marks[4];
        bool straightened;
    } cases[] = {
        {{false, true, true, true}, true},   {{true, false, true, true}, true},
        {{true, true, false, true}, true},   {{true, true, true, false}, false},
        {{false, false, true, true}, false}, {{true, false, false, true}, false},
        {{false, true, false, true}, false}, {{false, false, false, false}, false},
    };
    for (const auto& c : cases) {
        SheetPlan plan = plain_sheet();
        std::copy(std::begin(c.marks), std::end(c.marks), plan.marks);
        // Turned upside down, so that "straightened" is visible.
        const PageImage upright = qmtest::paint_sheet(plan);
        PageImage page = qm::turned(upright.view(), qm::QuarterTurn::Half);
        const PageImage given = page.copy();
        PageImage out = qm::straighten_page(std::move(page), qmtest::scale_150);
        if (c.straightened)
            EXPECT_TRUE(same_pixels(out, upright));
        else
            EXPECT_TRUE(same_pixels(out, given));
    }
}

TEST(Straighten, MissingHollowMarkIsCompletedOnARotatedSheet)
{
    SheetPlan plan = plain_sheet();
    const PageImage all_four = qm::straighten_page(qmtest::scanned(plan, 2.0, 1.0, 0, 0), qmtest::scale_150);
    for (int missing = 0; missing < 3; ++missing) {
        SheetPlan s = plain_sheet();
        s.marks[missing] = false;
        PageImage page = qmtest::scanned(s, 2.0, 1.0, 0, 0);
        PageImage out = qm::straighten_page(std::move(page), qmtest::scale_150);
        EXPECT_EQ(numbers_of(qm::read_page_markers(out)), std::vector<uint32_t>(std::begin(plain_numbers), std::end(plain_numbers)))
            << missing;
        // The top-left mark only checks the others: without it the
        // transform, and so the result, is the same.
        if (missing == 0) {
            // The painted-out mark is the only difference.
            size_t differ = 0;
            for (uint32_t y = 100; y < out.height(); ++y)
                for (uint32_t x = 0; x < out.width(); ++x)
                    differ += !std::equal(out.pixel(x, y), out.pixel(x, y) + 3, all_four.pixel(x, y));
            EXPECT_EQ(differ, 0u);
        }
    }
}

TEST(Straighten, ParallelogramCheckAllowsOneMillimetre)
{
    // The top-left mark alone moved: 0.8 mm passes, 1.2 mm rejects upright,
    // and no other orientation has the marks.
    for (double shift : {0.8, 1.2}) {
        SheetPlan plan = plain_sheet();
        plan.mark_shift_mm[0][0] = shift;
        const PageImage upright = qmtest::paint_sheet(plan);
        PageImage page = qm::turned(upright.view(), qm::QuarterTurn::Half);
        const PageImage given = page.copy();
        PageImage out = qm::straighten_page(std::move(page), qmtest::scale_150);
        EXPECT_TRUE(same_pixels(out, shift < 1 ? upright : given)) << shift;
    }
}

TEST(Straighten, EdgeDirectionsWithinNinePercent)
{
    // Squeezed across the page: 8 % passes, 10 % is refused.
    for (double squeeze : {0.92, 0.90}) {
        const PageImage sheet = qmtest::paint_sheet(plain_sheet());
        cv::Mat m = (cv::Mat_<double>(2, 3) << squeeze, 0, sheet.width() / 2.0 * (1 - squeeze), 0, 1, 0);
        cv::Mat out_m;
        cv::warpAffine(qmtest::as_mat(sheet), out_m, m, cv::Size(int(sheet.width()), int(sheet.height())),
                       cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
        PageImage page = qmtest::from_mat(out_m);
        const PageImage given = page.copy();
        PageImage out = qm::straighten_page(std::move(page), qmtest::scale_150);
        if (squeeze > 0.91) {
            EXPECT_FALSE(same_pixels(out, given));
            EXPECT_EQ(numbers_of(qm::read_page_markers(out)).size(), 5u);
        } else {
            EXPECT_TRUE(same_pixels(out, given));
        }
    }
}

TEST(Straighten, SquarePageAndPageWithoutMarksStayUnchanged)
{
    const PageImage sheet = qmtest::paint_sheet(plain_sheet());
    PageImage square(1754, 1754, 255);
    for (uint32_t y = 0; y < sheet.height(); ++y)
        std::copy_n(sheet.row(y), sheet.stride(), square.row(y));
    const PageImage given = square.copy();
    EXPECT_TRUE(same_pixels(qm::straighten_page(std::move(square), qmtest::scale_150), given));
    PageImage blank(1241, 1754, 255);
    const uint8_t* data = blank.data();
    EXPECT_EQ(qm::straighten_page(std::move(blank), qmtest::scale_150).data(), data);
    PageImage tiny(3, 5, 0);
    EXPECT_EQ(qm::straighten_page(std::move(tiny), qmtest::scale_150).width(), 3u);
}

TEST(Straighten, WorksAtThreeHundredDpi)
{
    SheetPlan plan = plain_sheet();
    plan.scale = 300.0 / 72;
    PageImage page = qmtest::scanned(plan, -1.5, 1.01, 12, -7);
    PageImage out = qm::straighten_page(std::move(page), 300.0 / 72);
    ASSERT_EQ(out.width(), 2481u);
    ASSERT_EQ(out.height(), 3508u);
    // Every mark is back at its place.
    const qm::OrientationContext ctx{0, out.width(), out.height(), 300.0 / 72 * 2.834645669291339, out.view()};
    const int32_t d = 118;
    const int32_t places[4][2] = {{d, d}, {2481 - d, d}, {d, 3508 - d}, {2481 - d, 3508 - d}};
    for (int i = 0; i < 4; ++i) {
        auto at = qm::find_corner_mark(ctx, places[i][0], places[i][1], i == 3);
        ASSERT_TRUE(at.has_value()) << i;
        EXPECT_NEAR(at->x, places[i][0], 2.5) << i;
        EXPECT_NEAR(at->y, places[i][1], 2.5) << i;
    }
}

TEST(Warp, BilinearSamplesRoundHalfAwayAndWhiteOutside)
{
    // Source 3 x 2, grey values; output pixels step half a source pixel.
    PageImage src(3, 2, 0);
    const uint8_t v[2][3] = {{0, 255, 100}, {50, 1, 200}};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            set_grey(src, x, y, v[y][x]);
    qm::PageTransform t{{2.0, 1.5}, {0.5, 0}, {0, 0.5}, 0, src.view()};
    PageImage out = qm::warp_page(4, 3, t);
    // Output (X, Y) -> source (2 + 0.5 (X - 4), 1.5 + 0.5 (Y - 3)) = (X / 2, Y / 2).
    const int want[3][4] = {
        {0, 128, 255, 178},    // (0.5, 0): 127.5 -> 128; (1.5, 0): 177.5 -> 178
        {25, 77, 128, 139},    // y 0.5: (0 + 50) / 2 = 25; (0.5, 0.5) = 76.5 -> 77; (1, .5) = 128; (1.5, .5) = 139
        {255, 255, 255, 255},  // y = 1 = H - 1: outside
    };
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(out.pixel(x, y)[0], want[y][x]) << x << "," << y;
    EXPECT_EQ(out.pixel(1, 1)[1], 77);
    // A 1 x 1 output samples bottom_right - M - N: x = 2 = W - 1 is outside
    // too, as is anything left of the page; x = 1.999 is inside.
    struct Edge {
        double x;
        int want;
    } edges[] = {{2.0, 255}, {-0.001, 255}, {0.0, 0}, {1.999, 100}};
    for (const auto& e : edges) {
        qm::PageTransform one{{e.x + 1, 1.0}, {1, 0}, {0, 1}, 0, src.view()};
        EXPECT_EQ(qm::warp_page(1, 1, one).pixel(0, 0)[0], e.want) << e.x;
    }
}

// OpenCV's bilinear warp rounds its sample positions to 1/32 pixel; on a
// smooth picture it agrees with ours within one grey level.
TEST(Warp, AgreesWithOpenCvWithinItsRounding)
{
    std::mt19937 rng(5);
    PageImage noise(320, 240);
    for (size_t i = 0; i < noise.pixels().size(); ++i)
        noise.data()[i] = uint8_t(rng());
    const PageImage src = qmtest::blurred(noise, 4.0);
    const double a = 2.0 * 3.14159265358979 / 180;
    qm::PageTransform t{{300.3, 221.7}, {std::cos(a) * 0.98, std::sin(a) * 0.98}, {-std::sin(a), std::cos(a)}, 12, src.view()};
    const uint32_t w = 300, h = 230;
    PageImage ours = qm::warp_page(w, h, t);
    const double ox = double(w) - t.inset, oy = double(h) - t.inset;
    cv::Mat m = (cv::Mat_<double>(2, 3) << t.m.x, t.n.x, t.bottom_right.x - ox * t.m.x - oy * t.n.x, t.m.y, t.n.y,
                 t.bottom_right.y - ox * t.m.y - oy * t.n.y);
    cv::Mat theirs;
    cv::warpAffine(qmtest::as_mat(src), theirs, m, cv::Size(int(w), int(h)), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    int compared = 0, worst = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double sx = m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2);
            const double sy = m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2);
            if (sx < 1 || sy < 1 || sx > src.width() - 3 || sy > src.height() - 3)
                continue;
            ++compared;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(ours.pixel(x, y)[c]) - int(theirs.at<cv::Vec3b>(int(y), int(x))[c])));
        }
    EXPECT_GT(compared, 50000);
    EXPECT_LE(worst, 1);
}

// ---- Question-number grids -------------------------------------------------------------------------

struct GridPage {
    PageImage img;
    qm::MarkerBox box;  // of the one grid
};

// One grid for `number` at y0 = 100 mm on an upright 150 dpi page.
GridPage one_grid(uint32_t number)
{
    SheetPlan plan;
    plan.grids = {{number, 100}};
    GridPage g{qmtest::paint_sheet(plan), {}};
    const double F = g.img.width() - 149.55708661417324;
    for (const auto& c : qm::dark_components(g.img, int32_t(F - 82.67716535433073), int32_t(F + 82.67716535433073), 0,
                                             int32_t(g.img.height())))
        if (c.width > 40)
            g.box = {c.x, c.y, c.width, c.height};
    return g;
}

int64_t cell_x(const qm::MarkerBox& b, int i) { return int64_t(b.x + (2.6 * (i % 3) + 1.775) * b.w / 8.75); }
int64_t cell_y(const qm::MarkerBox& b, int i) { return int64_t(b.y + (2.6 * (i / 3) + 1.775) * b.h / 8.75); }

TEST(Markers, GridsDecodeToTheirNumbers)
{
    SheetPlan plan;
    for (uint32_t n : {1u, 2u, 6u, 37u, 128u, 256u, 300u, 510u, 511u})
        plan.grids.push_back({n, 30 + 28.0 * plan.grids.size()});
    PageImage page = qmtest::paint_sheet(plan);
    qm::MarkerMap map = qm::read_page_markers(page);
    EXPECT_EQ(numbers_of(map), (std::vector<uint32_t>{1, 2, 6, 37, 128, 256, 300, 510, 511}));
    // The box is the frame: 8.75 mm plus the line, left edge near 180.3 mm.
    for (const auto& [n, box] : map) {
        EXPECT_NEAR(box.x, 180.3 * 150 / 25.4, 1.5) << n;
        EXPECT_NEAR(box.w, 8.75 * 150 / 25.4, 2.0) << n;
        EXPECT_NEAR(box.h, 8.75 * 150 / 25.4, 2.0) << n;
    }
}

TEST(Markers, CellProbeBoundaries)
{
    // Cell 0 of number 1 is filled, cell 1 empty; the probe is 5 x 5 = 25
    // pixels: 20 / 25 = 0.8 >= 0.78 stays filled, 19 / 25 = 0.76 rejects the
    // grid; 5 / 25 = 0.2 <= 0.22 stays empty, 6 / 25 = 0.24 rejects it.
    struct Case {
        int cell;
        int changed;
        bool read;
    } cases[] = {{0, 5, true}, {0, 6, false}, {1, 5, true}, {1, 6, false}, {8, 5, true}, {8, 6, false}};
    for (const auto& c : cases) {
        GridPage g = one_grid(1);
        ASSERT_GT(g.box.w, 40);
        const bool filled = c.cell == 0;
        paint_in_square(g.img, cell_x(g.box, c.cell), cell_y(g.box, c.cell), 2, c.changed, filled ? 255 : 0);
        qm::MarkerMap map = qm::read_page_markers(g.img);
        EXPECT_EQ(map.size(), c.read ? 1u : 0u) << c.cell << " " << c.changed;
        if (c.read) {
            ASSERT_EQ(map.count(1), 1u);
            EXPECT_EQ(map.at(1), g.box);
        }
    }
}

TEST(Markers, EdgeSamplesNeedThreeLightOfFour)
{
    auto samples = [](const qm::MarkerBox& b) {
        const double x = b.x, y = b.y, w = b.w, h = b.h;
        return std::vector<std::pair<int64_t, int64_t>>{{int64_t(x + 0.5 * w), int64_t(y + 0.045 * h)},
                                                        {int64_t(x + 0.5 * w), int64_t(y + 0.955 * h)},
                                                        {int64_t(x + 0.045 * w), int64_t(y + 0.5 * h)},
                                                        {int64_t(x + 0.955 * w), int64_t(y + 0.5 * h)}};
    };
    struct Case {
        int count;            // samples changed, from the top one on
        uint8_t rgb[3];
        bool read;
    } cases[] = {
        {1, {26, 249, 233}, true},  {2, {26, 249, 233}, false},  // 180499: not light
        {2, {20, 254, 223}, true},  {4, {20, 254, 223}, true},   // 180500: light
        {1, {0, 0, 0}, true},       {2, {0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        GridPage g = one_grid(37);
        auto pts = samples(g.box);
        for (int i = 0; i < c.count; ++i)
            set_rgb(g.img, pts[size_t(i)].first, pts[size_t(i)].second, c.rgb[0], c.rgb[1], c.rgb[2]);
        EXPECT_EQ(qm::read_page_markers(g.img).count(37), c.read ? 1u : 0u) << c.count << " " << int(c.rgb[0]);
    }
}

TEST(Markers, SizePositionZeroAndRepeatedNumbers)
{
    struct Case {
        double left, zoom;
        bool read;
    } placements[] = {
        // 8.75 mm +- 1.575 mm, line included: 42.4 ... 61.0 px.
        {180.3, 1.0, true},   {180.3, 1.13, true}, {180.3, 1.20, false}, {180.3, 0.84, true},
        {180.3, 0.78, false},
        // Centre within 8 mm of 25.325 mm from the right edge.
        {173.0, 1.0, true},   {171.0, 1.0, false}, {186.5, 1.0, true},   {189.5, 1.0, false},
    };
    for (const auto& p : placements) {
        PageImage img(1241, 1754, 255);
        Painter paint(img, qmtest::scale_150);
        paint.grid_mm(5, 100, p.left, p.zoom);
        EXPECT_EQ(qm::read_page_markers(img).count(5), p.read ? 1u : 0u) << p.left << " " << p.zoom;
    }
    // Number 0 (every cell empty) is ignored; a repeated number is removed
    // while the others stay.
    SheetPlan plan;
    plan.grids = {{0, 40}, {9, 80}, {12, 120}, {9, 160}, {3, 200}};
    EXPECT_EQ(numbers_of(qm::read_page_markers(qmtest::paint_sheet(plan))), (std::vector<uint32_t>{3, 12}));
}

TEST(Markers, BlotsAndBoxesAreNoGrids)
{
    PageImage img(1241, 1754, 255);
    Painter paint(img, qmtest::scale_150);
    paint.fill_mm(180.3, 100, 8.75, 8.75);          // solid blot: all cells dark, edges dark
    paint.stroke_mm(180.3, 150, 8.75, 8.75, 0.45);  // empty box: code 0
    EXPECT_TRUE(qm::read_page_markers(img).empty());
    EXPECT_TRUE(qm::read_page_markers(PageImage(10, 10, 255)).empty());
    EXPECT_TRUE(qm::read_page_markers(PageImage(1, 1, 0)).empty());
}

// A page with the grids of these numbers at these heights (mm), their thin
// lines (frame and empty cells) in grey `outline`.
PageImage grids_page(const std::vector<std::pair<uint32_t, double>>& grids, uint8_t outline)
{
    PageImage img(1241, 1754, 255);
    Painter paint(img, qmtest::scale_150);
    for (const auto& [n, y0] : grids)
        paint.grid_mm(n, y0, 180.3, 1.0, outline);
    return img;
}

// A scan at another resolution than 150 dpi leaves the grids' thin lines
// neither dark nor light (luma 150 to 180) where they fall between pixels,
// and their dark parts in pieces. Such outlines are read by the same tests
// as whole dark ones, with the box the dark outline has, and every refusal
// holds for them too.
TEST(Markers, FaintAndBrokenOutlinesAreReadByTheSameTests)
{
    const qm::MarkerBox box = qm::read_page_markers(grids_page({{37, 100}}, 0)).at(37);
    auto samples = [&] {
        const double x = box.x, y = box.y, w = box.w, h = box.h;
        return std::vector<std::pair<int64_t, int64_t>>{{int64_t(x + 0.5 * w), int64_t(y + 0.045 * h)},
                                                        {int64_t(x + 0.5 * w), int64_t(y + 0.955 * h)}};
    }();
    auto frame_row = [&](PageImage& img, int64_t y, uint8_t v) { fill_rect(img, box.x, y, box.w, 1, v); };
    auto frame_column = [&](PageImage& img, int64_t x, uint8_t v) { fill_rect(img, x, box.y, 1, box.h, v); };
    struct Case {
        const char* what;
        uint8_t outline;
        std::vector<std::pair<uint32_t, double>> grids;
        std::function<void(PageImage&)> change;
        std::vector<uint32_t> read;
        bool whole_box = true;  // read with the box of the whole outline
    } cases[] = {
        {"dark outline", 149, {{37, 100}}, nullptr, {37}},
        {"faint outline", 150, {{37, 100}}, nullptr, {37}},
        {"faint outline", 180, {{37, 100}}, nullptr, {37}},
        {"no outline: light", 181, {{37, 100}}, nullptr, {}},
        {"dark outline broken on every side", 0, {{37, 100}},
         [&](PageImage& img) {
             fill_rect(img, box.x + 20, box.y, 12, 1, 170);
             fill_rect(img, box.x + 20, box.y + box.h - 1, 12, 1, 170);
             fill_rect(img, box.x, box.y + 20, 1, 12, 170);
             fill_rect(img, box.x + box.w - 1, box.y + 20, 1, 12, 170);
         },
         {37}},
        {"dark outline in a faint halo", 0, {{37, 100}},
         [&](PageImage& img) {
             frame_row(img, box.y - 1, 170);
             frame_row(img, box.y + box.h, 170);
             frame_column(img, box.x - 1, 170);
             frame_column(img, box.x + box.w, 170);
         },
         {37}},
        // Cut near two corners, the outline falls into two pieces each of a
        // grid's size: one grid, not two with one number.
        {"dark outline in two pieces", 0, {{37, 100}},
         [&](PageImage& img) {
             fill_rect(img, box.x + box.w - 4, box.y, 2, 1, 255);
             fill_rect(img, box.x, box.y + box.h - 4, 1, 2, 255);
         },
         {37}, false},
        {"a cell at 0.48", 165, {{37, 100}},
         [&](PageImage& img) { paint_in_square(img, cell_x(box, 1), cell_y(box, 1), 2, 12, 0); }, {}},
        {"one edge sample dark", 165, {{37, 100}},
         [&](PageImage& img) { set_grey(img, samples[0].first, samples[0].second, 0); }, {37}},
        {"two edge samples dark", 165, {{37, 100}},
         [&](PageImage& img) {
             for (const auto& [x, y] : samples)
                 set_grey(img, x, y, 0);
         },
         {}},
        {"two faint grids with one number", 165, {{9, 60}, {12, 100}, {9, 140}}, nullptr, {12}},
        {"a faint and a dark grid with one number", 165, {{9, 60}, {12, 100}},
         [](PageImage& img) { Painter(img, qmtest::scale_150).grid_mm(9, 140); }, {12}},
        {"faint empty box", 165, {{0, 100}}, nullptr, {}},
        {"faint blot", 255, {},
         [](PageImage& img) { Painter(img, qmtest::scale_150).fill_mm(180.3, 98.25, 8.75, 8.75, 165); }, {}},
    };
    for (const auto& c : cases) {
        PageImage img = grids_page(c.grids, c.outline);
        if (c.change)
            c.change(img);
        const qm::MarkerMap map = qm::read_page_markers(img);
        EXPECT_EQ(numbers_of(map), c.read) << c.what << " " << int(c.outline);
        if (map.count(37) && c.whole_box) {
            EXPECT_EQ(map.at(37), box) << c.what << " " << int(c.outline);
        } else if (map.count(37)) {
            // The piece that a row-by-row scan meets first: the top left one.
            EXPECT_EQ(map.at(37), (qm::MarkerBox{box.x, box.y, box.w - 4, box.h - 4})) << c.what;
        }
    }
}

// Every number on grids with faint outlines is read, each at its own place.
TEST(Markers, FaintOutlinesGiveEveryNumberAtItsPlace)
{
    for (uint32_t first = 1; first <= 511; first += 20) {
        std::vector<std::pair<uint32_t, double>> grids;
        std::vector<uint32_t> numbers;
        for (uint32_t n = first; n < first + 20 && n <= 511; ++n) {
            grids.push_back({n, 20 + 13.0 * (n - first)});
            numbers.push_back(n);
        }
        const qm::MarkerMap map = qm::read_page_markers(grids_page(grids, 165));
        EXPECT_EQ(numbers_of(map), numbers);
        for (const auto& [n, box] : map)
            EXPECT_NEAR(box.y, (20 + 13.0 * (n - first) - 1.75) * 150 / 25.4, 1.0) << n;
    }
}

// Grey paper: the edge samples' light limit follows the paper's white where
// the fixed one refuses a grid whose cells read, and never lets in what the
// fixed limit keeps out on white paper, nor a sample that is dark.
TEST(Markers, GapsOnGreyPaperAreJudgedAgainstThePaper)
{
    // 255 x luma >= 180500 x paper: 181 on white paper, 163 on paper 230;
    // on paper 205 the scaled limit (145.1) lies below the dark limit, and
    // 150, the lightest grey that is not dark, is the least that counts.
    struct Paper {
        uint8_t white, least_light;
    } papers[] = {{255, 181}, {230, 163}, {205, 150}};
    auto samples = [](const qm::MarkerBox& b) {
        const double x = b.x, y = b.y, w = b.w, h = b.h;
        return std::vector<std::pair<int64_t, int64_t>>{{int64_t(x + 0.5 * w), int64_t(y + 0.045 * h)},
                                                        {int64_t(x + 0.5 * w), int64_t(y + 0.955 * h)},
                                                        {int64_t(x + 0.045 * w), int64_t(y + 0.5 * h)},
                                                        {int64_t(x + 0.955 * w), int64_t(y + 0.5 * h)}};
    };
    // Grids printed on the paper, their whole square (the gap inside the
    // frame, the empty cells) at grey `gap`, as a blurred scan of grey paper
    // leaves it; 0 keeps the paper's own white there.
    auto page_of = [](uint8_t paper, const std::vector<std::pair<uint32_t, double>>& grids, uint8_t gap) {
        PageImage img(1241, 1754, paper);
        Painter paint(img, qmtest::scale_150);
        for (const auto& [n, y0] : grids) {
            if (gap)
                paint.fill_mm(180.3, y0 - 1.75, 8.75, 8.75, gap);
            paint.grid_mm(n, y0);
        }
        return img;
    };
    const qm::MarkerBox box = qm::read_page_markers(page_of(255, {{37, 100}}, 0)).at(37);
    const auto at = samples(box);
    auto set_samples = [&](PageImage& img, size_t count, uint8_t v) {
        for (size_t i = 0; i < count; ++i)
            set_grey(img, at[i].first, at[i].second, v);
    };
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, double>> grids;
        int gap;  // added to the paper's least light grey; -255: the paper's white
        std::function<void(PageImage&, const Paper&)> change;
        std::vector<uint32_t> read;
    } cases[] = {
        {"gap at the limit", {{37, 100}}, 0, nullptr, {37}},
        {"gap one below the limit", {{37, 100}}, -1, nullptr, {}},
        {"gap of the paper's white", {{37, 100}}, -255, nullptr, {37}},
        {"one edge sample one below", {{37, 100}}, 0,
         [&](PageImage& img, const Paper& p) { set_samples(img, 1, uint8_t(p.least_light - 1)); }, {37}},
        {"two edge samples one below", {{37, 100}}, 0,
         [&](PageImage& img, const Paper& p) { set_samples(img, 2, uint8_t(p.least_light - 1)); }, {}},
        {"two edge samples dark", {{37, 100}}, 0, [&](PageImage& img, const Paper&) { set_samples(img, 2, 0); }, {}},
        {"a cell at 0.48", {{37, 100}}, 0,
         [&](PageImage& img, const Paper&) { paint_in_square(img, cell_x(box, 1), cell_y(box, 1), 2, 12, 0); }, {}},
        {"no dark cell", {{0, 100}}, 0, nullptr, {}},
        {"two grids with one number", {{9, 60}, {12, 100}, {9, 140}}, 0, nullptr, {12}},
        {"a grid on the paper's white with the number of one on grey", {{9, 60}, {12, 100}}, 0,
         [](PageImage& img, const Paper&) { Painter(img, qmtest::scale_150).grid_mm(9, 140); }, {12}},
        {"blot", {}, 0,
         [](PageImage& img, const Paper&) { Painter(img, qmtest::scale_150).fill_mm(180.3, 98.25, 8.75, 8.75); }, {}},
        // A box drawn by hand round a filled square, its inside as grey as
        // the gap: the line, 0.6 mm wide, lies over the edge samples.
        {"hand-drawn box", {}, 0,
         [](PageImage& img, const Paper& p) {
             Painter paint(img, qmtest::scale_150);
             paint.fill_mm(180.3, 98.25, 8.75, 8.75, p.least_light);
             paint.stroke_mm(180.6, 98.55, 8.15, 8.15, 1.7);
             paint.fill_mm(181.0, 99.0, 2.15, 2.15);
         },
         {}},
    };
    for (const Paper& p : papers) {
        for (const auto& c : cases) {
            const uint8_t gap = c.gap == -255 ? 0 : uint8_t(p.least_light + c.gap);
            PageImage img = page_of(p.white, c.grids, gap);
            if (c.change)
                c.change(img, p);
            const qm::MarkerMap map = qm::read_page_markers(img);
            EXPECT_EQ(numbers_of(map), c.read) << c.what << ", paper " << int(p.white);
            if (map.count(37)) {
                EXPECT_EQ(map.at(37), box) << c.what << ", paper " << int(p.white);
            }
        }
    }
    // At the boundary itself: 255 x 162804 >= 180500 x 230 > 255 x 162803.
    const uint8_t at_limit[3] = {160, 164, 164}, below_limit[3] = {151, 168, 167};
    for (const auto& [rgb, read] : {std::pair{at_limit, true}, std::pair{below_limit, false}}) {
        PageImage img = page_of(230, {{37, 100}}, 163);
        for (size_t i = 0; i < 2; ++i)
            set_rgb(img, at[i].first, at[i].second, rgb[0], rgb[1], rgb[2]);
        EXPECT_EQ(qm::read_page_markers(img).count(37), read ? 1u : 0u) << int(rgb[0]);
    }
}

// ---- QR code ---------------------------------------------------------------------------------------

const std::string sheet_payload =
    "QUIREMARK|ADMIN|0123456789abcdef|STUDENT|fedcba9876543210|EXAM|T-1|PAGE|2|LAYOUT|1";

TEST(PageQr, ReadsTheSheetPayload)
{
    SheetPlan plan = plain_sheet();
    plan.qr = sheet_payload;
    PageImage page = qmtest::paint_sheet(plan);
    EXPECT_EQ(qm::read_page_qr(page), sheet_payload);
    // At 300 dpi and turned: the code is then found on the whole page.
    plan.scale = 300.0 / 72;
    PageImage big = qmtest::paint_sheet(plan);
    EXPECT_EQ(qm::read_page_qr(big), sheet_payload);
    for (qm::QuarterTurn turn : {qm::QuarterTurn::Clockwise, qm::QuarterTurn::Half, qm::QuarterTurn::CounterClockwise})
        EXPECT_EQ(qm::read_page_qr(qm::turned(page.view(), turn)), sheet_payload) << int(turn);
}

TEST(PageQr, OnlyOurPrefixAndValidUtf8Count)
{
    struct Case {
        std::string ours;     // code at the sheet's place (empty: none)
        std::string foreign;  // a second code beside it (empty: none)
        std::optional<std::string> want;
    } cases[] = {
        {sheet_payload, "https://example.org/QUIREMARK", sheet_payload},
        {"", "https://example.org/QUIREMARK", std::nullopt},
        {"QUIREMARK|", "", std::string("QUIREMARK|")},
        {"QUIREMARK", "", std::nullopt},
        {"quiremark|PAGE|1", "", std::nullopt},
        {"QUIREMARKS|PAGE|1", "", std::nullopt},
        {std::string("QUIREMARK|\xff\xfe|1"), "", std::nullopt},
        {"QUIREMARK|NAME|J\xc3\xa9r\xc3\xb4me", "", std::string("QUIREMARK|NAME|J\xc3\xa9r\xc3\xb4me")},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        PageImage page(1241, 1754, 255);
        Painter p(page, qmtest::scale_150);
        if (!c.ours.empty())
            p.qr_mm(c.ours, 141, 7, 27);
        if (!c.foreign.empty())
            p.qr_mm(c.foreign, 108, 7, 27);
        EXPECT_EQ(qm::read_page_qr(page), c.want) << c.ours << " / " << c.foreign;
    }
}

TEST(PageQr, DegeneratePagesGiveNothing)
{
    for (auto [w, h] : {std::pair{1u, 1u}, {1u, 200u}, {200u, 3u}, {3u, 3u}, {5u, 1u}})
        EXPECT_EQ(qm::read_page_qr(PageImage(w, h, 255)), std::nullopt) << w << "x" << h;
}

TEST(PageQr, ThresholdKeepsItsValueWhite)
{
    qm::GreyImage g(4, 1);
    const uint8_t v[4] = {144, 145, 0, 255};
    std::copy_n(v, 4, g.data());
    qm::GreyImage t = qm::threshold_grey(g, 145);
    EXPECT_EQ(t.pixels(), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST(PageQr, CatmullRomEnlargement)
{
    // A step 0, 0, 255, 255: the cubic overshoots on both sides and is
    // clamped; in between 255 * 0.203125 = 51.8 and 255 * 0.796875 = 203.2.
    qm::GreyImage step(4, 1);
    const uint8_t v[4] = {0, 0, 255, 255};
    std::copy_n(v, 4, step.data());
    qm::GreyImage big = qm::enlarge_twice(step);
    ASSERT_EQ(big.width(), 8u);
    ASSERT_EQ(big.height(), 2u);
    const std::vector<uint8_t> row = {0, 0, 0, 52, 203, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(big.row(0), big.row(0) + 8), row);
    EXPECT_EQ(std::vector<uint8_t>(big.row(1), big.row(1) + 8), row);
    // A linear ramp is reproduced away from the borders: 4 u at u = i/2 - 1/4.
    qm::GreyImage ramp(8, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ramp.row(y)[x] = uint8_t(40 + 20 * x);
    qm::GreyImage r2 = qm::enlarge_twice(ramp);
    for (uint32_t x = 3; x < 13; ++x)
        EXPECT_EQ(r2.row(3)[x], std::lround(40 + 20 * (x / 2.0 - 0.25))) << x;
    // A flat image stays flat, sizes double, an empty one stays empty.
    qm::GreyImage flat(5, 7);
    std::fill_n(flat.data(), 35, 77);
    qm::GreyImage f2 = qm::enlarge_twice(flat);
    EXPECT_EQ(f2.width(), 10u);
    EXPECT_EQ(f2.height(), 14u);
    for (uint8_t b : f2.pixels())
        EXPECT_EQ(b, 77);
    EXPECT_TRUE(qm::enlarge_twice(qm::GreyImage()).empty());
}

}  // namespace
