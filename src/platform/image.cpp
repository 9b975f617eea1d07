// Quarter turns of images, pixel by pixel without resampling.
#include "platform/image.h"

namespace qm {

template <int C>
Image<C> turned(ImageView<C> src, QuarterTurn turn)
{
    const uint32_t w = src.width();
    const uint32_t h = src.height();
    const bool swap = turn != QuarterTurn::Half;
    Image<C> out(swap ? h : w, swap ? w : h);
    const uint32_t ow = out.width();
    const uint32_t oh = out.height();
    for (uint32_t y = 0; y < oh; ++y) {
        uint8_t* d = out.row(y);
        for (uint32_t x = 0; x < ow; ++x, d += C) {
            uint32_t sx = 0, sy = 0;
            switch (turn) {
            case QuarterTurn::Clockwise:
                sx = y;
                sy = h - 1 - x;
                break;
            case QuarterTurn::Half:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case QuarterTurn::CounterClockwise:
                sx = w - 1 - y;
                sy = x;
                break;
            }
            const uint8_t* s = src.pixel(sx, sy);
            for (int c = 0; c < C; ++c)
                d[c] = s[c];
        }
    }
    return out;
}

template RgbImage turned<3>(RgbView, QuarterTurn);
template GreyImage turned<1>(GreyView, QuarterTurn);

}  // namespace qm
