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
// that the reading's tests do not look at, are shaded too near its dark
// limit for its decision to count, or draw their ink from another box's
// stroke; that can only send the row to review, never change what was read.
//
// Units: model positions (option_positions, the rows) are PDF points from the
// top of the page; page positions are pixels (150/72 per point). `x` is the
// column offset: the option boxes' centre lies at x + 171 pixels.
#pragma once

#include <array>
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

// The two tests of one option whose box is centred at x + 171 and
// trunc(row × 150/72): blue ballpoint pixels in the windows beside the box
// over the 7 points above and below the row, as (count − 18.75) / 18.75
// (−1 for an empty row range), and the share d of the 15 × 15 centre square
// darker than 180, as (d − 0.35) / 0.2. Either score at 0 or above marks
// the option.
struct OptionScores {
    double ink = -1;
    double dark = -1.75;
    bool marked() const { return ink >= 0 || dark >= 0; }
};
OptionScores option_scores(RgbView page, int32_t x, double row);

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

// A grey value as it would be on white paper: grey × 255 / paper, rounded,
// at most 255.
uint8_t relative_grey(uint8_t grey, uint8_t paper);

// The relative greys of an option box's interior (option_ink's interior,
// clear of the printed outline); pixels beyond the page are paper.
struct InteriorTone {
    std::array<uint32_t, 256> histogram{};
    uint32_t count = 0;
    double mean = 255;
    // The share of the interior with relative grey lo ... hi (inclusive).
    double share(uint8_t lo, uint8_t hi) const;
};
InteriorTone interior_tone(RgbView page, const Question& question, int32_t x, double row, uint8_t paper);

// How far the blue ink in option k's ink windows belongs to a stroke in
// another option's box: the most interior pixels of any other option that
// lie on a stroke (8-connected ink, darker than the dark limit relative to
// the paper or blue) which also leaves blue ink in k's windows. 0 when k has
// no row.
uint32_t ink_traced_elsewhere(RgbView page, const Question& question, int32_t x, const std::vector<double>& rows,
                              size_t k, uint8_t paper);

// Whether the reading may be wrong although every option's score is clear.
// `reading` is read_marks' result for the same band, column and rows.
// Doubtful, for any option, marked or not:
// - a box the reading counts as marked that was struck through, with ink
//   leaving the box on both sides (at least 4 ink pixels left and right of
//   it: a cancelled answer);
// - a box it counts as empty whose interior holds at least 16 ink pixels (a
//   tick, a thin cross, a light scribble);
// - a box whose interior is shaded near the dark limit, relative to the
//   band's paper white: the reading's decision could go either way (40 %
//   of the interior at relative greys 160 ... 234);
// - a box not marked by blue ink whose darkness decision changes when the
//   reading's limit of 180 is moved with the paper (180 × paper / 255), as
//   it does on paper too dark for the band to reach the fixed limit;
// - a box marked by the blue ink beside it but not by its own darkness,
//   where that ink is one stroke with ink inside another option's box (the
//   tail of a neighbour's tick).
// Always true for a choice question whose rows are not one per option;
// false for other kinds.
bool doubtful_marks(RgbView page, const Question& question, uint32_t y0, uint32_t y1, int32_t x,
                    const std::vector<double>& rows, const MarkReading& reading);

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
