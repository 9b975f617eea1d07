// Option-mark reading: for one choice question on a page straightened at
// 150 dpi, where its column of option boxes stands, where each option's row
// lies, which options the student marked, and the grey picture of the option
// area that the vision row model classifies.
//
// The scan import calls, per located question and in this order,
// locate_option_column, option_rows, read_marks and row_model_sample. None of
// them fails: a question that cannot be read gives a neutral result (no
// labels, needs review), which the caller leaves to the teacher. After the
// readings are combined it asks doubtful_marks whether the boxes hold ink
// that the reading's tests do not look at; that can only send the row to
// review, never change what was read.
//
// Units: model positions (option_positions, the rows) are PDF points from the
// top of the page; page positions are pixels (150/72 per point). `x` is the
// column offset: the option boxes' centre lies at x + 171 pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/model.h"
#include "platform/image.h"
#include "records/scan.h"

namespace qm {

struct OptionColumn {
    int32_t x = 0;       // column offset; box centres at x + 171 px
    int32_t dy = 0;      // the vertical grid offset it was given, unchanged
    int32_t radius = 0;  // half the box size in pixels
    bool operator==(const OptionColumn&) const = default;
};

struct MarkReading {
    std::vector<std::string> labels;  // marked options, sorted byte-wise
    bool needs_review = true;
    double confidence = 0;  // 0 ... 1: the smallest margin of any option's decision
    bool operator==(const MarkReading&) const = default;
};

// The printed column of option boxes in the band [y0, y1), to correct x; the
// given column (x, dy, the kind's default radius) whenever the boxes are not
// found as one clean column.
OptionColumn locate_option_column(RgbView page, const Question& question, uint32_t y0, uint32_t y1,
                                  int32_t x, int32_t dy);

// The y of every option's row, in points: from the stored option positions
// (missing ones spread on the fitted line), shifted by dy; without stored
// positions, the rows of the boxes found on the page (possibly not one per
// option, which the later steps refuse).
std::vector<double> option_rows(RgbView page, const Question& question, uint32_t y0, uint32_t y1,
                                int32_t x, int32_t dy);

// Which options are marked, by darkness at the box centre and by blue ink
// beside it. Needs one row per option, each inside the band.
MarkReading read_marks(RgbView page, const Question& question, uint32_t y0, uint32_t y1, int32_t x,
                       int32_t dy, const std::vector<double>& rows);

// What one option's row holds beyond the reading's two tests, in ink
// pixels (grey below 180, or blue ballpoint by the reading's colour test),
// about the box centred at x + 171 and trunc(row × 150/72):
// - left, right: beside the box, in the blank margin left of it and in the
//   blank gap before its option letter, from 18 px (round) or 17 px
//   (square) to 30 px from the centre, over the 16 px above and below it;
// - interior: inside the box, clear of its printed outline: within 10 px of
//   the centre for a round box, 8 px either way for a square one.
// Pixels outside the page count as blank.
struct OptionInk {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t interior = 0;
    bool operator==(const OptionInk&) const = default;
};
OptionInk option_ink(RgbView page, const Question& question, int32_t x, double row);

// Whether the reading may be wrong although every option's score is clear:
// a box the reading counts as marked that was struck through, with ink
// leaving the box on both sides (at least 4 ink pixels left and right of
// it: a cancelled answer), or a box it counts as empty whose interior holds
// at least 16 ink pixels (a tick, a thin cross, a light scribble). Always
// true for a choice question whose rows are not one per option; false for
// other kinds. `reading` is read_marks' result for the same column and rows.
bool doubtful_marks(RgbView page, const Question& question, int32_t x, const std::vector<double>& rows,
                    const MarkReading& reading);

// The grey option area with one band of rows per option, ordered top first;
// nothing for other kinds, rows not one per option or outside the band, or an
// empty area.
std::optional<RowSample> row_model_sample(RgbView page, const Question& question, uint32_t y0, uint32_t y1,
                                          int32_t x, int32_t dy, const std::vector<double>& rows);

// The grey values of the rectangle, which must lie inside the page.
GreyImage grey_crop(RgbView page, uint32_t left, uint32_t top, uint32_t width, uint32_t height);

// The middle of the values (the mean of the two middle ones for an even
// count), ordered by the total order of doubles. `values` must not be empty.
double median(std::vector<double> values);

}  // namespace qm
