// Option-mark reading on a straightened 150-dpi page: the column of option
// boxes, the option rows, the pixel decision per option, the doubt about ink
// that decision does not look at, and the grey sample for the vision row
// model.
//
// The geometry comes from the printed question block: every option box is
// centred 29 mm (82.2 points, 171 px) from the left page edge; round boxes
// ("single") are 4.6 mm across, square ones ("multiple") 4.2 mm; the rows
// of a question's options are 5.5 mm apart when each option text takes one
// line.
#include "scan/marks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "core/numbers.h"
#include "scan/recognition.h"

namespace qm {

namespace {

constexpr double px_per_pt = 150.0 / 72.0;  // 2.0833333333333335

// The option boxes' centre from the column offset, as the column search and
// the mark test use it, and as the row search uses it (29 mm exactly).
constexpr int32_t box_centre = 171;
constexpr double box_centre_exact = 171.25984251968507;

// Spacing of option rows laid out one text line apart (5.5 mm), used when
// only one option has a stored position.
constexpr double default_row_pitch_pt = 15.590551181102363;

// Box size by kind: the nominal side f in pixels (4.6 mm round, 4.2 mm
// square), its default radius round(f / 2) and S = ceil(f).
struct BoxSize {
    double f;
    int32_t radius;
    int32_t s;
};
constexpr BoxSize round_box{27.165354330708663, 14, 28};
constexpr BoxSize square_box{24.80314960629922, 12, 25};

bool is_choice(const Question& q) { return q.kind == "single" || q.kind == "multiple"; }
const BoxSize& box_size(const Question& q) { return q.kind == "single" ? round_box : square_box; }

int32_t sat_i32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A real pixel position as an unsigned index: truncated toward zero and
// clamped to 0 ... 2^32 - 1 (negative and NaN give 0).
uint32_t sat_u32(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return uint32_t(v);
}

bool dark_at(RgbView page, int64_t x, int64_t y)
{
    if (x < 0 || y < 0 || x >= int64_t(page.width()) || y >= int64_t(page.height()))
        return false;
    return is_dark(page.pixel(uint32_t(x), uint32_t(y)));
}

// Every row must lie inside the band; a row that is not a number lies nowhere.
bool rows_fit(const Question& q, uint32_t y0, uint32_t y1, const std::vector<double>& rows)
{
    if (rows.size() != q.options.size())
        return false;
    for (double r : rows) {
        const double y = r * px_per_pt;
        if (!(y >= double(y0) && y < double(y1)))
            return false;
    }
    return true;
}

// Dark pixels along one side of a square box, the side's own pixel or one
// of the two just inside it counting, over the middle two thirds of the side.
int box_side_count(RgbView page, const ComponentBox& b, int side)
{
    const int32_t len = side == 0 || side == 2 ? b.width : b.height;
    int count = 0;
    for (int32_t p = len / 6; p < len - len / 6; ++p) {
        for (int inset = 0; inset < 3; ++inset) {
            int64_t x = 0, y = 0;
            switch (side) {
            case 0: x = int64_t(b.x) + p, y = int64_t(b.y) + inset; break;                 // top
            case 1: x = int64_t(b.x) + inset, y = int64_t(b.y) + p; break;                 // left
            case 2: x = int64_t(b.x) + p, y = int64_t(b.y) + b.height - 1 - inset; break;  // bottom
            default: x = int64_t(b.x) + b.width - 1 - inset, y = int64_t(b.y) + p; break; // right
            }
            if (dark_at(page, x, y)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

bool is_square_box(RgbView page, const ComponentBox& b)
{
    for (int side = 0; side < 4; ++side) {
        const int32_t len = side == 0 || side == 2 ? b.width : b.height;
        const double needed = 0.8 * double(len - 2 * (len / 6));
        if (double(box_side_count(page, b, side)) < needed)
            return false;
    }
    return true;
}

// The outline of a circle through the box: the corners of its bounding box
// are empty, and nearly all of 32 points around the ellipse inscribed in the
// box are dark on the outline or up to 2 pixels inside it.
bool is_round_box(RgbView page, const ComponentBox& b)
{
    const int64_t l = b.x, t = b.y, r = int64_t(b.x) + b.width - 2, bt = int64_t(b.y) + b.height - 2;
    int empty_corners = 0;
    for (auto [cx, cy] : {std::pair{l + 1, t + 1}, std::pair{l + 1, bt}, std::pair{r, t + 1}, std::pair{r, bt}})
        empty_corners += !dark_at(page, cx, cy);
    if (empty_corners < 3)
        return false;
    const double rx = (b.width - 1) * 0.5;
    const double ry = (b.height - 1) * 0.5;
    int on_outline = 0;
    for (int i = 0; i < 32; ++i) {
        const double a = i * 2.0 * std::numbers::pi / 32.0;
        const double ca = std::cos(a), sa = std::sin(a);
        for (int inset = 0; inset < 3; ++inset) {
            const int64_t px = b.x + int64_t(round_half_away(rx + (rx - inset) * ca));
            const int64_t py = b.y + int64_t(round_half_away(ry + (ry - inset) * sa));
            if (dark_at(page, px, py)) {
                ++on_outline;
                break;
            }
        }
    }
    return on_outline >= 28;
}

struct BoxRecord {
    int64_t key;  // row index, or the centre row when no rows are known
    int32_t cx;
    int32_t w;
};

}  // namespace

double median(std::vector<double> values)
{
    if (values.empty())
        fault("median of no values");
    std::sort(values.begin(), values.end(), total_less);
    const size_t n = values.size();
    return (values[(n - 1) / 2] + values[n / 2]) / 2;
}

GreyImage grey_crop(RgbView page, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    if (uint64_t(left) + width > page.width() || uint64_t(top) + height > page.height())
        fault("grey crop outside the page");
    GreyImage out(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = page.pixel(left, top + y);
        uint8_t* dst = out.row(y);
        for (uint32_t x = 0; x < width; ++x)
            dst[x] = grey_value(src + size_t(x) * 3);
    }
    return out;
}

OptionColumn locate_option_column(RgbView page, const Question& q, uint32_t y0, uint32_t y1, int32_t x,
                                  int32_t dy)
{
    const BoxSize& size = box_size(q);
    const OptionColumn fallback{x, dy, size.radius};
    if (!is_choice(q) || q.options.size() < 2)
        return fallback;

    std::vector<double> rows;
    if (!q.geometry.option_positions.empty())
        rows = option_rows(page, q, y0, y1, x, dy);

    const int64_t centre = int64_t(x) + box_centre;
    const auto comps = dark_components(page, sat_i32(int64_t(x) + 145 - size.s / 2),
                                       sat_i32(int64_t(x) + 198 + size.s / 2), sat_i32(y0), sat_i32(y1));
    std::vector<BoxRecord> records;
    for (const ComponentBox& b : comps) {
        const int32_t w = b.width, h = b.height;
        if (w < 0.82 * size.f || w > 1.2 * size.f || std::abs(w - h) > 2)
            continue;
        const int32_t cx = b.x + (w - 1) / 2;
        if (std::abs(int64_t(cx) - centre) > 21)
            continue;
        if (q.kind == "single" ? !is_round_box(page, b) : !is_square_box(page, b))
            continue;
        const int32_t cy = b.y + (h - 1) / 2;
        int64_t key = cy;
        if (!rows.empty()) {
            key = -1;
            for (size_t k = 0; k < rows.size(); ++k) {
                if (std::fabs(rows[k] * px_per_pt - cy) <= 0.33 * size.f) {
                    key = int64_t(k);
                    break;
                }
            }
            if (key < 0)
                continue;
        }
        records.push_back({key, cx, w});
    }

    if (records.size() < 2 || (rows.empty() && records.size() != q.options.size()))
        return fallback;
    std::sort(records.begin(), records.end(), [](const BoxRecord& a, const BoxRecord& b) {
        return std::tie(a.key, a.cx, a.w) < std::tie(b.key, b.cx, b.w);
    });
    for (size_t k = 1; k < records.size(); ++k)
        if (records[k].key == records[k - 1].key)
            return fallback;  // two boxes on one row
    const auto [lo, hi] = std::minmax_element(records.begin(), records.end(),
                                              [](const BoxRecord& a, const BoxRecord& b) { return a.cx < b.cx; });
    if (hi->cx - lo->cx > 3)
        return fallback;  // not one column

    std::vector<double> cxs, radii;
    for (const BoxRecord& r : records) {
        cxs.push_back(r.cx);
        radii.push_back((r.w - 1) * 0.5);
    }
    return OptionColumn{sat_i32(int64_t(round_half_away(median(cxs))) - box_centre), dy,
                        sat_i32(int64_t(round_half_away(median(radii))))};
}

std::vector<double> option_rows(RgbView page, const Question& q, uint32_t y0, uint32_t y1, int32_t x,
                                int32_t dy)
{
    std::vector<std::pair<size_t, double>> stored;
    for (size_t k = 0; k < q.options.size(); ++k) {
        const auto it = q.geometry.option_positions.find(q.options[k]);
        if (it != q.geometry.option_positions.end())
            stored.emplace_back(k, it->second);
    }

    std::vector<double> rows;
    if (!stored.empty()) {
        // Fill the options without a stored position from the line through
        // the stored ones (robust against one misplaced entry).
        double slope = default_row_pitch_pt;
        if (stored.size() > 1) {
            std::vector<double> slopes;
            for (size_t i = 0; i < stored.size(); ++i)
                for (size_t j = i + 1; j < stored.size(); ++j)
                    slopes.push_back((stored[j].second - stored[i].second) /
                                     (double(stored[j].first) - double(stored[i].first)));
            slope = median(std::move(slopes));
        }
        std::vector<double> intercepts;
        for (const auto& [k, y] : stored)
            intercepts.push_back(y - double(k) * slope);
        const double intercept = median(std::move(intercepts));
        const double shift = double(dy) / px_per_pt;
        size_t next = 0;
        for (size_t k = 0; k < q.options.size(); ++k) {
            double y = intercept + double(k) * slope;
            if (next < stored.size() && stored[next].first == k)
                y = stored[next++].second;
            rows.push_back(y + shift);
        }
        return rows;
    }

    // No stored positions: the boxes printed in the band, one row per box
    // centre; centres closer than 2 points are one row.
    const double ref = double(x) + box_centre_exact;
    const auto comps = dark_components(page, sat_i32(trunc_saturate(ref - 18.75)), sat_i32(trunc_saturate(ref + 18.75)),
                                       sat_i32(y0), sat_i32(y1));
    std::vector<double> found;
    for (const ComponentBox& b : comps) {
        if (b.width < 21 || b.width > 31 || b.height < 21 || b.height > 31)
            continue;
        if (!(std::fabs(b.x + 0.5 * b.width - ref) < 4.166666666666667))
            continue;
        found.push_back((b.y + 0.5 * b.height) / px_per_pt);
    }
    std::sort(found.begin(), found.end(), total_less);
    for (double v : found)
        if (rows.empty() || !(v - rows.back() < 2.0))
            rows.push_back(v);
    return rows;
}

namespace {

// Blue ballpoint by the reading's colour test. The thresholds keep grey
// pencil and black print out and let pale blue strokes in.
bool is_blue_ink(const uint8_t* p)
{
    const int R = p[0], G = p[1], B = p[2];
    return B - R >= 25 && B - G >= 8 && R <= 224 && B <= 249;
}

// The ink windows left and right of the box centre (60-80 and 90-108
// points), as column ranges [first, end) on the page, and the rows of one
// option (7 points above and below its row).
struct InkWindows {
    uint32_t left0, left1, right0, right1;
};
InkWindows ink_windows(RgbView page, int32_t x)
{
    const uint32_t W = page.width();
    return {sat_u32(x + 125.00000000000001), std::min(W, sat_u32(x + 166.66666666666669)), sat_u32(x + 187.5),
            std::min(W, sat_u32(x + 225.00000000000003))};
}
std::pair<uint32_t, uint32_t> ink_rows(RgbView page, double row)
{
    return {sat_u32((row - 7) * px_per_pt), std::min(page.height(), sat_u32((row + 7) * px_per_pt))};
}

// The reading's own limit, and the share of the centre square that marks.
constexpr uint8_t dark_limit = 180;
constexpr double dark_share = 0.35;

// The share of the 15 x 15 square at an option's box centre darker than
// `limit`.
double centre_dark_fraction(RgbView page, int32_t x, double row, uint16_t limit)
{
    return dark_fraction(page, sat_i32(int64_t(x) + box_centre), trunc_saturate_i32(row * px_per_pt), 7, limit);
}

}  // namespace

OptionScores option_scores(RgbView page, int32_t x, double row)
{
    OptionScores scores;
    const InkWindows win = ink_windows(page, x);
    const auto [r0, r1] = ink_rows(page, row);
    if (r0 < r1) {
        int count = 0;
        for (uint32_t y = r0; y < r1; ++y)
            for (auto [c0, c1] : {std::pair{win.left0, win.left1}, std::pair{win.right0, win.right1}})
                for (uint32_t col = c0; col < c1; ++col)
                    count += is_blue_ink(page.pixel(col, y));
        scores.ink = (count - 18.75) / 18.75;
    }
    // Pencil or pen in the box: the share of the 15 x 15 centre square
    // darker than 180.
    scores.dark = (centre_dark_fraction(page, x, row, dark_limit) - dark_share) / 0.2;
    return scores;
}

MarkReading read_marks(RgbView page, const Question& q, uint32_t y0, uint32_t y1, int32_t x, int32_t,
                       const std::vector<double>& rows)
{
    MarkReading reading;
    if (!is_choice(q) || !rows_fit(q, y0, y1, rows))
        return reading;
    double c = 1.0;
    for (size_t k = 0; k < q.options.size(); ++k) {
        const OptionScores s = option_scores(page, x, rows[k]);
        if (s.marked())
            reading.labels.push_back(q.options[k]);
        c = std::min(c, std::fabs(std::max(s.ink, s.dark)));
    }
    std::sort(reading.labels.begin(), reading.labels.end());
    reading.confidence = c;
    const size_t marked = reading.labels.size();
    reading.needs_review = !(c >= 0.5 && marked >= 1 && (q.kind == "multiple" || marked == 1));
    return reading;
}

// ---- Doubt beyond the reading ----------------------------------------------------
//
// The reading looks at the 15 x 15 square at the box centre and at blue ink
// beside the box. A box filled and then struck through is as dark at its
// centre as a chosen one, and a tick drawn with a thin line darkens too
// little of the centre to count, yet is no empty box. Both are told apart by
// where else the box holds ink.
//
// The printed row of an option (at 150 dpi, from the box centre): the box
// outline, 0.8 points wide, ends 14.4 px out for a round box (4.6 mm) and
// 13.2 px for a square one (4.2 mm); the option letter begins 7 mm (41 px)
// to the right; left of the box the row is blank paper; the next row's box
// begins 5.5 mm (32.5 px) further down or up. So 30 px to the right stays
// 11 px clear of the letter, and 16 px up and down keeps the windows of two
// rows apart. The windows begin 0.6 mm (3.5 px) beyond the outline, which
// leaves room for a fill running over the outline.
//
// Measured on our own booklets rendered at 300 dpi, filled (pencil shading
// up to 0.8 mm past the box, blue ballpoint hatching and scribbles, ticks,
// crosses, half fills, erasures, faint shading, strikes running 0.8 to
// 1.8 mm past the box), scanned (straight; turned up to 3 degrees; scaled
// 0.97 and 1.03; shifted 3 mm; blurred up to sigma 1.2 px; noise sigma 10;
// JPEG 40; quarter and half turns; 150, 200 and 300 dpi; grey paper) and
// read back at 150 dpi, 15,552 options in all:
// - beside the box: no pencil or ballpoint fill (1,532 round and 1,563
//   square boxes) and no empty, erased, faint or ticked box left a single
//   ink pixel in either window; every struck-through box left at least 8
//   (round) and 9 (square) on each side. A strike thus needs 4 on each
//   side, a pen line of 0.3 mm through two columns. Asking for both sides
//   keeps a fill that slipped off the box, or a stroke that only starts
//   outside it, out of doubt. A strike's end may reach into the windows of
//   the next row; a box marked next to a cancelled one then goes to review
//   as well, which is where such a question belongs.
// - inside the box: empty boxes held no ink pixel, erased and faint marks at
//   most 2; every tick or cross that the reading counted as empty held at
//   least 77 (round) and 75 (square), a half fill at least 57. 16 pixels, a
//   line of 0.25 mm (1.5 px) about 1.8 mm long, lies far from both.
namespace {

constexpr int32_t side_outer = 30;         // px from the centre: 11 px short of the option letter
constexpr int32_t side_half_height = 16;   // px above and below: under half the 32.5 px row pitch
constexpr int32_t side_from_round = 18;    // 14.4 px outline + 3.5 px (0.6 mm)
constexpr int32_t side_from_square = 17;   // 13.2 px outline + 3.5 px
constexpr int32_t interior_round = 10;     // distance below 10 px: 2.75 px inside the outline's inner edge (12.75 px)
constexpr int32_t interior_square = 8;     // |dx|, |dy| up to 8: 3 px inside the inner edge (11.6 px)
constexpr uint32_t strike_side_min = 4;    // ink pixels on each side of a struck-through box
constexpr uint32_t stray_interior_min = 16;  // ink pixels inside a box that is not empty

// ---- Doubt near the dark limit, and ink that belongs to another box ----------------
//
// The reading marks a box when 35 % of its centre square is darker than a
// fixed grey of 180. A box shaded evenly at 175 is then marked with the
// highest confidence and the same box at 185 empty with the highest: the
// decision has no margin where the student's hand was light. And the ink
// test counts blue ink beside the box, whoever's box the stroke belongs to.
//
// Measured with bench/marks_survey: our own booklets filled in by 132
// students with every mark of the black-box fixture (the marks above, and
// light pencil shadings of chosen boxes at greys 150 ... 230, graphite
// smudges and half-erased fills on boxes not chosen, ticks 0.8 to 2.4 times
// the usual size turned up to 35 degrees either way and moved up to 0.8 mm,
// alone and on two neighbours), scanned with 22 settings (the black-box
// distortions; brightness 0.9 ... 1.1, warm and grey paper, alone and with
// noise, blur, JPEG, 150 and 200 dpi; the band's paper white 200 ... 255),
// 10,692 option boxes. Shares are of a box's interior (as option_ink's,
// about 300 pixels), greys relative to the band's paper white.
// - Greys 160 ... 234 held at most 3.1 % of a pencil fill (graphite 60 ...
//   110, also at brightness 1.1), 16 % of a ballpoint fill, 5.9 % of an
//   empty box (noise sigma 10, JPEG 40, blur, grey and warm paper, a
//   neighbour's fill running over), 22 % of a tick, 31 % of a cross, 8 % of
//   a half-filled box. They held at least 55 % of every light shading of
//   150 ... 200 at every brightness (at least 93 % but for 150 at
//   brightness 0.9 and 1, whose darker parts lie below 160), and 98 % of
//   210 and 220 up to brightness 1.05. Lighter still, the scan loses the
//   shading: some of 210 and 220 at brightness 1.1, and of 230 from 1 on,
//   have interior means of 235 ... 247, as light as an empty box with
//   noise at 240, which must stay certainly empty. An eraser's leftovers
//   lie at means of 223 ... 255, the greys of a chosen light shading: most
//   go to review with it (149 of 181 questions).
// - The rules before these were certain and wrong on 79 of those questions:
//   56 with a chosen light shading read as empty (29 at greys up to 200),
//   22 with a smudge or a half-erased fill read as chosen, 1 with an
//   eraser's smudge on paper at 200 read as chosen. With these rules 4 are
//   left, all shadings of 230 with interior means of 235 ... 245; clear
//   fills stay certain (582 of 582), and so do the ticks of the usual size
//   that were (13 of 83).
constexpr uint8_t near_limit_lo = 160;    // relative grey: pencil fills stay darker
constexpr uint8_t near_limit_hi = 234;    // relative grey: empty paper with noise stays lighter
constexpr double near_limit_share = 0.4;  // of the interior: clear of the crosses' 31 %
// - A neighbour's tick: 9 boxes not chosen were marked by blue ink (up to
//   47 pixels) from the tail of a tick in the next box; that tail was one
//   stroke with 19 to 100 pixels inside the ticked box. No ink of a pencil
//   or ballpoint fill, nor of the 29 ticks of the usual size that blue ink
//   alone marked, was one stroke with a single pixel inside another box. 8
//   pixels is a pen line of 0.35 mm (2 px) over 4 px: far below the tails,
//   far above a stray pixel.
constexpr uint32_t traced_min = 8;
// Strokes are followed within the option column and one row pitch above
// the first option and below the last: a tick's tail reaches 6 mm at most.
constexpr double trace_margin_pt = default_row_pitch_pt;

bool inked(RgbView page, int64_t x, int64_t y)
{
    if (x < 0 || y < 0 || x >= int64_t(page.width()) || y >= int64_t(page.height()))
        return false;
    const uint8_t* p = page.pixel(uint32_t(x), uint32_t(y));
    return grey_value(p) < 180 || is_blue_ink(p);
}

// Calls f(px, py) for every pixel of the interior of the box centred at
// (cx, cy), clear of its printed outline.
template <typename F>
void for_interior(const Question& q, int64_t cx, int64_t cy, F&& f)
{
    const bool round = q.kind == "single";
    const int32_t reach = round ? interior_round - 1 : interior_square;
    for (int64_t dy = -reach; dy <= reach; ++dy) {
        for (int64_t dx = -reach; dx <= reach; ++dx) {
            if (round && dx * dx + dy * dy >= int64_t(interior_round) * interior_round)
                continue;
            f(cx + dx, cy + dy);
        }
    }
}

int64_t centre_row(double row) { return trunc_saturate_i32(row * px_per_pt); }

}  // namespace

OptionInk option_ink(RgbView page, const Question& q, int32_t x, double row)
{
    const bool round = q.kind == "single";
    const int64_t cx = int64_t(x) + box_centre;
    const int64_t cy = centre_row(row);
    OptionInk ink;
    const int32_t from = round ? side_from_round : side_from_square;
    for (int64_t dy = -side_half_height; dy <= side_half_height; ++dy) {
        for (int64_t d = from; d <= side_outer; ++d) {
            ink.left += inked(page, cx - d, cy + dy);
            ink.right += inked(page, cx + d, cy + dy);
        }
    }
    for_interior(q, cx, cy, [&](int64_t px, int64_t py) { ink.interior += inked(page, px, py); });
    return ink;
}

uint8_t relative_grey(uint8_t grey, uint8_t paper)
{
    if (paper == 0)
        return grey == 0 ? 0 : 255;
    return uint8_t(std::min<uint32_t>(255, (uint32_t(grey) * 255 + paper / 2) / paper));
}

double InteriorTone::share(uint8_t lo, uint8_t hi) const
{
    if (count == 0)
        return 0;
    uint32_t in = 0;
    for (uint32_t v = lo; v <= hi; ++v)
        in += histogram[v];
    return double(in) / count;
}

InteriorTone interior_tone(RgbView page, const Question& q, int32_t x, double row, uint8_t paper)
{
    InteriorTone tone;
    uint64_t sum = 0;
    for_interior(q, int64_t(x) + box_centre, centre_row(row), [&](int64_t px, int64_t py) {
        // Beyond the page edge lies paper.
        uint8_t v = 255;
        if (px >= 0 && py >= 0 && px < int64_t(page.width()) && py < int64_t(page.height()))
            v = relative_grey(grey_value(page.pixel(uint32_t(px), uint32_t(py))), paper);
        ++tone.histogram[v];
        ++tone.count;
        sum += v;
    });
    tone.mean = tone.count ? double(sum) / tone.count : 255;
    return tone;
}

namespace {

// The ink of a question's option column as 8-connected strokes: every
// pixel darker than the dark limit (relative to the paper) or blue by the
// reading's colour test, labelled by the stroke it belongs to (0: paper).
// The column reaches from the left ink window to the right one, and from
// one row pitch above the first option to one below the last.
class StrokeMap {
public:
    StrokeMap(RgbView page, int32_t x, const std::vector<double>& rows, uint8_t paper)
    {
        const InkWindows win = ink_windows(page, x);
        x0_ = win.left0;
        x1_ = std::max(win.left0, win.right1);
        double top = std::numeric_limits<double>::infinity(), bottom = -top;
        for (double r : rows)
            top = std::min(top, r), bottom = std::max(bottom, r);
        y0_ = sat_u32((top - trace_margin_pt) * px_per_pt);
        y1_ = std::min(page.height(), sat_u32((bottom + trace_margin_pt) * px_per_pt));
        if (x1_ <= x0_ || y1_ <= y0_) {
            x1_ = x0_, y1_ = y0_;
            return;
        }
        const uint32_t w = x1_ - x0_, h = y1_ - y0_;
        const uint32_t limit = uint32_t(paper) * dark_limit;  // grey × 255 below this is dark
        labels_.assign(size_t(w) * h, 0);
        std::vector<uint8_t> ink(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* p = page.pixel(x0_, y0_ + y);
            for (uint32_t i = 0; i < w; ++i, p += 3)
                ink[size_t(y) * w + i] = uint32_t(grey_value(p)) * 255 < limit || is_blue_ink(p);
        }
        std::vector<size_t> stack;
        uint32_t next = 0;
        for (size_t start = 0; start < ink.size(); ++start) {
            if (!ink[start] || labels_[start])
                continue;
            labels_[start] = ++next;
            stack.push_back(start);
            while (!stack.empty()) {
                const size_t at = stack.back();
                stack.pop_back();
                const int64_t ax = int64_t(at % w), ay = int64_t(at / w);
                for (int64_t ny = ay - 1; ny <= ay + 1; ++ny)
                    for (int64_t nx = ax - 1; nx <= ax + 1; ++nx) {
                        if (nx < 0 || ny < 0 || nx >= int64_t(w) || ny >= int64_t(h))
                            continue;
                        const size_t n = size_t(ny) * w + size_t(nx);
                        if (ink[n] && !labels_[n]) {
                            labels_[n] = next;
                            stack.push_back(n);
                        }
                    }
            }
        }
    }

    // The stroke at a page pixel; 0 for paper and outside the column.
    uint32_t at(int64_t x, int64_t y) const
    {
        if (x < int64_t(x0_) || y < int64_t(y0_) || x >= int64_t(x1_) || y >= int64_t(y1_))
            return 0;
        return labels_[size_t(y - y0_) * (x1_ - x0_) + size_t(x - x0_)];
    }

private:
    uint32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    std::vector<uint32_t> labels_;
};

}  // namespace

uint32_t ink_traced_elsewhere(RgbView page, const Question& q, int32_t x, const std::vector<double>& rows,
                              size_t k, uint8_t paper)
{
    if (k >= rows.size())
        return 0;
    const StrokeMap strokes(page, x, rows, paper);
    // The strokes that leave blue ink in option k's windows.
    std::vector<uint32_t> marking;
    const InkWindows win = ink_windows(page, x);
    const auto [r0, r1] = ink_rows(page, rows[k]);
    for (uint32_t y = r0; y < r1; ++y)
        for (auto [c0, c1] : {std::pair{win.left0, win.left1}, std::pair{win.right0, win.right1}})
            for (uint32_t col = c0; col < c1; ++col)
                if (is_blue_ink(page.pixel(col, y)))
                    if (const uint32_t s = strokes.at(col, y))
                        marking.push_back(s);
    std::sort(marking.begin(), marking.end());
    marking.erase(std::unique(marking.begin(), marking.end()), marking.end());
    uint32_t most = 0;
    for (size_t j = 0; j < rows.size(); ++j) {
        if (j == k)
            continue;
        uint32_t inside = 0;
        for_interior(q, int64_t(x) + box_centre, centre_row(rows[j]), [&](int64_t px, int64_t py) {
            const uint32_t s = strokes.at(px, py);
            inside += s && std::binary_search(marking.begin(), marking.end(), s);
        });
        most = std::max(most, inside);
    }
    return most;
}

bool doubtful_marks(RgbView page, const Question& q, uint32_t y0, uint32_t y1, int32_t x,
                    const std::vector<double>& rows, const MarkReading& reading)
{
    if (!is_choice(q))
        return false;
    if (rows.size() != q.options.size())
        return true;
    const uint8_t paper = band_paper_white(page, y0, y1);
    // The reading's fixed limit sits closer to grey paper than to white: on
    // paper darker than 180 × 255 / 234 = 196 it lies beyond the band. There
    // a box that blue ink does not mark, and whose darkness decision changes
    // when the limit moves with the paper, is doubtful as well (on white
    // paper the two limits are one).
    const uint16_t relative_limit = uint16_t((uint32_t(dark_limit) * paper + 127) / 255);
    for (size_t k = 0; k < q.options.size(); ++k) {
        const OptionInk ink = option_ink(page, q, x, rows[k]);
        const bool marked =
            std::find(reading.labels.begin(), reading.labels.end(), q.options[k]) != reading.labels.end();
        if (marked ? ink.left >= strike_side_min && ink.right >= strike_side_min
                   : ink.interior >= stray_interior_min)
            return true;
        const InteriorTone tone = interior_tone(page, q, x, rows[k], paper);
        if (tone.share(near_limit_lo, near_limit_hi) >= near_limit_share)
            return true;
        const OptionScores scores = option_scores(page, x, rows[k]);
        if (scores.ink < 0 &&
            (centre_dark_fraction(page, x, rows[k], relative_limit) >= dark_share) != (scores.dark >= 0))
            return true;
        if (scores.ink >= 0 && scores.dark < 0 && ink_traced_elsewhere(page, q, x, rows, k, paper) >= traced_min)
            return true;
    }
    return false;
}

std::optional<RowSample> row_model_sample(RgbView page, const Question& q, uint32_t y0, uint32_t y1,
                                          int32_t x, int32_t, const std::vector<double>& rows)
{
    if (!is_choice(q) || q.options.empty() || !rows_fit(q, y0, y1, rows))
        return std::nullopt;

    std::vector<std::pair<std::string, double>> ordered;
    for (size_t k = 0; k < rows.size(); ++k)
        ordered.emplace_back(q.options[k], rows[k]);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return total_less(a.second, b.second); });

    const uint32_t W = page.width(), H = page.height();
    const uint32_t top = sat_u32((ordered.front().second - 8) * px_per_pt);
    const uint32_t bottom = std::min(H, sat_u32((ordered.back().second + 8) * px_per_pt));
    const uint32_t left = sat_u32(x + 135.82677165354335);
    // Stored positions belong to sheets with the wider option area (to 43 mm).
    const double right_edge = q.geometry.option_positions.empty() ? 230.3149606299213 : 253.9370078740158;
    const uint32_t right = std::min(W, sat_u32(x + right_edge));
    if (!(top < bottom && left < right))
        return std::nullopt;

    GreyImage crop = grey_crop(page, left, top, right - left, bottom - top);
    RowSample sample;
    sample.width = crop.width();
    sample.height = crop.height();
    sample.grey = crop.pixels();
    const uint32_t height = bottom - top;
    for (const auto& [label, row] : ordered) {
        const uint32_t at = sat_u32(row * px_per_pt);
        const uint32_t yc = at > top ? at - top : 0;
        const uint32_t end = std::min<uint64_t>(height, uint64_t(yc) + 16);
        const uint32_t start = std::min(yc < 16 ? 0 : yc - 16, end);
        sample.labels.push_back(label);
        sample.bands.emplace_back(start, end);
    }
    return sample;
}

}  // namespace qm
