// Our own answer sheets read back: booklets built by the sheet writer,
// rendered through the PDF library, distorted like a scanner (turned a
// little or by quarter turns, scaled, shifted, blurred, noised,
// JPEG-compressed, a corner mark painted out), wrapped into a scanned PDF and
// read at 150 dpi: every page's sheet code and every question's grid number
// must come back. Pages whose solid mark or two hollow marks are gone stay
// as rendered.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pdf.h"
#include "authoring/sheets.h"
#include "scan/recognition.h"
#include "records/sheet_code.h"
#include "scan/read_page.h"
#include "scan/sheet_painter.h"
#include "core/i18n.h"

namespace {

using qm::PageImage;
using qmtest::read_page;
using qmtest::ReadPage;

const qm::fs::Path dist = QM_DIST_DIR;
const std::string admin = "0123456789abcdef";
const std::string exam = "BIO-7";

qm::Q choice(uint32_t n, std::string kind, std::map<std::string, std::string> options)
{
    qm::Q q = qm::default_question();
    q.number = n;
    q.kind = std::move(kind);
    q.text = "Question " + std::to_string(n) + ": which of these organs belongs to the circulatory system?";
    q.options = std::move(options);
    q.correct = {q.options.begin()->first};
    return q;
}

qm::Q open_q(uint32_t n, uint32_t lines)
{
    qm::Q q = qm::default_question();
    q.number = n;
    q.kind = "open";
    q.text = "Explain in your own words how the heart pumps blood through the body.";
    q.options.clear();
    q.answer_lines = lines;
    return q;
}

// Numbers chosen to light every cell of the grid somewhere: 1 (top left
// only), 256 (bottom right only), 511 (all), 6, 170, 341 and others.
qm::Draft booklet()
{
    qm::Draft d;
    d.title = "Biology: the circulatory system";
    d.exam_id = exam;
    d.version_label = "1";
    const std::map<std::string, std::string> abcd = {{"A", "Heart"}, {"B", "Lung"}, {"C", "Liver"}, {"D", "Kidney"}};
    for (uint32_t n : {1u, 2u, 6u, 37u, 84u, 128u, 170u, 255u, 256u, 341u, 400u, 511u}) {
        if (n % 3 == 0)
            d.questions.push_back(open_q(n, 4));
        else
            d.questions.push_back(choice(n, n % 2 ? "single" : "multiple", abcd));
    }
    return d;
}

struct Booklets {
    qm::SheetSet set;
    std::vector<qm::Participant> students;
    // Per PDF page: the payload and the question numbers on it.
    std::vector<std::string> codes;
    std::vector<std::vector<uint32_t>> numbers;
};

const Booklets& booklets()
{
    static const Booklets b = [] {
        qm::set_language("en");
        Booklets out;
        out.students = {{"00000000000000a1", "11", "Ada Lovelace"}, {"00000000000000b2", "12", "Alan Turing"}};
        auto set = qm::make_sheets_pdf(booklet(), admin, "4A", "2030-01-05", out.students, dist / "windows");
        if (!set.ok()) {
            ADD_FAILURE() << set.error().text();
            return out;
        }
        out.set = std::move(set).value();
        for (const auto& s : out.students) {
            for (uint32_t page = 1; page <= out.set.pages_per_student; ++page) {
                out.codes.push_back(qm::with_layout(qm::answer_sheet_payload(admin, s.student_id, exam, page)));
                std::vector<uint32_t> nums;
                for (const auto& q : out.set.questions)
                    if (q.geometry.page_number == page)
                        nums.push_back(q.number);
                std::sort(nums.begin(), nums.end());
                out.numbers.push_back(nums);
            }
        }
        return out;
    }();
    return b;
}

std::vector<uint32_t> numbers_of(const qm::MarkerMap& map)
{
    std::vector<uint32_t> out;
    for (const auto& [n, box] : map)
        out.push_back(n);
    return out;
}

std::vector<PageImage> render_all(const std::string& pdf, double scale)
{
    std::vector<PageImage> pages;
    auto doc = qm::open_pdf_document_in(dist, pdf);
    if (!doc.ok()) {
        ADD_FAILURE() << doc.error().text();
        return pages;
    }
    for (int32_t i = 0; i < qm::pdf_page_count(**doc); ++i) {
        auto img = qm::render_pdf_page(**doc, uint32_t(i), scale);
        if (!img.ok()) {
            ADD_FAILURE() << img.error().text();
            return pages;
        }
        pages.push_back(std::move(img).value());
    }
    return pages;
}

TEST(OwnSheets, BookletsSpanSeveralPagesWithSeveralGridsEach)
{
    const Booklets& b = booklets();
    ASSERT_GE(b.set.pages_per_student, 2u);
    ASSERT_EQ(b.codes.size(), 2 * b.set.pages_per_student);
    for (const auto& nums : b.numbers)
        EXPECT_GE(nums.size(), 2u);
    for (const auto& code : b.codes)
        EXPECT_TRUE(qm::parse_sheet_code(code).ok()) << code;
}

// On a clean 150 dpi rendering the right-hand marks sit exactly 1.5 px from
// their places: the page is taken as it is, without resampling.
TEST(OwnSheets, CleanRenderingIsReadWithoutResampling)
{
    const Booklets& b = booklets();
    auto doc = qm::open_pdf_document_in(dist, b.set.pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    ASSERT_EQ(size_t(qm::pdf_page_count(**doc)), b.codes.size());
    for (uint32_t i = 0; i < b.codes.size(); ++i) {
        auto page = qm::render_pdf_page(**doc, i, 150.0 / 72);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(qm::read_page_qr(*page), b.codes[i]) << i;
        const uint8_t* data = page->data();
        PageImage upright = qm::straighten_page(std::move(page).value(), 150.0 / 72);
        EXPECT_EQ(upright.data(), data) << "page " << i + 1 << " was resampled";
        EXPECT_EQ(numbers_of(qm::read_page_markers(upright)), b.numbers[i]) << i;
    }
    // Turned by quarter and half turns, the same pages come back pixel for pixel.
    auto page = qm::render_pdf_page(**doc, 0, 150.0 / 72);
    ASSERT_TRUE(page.ok());
    for (qm::QuarterTurn t : {qm::QuarterTurn::Clockwise, qm::QuarterTurn::Half, qm::QuarterTurn::CounterClockwise}) {
        PageImage out = qm::straighten_page(qm::turned(page->view(), t), 150.0 / 72);
        EXPECT_TRUE(out.pixels() == page->pixels()) << int(t);
    }
}

struct Distortion {
    const char* name;
    double degrees = 0, scale = 1, dx = 0, dy = 0;  // dx, dy in 300 dpi pixels
    double blur = 0, noise = 0;
    int jpeg = 0;
    int quarter = 0;  // 1 clockwise, 2 half, 3 counter-clockwise
    int painted_out = -1;  // -1 none; 0..3 one mark; 4 the two left-hand hollow marks
    bool straightened = true;
};

// Paints a corner mark (0 top left, 1 top right, 2 bottom left, 3 bottom
// right) white, with half a millimetre around it.
void paint_out(PageImage& img, double scale, int mark)
{
    const double places[4][2] = {{7, 7}, {197, 7}, {7, 284}, {197, 284}};
    qmtest::Painter p(img, scale);
    p.fill_mm(places[mark][0] - 0.5, places[mark][1] - 0.5, 7, 7, 255);
}

TEST(OwnSheets, EveryCodeAndGridSurvivesScanning)
{
    const Booklets& b = booklets();
    const double scan_scale = 300.0 / 72;
    std::vector<PageImage> rendered = render_all(b.set.pdf, scan_scale);
    ASSERT_EQ(rendered.size(), b.codes.size());

    const Distortion cases[] = {
        {"rotated +3", 3.0},
        {"rotated -3, shifted", -3.0, 1, 24, -18},
        {"smaller", 0.6, 0.97},
        {"larger", -1.2, 1.03, -10, 8},
        {"shifted", 0, 1, 30, 22},
        {"blurred", 0.4, 1, 0, 0, 0.8},
        {"noisy", -0.8, 1, 0, 0, 0, 12},
        {"strong JPEG", 1.5, 1, 0, 0, 0, 0, 30},
        {"quarter turn clockwise", 0.5, 1, 0, 0, 0, 0, 0, 1},
        {"upside down", -0.5, 1, 10, 10, 0, 0, 0, 2},
        {"quarter turn counter-clockwise", 0, 1, 0, 0, 0, 0, 0, 3},
        {"top-left mark painted out", 1.0, 1, 0, 0, 0, 0, 0, 0, 0},
        {"top-right mark painted out", -2.0, 1, 0, 0, 0, 0, 0, 2, 1},
        {"bottom-left mark painted out", 0, 1.02, 0, 0, 0, 0, 0, 1, 2},
        {"solid mark painted out", 0.7, 1, 0, 0, 0, 0, 0, 0, 3, false},
        {"two hollow marks painted out", 0, 1, 0, 0, 0, 0, 0, 2, 4, false},
    };
    // Every distortion on a page of its own; the pages of the booklets in turn.
    std::vector<PageImage> scans;
    std::vector<size_t> source;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Distortion& d = cases[i];
        const size_t page = i % rendered.size();
        PageImage img = rendered[page].copy();
        if (d.painted_out == 4) {
            paint_out(img, scan_scale, 0);
            paint_out(img, scan_scale, 2);
        } else if (d.painted_out >= 0) {
            paint_out(img, scan_scale, d.painted_out);
        }
        img = qmtest::affine(img, d.degrees, d.scale, d.dx, d.dy);
        if (d.blur > 0)
            img = qmtest::blurred(img, d.blur);
        if (d.noise > 0)
            img = qmtest::noisy(img, d.noise, uint32_t(77 + i));
        if (d.jpeg > 0)
            img = qmtest::jpeg_round_trip(img, d.jpeg);
        if (d.quarter)
            img = qmtest::quarter_turned(img, d.quarter);
        scans.push_back(std::move(img));
        source.push_back(page);
    }
    std::vector<const PageImage*> ptrs;
    for (const PageImage& p : scans)
        ptrs.push_back(&p);
    const std::string pdf = qmtest::scanned_pdf(ptrs, 85);

    auto doc = qm::open_pdf_document_in(dist, pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Distortion& d = cases[i];
        ReadPage r = read_page(**doc, i);
        EXPECT_EQ(r.code, b.codes[source[i]]) << d.name;
        if (d.straightened)
            EXPECT_EQ(numbers_of(r.markers), b.numbers[source[i]]) << d.name;
        else
            EXPECT_TRUE(r.unchanged) << d.name;
    }
}

}  // namespace
