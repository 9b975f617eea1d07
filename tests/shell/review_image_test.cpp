// The review picture: the marks drawn into the strip, the size it is scaled
// to for a canvas, and the answers to malformed calls.
#include "shell/review_image.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/i18n.h"
#include "library/library_fixture.h"
#include "platform/image.h"
#include "platform/image_codec.h"

namespace {

using Pixel = std::vector<int>;

struct ReviewImage : ::testing::Test {
    qmtest::FixtureLibrary fx;
    std::unique_ptr<qm::AppState> app;

    void SetUp() override { app = std::make_unique<qm::AppState>(std::move(fx.lib)); }

    // A white strip w x h with options A, B, C at y 20, 50, 80, boxes at x 40.
    qm::ScanRow& add_row(uint32_t w, uint32_t h, const std::string& kind, int32_t radius = 8)
    {
        qm::ScanRow r;
        r.kind = kind;
        r.options = {"A", "B", "C"};
        r.row_offsets = {{"A", 20}, {"B", 50}, {"C", 80}};
        r.bubble_x = 40;
        r.bubble_radius = radius;
        r.image = std::move(qm::encode_png(qm::RgbImage(w, h, 255), 1)).value();
        app->review.rows.push_back(std::move(r));
        return app->review.rows.back();
    }
    qm::Result<qm::RgbImage> picture(const qm::Words& words)
    {
        QM_TRY_ASSIGN(std::string png, qm::review_image(*app, words));
        return qm::decode_png_rgb(png);
    }
    std::string failure(const qm::Words& words)
    {
        auto r = qm::review_image(*app, words);
        return r.ok() ? "ok" : r.error().text();
    }
    static Pixel at(const qm::RgbImage& img, uint32_t x, uint32_t y)
    {
        const uint8_t* p = img.pixel(x, y);
        return {p[0], p[1], p[2]};
    }
};

const Pixel white{255, 255, 255}, rim{255, 190, 25}, inside{255, 245, 183};

// At scale 1 (a 300-pixel strip on a canvas 320 wide) the marks show as drawn.
TEST_F(ReviewImage, MarksAtScaleOne)
{
    add_row(300, 100, "single");
    add_row(300, 100, "multiple");
    auto round = picture({"image", "0", "320", "320", "B"});
    ASSERT_TRUE(round.ok()) << round.error().text();
    ASSERT_EQ(round->width(), 300u);
    ASSERT_EQ(round->height(), 100u);
    EXPECT_EQ(at(*round, 40, 50), inside);
    EXPECT_EQ(at(*round, 40 + 8, 50), rim);   // on the circle
    EXPECT_EQ(at(*round, 40 + 5, 50), inside);  // d = 5 = r - 3 is still inside
    EXPECT_EQ(at(*round, 40 + 6, 50), rim);
    EXPECT_EQ(at(*round, 40 + 8, 50 + 8), white);  // round: the corner of the box stays white
    EXPECT_EQ(at(*round, 40 + 9, 50), white);
    EXPECT_EQ(at(*round, 40, 20), white);       // A is not chosen

    auto square = picture({"image", "1", "320", "320", "CA"});
    ASSERT_TRUE(square.ok()) << square.error().text();
    for (uint32_t y : {20u, 80u}) {
        EXPECT_EQ(at(*square, 40, y), inside);
        EXPECT_EQ(at(*square, 40 + 8, y + 8), rim);  // square: the corner is marked
        EXPECT_EQ(at(*square, 40 - 8, y - 8), rim);
        EXPECT_EQ(at(*square, 40 + 5, y - 5), inside);
        EXPECT_EQ(at(*square, 40 + 9, y), white);
    }
    EXPECT_EQ(at(*square, 40, 50), white);
}

TEST_F(ReviewImage, SmallRadiiLettersAndEdges)
{
    add_row(300, 100, "single", 2);
    add_row(300, 100, "multiple", 3);
    auto two = picture({"image", "0", "320", "320", "A"});
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(at(*two, 40, 20), rim);  // radius 2: rim only
    EXPECT_EQ(at(*two, 41, 21), rim);
    EXPECT_EQ(at(*two, 42, 22), white);
    auto three = picture({"image", "1", "320", "320", "A"});
    ASSERT_TRUE(three.ok());
    EXPECT_EQ(at(*three, 40, 20), inside);  // radius 3: the centre alone is inside
    EXPECT_EQ(at(*three, 41, 20), rim);

    // A letter twice is blended twice; one that is no option draws nothing.
    auto twice = picture({"image", "1", "320", "320", "AAZ"});
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(at(*twice, 41, 20), (Pixel{255, 184, 2}));
    auto none = picture({"image", "1", "320", "320", "Zb"});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->pixels(), std::vector<uint8_t>(300 * 100 * 3, 255));

    // Marks cut at the strip's edges, also for a centre outside it.
    qm::ScanRow& edge = add_row(300, 100, "multiple", 8);
    edge.bubble_x = -3;
    edge.row_offsets = {{"A", 97}, {"B", -20}};
    auto cut = picture({"image", "2", "320", "320", "AB"});
    ASSERT_TRUE(cut.ok()) << cut.error().text();
    EXPECT_EQ(at(*cut, 0, 99), inside);
    EXPECT_EQ(at(*cut, 5, 99), rim);
    EXPECT_EQ(at(*cut, 6, 99), white);
    EXPECT_EQ(at(*cut, 0, 0), white);
}

TEST_F(ReviewImage, TheSizeForACanvas)
{
    add_row(1241, 330, "single");
    add_row(3, 2, "single");
    const struct {
        size_t row;
        const char *w, *h;
        uint32_t width, height;
    } cases[] = {
        {0, "900", "700", 879, 234},      // floor of 1241 x 880/1241, which is below 880
        {0, "100", "100", 300, 79},       // the minimum room, 300 x 250
        {0, "0", "0", 300, 79},
        {0, "nan", "NaN", 300, 79},       // not a number: the minimum room
        {0, "-inf", "inf", 300, 79},
        {0, "1e5", "100000", 1861, 495},  // never more than 1.5 times
        {0, "1e300", "-1e300", 940, 250},
        {0, "1261", "1000", 1241, 330},   // scale 1: kept as it is
        {1, "1e5", "1e5", 4, 3},
    };
    for (const auto& c : cases) {
        auto img = picture({"image", std::to_string(c.row), c.w, c.h, "A"});
        ASSERT_TRUE(img.ok()) << img.error().text();
        EXPECT_EQ(img->width(), c.width) << c.w << " x " << c.h;
        EXPECT_EQ(img->height(), c.height) << c.w << " x " << c.h;
    }
    // The picture is resampled, not cropped: the mark lands where it should.
    auto half = picture({"image", "0", "640.5", "270", "A"});
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half->width(), 620u);
    EXPECT_LT(at(*half, 20, 10)[2], 200);  // the mark's centre, at (40, 20) / 2
    EXPECT_EQ(at(*half, 20, 25), white);   // option B, not chosen
}

TEST_F(ReviewImage, MalformedCalls)
{
    add_row(300, 100, "single");
    add_row(300, 100, "single").image = "not a picture";
    const std::string fault(qm::translate("runtime_error"));
    const struct {
        qm::Words words;
        std::string error;
    } cases[] = {
        {{"image"}, fault},
        {{}, fault},
        {{"image", "0", "320", "320"}, fault},                      // the row is found, then counted
        {{"image", "x", "320"}, "invalid digit found in string"},  // the index first
        {{"image", "2", "320"}, "No question selected"},
        {{"image", "0", "abc", "320", ""}, "invalid float literal"},
        {{"image", "0", " 320", "320", ""}, "invalid float literal"},  // no trimming
        {{"image", "0", "320", "3,5", ""}, "invalid float literal"},   // no comma
        {{"image", "0", "320", "", ""}, "cannot parse float from empty string"},
        {{"image", "0", "0x10", "320", ""}, "invalid float literal"},
        {{"image", "1", "320", "320", ""}, "the picture is not a PNG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.words), c.error) << testing::PrintToString(c.words);
    EXPECT_EQ(qm::translate("runtime_error"), "Unexpected Quiremark error");
    // Extra words are ignored.
    EXPECT_EQ(failure({"image", "0", "320", "320", "A", "more", "words"}), "ok");
}

}  // namespace
