// Presents finished frames on the device screen: the 224 x 144 console
// picture is copied into a fixed rectangle, turned a quarter turn
// anticlockwise for games held upright, with an optional debug monitor
// showing the milliseconds between the last two presented frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "video/device_screen.h"

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::video {

// Written by the settings on the window thread; on at start.
extern std::atomic<uint8_t> debug_monitor;

// Output rectangle on the device screen, set by set_layout.
extern int out_x;
extern int out_y;
extern int out_width;
extern int out_height;

// Hundreds, tens and units of the last measured frame time.
extern int monitor_digits[3];
extern uint32_t last_tick;
// Glyph of digit d, row r, column c at d * 64 + r * 8 + c; 1 = stroke.
extern const std::array<uint8_t, 10 * 8 * 8> digit_font;

// Properties of the device screen, taken when the display was opened.
extern DisplayProperties display_props;

// Number of frames copied to the device screen so far.
extern uint64_t frames_presented;

// Millisecond clock of the monitor (monotonic, wrapping at 2^32).
using TickSource = uint32_t (*)();
uint32_t host_tick_count();
// Replaces the clock (tests); null restores host_tick_count.
void set_tick_source(TickSource source);

// Opens the device screen and checks that it is 240 x 320 with direct
// RGB565 pixels. Returns null on success, else the message to show:
// "GapiOpenDisplay error", "GX mode error" or "only 565 cBPP".
const char* open_display();
void close_display();

void set_layout(int vertical);
void present_frame(const core::Core& hw, int vertical);

}  // namespace volarion::video
