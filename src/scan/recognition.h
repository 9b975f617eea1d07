// Reading a rendered page: the sheet's QR code, the corner marks that turn
// and straighten the page, the question-number grids in its right margin,
// and the pixel tests these share with the option-mark reading.
//
// Everything here is a pure function of its input and never fails: what is
// not found is simply absent, and the callers decide what that means.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "records/scan.h"  // MarkerBox

namespace qm {

// ---- Pixel tests -------------------------------------------------------------------
// Three different tests, each with its own threshold: the grey value (luma
// rounded to an integer) compared by callers with their own threshold; "dark"
// (luma below 149.5, unrounded), which decides what belongs to a component;
// and "light" for a grid edge (luma at least 180.5).

inline uint8_t grey_value(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}
inline uint8_t grey_value(const uint8_t* rgb) { return grey_value(rgb[0], rgb[1], rgb[2]); }
inline bool is_dark(const uint8_t* rgb) { return 299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2] < 149500u; }
inline bool is_light_edge(const uint8_t* rgb) { return 299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2] >= 180500u; }

// The grey value of every pixel.
GreyImage grey_image(RgbView rgb);

// Bounding box of one 4-connected set of dark pixels, in page pixels.
struct ComponentBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const ComponentBox&) const = default;
};

// The dark components of the half-open rectangle [x0, x1) x [y0, y1),
// clipped to the page, each as its bounding box, in the order in which a
// row-by-row scan first meets them. Connectivity stays inside the rectangle.
std::vector<ComponentBox> dark_components(RgbView page, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
// The same for the pixels that are not light for a grid edge: the shapes in
// which a question-number grid's faint or broken outline holds together.
std::vector<ComponentBox> not_light_components(RgbView page, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

// Share of the pixels of the square (cx +- r, cy +- r), clipped to the page,
// whose grey value is below t; 0.0 when the clipped square is empty.
double dark_fraction(RgbView page, int32_t cx, int32_t cy, int32_t r, uint16_t t);

// The paper's own grey on the band of rows [y0, y1) of the page: the
// median grey of the band (every second pixel of every second row), which
// the print and the marks on those rows, covering well under half of it,
// leave to the paper. Grey or tinted paper and the scanner's brightness
// move it; 255 for an empty band.
uint8_t band_paper_white(RgbView page, uint32_t y0, uint32_t y1);

// ---- QR code -----------------------------------------------------------------------

// The sheet's QR payload (beginning "QUIREMARK|", valid UTF-8, as the
// decoder's bytes), or nothing. Looks first at the top-right quarter of the
// page with four extra thresholds, then once at the whole page, then at the
// top-right quarter enlarged twice.
std::optional<std::string> read_page_qr(RgbView page);

// A pixel of grey value at least `threshold` becomes 255, any other 0.
GreyImage threshold_grey(GreyView grey, uint8_t threshold);

// Resampling to exactly twice the width and height with a separable
// Catmull-Rom cubic (two source pixels on either side of the sample point;
// taps outside the image are left out and the remaining weights
// renormalised), rounded half away from zero and clamped to 0..255.
GreyImage enlarge_twice(GreyView src);

// ---- Straightening -----------------------------------------------------------------

struct PointF {
    double x = 0;
    double y = 0;
};

// A candidate orientation of a given page: r quarter turns (0..3) by which
// the sheet lies turned, with the page's size and the millimetre in pixels.
struct OrientationContext {
    int r = 0;
    uint32_t width = 0;   // W of the given page
    uint32_t height = 0;  // H of the given page
    double mm = 0;        // pixels per millimetre
    RgbView page;
};

// Where an upright pixel lies on the given page: (x, y), (W-1-y, x),
// (W-1-x, H-1-y) or (y, H-1-x) for r = 0, 1, 2, 3.
void upright_to_given(int r, uint32_t width, uint32_t height, int64_t x, int64_t y, int64_t& gx, int64_t& gy);

// The centre (given-page pixels) of the one corner mark near the upright
// position (x, y): a dark component 5..7.2 mm on a side, nearly square, with
// a light centre (hollow) or a dark one (solid) and a dark frame on all four
// sides. Nothing when no component or more than one passes.
std::optional<PointF> find_corner_mark(const OrientationContext& ctx, int32_t x, int32_t y, bool solid);

// The affine map from the upright page onto the given page, anchored at the
// bottom-right mark: source = bottom_right + t*m + o*n with
// t = X - (W_r - d), o = Y - (H_r - d).
struct PageTransform {
    PointF bottom_right;
    PointF m;  // given-page pixels per upright pixel along the bottom edge
    PointF n;  // ... along the right edge
    int32_t inset = 0;  // d: corner-mark centre from both page edges, pixels
    RgbView page;
};

// Bilinear resampling of the given page onto a width x height upright page;
// points outside the given page are white.
PageImage warp_page(uint32_t width, uint32_t height, const PageTransform& t);
// warp_page uses vector instructions where the processor has them; this is
// the same without them, the same bytes on every machine.
PageImage warp_page_portable(uint32_t width, uint32_t height, const PageTransform& t);

// How straighten_page brings a page upright: the accepted quarter turns r,
// the upright size, and whether the marks are far enough off their turned
// places (more than 1.5 pixels) to need the warp by `transform`, whose page
// is the given one.
struct Straightening {
    int r = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool warp = false;
    PageTransform transform;
};

// Nothing when no portrait orientation has the marks.
std::optional<Straightening> find_straightening(RgbView page, double scale);

// The page turned upright and straightened by its corner marks, or the same
// page unchanged when no portrait orientation has the marks (at least the
// solid bottom-right one and two hollow ones). `scale` is the rendering's
// pixels per PDF point. Marks already within 1.5 pixels of their places on a
// merely turned page give a pixel copy (or the very same image for r = 0),
// never a resampled one.
PageImage straighten_page(PageImage page, double scale);

// straighten_page that also tells whether an orientation was accepted: a page
// without one comes back as given, which callers that must not trust its
// geometry need to know (a plain page and an unusable one look alike).
struct StraightenedPage {
    PageImage page;
    // Quarter turns (0..3) of the accepted orientation; nothing when no
    // orientation was accepted and `page` is the given page unchanged.
    std::optional<int> orientation;
};
StraightenedPage straighten_page_reporting(PageImage page, double scale);

// ---- Question-number grids -----------------------------------------------------------

// Question number -> its grid's box (MarkerBox: x, y, w, h in pixels of the
// straightened page), ascending; a number found on two grids is left out.
using MarkerMap = std::map<uint32_t, MarkerBox>;

// Reads every 3x3 question-number grid in the right margin of a page
// straightened at 150 dpi (150/72 pixels per point), also one whose thin
// outline the scan left faint or broken into pieces.
MarkerMap read_page_markers(RgbView page);

}  // namespace qm
