// The device screen: a 240 x 320 portrait RGB565 frame buffer held in
// memory, reached the way a handheld's game display interface offers its
// screen: open, properties, begin draw (the address of pixel (0, 0)), end
// draw, suspend, resume, close. Pixel (x, y) is the 16-bit word at
// begin-draw address + y * cbyPitch + x * cbxPitch; either pitch may be
// negative, as on devices whose frame buffer is stored rotated or flipped.
// Front ends (runner, desktop window) read the picture back through
// device_pixel.
#pragma once

#include <cstdint>

namespace volarion::video {

inline constexpr int kDeviceWidth = 240;
inline constexpr int kDeviceHeight = 320;
// ffFormat bit: pixels are direct RGB565 words.
inline constexpr uint32_t kfDirect565 = 0x80;

struct DisplayProperties {
    uint32_t cxWidth;
    uint32_t cyHeight;
    int32_t cbxPitch;  // bytes from a pixel to its right-hand neighbour
    int32_t cbyPitch;  // bytes from a pixel to the one below it
    int32_t cBPP;
    uint32_t ffFormat;
};

// Non-zero when the display could be opened (it can be opened once at a time).
int device_open();
DisplayProperties device_properties();
// Address of pixel (0, 0), or null when the display is not open or is
// suspended. Drawing happens only between this and device_end_draw.
uint8_t* device_begin_draw();
void device_end_draw();
void device_suspend();
void device_resume();
void device_close();

// Chooses how the screen is laid out in memory. The pitches must describe
// one of the eight row- or column-major arrangements of 240 x 320 pixels:
// |cbxPitch| = 2 and |cbyPitch| = 480, or |cbxPitch| = 640 and |cbyPitch| = 2.
// Returns false (and changes nothing) for any other pair.
bool device_set_pitches(int32_t cbx_pitch, int32_t cby_pitch);

// The pixel at device column x (0..239) and row y (0..319), read through the
// pitches; out-of-range coordinates read 0.
uint16_t device_pixel(int x, int y);
// Copies the whole screen, row by row in device order (240 x 320 words), as
// a consistent picture: never in the middle of a frame being drawn. Safe to
// call from another thread than the one drawing.
void device_snapshot(uint16_t* out);
// Fills the whole screen with one colour.
void device_fill(uint16_t colour);

}  // namespace volarion::video
