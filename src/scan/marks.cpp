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

MarkReading read_marks(RgbView page, const Question& q, uint32_t y0, uint32_t y1, int32_t x, int32_t,
                       const std::vector<double>& rows)
{
    MarkReading reading;
    if (!is_choice(q) || !rows_fit(q, y0, y1, rows))
        return reading;

    const uint32_t W = page.width(), H = page.height();
    // Ink windows left and right of the box centre: 60-80 and 90-108 points.
    const uint32_t left0 = sat_u32(x + 125.00000000000001), left1 = std::min(W, sat_u32(x + 166.66666666666669));
    const uint32_t right0 = sat_u32(x + 187.5), right1 = std::min(W, sat_u32(x + 225.00000000000003));
    const int32_t centre_x = sat_i32(int64_t(x) + box_centre);

    double c = 1.0;
    for (size_t k = 0; k < q.options.size(); ++k) {
        const double y = rows[k];
        // Blue ballpoint: 7 points above and below the row, beside the box.
        // The thresholds keep grey pencil and black print out and let pale
        // blue strokes in.
        const uint32_t r0 = sat_u32((y - 7) * px_per_pt), r1 = std::min(H, sat_u32((y + 7) * px_per_pt));
        double ink = -1;
        if (r0 < r1) {
            int count = 0;
            for (uint32_t row = r0; row < r1; ++row) {
                for (auto [c0, c1] : {std::pair{left0, left1}, std::pair{right0, right1}}) {
                    for (uint32_t col = c0; col < c1; ++col) {
                        const uint8_t* p = page.pixel(col, row);
                        const int R = p[0], G = p[1], B = p[2];
                        count += B - R >= 25 && B - G >= 8 && R <= 224 && B <= 249;
                    }
                }
            }
            ink = (count - 18.75) / 18.75;
        }
        // Pencil or pen in the box: the share of the 15 x 15 centre square
        // darker than 180.
        const double d = dark_fraction(page, centre_x, trunc_saturate_i32(y * px_per_pt), 7, 180);
        const double dark = (d - 0.35) / 0.2;
        if (ink >= 0 || dark >= 0)
            reading.labels.push_back(q.options[k]);
        c = std::min(c, std::fabs(std::max(ink, dark)));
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

bool inked(RgbView page, int64_t x, int64_t y)
{
    if (x < 0 || y < 0 || x >= int64_t(page.width()) || y >= int64_t(page.height()))
        return false;
    const uint8_t* p = page.pixel(uint32_t(x), uint32_t(y));
    const int R = p[0], G = p[1], B = p[2];
    return grey_value(p) < 180 || (B - R >= 25 && B - G >= 8 && R <= 224 && B <= 249);
}

}  // namespace

OptionInk option_ink(RgbView page, const Question& q, int32_t x, double row)
{
    const bool round = q.kind == "single";
    const int64_t cx = int64_t(x) + box_centre;
    const int64_t cy = trunc_saturate_i32(row * px_per_pt);
    OptionInk ink;
    const int32_t from = round ? side_from_round : side_from_square;
    for (int64_t dy = -side_half_height; dy <= side_half_height; ++dy) {
        for (int64_t d = from; d <= side_outer; ++d) {
            ink.left += inked(page, cx - d, cy + dy);
            ink.right += inked(page, cx + d, cy + dy);
        }
    }
    const int32_t reach = round ? interior_round - 1 : interior_square;
    for (int64_t dy = -reach; dy <= reach; ++dy) {
        for (int64_t dx = -reach; dx <= reach; ++dx) {
            if (round && dx * dx + dy * dy >= int64_t(interior_round) * interior_round)
                continue;
            ink.interior += inked(page, cx + dx, cy + dy);
        }
    }
    return ink;
}

bool doubtful_marks(RgbView page, const Question& q, int32_t x, const std::vector<double>& rows,
                    const MarkReading& reading)
{
    if (!is_choice(q))
        return false;
    if (rows.size() != q.options.size())
        return true;
    for (size_t k = 0; k < q.options.size(); ++k) {
        const OptionInk ink = option_ink(page, q, x, rows[k]);
        const bool marked =
            std::find(reading.labels.begin(), reading.labels.end(), q.options[k]) != reading.labels.end();
        if (marked ? ink.left >= strike_side_min && ink.right >= strike_side_min
                   : ink.interior >= stray_interior_min)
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
