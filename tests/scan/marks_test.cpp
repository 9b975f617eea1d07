// Option-mark reading on drawn pages: the column search with its size and
// shape tests, the option rows, the mark decision at each of its thresholds,
// the doubt about struck-through and ticked boxes, and the grey sample for
// the row model; then on our own proof sheets as the PDF library renders
// them, blank, shifted and marked.
#include "scan/marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/ml.hpp>
#include <opencv2/objdetect.hpp>
#pragma GCC diagnostic pop

#include "platform/pdf.h"
#include "authoring/sheets.h"
#include "platform/files.h"
#include "scan/hog.h"
#include "scan/recognition.h"
#include "scan/sheet_painter.h"
#include "scan/vision.h"
#include "core/i18n.h"
#include "support/temp.h"

namespace {

constexpr double s = 150.0 / 72.0;

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
constexpr Rgb pencil{90, 90, 90};
constexpr Rgb ballpoint{40, 60, 200};

void put(qm::PageImage& page, int x, int y, Rgb c)
{
    if (x < 0 || y < 0 || x >= int(page.width()) || y >= int(page.height()))
        return;
    uint8_t* p = page.pixel(uint32_t(x), uint32_t(y));
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
}

// A printed round box: a ring of the given radius, 0.8 points (1.67 px)
// wide, centred on a pixel. Pixels whose direction from the centre lies in
// one of the `gaps` (degrees, y downwards) are left white.
void ring(qm::PageImage& page, int cx, int cy, double radius = 13.58,
          std::vector<std::pair<double, double>> gaps = {})
{
    for (int y = cy - 20; y <= cy + 20; ++y) {
        for (int x = cx - 20; x <= cx + 20; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (std::fabs(d - radius) > 0.835)
                continue;
            double deg = std::atan2(double(y - cy), double(x - cx)) * 180 / std::numbers::pi;
            if (deg < 0)
                deg += 360;
            bool in_gap = false;
            for (auto [lo, hi] : gaps)
                in_gap |= deg >= lo && deg <= hi;
            if (!in_gap)
                put(page, x, y, black);
        }
    }
}

// A rectangle outline with its outer edge at (bx, by, w, h), `t` pixels wide.
void outline(qm::PageImage& page, int bx, int by, int w, int h, int t = 2)
{
    for (int y = by; y < by + h; ++y)
        for (int x = bx; x < bx + w; ++x)
            if (x < bx + t || x >= bx + w - t || y < by + t || y >= by + h - t)
                put(page, x, y, black);
}

// A printed square box of 4.2 mm centred on a pixel: 27 px across.
void square(qm::PageImage& page, int cx, int cy) { outline(page, cx - 13, cy - 13, 27, 27); }

// Pixels from ASCII art: '#' black, '.' white, 'b' ballpoint blue.
void art(qm::PageImage& page, int left, int top, const std::vector<std::string>& rows)
{
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            put(page, left + int(x), top + int(y),
                rows[y][x] == '#' ? black : rows[y][x] == 'b' ? ballpoint : white);
}

// The first n pixels (row by row) of the 15 x 15 square at (cx, cy) in
// `inside`, the rest of the square in `rest`.
void fill_square(qm::PageImage& page, int cx, int cy, int n, Rgb inside, Rgb rest = white)
{
    int k = 0;
    for (int y = cy - 7; y <= cy + 7; ++y)
        for (int x = cx - 7; x <= cx + 7; ++x)
            put(page, x, y, k++ < n ? inside : rest);
}

// The test sheet: 400 x 400 px; four option rows 33 px apart, at integral
// pixel centres 125, 158, 191, 224 (60 points and every 15.84 points below).
constexpr int row_px[] = {125, 158, 191, 224};
const std::vector<double> rows_pt = {125 / s, 158 / s, 191 / s, 224 / s};
constexpr uint32_t band_top = 100, band_bottom = 260;

qm::PageImage blank_page() { return qm::PageImage(400, 400, 255); }

qm::Question question(const std::string& kind, int options = 4, bool stored = true)
{
    qm::Question q;
    q.number = 3;
    q.kind = kind;
    for (int k = 0; k < options; ++k) {
        q.options.push_back(std::string(1, char('A' + k)));
        if (stored)
            q.geometry.option_positions[q.options.back()] = rows_pt[size_t(k)];
    }
    return q;
}

// A page with the printed boxes of a question drawn at x offset `shift`.
qm::PageImage printed(const qm::Question& q, int shift = 0)
{
    qm::PageImage page = blank_page();
    for (size_t k = 0; k < q.options.size(); ++k) {
        if (q.kind == "single")
            ring(page, 171 + shift, row_px[k]);
        else
            square(page, 171 + shift, row_px[k]);
    }
    return page;
}

}  // namespace

// ---- median ------------------------------------------------------------------

TEST(Marks, Median)
{
    EXPECT_EQ(qm::median({3}), 3);
    EXPECT_EQ(qm::median({4, 1, 3}), 3);
    EXPECT_EQ(qm::median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(qm::median({-0.0, 0.0}), 0.0);
    EXPECT_EQ(qm::median({1, INFINITY, -INFINITY}), 1);
}

// ---- locate_option_column ----------------------------------------------------

TEST(OptionColumn, FindsPrintedColumn)
{
    struct Case {
        const char* kind;
        bool stored;
        int shift;  // where the boxes were printed relative to x = 0
        qm::OptionColumn expected;
    };
    const Case cases[] = {
        {"single", true, 0, {0, 5, 14}},
        {"single", true, 9, {9, 5, 14}},
        {"single", false, -17, {-17, 5, 14}},
        {"multiple", true, 0, {0, 5, 13}},
        {"multiple", false, 12, {12, 5, 13}},
        // Up to 21 px from the expected centre; beyond, nothing is taken.
        {"single", false, 21, {21, 5, 14}},
        {"single", true, -21, {-21, 5, 14}},
        {"multiple", false, 21, {21, 5, 13}},
        {"multiple", true, -21, {-21, 5, 13}},
        {"single", false, 22, {0, 5, 14}},
        {"multiple", true, -22, {0, 5, 12}},
    };
    for (const auto& c : cases) {
        const qm::Question q = question(c.kind, 4, c.stored);
        const qm::PageImage page = printed(q, c.shift);
        EXPECT_EQ(qm::locate_option_column(page, q, band_top, band_bottom, 0, 5), c.expected)
            << c.kind << " stored " << c.stored << " shift " << c.shift;
    }
}

TEST(OptionColumn, NeedsOneCleanColumn)
{
    const qm::OptionColumn fallback{0, 0, 14};
    const qm::Question q = question("single", 4, false);

    // One box 4 px to the right of the others (printed 4 px right of the
    // expected column): not one column.
    qm::PageImage page = blank_page();
    for (int k = 0; k < 4; ++k)
        ring(page, 175 + (k == 2 ? 4 : 0), row_px[k]);
    EXPECT_EQ(qm::locate_option_column(page, q, band_top, band_bottom, 0, 0), fallback);

    // Centres 3 px apart: one column at round(median) - 171. Median of
    // 171, 171, 173, 174 is 172.
    page = blank_page();
    const int dx[] = {0, 3, 2, 0};
    for (int k = 0; k < 4; ++k)
        ring(page, 171 + dx[k], row_px[k]);
    EXPECT_EQ(qm::locate_option_column(page, q, band_top, band_bottom, 0, 0), (qm::OptionColumn{1, 0, 14}));

    // Without stored rows every option needs its box: three of four give
    // the default; with stored rows three are enough.
    page = blank_page();
    for (int k = 0; k < 3; ++k)
        ring(page, 175, row_px[k]);
    EXPECT_EQ(qm::locate_option_column(page, q, band_top, band_bottom, 0, 0), fallback);
    EXPECT_EQ(qm::locate_option_column(page, question("single"), band_top, band_bottom, 0, 0),
              (qm::OptionColumn{4, 0, 14}));

    // A single box is never enough, nor is a question with one option.
    page = blank_page();
    ring(page, 175, row_px[0]);
    EXPECT_EQ(qm::locate_option_column(page, question("single"), band_top, band_bottom, 0, 0), fallback);
    page = printed(question("single", 1), 4);
    EXPECT_EQ(qm::locate_option_column(page, question("single", 1), band_top, band_bottom, 0, 0), fallback);

    // A ring beyond the search strip is not looked at; two boxes side by
    // side on one row are no column.
    page = printed(question("single"), 3);
    ring(page, 171 + 45, row_px[1]);
    EXPECT_EQ(qm::locate_option_column(page, question("single"), band_top, band_bottom, 0, 0),
              (qm::OptionColumn{3, 0, 14}));
    page = blank_page();
    ring(page, 171, row_px[0]);
    ring(page, 150, row_px[1]);  // both 21 px from the expected centre
    ring(page, 192, row_px[1]);
    EXPECT_EQ(qm::locate_option_column(page, question("single", 3), band_top, band_bottom, 0, 0), fallback);
    EXPECT_EQ(qm::locate_option_column(page, question("single", 3, false), band_top, band_bottom, 0, 0), fallback);

    // Other kinds keep the given column with the square default radius.
    EXPECT_EQ(qm::locate_option_column(printed(question("single")), question("open"), band_top, band_bottom, 7, 3),
              (qm::OptionColumn{7, 3, 12}));
    EXPECT_EQ(qm::locate_option_column(printed(question("single")), question("drawing"), band_top, band_bottom, 7, 3),
              (qm::OptionColumn{7, 3, 12}));
}

TEST(OptionColumn, BoxSizeLimits)
{
    // Square boxes for "multiple" (f = 24.8 px): 21 ... 29 px are boxes,
    // 20 and 30 are not; a box 2 px taller than wide still is, 3 px not.
    struct Case {
        int w, h;
        bool found;
    };
    const Case cases[] = {{20, 20, false}, {21, 21, true}, {29, 29, true}, {30, 30, false},
                          {25, 27, true},  {25, 28, false}, {27, 25, true}, {28, 25, false}};
    const qm::Question q = question("multiple", 2, false);
    for (const auto& c : cases) {
        qm::PageImage page = blank_page();
        for (int k = 0; k < 2; ++k)
            outline(page, 171 + 6 - (c.w - 1) / 2, row_px[k] - (c.h - 1) / 2, c.w, c.h);
        const auto col = qm::locate_option_column(page, q, band_top, band_bottom, 0, 0);
        EXPECT_EQ(col.x, c.found ? 6 : 0) << c.w << "x" << c.h;
        EXPECT_EQ(col.radius, c.found ? (c.w - 1) / 2 + ((c.w - 1) % 2) : 12) << c.w << "x" << c.h;
    }
    // Rows matched within 0.33 f of a stored row: 8 px off is the row, 10 px
    // off is no row at all.
    for (auto [off, found] : {std::pair{8, true}, std::pair{10, false}}) {
        const qm::Question sq = question("single");
        qm::PageImage page = blank_page();
        for (int k = 0; k < 4; ++k)
            ring(page, 174, row_px[k] + off);
        EXPECT_EQ(qm::locate_option_column(page, sq, band_top, band_bottom, 0, 0).x, found ? 3 : 0) << off;
    }
}

TEST(OptionColumn, SquareBoxSides)
{
    // The smallest square box, 21 px: the middle positions 3 ... 17 of each
    // side need 0.8 x 15 = 12 dark ones (on the side or up to 2 px inside).
    // A gap of 3 in the top side leaves 12: still a box.
    const std::vector<std::string> gap3 = {
        "########...##########",
        "########...##########",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "##.................##",
        "#####################",
        "#####################",
    };
    std::vector<std::string> gap4 = gap3;
    gap4[0][11] = gap4[1][11] = '.';
    // The same gap bridged 2 px inside the box counts again.
    std::vector<std::string> bridged = gap4;
    bridged[2] = "##.......#.........##";
    // A gap in the left side: 4 missing positions as well.
    std::vector<std::string> left_gap = gap3;
    left_gap[0] = left_gap[1] = "#####################";
    for (int y = 8; y < 12; ++y)
        left_gap[y][0] = left_gap[y][1] = '.';

    // A 27 px box: positions 4 ... 22, 0.8 x 19 = 15.2, so 16 are needed.
    auto box27 = [](int gap) {
        std::vector<std::string> b(27, "##" + std::string(23, '.') + "##");
        b[0] = b[1] = b[25] = b[26] = std::string(27, '#');
        for (int p = 10; p < 10 + gap; ++p)
            b[0][size_t(p)] = b[1][size_t(p)] = '.';
        return b;
    };
    const std::vector<std::string> gap3_27 = box27(3), gap4_27 = box27(4);

    const qm::Question q = question("multiple", 2, false);
    struct Case {
        const char* name;
        const std::vector<std::string>* box;
        bool found;
    };
    const Case cases[] = {{"gap3", &gap3, true}, {"gap4", &gap4, false}, {"bridged", &bridged, true},
                          {"left_gap", &left_gap, false}, {"27 gap3", &gap3_27, true},
                          {"27 gap4", &gap4_27, false}};
    for (const auto& c : cases) {
        qm::PageImage page = blank_page();
        for (int k = 0; k < 2; ++k)
            art(page, 171 + 2 - int(c.box->size() - 1) / 2, row_px[k] - 10, *c.box);
        EXPECT_EQ(qm::locate_option_column(page, q, band_top, band_bottom, 0, 0).x, c.found ? 2 : 0) << c.name;
    }
    // Round boxes are no square boxes: their sides are empty near the corners
    // but the middle two thirds curve away from the bounding box.
    qm::PageImage rings = printed(question("single", 2, false), 2);
    EXPECT_EQ(qm::locate_option_column(rings, q, band_top, band_bottom, 0, 0).x, 0);
}

TEST(OptionColumn, RoundBoxOutline)
{
    // 32 points around the ring, 28 needed: a gap over 34 degrees (around
    // 45 degrees, three points) passes, one over 56 degrees (five) fails.
    const qm::Question q = question("single", 2, false);
    struct Case {
        double gap_lo, gap_hi;
        bool found;
    };
    const Case cases[] = {{0, 0, true}, {28, 62, true}, {17, 73, false}, {118, 152, true}, {107, 163, false}};
    for (const auto& c : cases) {
        qm::PageImage page = blank_page();
        for (int k = 0; k < 2; ++k)
            ring(page, 173, row_px[k], 13.58, {{c.gap_lo, c.gap_hi}});
        EXPECT_EQ(qm::locate_option_column(page, q, band_top, band_bottom, 0, 0).x, c.found ? 2 : 0)
            << c.gap_lo << "-" << c.gap_hi;
    }
    // The corners of the bounding box must be empty: dark dots in one corner
    // are tolerated, in two they are not. Square boxes fail here.
    for (auto [corners, found] : {std::pair{1, true}, std::pair{2, false}}) {
        qm::PageImage page = blank_page();
        for (int k = 0; k < 2; ++k) {
            ring(page, 173, row_px[k]);
            // Ring pixels span 173 +- 14: the corner probes sit 1 px inside.
            put(page, 173 - 13, row_px[k] - 13, black);
            if (corners == 2)
                put(page, 173 + 13, row_px[k] + 13, black);
        }
        EXPECT_EQ(qm::locate_option_column(page, q, band_top, band_bottom, 0, 0).x, found ? 2 : 0) << corners;
    }
    EXPECT_EQ(qm::locate_option_column(printed(question("multiple", 2, false), 2), q, band_top, band_bottom, 0, 0).x,
              0);
    // An outline point counts when it is dark on the ellipse through the
    // bounding box or 1 or 2 px inside it: a ring of radius 11.6 whose box
    // is widened by small bumps at its four extremes to 2 px beyond the
    // ring is found, to 3 px beyond it is not.
    for (auto [bump, found] : {std::pair{2, true}, std::pair{3, false}}) {
        qm::PageImage page = blank_page();
        for (int k = 0; k < 2; ++k) {
            ring(page, 173, row_px[k], 11.58);
            for (int d = 13; d <= 12 + bump; ++d) {
                put(page, 173 + d, row_px[k], black);
                put(page, 173 - d, row_px[k], black);
                put(page, 173, row_px[k] + d, black);
                put(page, 173, row_px[k] - d, black);
            }
        }
        EXPECT_EQ(qm::locate_option_column(page, q, band_top, band_bottom, 0, 0).x, found ? 2 : 0) << bump;
    }
    // A filled (marked) round box is no outline: the corners stay empty but
    // it is still found by its outline points, so marking does not move it.
    qm::PageImage filled = printed(q, 2);
    for (int y = -10; y <= 10; ++y)
        for (int x = -10; x <= 10; ++x)
            if (x * x + y * y <= 100)
                put(filled, 173 + x, row_px[0] + y, pencil);
    EXPECT_EQ(qm::locate_option_column(filled, q, band_top, band_bottom, 0, 0).x, 2);
}

// ---- option_rows ---------------------------------------------------------------

TEST(OptionRows, FromStoredPositions)
{
    const qm::PageImage page = blank_page();
    qm::Question q = question("single", 4, false);
    auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], want[k], 1e-9) << k;
    };

    // One stored option: the others 5.5 mm (15.59 points) apart from it.
    q.geometry.option_positions = {{"B", 100.0}};
    near(qm::option_rows(page, q, 0, 400, 0, 0),
         {100 - 15.590551181102363, 100, 100 + 15.590551181102363, 100 + 2 * 15.590551181102363});

    // All stored: as they are, plus dy in points.
    q.geometry.option_positions = {{"A", 10.0}, {"B", 30.0}, {"C", 35.0}, {"D", 70.0}};
    near(qm::option_rows(page, q, 0, 400, 0, 25), {22, 42, 47, 82});

    // Some stored: the missing ones on the line of median slope and
    // intercept. Slopes 15.59, 16.67, 17.2 -> 16.67; intercepts 100,
    // 98.92, 100 -> 100.
    q.geometry.option_positions = {{"A", 100.0}, {"B", 115.59}, {"D", 150.0}};
    near(qm::option_rows(page, q, 0, 400, 0, 0), {100, 115.59, 100 + 2 * 50.0 / 3, 150});

    // Five options, four stored: slopes 20, 15.5, 16.67, 11, 15, 19 give
    // the median 16.083; intercepts 100, 103.92, 98.83, 101.75 the median
    // 100.875; E lies at 100.875 + 4 x 16.083.
    qm::Question five = question("single", 5, false);
    five.geometry.option_positions = {{"A", 100.0}, {"B", 120.0}, {"C", 131.0}, {"D", 150.0}};
    near(qm::option_rows(page, five, 0, 400, 0, 0), {100, 120, 131, 150, 100.875 + 4 * (15.5 + 50.0 / 3) / 2});

    // Positions of texts that are not options are not used.
    q.geometry.option_positions = {{"E", 5.0}, {"a", 6.0}, {"C", 50.0}};
    near(qm::option_rows(page, q, 0, 400, 0, 0),
         {50 - 2 * 15.590551181102363, 50 - 15.590551181102363, 50, 50 + 15.590551181102363});
}

TEST(OptionRows, FromPrintedBoxes)
{
    const qm::Question q = question("single", 4, false);
    // The boxes' centres (by + h/2) in points, top first.
    const qm::PageImage page = printed(q, 3);
    const auto rows = qm::option_rows(page, q, band_top, band_bottom, 0, 0);
    ASSERT_EQ(rows.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(rows[k], (row_px[k] - 14 + 14.5) / s, 1e-9);
    // Only boxes inside the band count.
    EXPECT_EQ(qm::option_rows(page, q, band_top, 180, 0, 0).size(), 2u);

    // Size 21 ... 31 px and a centre less than 2 points (4.17 px) from
    // x + 171.26 (so 166.5 ... 175.5 fails at both ends, 167.5 and 174.5 pass).
    struct Case {
        int bx, w, h;
        bool kept;
    };
    const Case cases[] = {{160, 21, 21, true},  {160, 20, 21, false}, {155, 31, 31, true}, {155, 32, 31, false},
                          {160, 21, 32, false}, {154, 27, 27, true},  {153, 27, 27, false}, {161, 27, 27, true},
                          {162, 27, 27, false}};
    for (const auto& c : cases) {
        qm::PageImage p = blank_page();
        outline(p, c.bx, 140, c.w, c.h);
        EXPECT_EQ(qm::option_rows(p, q, band_top, band_bottom, 0, 0).size(), c.kept ? 1u : 0u)
            << c.bx << " " << c.w << "x" << c.h;
    }

    // Two boxes whose centres are 4 px (1.92 points) apart are one row,
    // 4.5 px (2.16 points) apart two. Drawn as interleaved corner shapes
    // that never touch: one the top and right sides of a box, the other
    // the left and bottom sides of a box a few rows lower.
    for (auto [h, expected] : {std::pair{21, 1u}, std::pair{22, 2u}}) {
        qm::PageImage p = blank_page();
        art(p, 160, 140, std::vector<std::string>(1, std::string(21, '#')));  // top: y 140
        for (int y = 140; y <= 160; ++y)
            put(p, 180, y, black);  // right: x 180, centre row 150.5
        for (int y = 144; y < 144 + h; ++y)
            put(p, 160, y, black);  // left, from y 144
        art(p, 160, 144 + h - 1, std::vector<std::string>(1, std::string(21, '#')));  // bottom
        const auto found = qm::option_rows(p, q, band_top, band_bottom, 0, 0);
        ASSERT_EQ(found.size(), expected) << h;
        EXPECT_NEAR(found[0], 150.5 / s, 1e-9);
    }
}

// ---- read_marks ------------------------------------------------------------------

namespace {

constexpr Rgb grey179{179, 179, 179};  // grey value 179: below 180
constexpr Rgb grey180{180, 180, 180};  // grey value 180: not below

// What one option row holds: the number of pixels below grey 180 in the
// 15 x 15 square at the box centre, and blue-ink pixels beside the box.
struct Option {
    int dark = 0;
    int ink = 0;
    Rgb ink_colour = ballpoint;
};

qm::PageImage marked_page(const qm::Question& q, const std::vector<Option>& opts, int shift = 0)
{
    qm::PageImage page = printed(q, shift);
    for (size_t k = 0; k < opts.size(); ++k) {
        if (opts[k].dark)
            fill_square(page, 171 + shift, row_px[k], opts[k].dark, grey179, grey180);
        for (int n = 0; n < opts[k].ink; ++n)
            put(page, 126 + shift + n % 20, row_px[k] - 12 + n / 20, opts[k].ink_colour);
    }
    return page;
}

}  // namespace

TEST(ReadMarks, DecisionAndConfidence)
{
    // An empty option scores max(ink -1, dark -1.75) = -1: margin 1.
    // dark score (n / 225 - 0.35) / 0.2; ink score (m - 18.75) / 18.75.
    auto dark_score = [](int n) { return (n / 225.0 - 0.35) / 0.2; };
    auto ink_score = [](int m) { return (m - 18.75) / 18.75; };
    struct Case {
        const char* name;
        const char* kind;
        std::vector<Option> options;
        std::vector<std::string> labels;
        bool review;
        double confidence;
    };
    const Case cases[] = {
        {"one filled", "single", {{}, {225}, {}, {}}, {"B"}, false, 1.0},
        {"79 dark pixels mark", "single", {{}, {}, {79}, {}}, {"C"}, true, dark_score(79)},
        {"78 do not", "single", {{}, {}, {78}, {}}, {}, true, -dark_score(78)},
        {"19 ink pixels mark", "single", {{0, 19}, {}, {}, {}}, {"A"}, true, ink_score(19)},
        {"18 do not", "single", {{0, 18}, {}, {}, {}}, {}, true, -ink_score(18)},
        {"darkness 0.5", "single", {{}, {113}, {}, {}}, {"B"}, false, dark_score(113)},
        {"darkness 0.3 elsewhere", "single", {{225}, {68}, {}, {}}, {"A"}, true, -dark_score(68)},
        {"margin 0.5 reached", "single", {{}, {102}, {}, {}}, {"B"}, false, dark_score(102)},
        {"margin 0.5 missed", "single", {{}, {101}, {}, {}}, {"B"}, true, dark_score(101)},
        {"ink margin reached", "single", {{}, {}, {}, {0, 29}}, {"D"}, false, ink_score(29)},
        {"ink margin missed", "single", {{}, {}, {}, {0, 28}}, {"D"}, true, ink_score(28)},
        {"stray ink tolerated", "single", {{225}, {0, 9}, {}, {}}, {"A"}, false, -ink_score(9)},
        {"stray ink too much", "single", {{225}, {0, 10}, {}, {}}, {"A"}, true, -ink_score(10)},
        {"pencil and ink", "single", {{120, 25}, {}, {}, {}}, {"A"}, false, dark_score(120)},
        {"two marks on single", "single", {{225}, {}, {}, {225}}, {"A", "D"}, true, 1.0},
        {"nothing on single", "single", {{}, {}, {}, {}}, {}, true, 1.0},
        {"two marks on multiple", "multiple", {{}, {225}, {0, 40}, {}}, {"B", "C"}, false, 1.0},
        {"one mark on multiple", "multiple", {{}, {}, {}, {225}}, {"D"}, false, 1.0},
        {"nothing on multiple", "multiple", {{}, {}, {}, {}}, {}, true, 1.0},
        {"all on multiple", "multiple", {{225}, {225}, {225}, {225}}, {"A", "B", "C", "D"}, false, 1.0},
    };
    for (const auto& c : cases) {
        const qm::Question q = question(c.kind);
        const qm::PageImage page = marked_page(q, c.options);
        const auto r = qm::read_marks(page, q, band_top, band_bottom, 0, 0, rows_pt);
        EXPECT_EQ(r.labels, c.labels) << c.name;
        EXPECT_EQ(r.needs_review, c.review) << c.name;
        EXPECT_NEAR(r.confidence, std::min(1.0, c.confidence), 1e-12) << c.name;
    }
}

TEST(ReadMarks, BlueInkColours)
{
    // Blue ink: B - R >= 25, B - G >= 8, R <= 224, B <= 249. Each failing
    // colour misses exactly one bound (R <= 224 follows from the other two).
    struct Case {
        Rgb colour;
        bool ink;
    };
    const Case cases[] = {
        {{224, 241, 249}, true},  // every bound met with equality
        {{0, 0, 40}, true},       // dark navy
        {{200, 200, 224}, false}, // B - R = 24
        {{100, 193, 200}, false}, // B - G = 7
        {{224, 240, 250}, false}, // B = 250
        {{90, 90, 90}, false},    // pencil grey
        {{200, 40, 40}, false},   // red pen
    };
    const qm::Question q = question("multiple");
    for (const auto& c : cases) {
        const qm::PageImage page = marked_page(q, {{}, {0, 19, c.colour}, {}, {}});
        const auto r = qm::read_marks(page, q, band_top, band_bottom, 0, 0, rows_pt);
        EXPECT_EQ(r.labels, c.ink ? std::vector<std::string>{"B"} : std::vector<std::string>{})
            << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
    }

    // The windows are the columns 125 ... 165 and 187 ... 224 and, for the
    // row at 60 points, the pixel rows 110 ... 138 (53 to 67 points).
    // 19 pixels in one column or one row, inside or just outside.
    for (auto [column, counted] : {std::pair{124, false}, std::pair{125, true}, std::pair{165, true},
                                   std::pair{166, false}, std::pair{186, false}, std::pair{187, true},
                                   std::pair{224, true}, std::pair{225, false}}) {
        qm::PageImage page = printed(q);
        for (int n = 0; n < 19; ++n)
            put(page, column, 115 + n, ballpoint);
        EXPECT_EQ(qm::read_marks(page, q, band_top, band_bottom, 0, 0, rows_pt).labels.size(), counted ? 1u : 0u)
            << "column " << column;
    }
    for (auto [row, counted] : {std::pair{109, false}, std::pair{110, true}, std::pair{138, true},
                                std::pair{139, false}}) {
        qm::PageImage page = printed(q);
        for (int n = 0; n < 19; ++n)
            put(page, 130 + n, row, ballpoint);
        EXPECT_EQ(qm::read_marks(page, q, band_top, band_bottom, 0, 0, rows_pt).labels.size(), counted ? 1u : 0u)
            << "row " << row;
    }
}

TEST(ReadMarks, FollowsTheColumnAndRows)
{
    // The column offset moves the square and the windows.
    const qm::Question q = question("single");
    const qm::PageImage page = marked_page(q, {{}, {}, {225}, {}}, 20);
    EXPECT_EQ(qm::read_marks(page, q, band_top, band_bottom, 20, 0, rows_pt).labels, std::vector<std::string>{"C"});
    const auto off = qm::read_marks(page, q, band_top, band_bottom, 0, 0, rows_pt);
    EXPECT_TRUE(off.labels.empty());
    EXPECT_TRUE(off.needs_review);

    // The rows' order is the options' order, whatever their heights.
    std::vector<double> swapped = rows_pt;
    std::swap(swapped[1], swapped[2]);
    EXPECT_EQ(qm::read_marks(page, q, band_top, band_bottom, 20, 0, swapped).labels, std::vector<std::string>{"B"});
}

TEST(ReadMarks, NeutralWhenRowsDoNotFit)
{
    const qm::MarkReading neutral{{}, true, 0.0};
    const qm::Question q = question("single");
    const qm::PageImage page = marked_page(q, {{225}, {}, {}, {}});
    // Rows inside the band: [y0, y1) in pixels. 125 px is the first row.
    EXPECT_EQ(qm::read_marks(page, q, 125, band_bottom, 0, 0, rows_pt).labels, std::vector<std::string>{"A"});
    EXPECT_EQ(qm::read_marks(page, q, 126, band_bottom, 0, 0, rows_pt), neutral);
    EXPECT_EQ(qm::read_marks(page, q, band_top, 224, 0, 0, rows_pt), neutral);  // the last row at 224 px
    EXPECT_EQ(qm::read_marks(page, q, band_top, band_bottom, 0, 0, {rows_pt[0], rows_pt[1], rows_pt[2]}), neutral);
    EXPECT_EQ(qm::read_marks(page, q, band_top, band_bottom, 0, 0, {}), neutral);
    std::vector<double> nan_row = rows_pt;
    nan_row[3] = NAN;
    EXPECT_EQ(qm::read_marks(page, q, band_top, band_bottom, 0, 0, nan_row), neutral);
    for (const char* kind : {"open", "drawing", "Single", ""})
        EXPECT_EQ(qm::read_marks(page, question(kind), band_top, band_bottom, 0, 0, rows_pt), neutral) << kind;
}

// ---- doubtful_marks ----------------------------------------------------------------

namespace {

// A pen line `w` pixels wide: every pixel whose centre lies within w / 2 of
// the segment from (x0, y0) to (x1, y1).
void pen_line(qm::PageImage& page, double x0, double y0, double x1, double y1, double w, Rgb c)
{
    const double len2 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
    for (int y = int(std::min(y0, y1) - w) - 1; y <= int(std::max(y0, y1) + w) + 1; ++y)
        for (int x = int(std::min(x0, x1) - w) - 1; x <= int(std::max(x0, x1) + w) + 1; ++x) {
            const double t = len2 > 0 ? std::clamp(((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / len2, 0.0, 1.0) : 0;
            if (std::hypot(x - (x0 + t * (x1 - x0)), y - (y0 + t * (y1 - y0))) <= w / 2)
                put(page, x, y, c);
        }
}

// A solid disc of radius r about (cx, cy): pixels whose centre lies within r.
void disc(qm::PageImage& page, double cx, double cy, double r, Rgb c)
{
    for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
        for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x)
            if (std::hypot(x - cx, y - cy) <= r)
                put(page, x, y, c);
}

// A horizontal stroke two pixels high through the centre of row k, from
// `left` pixels left of the box centre to `right` pixels right of it.
void strike(qm::PageImage& page, size_t k, int left, int right, Rgb c = pencil)
{
    for (int x = 171 - left; x <= 171 + right; ++x)
        for (int y = row_px[k]; y <= row_px[k] + 1; ++y)
            put(page, x, y, c);
}

// What the scan import sees of a page: the reading and the doubt.
struct Seen {
    qm::MarkReading reading;
    bool doubtful;
};
Seen seen(const qm::PageImage& page, const qm::Question& q)
{
    const auto reading = qm::read_marks(page, q, band_top, band_bottom, 0, 0, rows_pt);
    return {reading, qm::doubtful_marks(page, q, band_top, band_bottom, 0, rows_pt, reading)};
}

}  // namespace

// A box filled and then struck through is as dark at its centre as a chosen
// one: the reading counts it, certain. Only the strike running out of the
// box on both sides, beyond where a sloppy fill runs over the outline, tells
// it apart: 4 ink pixels on each side, counted from 18 px (round box) or
// 17 px (square) to 30 px from the centre, 16 px up and down.
TEST(DoubtfulMarks, AStrikeBeyondTheBoxIsDoubt)
{
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(qm::PageImage&)> paint;  // on top of a pencil fill of B
        bool doubtful;
    };
    const Case cases[] = {
        {"a clean fill", "single", [](qm::PageImage&) {}, false},
        {"a fill running over the outline", "single", [](qm::PageImage& p) { disc(p, 171, 158, 17, pencil); }, false},
        {"a fill slipped to one side", "single", [](qm::PageImage& p) { disc(p, 163, 158, 14, pencil); }, false},
        {"a stroke up to 17 px each side", "single", [](qm::PageImage& p) { strike(p, 1, 17, 17); }, false},
        {"2 px each side at 18 px", "single", [](qm::PageImage& p) { strike(p, 1, 18, 18); }, false},
        {"4 px each side at 18 and 19 px", "single", [](qm::PageImage& p) { strike(p, 1, 19, 19); }, true},
        {"4 px on the left only", "single", [](qm::PageImage& p) { strike(p, 1, 19, 18); }, false},
        {"a long stroke out of one side", "single", [](qm::PageImage& p) { strike(p, 1, 10, 30); }, false},
        {"a blue ballpoint stroke", "single", [](qm::PageImage& p) { strike(p, 1, 19, 19, ballpoint); }, true},
        {"a cross well past the box", "single",
         [](qm::PageImage& p) {
             pen_line(p, 171 - 24, 158 - 13, 171 + 24, 158 + 13, 2.5, pencil);
             pen_line(p, 171 - 24, 158 + 13, 171 + 24, 158 - 13, 2.5, pencil);
         },
         true},
        {"square: a stroke up to 17 px each side", "multiple", [](qm::PageImage& p) { strike(p, 1, 17, 17); }, false},
        {"square: 4 px each side at 17 and 18 px", "multiple", [](qm::PageImage& p) { strike(p, 1, 18, 18); }, true},
        {"square: a fill running over the outline", "multiple",
         [](qm::PageImage& p) { disc(p, 171, 158, 16, pencil); }, false},
        // The strike belongs to a neighbour's row band: only B's own row counts.
        {"a stroke 17 px below the row", "single",
         [](qm::PageImage& p) {
             for (int x = 171 - 26; x <= 171 + 26; ++x)
                 put(p, x, 158 + 17, pencil), put(p, x, 158 - 17, pencil);
         },
         false},
    };
    for (const Case& c : cases) {
        const qm::Question q = question(c.kind);
        qm::PageImage page = printed(q);
        disc(page, 171, 158, 11, pencil);
        c.paint(page);
        const Seen got = seen(page, q);
        // The reading itself is certain every time: B alone is marked.
        EXPECT_EQ(got.reading.labels, std::vector<std::string>{"B"}) << c.name;
        EXPECT_FALSE(got.reading.needs_review) << c.name;
        EXPECT_EQ(got.doubtful, c.doubtful) << c.name;
    }

    // The counts themselves: 2 px rows, so 2 pixels per column beyond 18 px.
    const qm::Question q = question("single");
    qm::PageImage page = printed(q);
    strike(page, 1, 20, 22);
    EXPECT_EQ(qm::option_ink(page, q, 0, rows_pt[1]), (qm::OptionInk{6, 10, 38}));
    EXPECT_EQ(qm::option_ink(page, q, 0, rows_pt[0]), (qm::OptionInk{}));
}

// A box the reading counts as empty must be empty inside its outline: a
// tick or a thin cross darkens too little of the centre square to count,
// but is no empty box. 16 ink pixels anywhere within 10 px of a round box's
// centre (8 px either way in a square one) are doubt; the printed outline,
// scanner noise, blur and JPEG are not.
TEST(DoubtfulMarks, InkInAnEmptyBoxIsDoubt)
{
    // Pixels in columns 8 px left and right of C's centre, going down.
    auto dots = [](int n) {
        return [n](qm::PageImage& p) {
            for (int i = 0; i < n; ++i)
                put(p, 171 + (i % 2 ? 8 : -8), 191 - 4 + i / 2, pencil);
        };
    };
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(qm::PageImage&)> paint;  // on top of a pencil fill of A
        bool doubtful;
        std::vector<std::string> labels = {"A"};  // what the reading counts, certain
    };
    const Case cases[] = {
        {"printed boxes only", "single", [](qm::PageImage&) {}, false},
        {"printed squares only", "multiple", [](qm::PageImage&) {}, false},
        {"15 ink pixels in C", "single", dots(15), false},
        {"16 ink pixels in C", "single", dots(16), true},
        {"15 in a square box", "multiple", dots(15), false},
        {"16 in a square box", "multiple", dots(16), true},
        {"a ring of ink just inside the outline", "single",
         [](qm::PageImage& p) {
             for (int a = 0; a < 360; a += 6)
                 put(p, 171 + int(std::lround(10.5 * std::cos(a * std::numbers::pi / 180))),
                     191 + int(std::lround(10.5 * std::sin(a * std::numbers::pi / 180))), pencil);
         },
         false},
        {"a thin blue tick", "single",
         [](qm::PageImage& p) {
             pen_line(p, 171 - 7, 191, 171 - 2, 191 + 5, 1.2, ballpoint);
             pen_line(p, 171 - 2, 191 + 5, 171 + 9, 191 - 8, 1.2, ballpoint);
         },
         true},
        {"a thin pencil cross", "multiple",
         [](qm::PageImage& p) {
             pen_line(p, 171 - 7, 191 - 7, 171 + 7, 191 + 7, 1.0, pencil);
             pen_line(p, 171 - 7, 191 + 7, 171 + 7, 191 - 7, 1.0, pencil);
         },
         true},
        {"a neighbour's fill running over", "single", [](qm::PageImage& p) { disc(p, 171, 158, 17, pencil); }, false,
         {"A", "B"}},
    };
    for (const Case& c : cases) {
        const qm::Question q = question(c.kind);
        qm::PageImage page = printed(q);
        disc(page, 171, 125, 11, pencil);
        c.paint(page);
        const Seen got = seen(page, q);
        // The reading counts C as certainly empty every time.
        EXPECT_EQ(got.reading.labels, c.labels) << c.name;
        EXPECT_GE(got.reading.confidence, 0.5) << c.name;
        EXPECT_EQ(got.doubtful, c.doubtful) << c.name;
    }

    // Empty printed boxes through a scanner's blur, noise and JPEG stay
    // empty inside, and so does a filled box's neighbour.
    for (const char* kind : {"single", "multiple"}) {
        const qm::Question q = question(kind);
        qm::PageImage page = printed(q);
        disc(page, 171, 158, 12, pencil);
        page = qmtest::jpeg_round_trip(qmtest::noisy(qmtest::blurred(page, 0.8), 10, 7), 40);
        const Seen got = seen(page, q);
        EXPECT_EQ(got.reading.labels, std::vector<std::string>{"B"}) << kind;
        EXPECT_FALSE(got.doubtful) << kind;
        for (size_t k : {size_t(0), size_t(2), size_t(3)})
            EXPECT_LE(qm::option_ink(page, q, 0, rows_pt[k]).interior, 3u) << kind << " option " << k;
    }
}

namespace {

// Every pixel of the page in one grey: paper as the scanner saw it.
qm::PageImage paper_page(const qm::Question& q, uint8_t tone)
{
    qm::PageImage page = printed(q);
    for (uint32_t y = 0; y < page.height(); ++y)
        for (uint32_t x = 0; x < page.width(); ++x) {
            uint8_t* p = page.pixel(x, y);
            if (p[0] == 255)
                p[0] = p[1] = p[2] = tone;
        }
    return page;
}

// The inside of option k's box (within 11 px of its centre, clear of both
// outlines) shaded at `grey`, plus a pencil grain of +-`grain` that leaves
// the mean where it is.
void shade(qm::PageImage& page, size_t k, int grey, int grain = 0)
{
    for (int dy = -11; dy <= 11; ++dy)
        for (int dx = -11; dx <= 11; ++dx) {
            if (dx * dx + dy * dy > 121 || std::abs(dx) > 10 || std::abs(dy) > 10)
                continue;
            const int g = grain ? ((dx * 7 + dy * 13 + 1000) % (2 * grain + 1)) - grain : 0;
            const uint8_t v = uint8_t(std::clamp(grey + g, 0, 255));
            put(page, 171 + dx, row_px[k] + dy, {v, v, v});
        }
}

}  // namespace

// The band's paper white is the grey most of the band has: the paper, under
// print and marks, on white, grey and tinted paper alike.
TEST(DoubtfulMarks, PaperWhiteOfTheBand)
{
    const qm::Question q = question("multiple");
    EXPECT_EQ(qm::band_paper_white(printed(q), band_top, band_bottom), 255);
    EXPECT_EQ(qm::band_paper_white(paper_page(q, 225), band_top, band_bottom), 225);
    // Warm paper: its grey value.
    qm::PageImage warm = printed(q);
    for (uint32_t y = 0; y < warm.height(); ++y)
        for (uint32_t x = 0; x < warm.width(); ++x)
            if (uint8_t* p = warm.pixel(x, y); p[0] == 255)
                p[1] = 242, p[2] = 220;  // grey (299*255 + 587*242 + 114*220 + 500) / 1000 = 243
    EXPECT_EQ(qm::band_paper_white(warm, band_top, band_bottom), 243);
    // Dark print over 40 % of the band leaves the paper the median.
    qm::PageImage busy = paper_page(q, 240);
    for (uint32_t y = band_top; y < band_bottom; ++y)
        for (uint32_t x = 0; x < 160; ++x)
            put(busy, int(x), int(y), black);
    EXPECT_EQ(qm::band_paper_white(busy, band_top, band_bottom), 240);
    EXPECT_EQ(qm::band_paper_white(busy, 300, 300), 255);  // an empty band

    EXPECT_EQ(qm::relative_grey(180, 255), 180);
    EXPECT_EQ(qm::relative_grey(180, 225), 204);  // 180 * 255 / 225
    EXPECT_EQ(qm::relative_grey(240, 225), 255);  // never above white
    EXPECT_EQ(qm::relative_grey(0, 200), 0);
}

// A box shaded near the reading's dark limit is doubtful, whichever way the
// reading decides it: 40 % of its interior (clear of the outline) at a grey
// from 160 to 234, relative to the band's paper white. Clear fills, empty
// boxes with noise and empty boxes on grey paper stay certain, and so does
// the reading itself: labels and confidence are what they were.
TEST(DoubtfulMarks, ShadingNearTheDarkLimitIsDoubt)
{
    struct Case {
        const char* name;
        const char* kind;
        uint8_t paper;
        std::function<void(qm::PageImage&)> paint;  // on option C, beside a pencil fill of A
        std::vector<std::string> labels;            // the reading, certain
        bool doubtful;
        double noise = 0;
    };
    const Case cases[] = {
        {"pencil grain at mean 120", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 120, 12); }, {"A", "C"}, false},
        {"evenly at 175", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 175); }, {"A", "C"}, true},
        {"evenly at 185", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 185); }, {"A"}, true},
        {"evenly at 185, round box", "single", 255, [](qm::PageImage& p) { shade(p, 2, 185); }, {"A"}, true},
        {"pencil grain at mean 210", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 210, 12); }, {"A"}, true},
        {"mean 240 with noise", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 240); }, {"A"}, false, 8},
        {"an empty box with noise", "single", 255, [](qm::PageImage&) {}, {"A"}, false, 10},
        {"grey paper at 225, an empty box", "multiple", 225, [](qm::PageImage&) {}, {"A"}, false},
        {"grey paper at 225, an empty box with noise", "multiple", 225, [](qm::PageImage&) {}, {"A"}, false, 4},
        // On grey paper the band moves with the paper: 150 on 225 is 170 on
        // white, and the empty box's 225 is white.
        {"grey paper at 225, shaded at 150", "multiple", 225, [](qm::PageImage& p) { shade(p, 2, 150); }, {"A", "C"},
         true},
        {"grey paper at 225, pencil at 100", "multiple", 225, [](qm::PageImage& p) { shade(p, 2, 100, 12); },
         {"A", "C"}, false},
        // The band's edges, relative to white paper.
        {"evenly at 159", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 159); }, {"A", "C"}, false},
        {"evenly at 160", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 160); }, {"A", "C"}, true},
        {"evenly at 234", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 234); }, {"A"}, true},
        {"evenly at 235", "multiple", 255, [](qm::PageImage& p) { shade(p, 2, 235); }, {"A"}, false},
        // Paper darker than the band reaches: 179 on paper 190 is 240 on
        // white, outside the band, but the reading counts it as marked by
        // its fixed limit of 180 while the same limit moved with the paper
        // (134) would not.
        {"paper at 190, a box at 179", "multiple", 190, [](qm::PageImage& p) { shade(p, 2, 179); }, {"A", "C"}, true},
        {"paper at 190, an empty box", "multiple", 190, [](qm::PageImage&) {}, {"A"}, false},
    };
    for (const Case& c : cases) {
        const qm::Question q = question(c.kind);
        qm::PageImage page = paper_page(q, c.paper);
        disc(page, 171, 125, 11, pencil);
        c.paint(page);
        if (c.noise > 0)
            page = qmtest::noisy(page, c.noise, 11);
        const Seen got = seen(page, q);
        EXPECT_EQ(got.reading.labels, c.labels) << c.name;
        EXPECT_GE(got.reading.confidence, 0.5) << c.name;
        EXPECT_EQ(got.doubtful, c.doubtful) << c.name;
    }

    // 40 % of the interior (a square box's 17 x 17 = 289 pixels) near the
    // limit is doubt, 39 % is not: 116 and 115 pixels at 200, row by row
    // from the top left of the interior.
    for (auto [n, doubtful] : {std::pair{116, true}, std::pair{115, false}}) {
        const qm::Question q = question("multiple");
        qm::PageImage page = printed(q);
        disc(page, 171, 125, 11, pencil);
        for (int i = 0; i < n; ++i)
            put(page, 171 - 8 + i % 17, row_px[2] - 8 + i / 17, {200, 200, 200});
        EXPECT_EQ(qm::interior_tone(page, q, 0, rows_pt[2], 255).share(160, 234), n / 289.0);
        EXPECT_EQ(seen(page, q).doubtful, doubtful) << n;
    }
}

// Ink beside a box that belongs to a stroke in another box is not the
// box's own: a box marked by blue ink alone whose ink is one stroke with ink
// inside another option's box (the tail of a neighbour's tick) is doubtful.
TEST(DoubtfulMarks, InkFromANeighboursTickIsDoubt)
{
    // A ballpoint tick in B: its short arm in the box's left half, its long
    // arm up to the right, ending `tail` pixels right of the centre and
    // `rise` pixels above B's row.
    auto tick_b = [](qm::PageImage& p, int tail, int rise) {
        pen_line(p, 160, 157, 167, 166, 3.5, ballpoint);
        pen_line(p, 167, 166, 171 + tail, 158 - rise, 3.5, ballpoint);
    };
    struct Case {
        const char* name;
        std::function<void(qm::PageImage&)> paint;
        std::vector<std::string> labels;  // the reading, certain
        bool doubtful;
    };
    const Case cases[] = {
        {"B's tail reaches beside A", [&](qm::PageImage& p) { tick_b(p, 34, 35); }, {"A", "B"}, true},
        {"B's tick stays in its box", [&](qm::PageImage& p) { tick_b(p, 10, 10); }, {"B"}, false},
        {"A's own ink beside it, B's tick apart",
         [&](qm::PageImage& p) {
             tick_b(p, 10, 10);
             for (int n = 0; n < 40; ++n)
                 put(p, 190 + n % 20, 118 + n / 20, ballpoint);
         },
         {"A", "B"}, false},
        // A marked by its own darkness: the tail adds to a mark that is there.
        {"B's tail beside a filled A",
         [&](qm::PageImage& p) {
             disc(p, 171, 125, 11, pencil);
             tick_b(p, 34, 35);
         },
         {"A", "B"}, false},
        // B's stroke runs into A's box: B's own ink is one stroke with ink
        // inside another box as well.
        {"B's tail touching a filled A's box",
         [&](qm::PageImage& p) {
             disc(p, 171, 125, 11, pencil);
             tick_b(p, 28, 37);
         },
         {"A", "B"}, true},
    };
    const qm::Question q = question("multiple");
    for (const Case& c : cases) {
        qm::PageImage page = printed(q);
        c.paint(page);
        const Seen got = seen(page, q);
        EXPECT_EQ(got.reading.labels, c.labels) << c.name;
        EXPECT_FALSE(got.reading.needs_review) << c.name;
        EXPECT_EQ(got.doubtful, c.doubtful) << c.name;
    }

    // How much of A's blue ink lies on a stroke inside B: the long arm
    // through B's interior. B's own ink reaches no other box.
    qm::PageImage page = printed(q);
    tick_b(page, 34, 35);
    EXPECT_GE(qm::ink_traced_elsewhere(page, q, 0, rows_pt, 0, 255), 8u);
    EXPECT_EQ(qm::ink_traced_elsewhere(page, q, 0, rows_pt, 1, 255), 0u);
    EXPECT_EQ(qm::ink_traced_elsewhere(page, q, 0, rows_pt, 4, 255), 0u);  // no such option
}

TEST(DoubtfulMarks, RowsThatCannotBeCheckedAndOtherKinds)
{
    const qm::Question q = question("single");
    const qm::PageImage page = printed(q);
    const auto reading = qm::read_marks(page, q, band_top, band_bottom, 0, 0, rows_pt);
    EXPECT_FALSE(qm::doubtful_marks(page, q, band_top, band_bottom, 0, rows_pt, reading));
    // Not one row per option: the boxes were not all checked.
    EXPECT_TRUE(qm::doubtful_marks(page, q, band_top, band_bottom, 0, {rows_pt[0], rows_pt[1]}, reading));
    // Kinds without boxes have nothing to doubt (their reading is review anyway).
    EXPECT_FALSE(qm::doubtful_marks(page, question("open"), band_top, band_bottom, 0, rows_pt, reading));
    // The column offset moves every window: a strike 40 px right of the
    // printed column is beside a box that is not there.
    qm::PageImage struck = page.copy();
    disc(struck, 171, 158, 11, pencil);
    strike(struck, 1, 20, 20);
    const auto marked = qm::read_marks(struck, q, band_top, band_bottom, 0, 0, rows_pt);
    EXPECT_TRUE(qm::doubtful_marks(struck, q, band_top, band_bottom, 0, rows_pt, marked));
    const auto elsewhere = qm::read_marks(struck, q, band_top, band_bottom, 60, 0, rows_pt);
    EXPECT_FALSE(qm::doubtful_marks(struck, q, band_top, band_bottom, 60, rows_pt, elsewhere));
}

// ---- row_model_sample and grey_crop -----------------------------------------------

TEST(RowModelSample, CutsTheOptionArea)
{
    const qm::Question q = question("single");
    qm::PageImage page = marked_page(q, {{}, {225}, {}, {}});
    put(page, 135, 108, {255, 0, 0});  // the sample's top-left pixel
    auto sample = qm::row_model_sample(page, q, band_top, band_bottom, 0, 0, rows_pt);
    ASSERT_TRUE(sample);
    // Top (60 - 8) points = 108.33 px, bottom (107.52 + 8) points = 240.67 px,
    // left 23 mm = 135.8 px, right 43 mm = 253.9 px (stored positions).
    EXPECT_EQ(sample->width, 253u - 135u);
    EXPECT_EQ(sample->height, 240u - 108u);
    ASSERT_EQ(sample->grey.size(), size_t(sample->width) * sample->height);
    EXPECT_EQ(sample->grey[0], 76);  // pure red: (299 * 255 + 500) / 1000
    // Elsewhere the page is black, white or grey: R = G = B is the grey value.
    for (uint32_t y = 0; y < sample->height; y += 7) {
        for (uint32_t x = 0; x < sample->width; x += 5) {
            if (x == 0 && y == 0)
                continue;
            ASSERT_EQ(sample->grey[y * sample->width + x], page.pixel(135 + x, 108 + y)[0]) << x << "," << y;
        }
    }
    EXPECT_EQ(sample->labels, (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_EQ(sample->bands.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const uint32_t yc = uint32_t(rows_pt[k] * s) - 108;
        EXPECT_EQ(sample->bands[k], (std::pair<uint32_t, uint32_t>(yc - 16, std::min(yc + 16, 132u)))) << k;
    }

    // Without stored positions the area ends at 39 mm (230.3 px).
    const qm::Question plain = question("single", 4, false);
    auto narrow = qm::row_model_sample(page, plain, band_top, band_bottom, 0, 0, rows_pt);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->width, 230u - 135u);

    // The column offset moves it; labels follow the rows top first.
    std::vector<double> reversed(rows_pt.rbegin(), rows_pt.rend());
    auto moved = qm::row_model_sample(page, q, band_top, band_bottom, 30, 0, reversed);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->width, 283u - 165u);
    EXPECT_EQ(moved->labels, (std::vector<std::string>{"D", "C", "B", "A"}));
    EXPECT_EQ(moved->bands, sample->bands);
}

TEST(RowModelSample, ClippedAndRefused)
{
    // A row near the page top: the area starts at row 0 and the first band
    // is clipped there; near the bottom the area and the last band end at
    // the page's last row.
    qm::PageImage page(300, 200, 255);
    qm::Question q = question("multiple", 2);
    const std::vector<double> rows = {10 / s, 190 / s};
    auto sample = qm::row_model_sample(page, q, 0, 200, 0, 0, rows);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->height, 200u);
    EXPECT_EQ(sample->width, 253u - 135u);
    ASSERT_EQ(sample->bands.size(), 2u);
    EXPECT_EQ(sample->bands[0].first, 0u);
    EXPECT_EQ(sample->bands[0].second, uint32_t(rows[0] * s) + 16);
    EXPECT_EQ(sample->bands[1].first, uint32_t(rows[1] * s) - 16);
    EXPECT_EQ(sample->bands[1].second, 200u);

    // A page too narrow for the area's left edge (23 mm) gives nothing; one
    // pixel wider gives a one-pixel-wide area.
    qm::PageImage narrow(135, 200, 255);
    EXPECT_FALSE(qm::row_model_sample(narrow, q, 0, 200, 0, 0, rows));
    qm::PageImage just(136, 200, 255);
    auto thin = qm::row_model_sample(just, q, 0, 200, 0, 0, rows);
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->width, 1u);

    // Rows not one per option, outside the band, other kinds, no options.
    EXPECT_FALSE(qm::row_model_sample(page, q, 0, 200, 0, 0, {rows[0]}));
    EXPECT_FALSE(qm::row_model_sample(page, q, 21, 200, 0, 0, rows));
    EXPECT_FALSE(qm::row_model_sample(page, question("open", 2), 0, 200, 0, 0, rows));
    EXPECT_FALSE(qm::row_model_sample(page, question("single", 0), 0, 200, 0, 0, {}));
}

TEST(RowModelSample, GreyValues)
{
    // (299 R + 587 G + 114 B + 500) / 1000: rounded luma.
    qm::PageImage page(4, 2, 0);
    const Rgb px[] = {{1, 0, 0}, {0, 1, 0}, {40, 60, 200}, {255, 255, 255},
                      {0, 0, 255}, {1, 1, 0}, {180, 180, 180}, {10, 20, 30}};
    for (int k = 0; k < 8; ++k)
        put(page, k % 4, k / 4, px[k]);
    const qm::GreyImage g = qm::grey_crop(page, 0, 0, 4, 2);
    EXPECT_EQ(g.pixels(), (std::vector<uint8_t>{0, 1, 70, 255, 29, 1, 180, 18}));
    const qm::GreyImage part = qm::grey_crop(page, 1, 1, 2, 1);
    EXPECT_EQ(part.pixels(), (std::vector<uint8_t>{1, 180}));
    EXPECT_THROW((void)qm::grey_crop(page, 3, 0, 2, 1), qm::InternalFault);
}

// ---- The four steps in the scan import's order -------------------------------------

TEST(OptionMarks, PencilMarkEndToEnd)
{
    // A single-choice question printed 6 px right and 3 px low of its stored
    // place, its grid offset (dx 6, dy 3) found by the caller; option C
    // filled with a pencil disc.
    qm::Question q = question("single");
    qm::PageImage page = blank_page();
    for (int k = 0; k < 4; ++k)
        ring(page, 177, row_px[k] + 3);
    for (int y = -10; y <= 10; ++y)
        for (int x = -10; x <= 10; ++x)
            if (x * x + y * y <= 90)
                put(page, 177 + x, row_px[2] + 3 + y, pencil);

    const auto column = qm::locate_option_column(page, q, band_top, band_bottom, 6, 3);
    EXPECT_EQ(column, (qm::OptionColumn{6, 3, 14}));
    const auto rows = qm::option_rows(page, q, band_top, band_bottom, column.x, column.dy);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_NEAR(rows[2] * s, row_px[2] + 3, 1e-9);
    const auto reading = qm::read_marks(page, q, band_top, band_bottom, column.x, column.dy, rows);
    EXPECT_EQ(reading.labels, std::vector<std::string>{"C"});
    EXPECT_FALSE(reading.needs_review);
    EXPECT_EQ(reading.confidence, 1.0);
    const auto sample = qm::row_model_sample(page, q, band_top, band_bottom, column.x, column.dy, rows);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->labels, (std::vector<std::string>{"A", "B", "C", "D"}));
    // The filled disc lies in band 2, 35 px from the sample's left edge.
    const auto [b0, b1] = sample->bands[2];
    const uint32_t mid = (b0 + b1) / 2;
    EXPECT_EQ(sample->grey[mid * sample->width + 177 - 141], 90);

    // A grid found 30 px off (an unusable offset the caller passes on
    // anyway) puts the column search beside the boxes: the given column
    // stands, and the marks are read where nothing is printed.
    const auto lost = qm::locate_option_column(page, q, band_top, band_bottom, 36, 3);
    EXPECT_EQ(lost, (qm::OptionColumn{36, 3, 14}));
    const auto misread = qm::read_marks(page, q, band_top, band_bottom, lost.x, lost.dy,
                                        qm::option_rows(page, q, band_top, band_bottom, lost.x, lost.dy));
    EXPECT_TRUE(misread.labels.empty());
    EXPECT_TRUE(misread.needs_review);
}

// ---- Our own printed sheets ----------------------------------------------------------

namespace {

const qm::fs::Path dist = QM_DIST_DIR;

qm::Q choice(uint32_t n, const std::string& kind, const std::string& letters)
{
    qm::Q q = qm::default_question();
    q.number = n;
    q.kind = kind;
    q.text = "Question " + std::to_string(n) + ": which organ pumps the blood?";
    q.options.clear();
    for (char c : letters)
        q.options[std::string(1, c)] = std::string("Answer ") + c;
    q.correct = {"A"};
    return q;
}

// A pencil disc (grey 80) or a ballpoint scribble filling most of the box
// of option `label`, painted with area coverage like a scanned stroke.
void mark(qmtest::Painter& p, const qm::Question& q, const std::string& label, uint8_t grey = 80)
{
    const double cx = 29.0, cy = q.geometry.option_positions.at(label) * 25.4 / 72.0;
    for (double dy = -1.7; dy < 1.7; dy += 0.1) {
        const double half = std::sqrt(std::max(0.0, 1.7 * 1.7 - dy * dy));
        p.fill_mm(cx - half, cy + dy, 2 * half, 0.1, grey);
    }
}

struct RenderedProof {
    qm::SheetSet set;
    qm::PageImage page;  // page 1 at 150 dpi, straightened
};

const RenderedProof& proof()
{
    static const RenderedProof r = [] {
        qm::set_language("en");
        RenderedProof out;
        qm::Draft d;
        d.title = "Option boxes";
        d.exam_id = "MARKS-1";
        d.questions = {choice(1, "single", "ABCD"), choice(2, "multiple", "ABCD"), choice(3, "single", "ABC"),
                       choice(4, "multiple", "ABCDE")};
        auto set = qm::make_proof_pdf(d, dist / "windows");
        if (!set.ok()) {
            ADD_FAILURE() << set.error().text();
            return out;
        }
        out.set = std::move(set).value();
        auto doc = qm::open_pdf_document_in(dist, out.set.pdf);
        if (!doc.ok()) {
            ADD_FAILURE() << doc.error().text();
            return out;
        }
        auto page = qm::render_pdf_page(**doc, 0, s);
        if (!page.ok()) {
            ADD_FAILURE() << page.error().text();
            return out;
        }
        out.page = qm::straighten_page(std::move(page).value(), s);
        return out;
    }();
    return r;
}

}  // namespace

TEST(OptionMarksOnSheets, PrintedBoxesAreFoundAndRead)
{
    const RenderedProof& r = proof();
    ASSERT_FALSE(r.page.empty());
    // The page moved 6 px right and 4 px down, as a scanner's feed shifts it;
    // the grid offset (dy 4) is known to the caller, the column is not.
    const qm::PageImage shifted = qmtest::affine(r.page, 0, 1, 6, 4);
    int read = 0;
    for (const qm::Question& q : r.set.questions) {
        ASSERT_EQ(q.geometry.page_number, 1u) << q.number;
        const uint32_t y0 = uint32_t(q.geometry.crop_box[1] * s), y1 = uint32_t(q.geometry.crop_box[3] * s);
        const int32_t radius = q.kind == "single" ? 14 : 13;
        for (int moved = 0; moved < 2; ++moved) {
            const qm::PageImage& page = moved ? shifted : r.page;
            const int32_t dy = moved ? 4 : 0, x_true = moved ? 6 : 0;
            const uint32_t b0 = y0 + uint32_t(dy), b1 = y1 + uint32_t(dy);
            // Started 5 px off, the search finds the printed column.
            const auto column = qm::locate_option_column(page, q, b0, b1, x_true + 5, dy);
            EXPECT_EQ(column, (qm::OptionColumn{x_true, dy, radius})) << q.number << " moved " << moved;
            const auto rows = qm::option_rows(page, q, b0, b1, column.x, dy);
            ASSERT_EQ(rows.size(), q.options.size());
            for (size_t k = 0; k < rows.size(); ++k)
                EXPECT_NEAR(rows[k], q.geometry.option_positions.at(q.options[k]) + dy / s, 1e-9);

            // The rows found from the printed boxes alone agree within half
            // a point with the stored ones.
            qm::Question bare = q;
            bare.geometry.option_positions.clear();
            const auto found = qm::option_rows(page, bare, b0, b1, column.x, dy);
            ASSERT_EQ(found.size(), rows.size()) << q.number;
            for (size_t k = 0; k < rows.size(); ++k)
                EXPECT_NEAR(found[k], rows[k], 0.5) << q.number << " option " << k;
            EXPECT_EQ(qm::locate_option_column(page, bare, b0, b1, x_true + 5, dy), column) << q.number;

            // Nothing marked: no labels, every option clearly empty.
            const auto blank = qm::read_marks(page, q, b0, b1, column.x, dy, rows);
            EXPECT_TRUE(blank.labels.empty()) << q.number;
            EXPECT_TRUE(blank.needs_review);
            EXPECT_GE(blank.confidence, 0.9) << q.number;

            const auto sample = qm::row_model_sample(page, q, b0, b1, column.x, dy, rows);
            ASSERT_TRUE(sample) << q.number;
            EXPECT_EQ(sample->width, 118u);
            EXPECT_EQ(sample->labels, q.options);
            ++read;
        }
    }
    EXPECT_EQ(read, 8);
}

TEST(OptionMarksOnSheets, PencilAndBallpointMarks)
{
    const RenderedProof& r = proof();
    ASSERT_FALSE(r.page.empty());
    qm::PageImage page = r.page.copy();
    qmtest::Painter p(page, s);
    const auto& qs = r.set.questions;
    mark(p, qs[0], "B");         // single: pencil
    mark(p, qs[1], "A");         // multiple: pencil and ...
    mark(p, qs[1], "D", 0);      // ... a black pen
    mark(p, qs[3], "E", 80);     // multiple: pencil on the last box
    // Question 3, single, in blue ballpoint: a stroke through C that
    // starts well left of the box, in the ink window.
    const double cy = qs[2].geometry.option_positions.at("C") * s;
    for (int k = -36; k <= 14; ++k)
        for (int t = -1; t <= 1; ++t)
            put(page, 171 + k, int(cy) + k / 8 + t, ballpoint);

    const std::vector<std::vector<std::string>> expected = {{"B"}, {"A", "D"}, {"C"}, {"E"}};
    for (size_t i = 0; i < qs.size(); ++i) {
        const qm::Question& q = qs[i];
        const uint32_t y0 = uint32_t(q.geometry.crop_box[1] * s), y1 = uint32_t(q.geometry.crop_box[3] * s);
        const auto column = qm::locate_option_column(page, q, y0, y1, 0, 0);
        EXPECT_EQ(column.x, 0) << q.number;
        const auto rows = qm::option_rows(page, q, y0, y1, column.x, 0);
        const auto reading = qm::read_marks(page, q, y0, y1, column.x, 0, rows);
        EXPECT_EQ(reading.labels, expected[i]) << q.number;
        EXPECT_FALSE(reading.needs_review) << q.number << " confidence " << reading.confidence;
    }
}

TEST(OptionMarksOnSheets, ThinStrokeIsDoubtful)
{
    // A short ballpoint stroke through a round box, hardly leaving it: too
    // little darkness in the centre and little ink beside the box. It may
    // count as a mark, but never as a certain one.
    const RenderedProof& r = proof();
    ASSERT_FALSE(r.page.empty());
    qm::PageImage page = r.page.copy();
    const qm::Question& q = r.set.questions[0];
    const double cy = q.geometry.option_positions.at("A") * s;
    for (int k = -12; k <= 12; ++k)
        for (int t = -1; t <= 1; ++t)
            put(page, 171 + k, int(cy) + k / 2 + t, ballpoint);
    const uint32_t y0 = uint32_t(q.geometry.crop_box[1] * s), y1 = uint32_t(q.geometry.crop_box[3] * s);
    const auto rows = qm::option_rows(page, q, y0, y1, 0, 0);
    const auto reading = qm::read_marks(page, q, y0, y1, 0, 0, rows);
    EXPECT_TRUE(reading.needs_review);
    EXPECT_LT(reading.confidence, 0.5);
}

// On the rendered sheet: filled boxes and empty ones leave no doubt; a
// filled box struck through past its edges, and a thin tick in a box the
// reading counts as empty, do, while the reading stays certain.
TEST(OptionMarksOnSheets, StrikesAndTicksAreDoubt)
{
    const RenderedProof& r = proof();
    ASSERT_FALSE(r.page.empty());
    const auto& qs = r.set.questions;
    constexpr double k = 150 / 25.4;  // px per mm
    auto centre_y = [&](const qm::Question& q, const char* label) { return q.geometry.option_positions.at(label) * s; };
    auto read = [](const qm::PageImage& page, const qm::Question& q) {
        const uint32_t y0 = uint32_t(q.geometry.crop_box[1] * s), y1 = uint32_t(q.geometry.crop_box[3] * s);
        const auto column = qm::locate_option_column(page, q, y0, y1, 0, 0);
        const auto rows = qm::option_rows(page, q, y0, y1, column.x, 0);
        const auto reading = qm::read_marks(page, q, y0, y1, column.x, 0, rows);
        return std::pair{reading, qm::doubtful_marks(page, q, y0, y1, column.x, rows, reading)};
    };
    for (const qm::Question& q : qs)
        EXPECT_FALSE(read(r.page, q).second) << "blank question " << q.number;

    qm::PageImage page = r.page.copy();
    qmtest::Painter p(page, s);
    mark(p, qs[0], "B");
    mark(p, qs[1], "A");
    mark(p, qs[1], "D", 0);
    // Question 3: C filled, then crossed out with a ballpoint 0.35 mm wide,
    // 1 mm past the box on either side.
    mark(p, qs[2], "C");
    const double cy = centre_y(qs[2], "C");
    pen_line(page, 171 - 3.3 * k, cy - 2.3 * k, 171 + 3.3 * k, cy + 2.3 * k, 0.35 * k, ballpoint);
    pen_line(page, 171 - 3.3 * k, cy + 2.3 * k, 171 + 3.3 * k, cy - 2.3 * k, 0.35 * k, ballpoint);
    // Question 4: E filled, and a pencil tick 0.25 mm wide in B.
    mark(p, qs[3], "E");
    const double by = centre_y(qs[3], "B");
    pen_line(page, 171 - 1.2 * k, by, 171 - 0.4 * k, by + 1.0 * k, 0.25 * k, pencil);
    pen_line(page, 171 - 0.4 * k, by + 1.0 * k, 171 + 1.5 * k, by - 1.5 * k, 0.25 * k, pencil);

    const std::vector<std::vector<std::string>> labels = {{"B"}, {"A", "D"}, {"C"}, {"E"}};
    const bool doubtful[] = {false, false, true, true};
    for (size_t i = 0; i < qs.size(); ++i) {
        const auto [reading, doubt] = read(page, qs[i]);
        EXPECT_EQ(reading.labels, labels[i]) << qs[i].number;
        EXPECT_FALSE(reading.needs_review) << qs[i].number;
        EXPECT_EQ(doubt, doubtful[i]) << qs[i].number;
    }
}

TEST(OptionMarksOnSheets, RowModelTrainedOnSamplesReadsThem)
{
    // The training tool's road, outside the program: samples cut from
    // marked sheets, HOG features by OpenCV, a linear SVM trained and saved
    // by OpenCV. Loaded by our loader, the model reads fresh samples as
    // OpenCV's own predict does, and gets the marks right.
    const RenderedProof& r = proof();
    ASSERT_FALSE(r.page.empty());
    std::mt19937 rng(4711);
    cv::HOGDescriptor hog(cv::Size(96, 48), cv::Size(16, 16), cv::Size(8, 8), cv::Size(8, 8), 9, 1, -1,
                          cv::HOGDescriptor::L2Hys, 0.2, false, cv::HOGDescriptor::DEFAULT_NLEVELS, false);
    struct Row {
        std::vector<float> features;
        bool marked;
    };
    struct Sheet {
        std::vector<qm::RowSample> samples;
        std::vector<std::vector<std::string>> marked;  // per question, sorted
        std::vector<Row> rows;
    };
    auto make_sheet = [&] {
        Sheet sheet;
        qm::PageImage page = r.page.copy();
        qmtest::Painter p(page, s);
        std::vector<std::vector<std::string>> marks;
        for (const qm::Question& q : r.set.questions) {
            std::vector<std::string> m;
            for (const std::string& label : q.options)
                if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                    mark(p, q, label, uint8_t(std::uniform_int_distribution<int>(0, 110)(rng)));
                    m.push_back(label);
                }
            marks.push_back(m);
        }
        for (size_t i = 0; i < r.set.questions.size(); ++i) {
            const qm::Question& q = r.set.questions[i];
            const uint32_t y0 = uint32_t(q.geometry.crop_box[1] * s), y1 = uint32_t(q.geometry.crop_box[3] * s);
            const auto rows = qm::option_rows(page, q, y0, y1, 0, 0);
            auto sample = qm::row_model_sample(page, q, y0, y1, 0, 0, rows);
            if (!sample) {
                ADD_FAILURE() << "no sample for " << q.number;
                continue;
            }
            for (size_t k = 0; k < sample->labels.size(); ++k) {
                const auto [b0, b1] = sample->bands[k];
                qm::HogImage img;
                qm::resample_area(sample->grey.data() + size_t(b0) * sample->width, sample->width, b1 - b0,
                                  sample->width, img.data(), 96, 48);
                Row row;
                hog.compute(cv::Mat(48, 96, CV_8UC1, img.data()), row.features);
                row.marked = std::count(marks[i].begin(), marks[i].end(), sample->labels[k]) > 0;
                sheet.rows.push_back(std::move(row));
            }
            sheet.samples.push_back(std::move(*sample));
        }
        sheet.marked = marks;
        return sheet;
    };

    cv::Mat features(0, 1980, CV_32F);
    std::vector<int> labels;
    for (int n = 0; n < 8; ++n) {
        for (auto& row : make_sheet().rows) {
            features.push_back(cv::Mat(1, 1980, CV_32F, row.features.data()).clone());
            labels.push_back(row.marked ? 1 : 0);
        }
    }
    auto svm = cv::ml::SVM::create();
    svm->setType(cv::ml::SVM::C_SVC);
    svm->setKernel(cv::ml::SVM::LINEAR);
    svm->train(features, cv::ml::ROW_SAMPLE, cv::Mat(labels, true));
    qmtest::Scratch dir;
    svm->save((dir / "quiremark-marker-model.yml").string());
    auto text = qm::fs::read_file(dir / "quiremark-marker-model.yml", 1 << 24);
    ASSERT_TRUE(text.ok());
    auto model = qm::load_vision_model(
        R"({"type":"opencv-hog-linear-svm","invoer":{"breedte":96,"hoogte":48},"accuracy":1.0,"validation_count":64})",
        *text);
    ASSERT_TRUE(model.ok()) << model.error().text();

    int rows_checked = 0;
    for (int n = 0; n < 3; ++n) {
        Sheet sheet = make_sheet();
        size_t row = 0;
        for (size_t i = 0; i < sheet.samples.size(); ++i) {
            std::vector<std::string> opencv;
            for (const std::string& label : sheet.samples[i].labels) {
                const float cls = svm->predict(cv::Mat(1, 1980, CV_32F, sheet.rows[row++].features.data()));
                if (cls == 1.0f)
                    opencv.push_back(label);
                ++rows_checked;
            }
            std::sort(opencv.begin(), opencv.end());
            const auto ours = qm::classify_rows(sheet.samples[i], *model);
            EXPECT_EQ(ours, opencv) << "sheet " << n << " question " << i;
            EXPECT_EQ(ours, sheet.marked[i]) << "sheet " << n << " question " << i;
        }
    }
    EXPECT_EQ(rows_checked, 3 * 16);
}
