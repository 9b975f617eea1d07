// The question-number grids on scanned booklets: the black-box booklets
// scanned at 150, 200, 240 and 300 dpi, turned by 0 to 2.5 degrees, each
// with one scanner effect after another (a shift of the feed, blur, sensor
// noise, grey paper, JPEG at 85 and at 50), with all of them at once, and
// on darker grey paper blurred, read back by the scan import. Every row
// must carry the grid of its question, and every grid found on a
// straightened page must carry the number of the question printed there: a
// wrong number would put a teacher's note beside another question.
//
// One test per resolution and turn, so that ctest runs them side by side;
// each prints its rows without a grid per effect, and a run of the whole
// binary prints the table of all of them at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/i18n.h"
#include "core/numbers.h"
#include "platform/pdf.h"
#include "scan/recognition.h"
#include "support/blackbox.h"
#include "support/filled_sheets.h"
#include "support/scanner.h"
#include "support/temp.h"

namespace {

constexpr uint32_t seed = 20310527;
constexpr double scale_150 = 150.0 / 72;

const uint32_t resolutions[] = {150, 200, 240, 300};
const double turns[] = {0, 0.3, 1.0, 2.5};

// One scanner effect, or all of them; shifts in pixels of the scan itself.
struct Effect {
    const char* name;
    double shift_x = 0, shift_y = 0;
    double blur = 0;  // sigma, pixels of the 300 dpi page (as ScanSettings takes it)
    double noise = 0;
    uint8_t paper = 255;
    int quality = 85;
};
const Effect effects[] = {
    {"JPEG 85"},
    {"shifted 10 px", 10, -7},
    {"blurred 0.9", 0, 0, 0.9},
    {"noise 8", 0, 0, 0, 8},
    {"grey paper 225", 0, 0, 0, 0, 225},
    {"JPEG 50", 0, 0, 0, 0, 255, 50},
    {"all at once", -6, 4, 0.7, 5, 235, 50},
    {"grey 210, blur", 0, 0, 0.8, 0, 210},
};

struct Case {
    uint32_t dpi;
    double degrees;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.dpi << " dpi, turned " << c.degrees; }

std::vector<Case> all_cases()
{
    std::vector<Case> out;
    for (uint32_t dpi : resolutions)
        for (double t : turns)
            out.push_back({dpi, t});
    return out;
}

const qmtest::ClassSheets& the_class()
{
    static const qmtest::ClassSheets c = [] {
        qm::set_language("en");
        return qmtest::make_class(qmtest::realistic_draft(), uint32_t(all_cases().size()));
    }();
    return c;
}

qmtest::ScanSettings settings(const Case& c, size_t e)
{
    const Effect& f = effects[e];
    qmtest::ScanSettings s;
    s.name = f.name;
    s.dpi = c.dpi;
    // The feeder turns some sheets one way, some the other.
    s.degrees = e % 2 && c.degrees != 0 ? -c.degrees : c.degrees;
    s.dx_mm = f.shift_x * 25.4 / c.dpi;
    s.dy_mm = f.shift_y * 25.4 / c.dpi;
    s.blur = f.blur;
    s.noise = f.noise;
    s.paper = f.paper;
    s.quality = f.quality;
    return s;
}

// Rows without a grid by resolution and turn, one number per effect.
std::map<std::pair<uint32_t, double>, std::vector<uint32_t>>& table()
{
    static std::map<std::pair<uint32_t, double>, std::vector<uint32_t>> t;
    return t;
}

class TablePrinter : public testing::Environment {
public:
    void TearDown() override
    {
        if (table().size() < 2)
            return;
        std::printf("\nRows without a question-number grid (of %zu per cell)\n", rows);
        std::printf("%-14s", "dpi, turn");
        for (const Effect& e : effects)
            std::printf(" %15s", e.name);
        std::printf("\n");
        for (const auto& [key, lost] : table()) {
            std::printf("%-14s", (std::to_string(key.first) + ", " + qm::format_fixed(key.second, 1)).c_str());
            for (uint32_t n : lost)
                std::printf(" %15u", n);
            std::printf("\n");
        }
    }
    static inline size_t rows = 0;
};
const testing::Environment* const printer = testing::AddGlobalTestEnvironment(new TablePrinter);

const qm::Question* question(const qm::Model& m, uint32_t number)
{
    for (const qm::Question& q : m.questions)
        if (q.number == number)
            return &q;
    return nullptr;
}

// Every grid on every straightened page of one booklet's scan (its pages in
// booklet order) is the grid of a question of that page, at its place.
void expect_only_right_numbers(const qmtest::ScannedBatch& batch, const std::string& what)
{
    auto doc = qm::open_pdf_document_in(QM_DIST_DIR, batch.pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    ASSERT_EQ(uint32_t(qm::pdf_page_count(**doc)), batch.model.pages_per_student);
    for (uint32_t p = 0; p < batch.model.pages_per_student; ++p) {
        auto page = qm::render_pdf_page(**doc, p, scale_150);
        ASSERT_TRUE(page.ok()) << page.error().text();
        qm::StraightenedPage up = qm::straighten_page_reporting(std::move(page).value(), scale_150);
        ASSERT_TRUE(up.orientation.has_value()) << what << ", page " << p + 1 << " not straightened";
        for (const auto& [number, box] : qm::read_page_markers(up.page)) {
            const qm::Question* q = question(batch.model, number);
            const bool here = q && q->geometry.page_number == p + 1 && q->geometry.crop_box.size() == 4;
            EXPECT_TRUE(here) << what << ", page " << p + 1 << ": a grid read as " << number << " at " << box.x
                              << "," << box.y;
            if (!here)
                continue;
            // Straightened, a grid lies within a pixel or two of its printed
            // place; the grids of neighbouring questions lie ten millimetres
            // (59 pixels) and more apart.
            const double dx = box.x + 0.5 * box.w - (up.page.width() - 149.55708661417324);
            const double dy = box.y + 0.5 * box.h - (q->geometry.crop_box[1] * 150 / 72 + 33.21850393700788);
            EXPECT_LE(std::hypot(dx, dy), 12.0)
                << what << ", page " << p + 1 << ": grid " << number << " off by " << dx << "," << dy;
        }
    }
    qm::close_pdf_document(std::move(doc).value());
}

class GridScans : public testing::TestWithParam<Case> {};

TEST_P(GridScans, EveryGridReadWithItsNumber)
{
    const Case c = GetParam();
    const qmtest::ClassSheets& cls = the_class();
    // One student's booklet per case, through every effect.
    const std::vector<Case> cases = all_cases();
    const uint32_t place = uint32_t(std::find_if(cases.begin(), cases.end(), [&](const Case& k) {
                                        return k.dpi == c.dpi && k.degrees == c.degrees;
                                    }) - cases.begin());
    auto filled = qmtest::fill_batch(cls, {place}, seed);
    ASSERT_TRUE(filled.ok()) << filled.error().text();
    std::vector<uint32_t> lost;
    for (size_t e = 0; e < std::size(effects); ++e) {
        const qmtest::ScanSettings s = settings(c, e);
        const std::string what =
            std::to_string(c.dpi) + " dpi, turned " + qm::format_fixed(s.degrees, 1) + ", " + s.name;
        SCOPED_TRACE(what);
        const qmtest::ScannedBatch batch =
            qmtest::scan_filled(*filled, s, seed, {}, [&](qm::PageImage page, uint32_t page_seed) {
                return s.noise > 0 ? qmtest::quick_noisy(page, s.noise, page_seed) : std::move(page);
            });
        qmtest::Scratch dir;
        auto back = qmtest::read_back(cls, batch, dir.path());
        ASSERT_TRUE(back.ok()) << back.error().text();
        ASSERT_EQ(back->imported.rows.size(), batch.model.questions.size());
        std::string missing;
        uint32_t n = 0;
        for (const qm::ScanRow& r : back->imported.rows)
            if (!r.marker) {
                ++n;
                missing += " " + std::to_string(r.number);
            }
        EXPECT_EQ(n, 0u) << what << ": no grid for questions" << missing;
        lost.push_back(n);
        TablePrinter::rows = back->imported.rows.size();
        expect_only_right_numbers(batch, what);
    }
    std::printf("%u dpi, turned %s, rows without a grid:", c.dpi, qm::format_fixed(c.degrees, 1).c_str());
    for (size_t e = 0; e < std::size(effects); ++e)
        std::printf(" %s %u;", effects[e].name, lost[e]);
    std::printf("\n");
    table()[{c.dpi, c.degrees}] = lost;
}

std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return std::to_string(info.param.dpi) + "dpi_turned_" + std::to_string(int(std::lround(info.param.degrees * 10))) +
           "_tenths";
}

INSTANTIATE_TEST_SUITE_P(Scanners, GridScans, testing::ValuesIn(all_cases()), case_name);

}  // namespace
