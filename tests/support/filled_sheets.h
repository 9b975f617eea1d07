// Filled-in answer booklets for the recognition tests, made at test time from
// a fixed seed: a realistic test printed by our own sheet writer for a
// class, a work library that knows the administration, students' marks
// painted on the rendered pages with what each student meant, and a scanner
// that turns the pages into a scanned PDF.
//
// Everything is deterministic: the same seed gives the same marks, the same
// distortions and the same PDF bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "authoring/sheets.h"
#include "core/error.h"
#include "records/draft.h"
#include "records/model.h"
#include "platform/files.h"
#include "platform/image.h"

namespace qmtest {

// ---- The test and its booklets --------------------------------------------------------

// A test as a teacher writes one, over several booklet pages: single- and
// multiple-choice questions with 2 to 6 options (some option texts wrap),
// one with a picture, one after a source text, an open question and a
// drawing question. Numbered from 1.
qm::Draft realistic_draft();

// One class with its administration of a test. The ids are fixed, in the
// library's form (16 lower-case hexadecimal digits).
struct ClassSheets {
    std::string administration_id = "5c0a7e11b00c1e75";
    std::string class_id = "c1a55e5000000001";
    std::string class_name = "4B";
    std::string date = "2031-03-14";
    qm::Draft draft;
    // Sorted by name, then number, then id, as the library hands them out.
    std::vector<qm::Participant> students;
};

// `draft` for a class of `students` students ("0000000000000s01" style ids).
ClassSheets make_class(qm::Draft draft, uint32_t students);

// The answer sheets of some of the class's students (in this order), built
// by the sheet writer with the fonts of the runtime folder under test.
qm::Result<qm::SheetSet> print_booklets(const ClassSheets& cls, const std::vector<qm::Participant>& who);

// A new work library `folder`/"Library.db" that holds the class, its
// students, the test and the administration as issuing its sheets leaves
// them: status "exported", the sheet model as model_json (on the
// administration and on the test), a snapshot per student.
qm::Result<qm::fs::Path> make_fixture_library(const qm::fs::Path& folder, const ClassSheets& cls,
                                              const qm::Model& model);

// ---- What the students write ------------------------------------------------------------

// One mark in one option box.
enum class Mark {
    Pencil,             // solid pencil shading, grey 60..110 with grain, a little past the edge
    BallpointHatch,     // blue ballpoint strokes across the box
    BallpointScribble,  // blue ballpoint circling inside the box
    Tick,               // a tick inside the box (pencil or ballpoint); see MarkStyle for its size
    Cross,              // a cross inside the box (pencil or ballpoint)
    Faint,              // very light pencil shading (a grey well above 180)
    Half,               // shading over a third of the box, stopping short of its centre
    CrossedOut,         // filled, then struck through: the student cancelled it
    Erased,             // a filled mark rubbed out: a light smudge
    Shading,            // a light-handed pencil shading meant as a choice, of the grey in MarkStyle
    Smudge,             // graphite smeared over the box by a hand, not meant
    HalfErased,         // a fill rubbed out only in part: patches of graphite left
};

// A mark with what varies from student to student beyond its kind.
struct MarkStyle {
    Mark kind = Mark::Pencil;
    uint8_t grey = 0;     // Shading: the pencil's grey (the darkest its grain gets)
    double size = 1;      // Tick: times the usual size (about 1 mm per unit of the tick's shape)
    double slant = 0;     // Tick: degrees turned, counter-clockwise
    double lift = 0;      // Tick: millimetres moved down from the box centre
    MarkStyle() = default;
    MarkStyle(Mark k) : kind(k) {}  // NOLINT: a plain kind is the usual style
    bool operator==(Mark k) const { return kind == k; }
};

const char* mark_name(Mark m);
// The kind with what sets this mark apart: "light shading 195", "tick x1.8".
std::string mark_label(const MarkStyle& m);
// Pencil and both ballpoint fills.
bool is_clear(Mark m);
// A tick of the usual size, upright, centred on its box.
bool is_plain_tick(const MarkStyle& m);

// What the reading must make of a question.
enum class Expect {
    Certain,   // read, certain and right
    Review,    // in review
    Either,    // certain and right, or in review; never certain and wrong
};
const char* expect_name(Expect e);

// One question of one student's booklet as the student filled it in.
struct FilledQuestion {
    uint32_t number = 0;
    std::string kind;
    std::string situation;                 // "pencil", "double marks", "faint", ...
    std::map<std::string, MarkStyle> marks;  // option -> its mark; unmarked options absent
    std::vector<std::string> truth;        // what the student meant, sorted
    Expect expect = Expect::Review;
};

// The pencil greys of light shadings that a scan still shows at every
// setting of the black-box scanner: 150 to 200. A lighter pencil (210 and
// up) comes out of a scanner set to brightness 1.1 as light as an empty box
// with noise, and at 230 it is as light as an eraser's leftovers even at 1.
std::vector<uint8_t> visible_shading_greys();

// Chooses what one student writes on every question of the model. Over a
// booklet every situation of its kind comes up about equally often; which
// question gets which, which options and which mark styles come from `rng`;
// light shadings take one of `greys` (not empty).
std::vector<FilledQuestion> fill_in(const qm::Model& model, std::mt19937& rng,
                                    const std::vector<uint8_t>& greys = visible_shading_greys());

// Paints the marks of one student's booklet onto its rendered pages (page i
// is booklet page i + 1), rendered at `scale` pixels per point. Open and
// drawing questions get handwriting and a sketch in their answer areas.
void paint_booklet(std::vector<qm::PageImage>& pages, double scale, const qm::Draft& draft,
                   const qm::Model& model, const std::vector<FilledQuestion>& answers, std::mt19937& rng);

// ---- The scanner ------------------------------------------------------------------------

struct ScanSettings {
    std::string name;
    double degrees = 0;            // turned about the page centre
    double scale = 1;              // feed scale
    double dx_mm = 0, dy_mm = 0;   // shift
    double blur = 0;               // Gaussian sigma, pixels of the 300 dpi page
    double noise = 0;              // sensor noise sigma, grey levels
    int quality = 90;              // JPEG quality of the page pictures
    int quarter = 0;               // 1 clockwise, 2 half turn, 3 counter-clockwise
    uint32_t dpi = 300;            // 300 or 150
    uint8_t paper = 255;           // the paper's tone as scanned
    // The paper's colour as scanned, red, green and blue (a warm or grey
    // tint), on top of `paper`.
    std::array<uint8_t, 3> tint = {255, 255, 255};
    // The scanner's gain: every value times this, clipped at 255, so that
    // 1.1 washes the lightest greys out to white as a bright setting does.
    double brightness = 1;
};

// One page as this scanner sees it: `page` is rendered at 300 dpi. The
// noise comes from `seed`.
qm::PageImage scan_page(const qm::PageImage& page, const ScanSettings& s, uint32_t seed);

// The scanned PDF of these page images: each a JPEG picture at `quality`
// stretched over an A4 page (landscape for a wider picture).
std::string scanned_booklet_pdf(const std::vector<qm::PageImage>& pages, int quality);

// ---- Reading the evidence back (for checking the fixture itself) --------------------------

// What a mark leaves in its box on a page straightened at 150 dpi, the box
// centred at x 171 + dx pixels and y_points from the page top: the share of
// the 15 x 15 pixel square at the centre whose grey value is below 180, and
// the number of blue-ink pixels in the windows 60..80 and 90..108 points
// (shifted by dx) over the 7 points above and below the centre.
struct BoxEvidence {
    double dark = 0;
    uint32_t blue = 0;
};
BoxEvidence box_evidence(const qm::PageImage& upright, double y_points, int32_t dx = 0);

}  // namespace qmtest
