// The console picture as front ends show and write it: colour conversion
// from the machine's RGB565 to 8 bits a channel, and the quarter turn of a
// game held upright.
//
// The console's colours have 4 bits a channel. The machine widens each to
// its RGB565 field as rgb565_from_rgb444 does ((v << 1) | (v >> 3) for 5
// bits, (v << 2) | (v >> 2) for 6), which keeps the 4 bits at the top of the
// field; every 8-bit picture takes them back and scales them by 17, so that
// 0 is 0 and 15 is 255 in each channel, mono shades included.
#pragma once

#include <cstdint>

#include "volarion/machine.h"

namespace volarion::host {

// 8-bit channels of an RGB565 pixel of the machine: the top 4 bits of each
// field times 17.
constexpr uint8_t red8(uint16_t c) { return static_cast<uint8_t>((c >> 12) * 17); }
constexpr uint8_t green8(uint16_t c) { return static_cast<uint8_t>(((c >> 7) & 0x0F) * 17); }
constexpr uint8_t blue8(uint16_t c) { return static_cast<uint8_t>(((c >> 1) & 0x0F) * 17); }
// 0xFFRRGGBB, the layout of XRGB8888 and of Qt's RGB32 images.
constexpr uint32_t xrgb8888(uint16_t c) {
    return 0xFF000000u | uint32_t(red8(c)) << 16 | uint32_t(green8(c)) << 8 | blue8(c);
}

// The picture's size as shown: 224 x 144 level, 144 x 224 upright.
constexpr int shown_width(Orientation o) { return o == Orientation::upright ? kScreenHeight : kScreenWidth; }
constexpr int shown_height(Orientation o) { return o == Orientation::upright ? kScreenWidth : kScreenHeight; }

// Writes the frame as XRGB8888 (or 8-bit RGB triples) into out, `out_stride`
// pixels a row, turned a quarter turn anticlockwise for upright (console
// column x becomes row width - 1 - x).
void to_xrgb8888(const FrameView& frame, Orientation orientation, uint32_t* out, int out_stride);
void to_rgb888(const FrameView& frame, Orientation orientation, uint8_t* out);
// The same turn without conversion, into a picture shown_width() pixels wide.
void turn(const FrameView& frame, Orientation orientation, uint16_t* out);

}  // namespace volarion::host
