// Pixel images: ownership moves, copies only when asked, crops as views,
// quarter turns.
#include "platform/image.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// A w x h grey image whose pixel (x, y) is 10 y + x.
qm::GreyImage numbered(uint32_t w, uint32_t h)
{
    // Values stay distinct only while w is at most 10 and the sum fits a byte: at w = 11, pixels
    // (10, 0) and (0, 1) would both be 10.
    qm::GreyImage img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            img.row(y)[x] = uint8_t(10 * y + x);
    return img;
}

TEST(Image, MovesAndExplicitCopies)
{
    static_assert(!std::is_copy_constructible_v<qm::RgbImage>);
    static_assert(!std::is_copy_assignable_v<qm::RgbImage>);
    static_assert(std::is_nothrow_move_constructible_v<qm::RgbImage>);
    qm::RgbImage a(3, 2, 255);
    // Taken before the move, so that equal addresses afterwards prove the buffer changed hands
    // instead of being duplicated.
    const uint8_t* data = a.data();
    qm::RgbImage b = std::move(a);
    EXPECT_EQ(b.data(), data);
    EXPECT_EQ(a.width(), 0u);
    EXPECT_TRUE(a.empty());
    qm::RgbImage c = b.copy();
    EXPECT_NE(c.data(), b.data());
    EXPECT_EQ(c.pixels(), b.pixels());
    // Three pixels of three bytes without padding; two such rows need 18 bytes, so the 17 passed
    // to adopt below are one short.
    EXPECT_EQ(c.stride(), 9u);
    // Wrong buffer sizes are programming errors.
    EXPECT_THROW(qm::RgbImage::adopt(std::vector<uint8_t>(17), 3, 2), qm::InternalFault);
}

TEST(Image, CropsAreViewsIntoTheImage)
{
    qm::GreyImage img = numbered(5, 4);
    qm::GreyView v = img.view().cropped(1, 2, 3, 2);
    EXPECT_EQ(v.width(), 3u);
    EXPECT_EQ(v.height(), 2u);
    // A crop keeps the parent's stride, so stepping down a row takes 5 bytes although only 3
    // belong to the view.
    EXPECT_EQ(v.stride(), 5u);
    EXPECT_EQ(v.pixel(0, 0), img.pixel(1, 2));
    // Crop (2, 1) plus the offset (1, 2) is image pixel (3, 3), hence 10 * 3 + 3.
    EXPECT_EQ(*v.pixel(2, 1), 33);
    qm::GreyImage packed = qm::GreyImage::copy_of(v);
    EXPECT_EQ(packed.pixels(), (std::vector<uint8_t>{21, 22, 23, 31, 32, 33}));
    // An offset equal to the image size is accepted when the crop is empty; the two below overrun,
    // with 3 + 3 > 5 and 3 + 2 > 4.
    EXPECT_TRUE(img.view().cropped(5, 4, 0, 0).empty());
    EXPECT_THROW(img.view().cropped(3, 0, 3, 1), qm::InternalFault);
    EXPECT_THROW(img.view().cropped(0, 3, 1, 2), qm::InternalFault);
}

TEST(Image, QuarterTurns)
{
    qm::GreyImage img = numbered(3, 2);  // 0 1 2 / 10 11 12
    struct Case {
        qm::QuarterTurn turn;
        uint32_t w, h;
        // Rows of the turned image, top first: clockwise, the left column read upwards (10, 0)
        // becomes the top row.
        std::vector<uint8_t> want;
    } cases[] = {
        {qm::QuarterTurn::Clockwise, 2, 3, {10, 0, 11, 1, 12, 2}},
        {qm::QuarterTurn::Half, 3, 2, {12, 11, 10, 2, 1, 0}},
        {qm::QuarterTurn::CounterClockwise, 2, 3, {2, 12, 1, 11, 0, 10}},
    };
    for (const auto& c : cases) {
        qm::GreyImage t = qm::turned(img.view(), c.turn);
        EXPECT_EQ(t.width(), c.w);
        EXPECT_EQ(t.height(), c.h);
        EXPECT_EQ(t.pixels(), c.want) << int(c.turn);
    }
    // Four quarter turns, and two half turns, give the image back; RGB
    // pixels keep their channel order.
    qm::RgbImage rgb(3, 2);
    // All 18 bytes differ, so a swapped channel or misplaced pixel cannot go unnoticed.
    for (size_t i = 0; i < rgb.pixels().size(); ++i)
        rgb.data()[i] = uint8_t(i);
    qm::RgbImage r = rgb.copy();
    for (int i = 0; i < 4; ++i)
        r = qm::turned(r.view(), qm::QuarterTurn::Clockwise);
    EXPECT_EQ(r.pixels(), rgb.pixels());
    // The inner image is a temporary that lives until the full expression ends, which keeps its
    // view valid during the outer turn.
    r = qm::turned(qm::turned(rgb.view(), qm::QuarterTurn::Half).view(), qm::QuarterTurn::Half);
    EXPECT_EQ(r.pixels(), rgb.pixels());
    r = qm::turned(qm::turned(rgb.view(), qm::QuarterTurn::Clockwise).view(), qm::QuarterTurn::CounterClockwise);
    EXPECT_EQ(r.pixels(), rgb.pixels());
}

}  // namespace
