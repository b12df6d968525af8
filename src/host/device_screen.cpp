#include "volarion/device_screen.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace volarion {

namespace {

constexpr uint16_t kMonitorStroke = 0x0000;
constexpr uint16_t kMonitorBackground = 0xFFFF;
constexpr int kMonitorWidth = 24;
constexpr int kMonitorHeight = 8;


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

// The icons, '#' for a lit pixel, in bit order of port 0x15.
constexpr char kIcons[kIconCount][kIconHeight][kIconWidth + 1] = {
    // sleep: a crescent moon
    {"....####....", "..###.......", ".###........", ".##.........", "###.........", "###.........",
     ".##.........", ".###........", "..###.......", "....####...."},
    // held upright: a tall screen
    {"...######...", "...#....#...", "...#....#...", "...#....#...", "...#....#...", "...#....#...",
     "...#....#...", "...#....#...", "...#....#...", "...######..."},
    // held level: a wide screen
    {"............", "............", "############", "#..........#", "#..........#", "#..........#",
     "#..........#", "############", "............", "............"},
    // the small, middle and large dots
    {"............", "............", "............", ".....##.....", "....####....", "....####....",
     ".....##.....", "............", "............", "............"},
    {"............", "............", "....####....", "...######...", "..########..", "..########..",
     "...######...", "....####....", "............", "............"},
    {"...######...", "..########..", ".##########.", "############", "############", "############",
     "############", ".##########.", "..########..", "...######..."},
};

}  // namespace

DeviceScreen::DeviceScreen() { fill(0x0000); }

void DeviceScreen::fill(uint16_t colour) { std::fill(std::begin(pixels_), std::end(pixels_), colour); }

void DeviceScreen::present(const FrameView& frame, Orientation orientation) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    present(frame, orientation, static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

namespace {

// Device rows i_begin..i_end-1, columns j_begin..j_end-1 of an upright
// picture: device row i shows console column width-1-i, device column j
// console line j.
void turn_cells(const FrameView& frame, uint16_t* origin, int i_begin, int i_end, int j_begin, int j_end) {
    for (int i = i_begin; i < i_end; ++i) {
        uint16_t* out = origin + i * kDeviceWidth;
        const uint16_t* in = frame.pixels + (frame.width - 1 - i);
        for (int j = j_begin; j < j_end; ++j) out[j] = in[j * frame.stride];
    }
}

// The upright picture, turned in blocks of 8 x 8 pixels: eight console
// lines in, eight device rows out, the transpose done in registers.
void turn_quarter(const FrameView& frame, uint16_t* origin, int rows, int columns) {
#if defined(__SSE2__)
    const int block_rows = rows & ~7, block_columns = columns & ~7;
    for (int i0 = 0; i0 < block_rows; i0 += 8) {
        // Console columns c0..c0+7 become device rows i0+7..i0.
        const int c0 = frame.width - 8 - i0;
        for (int j0 = 0; j0 < block_columns; j0 += 8) {
            // Written out rather than looped, so that each line's load and
            // each row's store is one instruction.
            const uint16_t* in = frame.pixels + j0 * frame.stride + c0;
            const std::ptrdiff_t st = frame.stride;
            const auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * st)); };
            const __m128i a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3);
            const __m128i a4 = load(4), a5 = load(5), a6 = load(6), a7 = load(7);
            const __m128i t0 = _mm_unpacklo_epi16(a0, a1), t1 = _mm_unpackhi_epi16(a0, a1);
            const __m128i t2 = _mm_unpacklo_epi16(a2, a3), t3 = _mm_unpackhi_epi16(a2, a3);
            const __m128i t4 = _mm_unpacklo_epi16(a4, a5), t5 = _mm_unpackhi_epi16(a4, a5);
            const __m128i t6 = _mm_unpacklo_epi16(a6, a7), t7 = _mm_unpackhi_epi16(a6, a7);
            const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
            const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
            const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
            const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
            // Console column c0+m, down lines j0..j0+7, is device row i0+7-m.
            uint16_t* out = origin + i0 * kDeviceWidth + j0;
            const auto store = [&](int row, __m128i v) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + row * kDeviceWidth), v);
            };
            store(7, _mm_unpacklo_epi64(u0, u4));
            store(6, _mm_unpackhi_epi64(u0, u4));
            store(5, _mm_unpacklo_epi64(u1, u5));
            store(4, _mm_unpackhi_epi64(u1, u5));
            store(3, _mm_unpacklo_epi64(u2, u6));
            store(2, _mm_unpackhi_epi64(u2, u6));
            store(1, _mm_unpacklo_epi64(u3, u7));
            store(0, _mm_unpackhi_epi64(u3, u7));
        }
        turn_cells(frame, origin, i0, i0 + 8, block_columns, columns);
    }
    turn_cells(frame, origin, block_rows, rows, 0, columns);
#else
    turn_cells(frame, origin, 0, rows, 0, columns);
#endif
}

}  // namespace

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
    // A turn leaves nothing of the other layout's picture behind.
    if (presented_ > 0 && orientation != last_orientation_) fill(0x0000);
    last_orientation_ = orientation;
    const bool upright = orientation == Orientation::upright;
    const DeviceOrigin at = device_picture_origin(orientation);
    // Output rows and columns: the picture as it appears on the device.
    const int rows = std::min(upright ? frame.width : frame.height, kDeviceHeight - at.y);
    const int columns = std::min(upright ? frame.height : frame.width, kDeviceWidth - at.x);
    uint16_t* const origin = &pixels_[at.y * kDeviceWidth + at.x];
    // The picture is written once, in its final orientation; the monitor's
    // digits then go over its corner.
    if (upright) {
        turn_quarter(frame, origin, rows, columns);
    } else {
        for (int i = 0; i < rows; ++i)
            std::copy_n(frame.pixels + i * frame.stride, columns, origin + i * kDeviceWidth);
    }
    if (monitor_) {
        for (int i = 0; i < std::min(rows, kMonitorHeight); ++i)
            for (int j = 0; j < std::min(columns, kMonitorWidth); ++j)
                origin[i * kDeviceWidth + j] =
                    kGlyphs[digits_[j / 8]][i][j % 8] == '#' ? kMonitorStroke : kMonitorBackground;
    }
    // The icons' row, lit as the game last set port 0x15.
    for (int i = 0; i < kIconHeight; ++i) {
        uint16_t* row = &pixels_[(kIconsY + i) * kDeviceWidth];
        std::fill(row, row + kDeviceWidth, uint16_t{0});
        for (int icon = 0; icon < kIconCount; ++icon) {
            if ((icons_ >> icon & 1) == 0) continue;
            uint16_t* at = row + kIconsX + icon * (kIconWidth + kIconGap);
            for (int j = 0; j < kIconWidth; ++j)
                if (kIcons[icon][i][j] == '#') at[j] = kIconColour;
        }
    }
    ++presented_;
}

}  // namespace volarion
