// The rendering binding and the Poppler-based PDF library behind it: loading
// failures, password-protected and damaged files, page sizes, the pixel
// budget, colour order, /Rotate and a quiet standard error.
#include "platform/pdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "scan/recognition.h"
#include "core/i18n.h"
#include "support/mini_pdf.h"
#include "support/process.h"
#include "support/temp.h"

namespace {

using qmtest::MiniPage;

const qm::fs::Path dist = QM_DIST_DIR;

class PdfBinding : public ::testing::Test {
protected:
    void SetUp() override { qm::set_language("en"); }
};

std::string one_page(MiniPage p = {}) { return qmtest::make_mini_pdf({p}); }

std::string read_bytes(const qm::fs::Path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const qm::fs::Path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::unique_ptr<qm::PdfDocument> open_ok(const std::string& bytes)
{
    auto doc = qm::open_pdf_document_in(dist, bytes);
    if (!doc.ok())
        ADD_FAILURE() << doc.error().text();
    return doc.ok() ? std::move(doc).value() : nullptr;
}

std::array<uint8_t, 3> rgb_at(const qm::PageImage& img, uint32_t x, uint32_t y)
{
    const uint8_t* p = img.pixel(x, y);
    return {p[0], p[1], p[2]};
}

TEST_F(PdfBinding, MissingLibraryIsInvalidWithTheLoadersReason)
{
    qmtest::Scratch empty;
    std::string bytes = one_page();
    auto doc = qm::open_pdf_document_in(empty.path(), bytes);
    ASSERT_FALSE(doc.ok());
    const auto& chain = doc.error().chain();
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], qm::translate("pdf.dll_invalid"));
    EXPECT_NE(chain[1].find("libpdfium.so"), std::string::npos) << chain[1];
    EXPECT_NE(chain[1].find("No such file"), std::string::npos) << chain[1];
    EXPECT_EQ(doc.error().text(), std::string(qm::translate("pdf.dll_invalid")) + ": " + chain[1]);
}

TEST_F(PdfBinding, FileThatIsNoLibraryIsInvalid)
{
    qmtest::Scratch dir;
    write_bytes(dir / "libpdfium.so", "MZ this is not a shared object");
    std::string bytes = one_page();
    auto doc = qm::open_pdf_document_in(dir.path(), bytes);
    ASSERT_FALSE(doc.ok());
    ASSERT_EQ(doc.error().chain().size(), 2u);
    EXPECT_EQ(doc.error().chain()[0], qm::translate("pdf.dll_invalid"));
    // A failed open leaves nothing behind: the real library opens right after.
    auto good = qm::open_pdf_document_in(dist, bytes);
    EXPECT_TRUE(good.ok());
}

// Our library with the name of its last entry point spoilt in the dynamic
// symbol table: a library that lacks exactly FPDF_RenderPageBitmap.
TEST_F(PdfBinding, MissingEntryPointGivesTheLoadersTextAlone)
{
    std::string lib = read_bytes(dist / "libpdfium.so");
    const std::string name("\0FPDF_RenderPageBitmap\0", 23);
    // The dynamic string table, and the static one when the file is not stripped.
    size_t found = 0;
    for (size_t at = lib.find(name); at != std::string::npos; at = lib.find(name, at + 1), ++found)
        lib[at + name.size() - 2] = 'X';
    ASSERT_GE(found, 1u);
    qmtest::Scratch dir;
    write_bytes(dir / "libpdfium.so", lib);

    std::string bytes = one_page();
    auto doc = qm::open_pdf_document_in(dir.path(), bytes);
    ASSERT_FALSE(doc.ok());
    const auto& chain = doc.error().chain();
    ASSERT_EQ(chain.size(), 1u) << doc.error().text();
    EXPECT_NE(chain[0].find("undefined symbol: FPDF_RenderPageBitmap"), std::string::npos) << chain[0];
    EXPECT_EQ(chain[0].find(qm::translate("pdf.dll_invalid")), std::string::npos);
    // Nothing stays open: the next document opens.
    EXPECT_TRUE(qm::open_pdf_document_in(dist, bytes).ok());
}

TEST_F(PdfBinding, UserPasswordDamageAndEmptyBytesCannotBeOpened)
{
    qmtest::Scratch dir;
    write_bytes(dir / "plain.pdf", one_page());
    auto q = qmtest::run({"qpdf", "--encrypt", "secret", "owner", "256", "--", (dir / "plain.pdf").string(),
                          (dir / "user.pdf").string()});
    ASSERT_EQ(q.exit_code, 0) << q.err;
    q = qmtest::run({"qpdf", "--encrypt", "", "owner", "256", "--", (dir / "plain.pdf").string(),
                     (dir / "owner.pdf").string()});
    ASSERT_EQ(q.exit_code, 0) << q.err;

    std::string plain = one_page();
    std::string damaged = plain.substr(0, 9) + std::string(200, '#');
    for (const std::string& bytes : {read_bytes(dir / "user.pdf"), damaged, std::string()}) {
        testing::internal::CaptureStderr();
        auto doc = qm::open_pdf_document_in(dist, bytes);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(doc.ok());
        EXPECT_EQ(doc.error().chain(), std::vector<std::string>{std::string(qm::translate("pdf.open_failed"))});
        EXPECT_EQ(err, "") << "the library wrote to standard error";
    }
    // Only an owner password (opening needs none): readable like any PDF.
    std::string owner = read_bytes(dir / "owner.pdf");
    auto doc = open_ok(owner);
    ASSERT_TRUE(doc);
    EXPECT_EQ(qm::pdf_page_count(*doc), 1);
}

TEST_F(PdfBinding, PageIndexAtTheCountIsUnreadable)
{
    std::string bytes = qmtest::make_mini_pdf({MiniPage{}, MiniPage{}, MiniPage{}});
    auto doc = open_ok(bytes);
    ASSERT_TRUE(doc);
    ASSERT_EQ(qm::pdf_page_count(*doc), 3);
    EXPECT_TRUE(qm::render_pdf_page(*doc, 2, 1.0).ok());
    for (uint32_t index : {3u, 4u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        auto img = qm::render_pdf_page(*doc, index, 1.0);
        ASSERT_FALSE(img.ok()) << index;
        EXPECT_EQ(img.error().text(), qm::translate("pdf.render_unreadable"));
    }
}

TEST_F(PdfBinding, A4RendersToTheCeilingOfItsScaledSize)
{
    std::string bytes = one_page();
    auto doc = open_ok(bytes);
    ASSERT_TRUE(doc);
    struct Case {
        double scale;
        uint32_t w, h;
    } cases[] = {{150.0 / 72, 1241, 1754}, {300.0 / 72, 2481, 3508}, {1.0, 596, 842}, {0.01, 6, 9}};
    for (const auto& c : cases) {
        auto img = qm::render_pdf_page(*doc, 0, c.scale);
        ASSERT_TRUE(img.ok()) << c.scale;
        EXPECT_EQ(img->width(), c.w);
        EXPECT_EQ(img->height(), c.h);
        EXPECT_EQ(img->pixels().size(), size_t(c.w) * c.h * 3);
    }
    // An empty page is white everywhere.
    auto img = qm::render_pdf_page(*doc, 0, 150.0 / 72);
    ASSERT_TRUE(img.ok());
    size_t not_white = 0;
    for (uint8_t b : img->pixels())
        not_white += b != 255;
    EXPECT_EQ(not_white, 0u);
}

// A black band down the left edge: with rows 3723 bytes apart it stays at
// the left edge in every row; a left-over padding byte per row would shift it.
TEST_F(PdfBinding, RowsArePackedWithoutPadding)
{
    MiniPage p;
    p.content = "0 g 0 0 10 841.8898 re f";
    std::string bytes = one_page(p);
    auto doc = open_ok(bytes);
    ASSERT_TRUE(doc);
    auto img = qm::render_pdf_page(*doc, 0, 150.0 / 72);
    ASSERT_TRUE(img.ok());
    ASSERT_EQ(img->stride(), 3723u);
    for (uint32_t y : {0u, 1u, 877u, 1752u, 1753u}) {
        EXPECT_EQ(rgb_at(*img, 0, y), (std::array<uint8_t, 3>{0, 0, 0})) << y;
        EXPECT_EQ(rgb_at(*img, 19, y), (std::array<uint8_t, 3>{0, 0, 0})) << y;
        EXPECT_EQ(rgb_at(*img, 22, y), (std::array<uint8_t, 3>{255, 255, 255})) << y;
        EXPECT_EQ(rgb_at(*img, 1240, y), (std::array<uint8_t, 3>{255, 255, 255})) << y;
    }
}

TEST_F(PdfBinding, PixelBudgetIsThirtyTwoMillion)
{
    // 4000 x 8000 = 32,000,000; 561 x 57041 = 32,000,001.
    MiniPage fits;
    fits.width = 4000;
    fits.height = 8000;
    MiniPage over;
    over.width = 561;
    over.height = 57041;
    std::string bytes = qmtest::make_mini_pdf({fits, over, MiniPage{}});
    auto doc = open_ok(bytes);
    ASSERT_TRUE(doc);
    {
        auto img = qm::render_pdf_page(*doc, 0, 1.0);
        ASSERT_TRUE(img.ok()) << img.error().text();
        EXPECT_EQ(img->width(), 4000u);
        EXPECT_EQ(img->height(), 8000u);
        EXPECT_EQ(img->pixels().size(), 96'000'000u);
    }
    // The smallest page image: a scale that leaves a fraction of a pixel.
    auto tiny = qm::render_pdf_page(*doc, 2, 1e-4);
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(tiny->width(), 1u);
    EXPECT_EQ(tiny->height(), 1u);
    struct Case {
        uint32_t page;
        double scale;
    } refused[] = {{1, 1.0}, {2, 0.0}, {2, -1.0}, {2, std::nan("")}, {2, INFINITY}, {2, -1e-9}, {2, 1e6}};
    for (const auto& c : refused) {
        auto img = qm::render_pdf_page(*doc, c.page, c.scale);
        ASSERT_FALSE(img.ok()) << c.page << " " << c.scale;
        EXPECT_EQ(img.error().text(), qm::translate("pdf.page_size"));
    }
}

TEST_F(PdfBinding, ColoursComeOutRedGreenBlue)
{
    MiniPage p;
    p.width = 200;
    p.height = 100;
    // Red top-left, green top-right, blue bottom-left corner squares.
    p.content = "1 0 0 rg 0 80 20 20 re f 0 1 0 rg 180 80 20 20 re f 0 0 1 rg 0 0 20 20 re f";
    std::string bytes = one_page(p);
    auto doc = open_ok(bytes);
    ASSERT_TRUE(doc);
    auto img = qm::render_pdf_page(*doc, 0, 150.0 / 72);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img->width(), 417u);
    EXPECT_EQ(img->height(), 209u);
    const uint8_t* first = img->data();
    EXPECT_EQ(first[0], 255);
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(first[2], 0);
    EXPECT_EQ(rgb_at(*img, img->width() - 1, 0), (std::array<uint8_t, 3>{0, 255, 0}));
    EXPECT_EQ(rgb_at(*img, 0, img->height() - 1), (std::array<uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(rgb_at(*img, img->width() - 1, img->height() - 1), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST_F(PdfBinding, RotatedPageComesOutTurned)
{
    // An A4 portrait page shown a quarter turn clockwise: landscape, and its
    // red top-left corner now at the top right.
    MiniPage p;
    p.rotate = 90;
    p.content = "1 0 0 rg 0 801.8898 40 40 re f";
    MiniPage upside = p;
    upside.rotate = 180;
    MiniPage ccw = p;
    ccw.rotate = 270;
    std::string bytes = qmtest::make_mini_pdf({p, upside, ccw});
    auto doc = open_ok(bytes);
    ASSERT_TRUE(doc);
    const std::array<uint8_t, 3> red{255, 0, 0};
    auto img = qm::render_pdf_page(*doc, 0, 150.0 / 72);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img->width(), 1754u);
    EXPECT_EQ(img->height(), 1241u);
    EXPECT_EQ(rgb_at(*img, 1753, 0), red);
    EXPECT_NE(rgb_at(*img, 0, 0), red);
    img = qm::render_pdf_page(*doc, 1, 150.0 / 72);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img->width(), 1241u);
    EXPECT_EQ(rgb_at(*img, 1240, 1753), red);
    img = qm::render_pdf_page(*doc, 2, 150.0 / 72);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img->width(), 1754u);
    EXPECT_EQ(rgb_at(*img, 0, 1240), red);
}

TEST_F(PdfBinding, CropBoxDecidesThePageSize)
{
    MiniPage p;
    std::string bytes = one_page(p);
    const std::string media = "/MediaBox [0 0 595.2756 841.8898]";
    bytes.replace(bytes.find(media), media.size(), "/MediaBox [0 0 600 800] /CropBox [100 100 300 500]");
    // The cross-reference offsets after the page object moved; Poppler
    // repairs them silently, as the original library does.
    testing::internal::CaptureStderr();
    auto doc = open_ok(bytes);
    ASSERT_TRUE(doc);
    auto img = qm::render_pdf_page(*doc, 0, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img->width(), 200u);
    EXPECT_EQ(img->height(), 400u);
}

// A scanned page is a picture over the whole page; rendered at the
// picture's own resolution it comes out pixel for pixel.
TEST_F(PdfBinding, PictureAtItsOwnResolutionIsCopiedExactly)
{
    for (auto [w, h] : {std::pair{4u, 2u}, {40u, 20u}, {1241u, 1754u}}) {
        MiniPage p;
        p.width = w;
        p.height = h;
        p.picture_is_jpeg = false;
        p.picture_width = w;
        p.picture_height = h;
        std::mt19937 rng(w);
        for (size_t i = 0; i < size_t(w) * h * 3; ++i)
            p.picture += char(rng() & 0xff);
        std::string bytes = one_page(p);
        auto doc = open_ok(bytes);
        ASSERT_TRUE(doc);
        auto img = qm::render_pdf_page(*doc, 0, 1.0);
        ASSERT_TRUE(img.ok());
        ASSERT_EQ(img->width(), w);
        ASSERT_EQ(img->height(), h);
        EXPECT_TRUE(img->pixels() == std::vector<uint8_t>(p.picture.begin(), p.picture.end())) << w << "x" << h;
    }
}

// The library as the print layer and other callers reach it: pages drawn
// into any rectangle of a bitmap or a print surface, clipped, turned, in
// each pixel format; pixels outside the rectangle are left alone.
TEST_F(PdfBinding, LibraryDrawsIntoRectanglesOfAnyTarget)
{
    MiniPage p;
    p.width = 100;
    p.height = 50;
    p.content = "1 0 0 rg 0 0 100 50 re f 0 0 1 rg 0 25 50 25 re f";  // red, blue top-left quarter
    std::string bytes = one_page(p);
    auto doc = open_ok(bytes);
    ASSERT_TRUE(doc);
    const qm::PdfEntryPoints& api = doc->api();
    FPDF_PAGE page = api.load_page(doc->handle(), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(api.get_page_width_f(page), 100.0f);
    EXPECT_EQ(api.get_page_height_f(page), 50.0f);

    // A print surface of blue, green, red, unused: the page at (10, 5), 40 x 20.
    std::vector<uint8_t> sheet(60 * 30 * 4, 7);
    qm_print_surface surface{FPDFBitmap_BGRx, sheet.data(), 60, 30, 60 * 4};
    api.render_page(&surface, page, 10, 5, 40, 20, 0, 0x801);
    auto at = [&](int x, int y) {
        const uint8_t* q = sheet.data() + y * 240 + x * 4;
        return std::array<uint8_t, 4>{q[0], q[1], q[2], q[3]};
    };
    EXPECT_EQ(at(0, 0), (std::array<uint8_t, 4>{7, 7, 7, 7}));
    EXPECT_EQ(at(9, 10), (std::array<uint8_t, 4>{7, 7, 7, 7}));
    EXPECT_EQ(at(10, 5), (std::array<uint8_t, 4>{255, 0, 0, 255}));   // blue quarter
    EXPECT_EQ(at(49, 24), (std::array<uint8_t, 4>{0, 0, 255, 255}));  // red
    EXPECT_EQ(at(50, 24), (std::array<uint8_t, 4>{7, 7, 7, 7}));
    EXPECT_EQ(at(49, 25), (std::array<uint8_t, 4>{7, 7, 7, 7}));

    // Clipped at the target's edges, turned a quarter turn clockwise: the
    // blue quarter moves to the top right.
    FPDF_BITMAP bmp = api.bitmap_create_ex(30, 30, FPDFBitmap_BGR, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    std::vector<uint8_t> buf(40 * 40 * 3, 9);
    FPDF_BITMAP wrapped = api.bitmap_create_ex(40, 40, FPDFBitmap_BGR, buf.data(), 40 * 3);
    ASSERT_NE(wrapped, nullptr);
    api.render_page_bitmap(wrapped, page, -10, 20, 40, 80, 1, FPDF_REVERSE_BYTE_ORDER);
    auto px = [&](int x, int y) {
        const uint8_t* q = buf.data() + y * 120 + x * 3;
        return std::array<uint8_t, 3>{q[0], q[1], q[2]};
    };
    EXPECT_EQ(px(0, 0), (std::array<uint8_t, 3>{9, 9, 9}));
    EXPECT_EQ(px(0, 20), (std::array<uint8_t, 3>{255, 0, 0}));   // page's left part, red
    EXPECT_EQ(px(29, 20), (std::array<uint8_t, 3>{0, 0, 255}));  // turned blue quarter
    EXPECT_EQ(px(29, 39), (std::array<uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(px(30, 20), (std::array<uint8_t, 3>{9, 9, 9}));
    api.bitmap_destroy(wrapped);
    api.bitmap_destroy(bmp);

    // Grey and alpha formats; invalid sizes and formats give no bitmap.
    std::vector<uint8_t> grey(4 * 2, 1);
    FPDF_BITMAP g = api.bitmap_create_ex(4, 2, FPDFBitmap_Gray, grey.data(), 4);
    api.render_page_bitmap(g, page, 0, 0, 4, 2, 0, 0);
    api.bitmap_destroy(g);
    EXPECT_EQ(grey[0], qm::grey_value(0, 0, 255));
    EXPECT_EQ(grey[7], qm::grey_value(255, 0, 0));
    EXPECT_EQ(api.bitmap_create_ex(0, 5, FPDFBitmap_BGR, nullptr, 0), nullptr);
    EXPECT_EQ(api.bitmap_create_ex(5, 5, 9, nullptr, 0), nullptr);
    EXPECT_EQ(api.bitmap_create_ex(5, 5, FPDFBitmap_BGRA, buf.data(), 19), nullptr);
    api.close_page(page);
}

TEST_F(PdfBinding, BrokenContentRendersQuietly)
{
    MiniPage p;
    p.content = "1 0 0 rg BOGUS 0 0 10 10 re f q q q /NoFont 12 Tf (x) Tj ET ET";
    std::string bytes = one_page(p);
    testing::internal::CaptureStderr();
    {
        auto doc = open_ok(bytes);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(qm::render_pdf_page(*doc, 0, 1.0).ok());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
