#include "volarion/device_screen.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace volarion {

namespace {

constexpr uint16_t kMonitorStroke = 0x0000;
constexpr uint16_t kMonitorBackground = 0xFFFF;
constexpr int kMonitorWidth = 24;
constexpr int kMonitorHeight = 8;

struct Placement {
    int x, y;  // top-left corner of the picture on the device screen
};
constexpr Placement kLevel{8, 52};
constexpr Placement kUpright{48, 52};

// The monitor's digits as text, '#' for a stroke.
constexpr char kGlyphs[10][8][9] = {
    {"..####..", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "..####.."},
    {"...##...", "..###...", "...##...", "...##...", "...##...", "...##...", "...##...", "..####.."},
    {"..####..", ".##..##.", ".....##.", "....##..", "...##...", "..##....", ".##.....", ".#######"},
    {"..####..", ".##..##.", ".....##.", "...###..", ".....##.", ".....##.", ".##..##.", "..####.."},
    {".....#..", "....##..", "...###..", "..#.##..", ".#..##..", ".######.", "....##..", "....##.."},
    {"..#####.", "..##....", "..##....", "..####..", ".....##.", ".....##.", ".##..##.", "..####.."},
    {"..####..", ".##.....", ".##.....", ".#####..", ".##..##.", ".##..##.", ".##..##.", "..####.."},
    {".######.", ".....##.", "....##..", "....##..", "....##..", "...##...", "...##...", "...##..."},
    {"..####..", ".##..##.", ".##..##.", "..####..", ".##..##.", ".##..##.", ".##..##.", "..####.."},
    {"..####..", ".##..##.", ".##..##.", ".##..##.", "..#####.", ".....##.", ".....##.", "..####.."},
};

}  // namespace

DeviceScreen::DeviceScreen() { fill(0x0000); }

void DeviceScreen::fill(uint16_t colour) { std::fill(std::begin(pixels_), std::end(pixels_), colour); }

void DeviceScreen::present(const FrameView& frame, Orientation orientation) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    present(frame, orientation, static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

void DeviceScreen::present(const FrameView& frame, Orientation orientation, uint32_t now_ms) {
    if (monitor_) {
        const uint32_t ms = now_ms - last_tick_;
        last_tick_ = now_ms;
        if (ms < 999) {
            digits_[0] = static_cast<int>(ms / 100);
            digits_[1] = static_cast<int>((ms / 10) % 10);
            digits_[2] = static_cast<int>(ms % 10);
        }
    }
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
    const bool upright = orientation == Orientation::upright;
    const Placement at = upright ? kUpright : kLevel;
    // Output rows and columns: the picture as it appears on the device.
    const int rows = std::min(upright ? frame.width : frame.height, kDeviceHeight - at.y);
    const int columns = std::min(upright ? frame.height : frame.width, kDeviceWidth - at.x);
    for (int i = 0; i < rows; ++i) {
        uint16_t* out = &pixels_[(at.y + i) * kDeviceWidth + at.x];
        for (int j = 0; j < columns; ++j) {
            // Upright: device row i shows console column width-1-i, device
            // column j console line j.
            uint16_t pixel = upright ? frame.pixels[j * frame.stride + (frame.width - 1 - i)]
                                     : frame.pixels[i * frame.stride + j];
            if (monitor_ && j < kMonitorWidth && i < kMonitorHeight)
                pixel = kGlyphs[digits_[j / 8]][i][j % 8] == '#' ? kMonitorStroke : kMonitorBackground;
            out[j] = pixel;
        }
    }
    ++presented_;
}

}  // namespace volarion
