/*
 * Copies a frame out in the orientation it is shown in, with one walk over the pixels shared by
 * three writers that differ in what they store. The walk hands over output coordinates, so a
 * writer needs just its row width, which for upright is the frame's height.
 */
#include "host/picture.h"

namespace volarion::host {

namespace {

// Calls put(x, y, pixel) for each pixel of the picture as shown.
template <class Put>
void for_each_shown(const FrameView& frame, Orientation orientation, Put put) {
    if (orientation == Orientation::upright) {
        for (int y = 0; y < frame.width; ++y) {
            // Shown row y is console column width - 1 - y: at width 224, row 0 reads column 223
            // and row 223 reads column 0.
            const uint16_t* column = frame.pixels + (frame.width - 1 - y);
            for (int x = 0; x < frame.height; ++x) put(x, y, column[x * frame.stride]);
        }
        return;
    }
    for (int y = 0; y < frame.height; ++y) {
        const uint16_t* row = frame.pixels + y * frame.stride;
        for (int x = 0; x < frame.width; ++x) put(x, y, row[x]);
    }
}

}  // namespace

void to_xrgb8888(const FrameView& frame, Orientation orientation, uint32_t* out, int out_stride) {
    for_each_shown(frame, orientation, [&](int x, int y, uint16_t c) { out[y * out_stride + x] = xrgb8888(c); });
}

void to_rgb888(const FrameView& frame, Orientation orientation, uint8_t* out) {
    const int width = orientation == Orientation::upright ? frame.height : frame.width;
    for_each_shown(frame, orientation, [&](int x, int y, uint16_t c) {
        uint8_t* p = out + 3 * (y * width + x);
        p[0] = red8(c);
        p[1] = green8(c);
        p[2] = blue8(c);
    });
}

void turn(const FrameView& frame, Orientation orientation, uint16_t* out) {
    const int width = orientation == Orientation::upright ? frame.height : frame.width;
    for_each_shown(frame, orientation, [&](int x, int y, uint16_t c) { out[y * width + x] = c; });
}

}  // namespace volarion::host
