/*
 * Copies the console picture held in the Core into a rectangle of the device screen, one 16-bit
 * pixel at a time. open_display must succeed first, because present_frame steps through memory
 * with the pitches saved in display_props; pitches changed later are not picked up. set_layout
 * chooses the rectangle, and present_frame should be given the same orientation. The frame timer
 * writes monitor_digits, which monitor_pixel turns into glyph pixels laid over the picture's top
 * left corner.
 */
#include "core/core.h"
#include "video/display.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "video/renderer.h"

namespace volarion::video {

std::atomic<uint8_t> debug_monitor{1};

int out_x = 8;
int out_y = 52;
int out_width = kScreenWidth;
int out_height = kScreenHeight;

int monitor_digits[3] = {0, 1, 2};
uint32_t last_tick = 0;
DisplayProperties display_props{};
uint64_t frames_presented = 0;

namespace {

constexpr uint16_t kMonitorStroke = 0x0000;
constexpr uint16_t kMonitorBackground = 0xFFFF;
constexpr int kMonitorWidth = 24;
constexpr int kMonitorHeight = 8;

// Never null: set_tick_source puts host_tick_count in place of a null source, so present_frame
// calls it unchecked.
TickSource tick_source = host_tick_count;

// The glyphs drawn as text, '#' for a stroke; expanded into digit_font.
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

constexpr std::array<uint8_t, 10 * 8 * 8> make_font() {
    std::array<uint8_t, 10 * 8 * 8> f{};
    for (int d = 0; d < 10; ++d)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) f[d * 64 + r * 8 + c] = kGlyphs[d][r][c] == '#' ? 1 : 0;
    return f;
}

}  // namespace

constinit const std::array<uint8_t, 10 * 8 * 8> digit_font = make_font();

namespace {

// Needs i in 0..7 and j in 0..23, which present_frame checks first. For example, j = 13 is column
// 5 of the middle digit.
inline uint16_t monitor_pixel(int i, int j) {
    const int d = monitor_digits[j / 8];
    return digit_font[d * 64 + i * 8 + (j % 8)] ? kMonitorStroke : kMonitorBackground;
}

}  // namespace

uint32_t host_tick_count() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void set_tick_source(TickSource source) { tick_source = source ? source : host_tick_count; }

const char* open_display() {
    if (!device_open()) return "GapiOpenDisplay error";
    const DisplayProperties props = device_properties();
    if (props.cxWidth != kDeviceWidth || props.cyHeight != kDeviceHeight) {
        // Closed again on a failed check, since device_open refuses a display that is still open.
        device_close();
        return "GX mode error";
    }
    if (props.cBPP != 16 || !(props.ffFormat & kfDirect565)) {
        device_close();
        return "only 565 cBPP";
    }
    display_props = props;
    return nullptr;
}

void close_display() { device_close(); }

// Both rectangles are centred across the 240 columns: (240 - 224) / 2 = 8 and (240 - 144) / 2 =
// 48. The taller one ends at row 52 + 224 = 276, within the 320 rows.
void set_layout(int vertical) {
    if (vertical) {
        out_x = 48;
        out_y = 52;
        out_width = kScreenHeight;
        out_height = kScreenWidth;
    } else {
        out_x = 8;
        out_y = 52;
        out_width = kScreenWidth;
        out_height = kScreenHeight;
    }
}

void present_frame(const core::Core& hw, int vertical) {
    // Read once, so a change from the window thread cannot show half a monitor in this frame.
    const bool monitor = debug_monitor.load(std::memory_order_relaxed) != 0;
    if (monitor) {
        const uint32_t t = tick_source();
        // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32.
        const uint32_t ms = t - last_tick;
        last_tick = tick_source();
        // Longer gaps keep the old digits, as three places cannot hold them; 47 ms becomes 0, 4,
        // 7.
        if (ms < 999) {
            monitor_digits[0] = static_cast<int>(ms / 100);
            monitor_digits[1] = static_cast<int>((ms / 10) % 10);
            monitor_digits[2] = static_cast<int>(ms % 10);
        }
    }

    uint8_t* const base = device_begin_draw();
    if (!base) return;  // the display is not ours at the moment: skip the frame
    // Signed, so that negative pitches walk backwards from pixel (0, 0); clearing bit 0 keeps
    // every step on a whole 16-bit pixel.
    const std::ptrdiff_t px = display_props.cbxPitch & ~1;
    const std::ptrdiff_t py = display_props.cbyPitch & ~1;

    // The rectangle comes from set_layout; should a caller present with the
    // other orientation, the copy is cut to what the frame holds rather than
    // read past it.
    const int rows = std::min(out_height, vertical ? kScreenWidth : kScreenHeight);
    const int columns = std::min(out_width, vertical ? kScreenHeight : kScreenWidth);
    for (int i = 0; i < rows; ++i) {
        uint8_t* p = base + (out_y + i) * py + out_x * px;
        for (int j = 0; j < columns; ++j, p += px) {
            // Upright, output (0, 0) takes console pixel (223, 0), so the picture's right edge
            // becomes the top row.
            uint16_t pixel = vertical ? frame_pixel(hw, kScreenWidth - 1 - i, j) : frame_pixel(hw, j, i);
            if (monitor && j < kMonitorWidth && i < kMonitorHeight) pixel = monitor_pixel(i, j);
            *reinterpret_cast<uint16_t*>(p) = pixel;
        }
    }
    // Releases the lock taken by device_begin_draw; a return added before this would leave
    // device_snapshot waiting.
    device_end_draw();
    ++frames_presented;
}

}  // namespace volarion::video
