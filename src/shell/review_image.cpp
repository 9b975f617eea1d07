// The review picture: decode the row's band, mark the chosen options, scale
// to the canvas, encode. Runs on every redraw of the review canvas, so the
// work is one decode, a few small squares, one resample and one encode.
#include "shell/review_image.h"

#include <algorithm>
#include <cmath>

#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/image.h"
#include "platform/image_codec.h"
#include "shell/actions/review.h"

namespace qm {

namespace {

struct MarkColour {
    uint8_t rgb[3];
    int weight;  // out of 255
};
constexpr MarkColour rim_colour{{255, 183, 0}, 230};
constexpr MarkColour inside_colour{{255, 221, 0}, 72};

void blend(uint8_t* px, const MarkColour& c)
{
    for (int k = 0; k < 3; ++k)
        px[k] = uint8_t((px[k] * (255 - c.weight) + c.rgb[k] * c.weight + 127) / 255);
}

// One option's mark, centre and radius as the scan measured them (signed:
// a box may lie partly outside the strip), cut at the strip's edges.
void mark_option(RgbImage& img, int64_t cx, int64_t cy, int64_t r, bool round)
{
    const int64_t w = img.width(), h = img.height();
    for (int64_t y = std::max<int64_t>(cy - r, 0); y <= std::min(h - 1, cy + r); ++y)
        for (int64_t x = std::max<int64_t>(cx - r, 0); x <= std::min(w - 1, cx + r); ++x) {
            const double dx = double(x - cx), dy = double(y - cy);
            const double d = round ? std::sqrt(dx * dx + dy * dy) : std::max(std::fabs(dx), std::fabs(dy));
            if (d > double(r))
                continue;
            blend(img.pixel(uint32_t(x), uint32_t(y)), d > double(r - 3) ? rim_colour : inside_colour);
        }
}

const int32_t* option_y(const ScanRow& row, std::string_view letter)
{
    for (const auto& [option, y] : row.row_offsets)
        if (option == letter)
            return &y;
    return nullptr;
}

Result<double> canvas_size(const std::string& word)
{
    double v = 0;
    std::string why;
    if (!parse_double(word, v, why))
        return Error(why);
    return v;
}

uint32_t scaled(uint32_t size, double s)
{
    const double v = std::floor(std::fmin(std::fmax(double(size) * s, 0.0), 4294967295.0));
    return v == 0 ? 1 : uint32_t(v);
}

}  // namespace

Result<std::string> review_image(AppState& app, const Words& words)
{
    if (words.size() < 2)
        return message_error("runtime_error");
    QM_TRY_ASSIGN(size_t index, current_row(app.review.rows, words[1]));
    if (words.size() < 5)
        return message_error("runtime_error");
    const ScanRow& row = app.review.rows[index];
    QM_TRY_ASSIGN(RgbImage img, decode_png_rgb(row.image));

    const bool round = row.kind == "single";
    // A letter given twice is blended twice; one that is no option draws nothing.
    for (std::string_view letter : utf8_characters(words[4]))
        if (const int32_t* y = option_y(row, letter))
            mark_option(img, row.bubble_x, *y, row.bubble_radius, round);

    QM_TRY_ASSIGN(double canvas_w, canvas_size(words[2]));
    QM_TRY_ASSIGN(double canvas_h, canvas_size(words[3]));
    // fmax and fmin pass over NaN: a canvas size that is not a number takes
    // the minimum room.
    const double s = std::fmin(std::fmin(std::fmax(canvas_w - 20, 300.0) / img.width(),
                                         std::fmax(canvas_h - 20, 250.0) / img.height()),
                               1.5);
    const uint32_t w = scaled(img.width(), s), h = scaled(img.height(), s);
    if (w != img.width() || h != img.height())
        img = resize_lanczos3(img, w, h);
    // The fastest level: the picture is made for every redraw and read once.
    return encode_png(img, 1);
}

}  // namespace qm
