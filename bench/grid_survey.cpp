// The grids survey: the question-number grids over a random sweep of
// scanner settings. One student's booklet of the black-box test per
// setting, filled in, scanned with that setting (resolution 150 to 300 dpi,
// turned up to 3 degrees either way, shifted, blurred up to sigma 1.0, sensor
// noise, paper scanned darker, brightness, a tint, JPEG 50 to 90) and read
// back by the scan import. Prints the settings with their rows without a
// grid, those rows by the paper's white as scanned and by blur, and every
// grid that reads a number not printed on its page (or, on a straightened
// page, not printed at its place); exits 1 if there is one.
//
// With --csv it also writes one line per printed grid: what the
// reading's tests see at the grid's place on the page as the scan import
// straightens it: the grid-sized shape there (dark, or else not light for a
// grid edge), its cells, its four edge samples' greys and the paper around
// it (the median grey of the page's rows beside the grid, and of a ring
// around the grid within the search strip).
//
//   build-release/bench/grid_survey [--csv grids.csv] [--settings 60] [--seed N] [--only setting]
//                                   [--keep folder]
//
// --keep copies each setting's library and scan PDF into folder/<setting>,
// so that another build's --analyze can read the very same scans.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/i18n.h"
#include "core/numbers.h"
#include "platform/pdf.h"
#include "scan/recognition.h"
#include "scan/scan_import.h"
#include "support/blackbox.h"
#include "support/temp.h"

namespace {

using qmtest::ScanSettings;

constexpr uint32_t default_seed = 20310601;
constexpr double grid_from_right = 149.55708661417324;  // the grids' centre column, px from the right edge
constexpr double strip_half = 82.67716535433073;
constexpr double grid_size = 51.6732283464567;

ScanSettings random_setting(std::mt19937& rng, uint32_t index)
{
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto integer = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    static const uint32_t dpis[] = {150, 200, 240, 300};
    ScanSettings s;
    s.dpi = dpis[integer(0, 3)];
    s.degrees = uniform(-3, 3);
    s.dx_mm = uniform(-2, 2);
    s.dy_mm = uniform(-2, 2);
    s.blur = uniform(0, 1.0);
    s.noise = uniform(0, 8);
    s.paper = uint8_t(integer(200, 255));
    s.brightness = uniform(0.9, 1.1);
    if (integer(0, 1))
        s.tint = {uint8_t(integer(225, 255)), uint8_t(integer(225, 255)), uint8_t(integer(225, 255))};
    s.quality = integer(50, 90);
    s.name = std::to_string(index);
    s.name.insert(s.name.begin(), 's');
    return s;
}

std::string describe(const ScanSettings& s)
{
    return std::to_string(s.dpi) + " dpi, turned " + qm::format_fixed(s.degrees, 2) + ", blur " +
           qm::format_fixed(s.blur, 2) + ", noise " + qm::format_fixed(s.noise, 1) + ", paper " +
           std::to_string(s.paper) + " tint " + std::to_string(s.tint[0]) + "/" + std::to_string(s.tint[1]) + "/" +
           std::to_string(s.tint[2]) + ", brightness " + qm::format_fixed(s.brightness, 2) + ", JPEG " +
           std::to_string(s.quality);
}

uint8_t median_of(std::vector<uint8_t> v)
{
    if (v.empty())
        return 255;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// A grid-sized shape near a printed grid and what the reading's tests see on it.
struct Shape {
    qm::ComponentBox box;
    bool dark = true;  // a dark component, or a shape of what is not light for a grid edge
};

bool grid_sized(const qm::ComponentBox& c, double F)
{
    const double w = c.width, h = c.height;
    return std::fabs(w - grid_size) <= 9.301181102362206 && std::fabs(h - grid_size) <= 9.301181102362206 &&
           std::fabs(w - h) <= 5 && std::fabs(c.x + 0.5 * w - F) <= 47.244094488188985;
}

// One printed grid as the page shows it.
struct GridLook {
    bool read = false;             // in the page's marker map with its number
    bool shape = false;            // a grid-sized shape lies at its place
    bool dark_shape = false;       // ...and it is a dark component
    int cells = -1;                // the cells' code; -1 when one is neither filled nor empty
    std::array<uint8_t, 4> edge{};  // greys of the edge samples (top, bottom, left, right)
    int light = 0;                 // of them light for a grid edge
    uint8_t paper_rows = 255;      // median grey of the page's rows beside the grid
    uint8_t paper_ring = 255;      // median grey of a ring 3 to 10 px around the grid, in the strip
};

GridLook look_at(const qm::PageImage& page, double ex, double ey, const std::vector<qm::ComponentBox>& dark,
                 const std::vector<qm::ComponentBox>& shapes, double F)
{
    GridLook g;
    auto near = [&](const qm::ComponentBox& c) {
        return grid_sized(c, F) && std::hypot(c.x + 0.5 * c.width - ex, c.y + 0.5 * c.height - ey) <= 12;
    };
    std::optional<Shape> shape;
    for (const qm::ComponentBox& c : dark)
        if (!shape && near(c))
            shape = Shape{c, true};
    for (const qm::ComponentBox& c : shapes)
        if (!shape && near(c))
            shape = Shape{c, false};
    if (!shape)
        return g;
    g.shape = true;
    g.dark_shape = shape->dark;
    const double x = shape->box.x, y = shape->box.y, w = shape->box.width, h = shape->box.height;
    int code = 0;
    for (int i = 0; i < 9 && code >= 0; ++i) {
        const double f = qm::dark_fraction(page, int32_t(x + (2.6 * (i % 3) + 1.775) * w / 8.75),
                                           int32_t(y + (2.6 * (i / 3) + 1.775) * h / 8.75), 2, 128);
        if (f >= 0.78)
            code |= 1 << i;
        else if (!(f <= 0.22))
            code = -1;
    }
    g.cells = code;
    const double edges[4][2] = {
        {x + 0.5 * w, y + 0.045 * h}, {x + 0.5 * w, y + 0.955 * h}, {x + 0.045 * w, y + 0.5 * h}, {x + 0.955 * w, y + 0.5 * h}};
    for (int k = 0; k < 4; ++k) {
        const uint8_t* p = page.pixel(uint32_t(edges[k][0]), uint32_t(edges[k][1]));
        g.edge[size_t(k)] = qm::grey_value(p);
        g.light += qm::is_light_edge(p);
    }
    std::vector<uint8_t> rows, ring;
    const int64_t y0 = shape->box.y, y1 = int64_t(shape->box.y) + shape->box.height;
    for (int64_t yy = y0; yy < y1; yy += 2)
        for (uint32_t xx = 0; xx < page.width(); xx += 2)
            rows.push_back(qm::grey_value(page.pixel(xx, uint32_t(yy))));
    const int64_t bx0 = shape->box.x, bx1 = bx0 + shape->box.width;
    for (int64_t yy = y0 - 10; yy < y1 + 10; ++yy)
        for (int64_t xx = bx0 - 10; xx < bx1 + 10; ++xx) {
            if (yy < 0 || xx < 0 || yy >= int64_t(page.height()) || xx >= int64_t(page.width()))
                continue;
            if (xx >= bx0 - 3 && xx < bx1 + 3 && yy >= y0 - 3 && yy < y1 + 3)
                continue;
            ring.push_back(qm::grey_value(page.pixel(uint32_t(xx), uint32_t(yy))));
        }
    g.paper_rows = median_of(std::move(rows));
    g.paper_ring = median_of(std::move(ring));
    return g;
}

struct PagesSeen {
    uint32_t wrong = 0;           // grids read with a number not printed there
    uint32_t unstraightened = 0;  // pages whose corner marks were not found
    uint8_t paper = 255;          // median grey of the first page
};

// Every grid read on the batch's pages (one booklet, in booklet order) must
// be the grid of a question of that page, and on a straightened page lie at
// its place; with `csv`, the look of each printed grid, a line each.
PagesSeen survey_pages(const ScanSettings& s, const qmtest::ScannedBatch& batch, std::ofstream* csv)
{
    PagesSeen seen;
    auto doc = qm::open_pdf_document_in(QM_DIST_DIR, batch.pdf);
    if (!doc.ok()) {
        std::fprintf(stderr, "%s\n", doc.error().text().c_str());
        seen.wrong = 1;
        return seen;
    }
    for (uint32_t p = 0; p < uint32_t(qm::pdf_page_count(**doc)); ++p) {
        auto rendering = qm::render_pdf_page(**doc, p, qm::recognition_scale);
        if (!rendering.ok())
            continue;
        qm::StraightenedPage up = qm::straighten_page_reporting(std::move(rendering).value(), qm::recognition_scale);
        const qm::PageImage& page = up.page;
        seen.unstraightened += !up.orientation;
        if (p == 0) {
            std::vector<uint8_t> greys;
            for (uint32_t y = 0; y < page.height(); y += 4)
                for (uint32_t x = 0; x < page.width(); x += 4)
                    greys.push_back(qm::grey_value(page.pixel(x, y)));
            seen.paper = median_of(std::move(greys));
        }
        const qm::MarkerMap markers = qm::read_page_markers(page);
        const double F = double(page.width()) - grid_from_right;
        for (const auto& [number, box] : markers) {
            const qm::Question* q = nullptr;
            for (const qm::Question& c : batch.model.questions)
                if (c.number == number)
                    q = &c;
            const bool on_page = q && q->geometry.page_number == p + 1 && q->geometry.crop_box.size() == 4;
            // Straightened, a grid lies within a pixel or two of its printed
            // place; the grids of neighbouring questions lie 59 px and more apart.
            const bool here =
                on_page && (!up.orientation ||
                            std::hypot(box.x + 0.5 * box.w - F,
                                       box.y + 0.5 * box.h - (q->geometry.crop_box[1] * 150 / 72 + 33.21850393700788)) <= 12);
            if (!here) {
                ++seen.wrong;
                std::printf("WRONG NUMBER (%s, %s): page %u%s, a grid read as %u at %d,%d\n", s.name.c_str(),
                            describe(s).c_str(), p + 1, up.orientation ? "" : " (not straightened)", number, box.x,
                            box.y);
            }
        }
        if (!csv)
            continue;
        const int32_t x0 = int32_t(F - strip_half), x1 = int32_t(F + strip_half);
        const std::vector<qm::ComponentBox> dark = qm::dark_components(page, x0, x1, 0, int32_t(page.height()));
        const std::vector<qm::ComponentBox> shapes =
            qm::not_light_components(page, x0, x1, 0, int32_t(page.height()));
        for (const qm::Question& q : batch.model.questions) {
            if (q.geometry.page_number != p + 1 || q.geometry.crop_box.size() != 4)
                continue;
            const double ey = q.geometry.crop_box[1] * 150 / 72 + 33.21850393700788;
            GridLook g = look_at(page, F, ey, dark, shapes, F);
            g.read = markers.count(q.number) > 0;
            *csv << s.name << ',' << s.dpi << ',' << qm::format_fixed(s.degrees, 2) << ','
                 << qm::format_fixed(s.blur, 2) << ',' << qm::format_fixed(s.noise, 1) << ',' << int(s.paper) << ','
                 << int(s.tint[0]) << ',' << int(s.tint[1]) << ',' << int(s.tint[2]) << ','
                 << qm::format_fixed(s.brightness, 3) << ',' << s.quality << ',' << p + 1 << ',' << q.number << ','
                 << g.read << ',' << g.shape << ',' << g.dark_shape << ',' << g.cells << ',' << int(g.edge[0]) << ','
                 << int(g.edge[1]) << ',' << int(g.edge[2]) << ',' << int(g.edge[3]) << ',' << g.light << ','
                 << int(g.paper_rows) << ',' << int(g.paper_ring) << '\n';
        }
    }
    qm::close_pdf_document(std::move(doc).value());
    return seen;
}

}  // namespace

int main(int argc, char** argv)
{
    qm::set_language("en");
    const std::string fonts = (qm::fs::Path(QM_DIST_DIR) / "windows").string();
    setenv("WINDIR", fonts.c_str(), 1);
    uint32_t count = 60, seed = default_seed;
    std::optional<uint32_t> only;
    std::string csv_path, keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--csv")
            csv_path = value;
        else if (flag == "--settings")
            count = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
        else if (flag == "--seed")
            seed = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
        else if (flag == "--only")
            only = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
        else if (flag == "--keep")
            keep = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    std::ofstream csv;
    if (!csv_path.empty()) {
        csv.open(csv_path);
        csv << "setting,dpi,degrees,blur,noise,paper,tint_r,tint_g,tint_b,brightness,quality,page,question,read,"
               "shape,dark_shape,cells,edge_top,edge_bottom,edge_left,edge_right,light,paper_rows,paper_ring\n";
    }
    const qmtest::ClassSheets cls = qmtest::make_class(qmtest::realistic_draft(), count);
    std::mt19937 rng(seed);
    uint32_t rows = 0, lost = 0, wrong = 0, unstraightened = 0, settings = 0;
    // Rows and rows without a grid by the paper's white as scanned and by blur.
    static const char* const paper_bands[] = {"paper 230 and lighter", "paper 215 to 229", "paper 200 to 214",
                                             "paper darker than 200"};
    uint32_t band_rows[4][2] = {}, band_lost[4][2] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const ScanSettings s = random_setting(rng, i);
        if (only && *only != i)
            continue;
        ++settings;
        auto batch = qmtest::scan_batch(cls, {i}, s, seed);
        if (!batch.ok()) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), batch.error().text().c_str());
            return 1;
        }
        qmtest::Scratch dir;
        auto back = qmtest::read_back(cls, *batch, dir.path());
        if (!back.ok()) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), back.error().text().c_str());
            return 1;
        }
        std::string missing;
        uint32_t n = 0;
        for (const qm::ScanRow& r : back->imported.rows)
            if (!r.marker) {
                ++n;
                missing += ' ';
                missing += std::to_string(r.number);
            }
        rows += uint32_t(back->imported.rows.size());
        lost += n;
        const PagesSeen seen = survey_pages(s, *batch, csv.is_open() ? &csv : nullptr);
        wrong += seen.wrong;
        unstraightened += seen.unstraightened;
        const int band = seen.paper >= 230 ? 0 : seen.paper >= 215 ? 1 : seen.paper >= 200 ? 2 : 3;
        band_rows[band][s.blur > 0.5] += uint32_t(back->imported.rows.size());
        band_lost[band][s.blur > 0.5] += n;
        std::printf("%-4s %-100s paper %3u, %2zu rows, %2u without a grid%s%s%s\n", s.name.c_str(),
                    describe(s).c_str(), unsigned(seen.paper), back->imported.rows.size(), n,
                    seen.unstraightened ? " (pages not straightened)" : "", n ? ":" : "", missing.c_str());
        std::fflush(stdout);
        if (!keep.empty()) {
            // The library and the scan, for --analyze of another build.
            const std::filesystem::path to = std::filesystem::path(keep) / s.name;
            std::filesystem::create_directories(to);
            for (const qm::fs::Path& p : {back->library, back->pdf})
                std::filesystem::copy_file(p.string(), to / p.filename().string(),
                                           std::filesystem::copy_options::overwrite_existing);
        }
    }
    std::printf("\nRows without a grid by the paper's white as scanned (median grey of the first page) and blur\n");
    for (int b = 0; b < 4; ++b)
        std::printf("%-22s blur up to 0.5: %4u of %4u; blur above 0.5: %4u of %4u\n", paper_bands[b],
                    band_lost[b][0], band_rows[b][0], band_lost[b][1], band_rows[b][1]);
    std::printf("\n%u settings (seed %u), %u rows: %u without a grid; %u pages not straightened; %u grids read with "
                "a wrong number\n",
                settings, seed, rows, lost, unstraightened, wrong);
    if (!keep.empty())
        std::printf("libraries and scans kept in %s/<setting>, administration %s\n", keep.c_str(),
                    cls.administration_id.c_str());
    return wrong ? 1 : 0;
}
