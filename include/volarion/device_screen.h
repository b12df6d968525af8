// The handheld's own screen around the console picture: a host layer for
// front ends that show the 240 x 320 portrait device layout (the runner's
// --device-screenshot, the app's "Device layout" view). It is not part of
// the emulated machine.
//
// A level game's 224 x 144 picture sits unrotated at (8, 52); an upright
// game's picture is turned a quarter turn anticlockwise into the 144 x 224
// rectangle at (48, 52). The debug monitor, when on, covers the first 24 x 8
// pixels of the picture with three digits: the milliseconds between the
// last two presented frames (a gap of 999 ms or more keeps the old digits).
//
// Below the picture, in a row of their own (kIconsY), the LCD's icons that
// the game lights through port 0x15: sleep (bit 0), held upright (bit 1),
// held level (bit 2) and the three dots (bits 3-5, small to large). Where
// the handheld's glass has them is not taken from a console: the row is this
// layout's own choice, the same for both orientations as segments printed
// on the glass would be.
#pragma once

#include <cstdint>
#include <span>

#include "volarion/machine.h"

namespace volarion {

inline constexpr int kDeviceWidth = 240;
inline constexpr int kDeviceHeight = 320;

// Where the top-left corner of the console picture sits on the device
// screen, for the picture held level or upright.
struct DeviceOrigin {
    int x, y;
};
constexpr DeviceOrigin device_picture_origin(Orientation orientation) {
    return orientation == Orientation::upright ? DeviceOrigin{48, 52} : DeviceOrigin{8, 52};
}
// The icons' row: kIconCount icons of kIconWidth x kIconHeight pixels,
// kIconGap apart, centred; a lit icon's pixels are kIconColour, the rest of
// the row black.
inline constexpr int kIconsY = 292;
inline constexpr int kIconCount = 6;
inline constexpr int kIconWidth = 12;
inline constexpr int kIconHeight = 10;
inline constexpr int kIconGap = 12;
inline constexpr int kIconsX = (kDeviceWidth - (kIconCount * kIconWidth + (kIconCount - 1) * kIconGap)) / 2;
inline constexpr uint16_t kIconColour = 0xC618;  // light grey

class DeviceScreen {
public:
    // A black screen, debug monitor on, showing "012" until two frames
    // have been presented.
    DeviceScreen();

    void set_debug_monitor(bool on) { monitor_ = on; }
    // The LCD's icon segments (port 0x15) drawn at the next present.
    void set_icons(uint8_t segments) { icons_ = segments; }
    bool debug_monitor() const { return monitor_; }

    // Copies the frame onto the screen in the layout of the orientation
    // (after a turn, on a screen made black first); now_ms is the host's
    // millisecond clock (monotonic, may wrap).
    void present(const FrameView& frame, Orientation orientation, uint32_t now_ms);
    // The same with the host's steady clock.
    void present(const FrameView& frame, Orientation orientation);

    // Pixel (x, y) is pixels()[y * kDeviceWidth + x], RGB565.
    std::span<const uint16_t> pixels() const { return pixels_; }
    void fill(uint16_t colour);
    uint64_t frames_presented() const { return presented_; }

private:
    uint16_t pixels_[kDeviceWidth * kDeviceHeight];
    int digits_[3] = {0, 1, 2};
    uint32_t last_tick_ = 0;
    bool monitor_ = true;
    uint8_t icons_ = 0;
    uint64_t presented_ = 0;
    Orientation last_orientation_ = Orientation::level;  // of the last frame presented
};

}  // namespace volarion
