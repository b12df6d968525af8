// The device screen's presentation against a per-pixel model of its layout:
// the picture at (8, 52) for a level game, turned a quarter turn
// anticlockwise at (48, 52) for an upright one, the monitor's digits over
// its first 24 x 8 pixels, and the rest of the screen left alone. Frames of
// odd sizes and strides check the edges of the block-wise copy.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "volarion/device_screen.h"

namespace volarion {
namespace {

struct Size {
    int width, height, stride;
};

// A game that turns mid-game leaves none of the other layout's picture on
// the screen: outside the new picture's rectangle all is black.
TEST(DeviceScreen, ATurnLeavesNothingOfTheOtherLayout) {
    std::vector<uint16_t> white(kScreenWidth * kScreenHeight, 0xFFFF);
    const FrameView frame{white.data(), kScreenWidth, kScreenHeight, kScreenWidth};
    for (const Orientation first : {Orientation::upright, Orientation::level}) {
        const Orientation then = first == Orientation::upright ? Orientation::level : Orientation::upright;
        DeviceScreen screen;
        screen.set_debug_monitor(false);
        screen.present(frame, first, 0);
        screen.present(frame, then, 16);
        const bool upright = then == Orientation::upright;
        const int x0 = upright ? 48 : 8, y0 = 52, w = upright ? kScreenHeight : kScreenWidth,
                  h = upright ? kScreenWidth : kScreenHeight;
        int white_outside = 0, white_inside = 0;
        for (int y = 0; y < kDeviceHeight; ++y)
            for (int x = 0; x < kDeviceWidth; ++x) {
                const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
                const bool lit = screen.pixels()[y * kDeviceWidth + x] == 0xFFFF;
                (inside ? white_inside : white_outside) += lit;
            }
        EXPECT_EQ(white_outside, 0);
        EXPECT_EQ(white_inside, w * h);
    }
}

TEST(DeviceScreen, PresentPutsEveryPixelWhereTheLayoutSays) {
    std::mt19937 rng(7);
    // The console's picture, odd sizes, a wide stride, and one larger than
    // the space on the device.
    const Size sizes[] = {{224, 144, 224}, {224, 144, 240}, {13, 9, 13}, {37, 21, 50}, {300, 300, 300}, {8, 8, 8}};
    for (const Size& size : sizes) {
        for (const Orientation orientation : {Orientation::level, Orientation::upright}) {
            for (const bool monitor : {false, true}) {
                std::vector<uint16_t> picture(static_cast<size_t>(size.stride) * size.height);
                for (auto& p : picture) p = static_cast<uint16_t>(rng());
                const FrameView frame{picture.data(), size.width, size.height, size.stride};
                DeviceScreen screen;
                screen.set_debug_monitor(monitor);
                screen.fill(0x1234);
                screen.present(frame, orientation, 1000);
                screen.present(frame, orientation, 1000 + 257);  // the monitor shows 257
                const bool upright = orientation == Orientation::upright;
                const int x0 = upright ? 48 : 8, y0 = 52;
                for (int y = 0; y < kDeviceHeight; ++y) {
                    for (int x = 0; x < kDeviceWidth; ++x) {
                        const int i = y - y0, j = x - x0;  // device row and column in the picture
                        const int console_x = upright ? size.width - 1 - i : j;
                        const int console_y = upright ? j : i;
                        uint16_t expected = 0x1234;
                        if (i >= 0 && j >= 0 && console_x >= 0 && console_x < size.width && console_y < size.height) {
                            expected = picture[static_cast<size_t>(console_y) * size.stride + console_x];
                            static const char* const kTwo[8] = {"..####..", ".##..##.", ".....##.", "....##..",
                                                                "...##...", "..##....", ".##.....", ".#######"};
                            static const char* const kFive[8] = {"..#####.", "..##....", "..##....", "..####..",
                                                                 ".....##.", ".....##.", ".##..##.", "..####.."};
                            static const char* const kSeven[8] = {".######.", ".....##.", "....##..", "....##..",
                                                                  "....##..", "...##...", "...##...", "...##..."};
                            const char* const* digit[3] = {kTwo, kFive, kSeven};
                            if (monitor && i < 8 && j < 24) expected = digit[j / 8][i][j % 8] == '#' ? 0x0000 : 0xFFFF;
                        }
                        // The icons' row is drawn at every present (none lit here).
                        if (y >= kIconsY && y < kIconsY + kIconHeight) expected = 0x0000;
                        ASSERT_EQ(screen.pixels()[y * kDeviceWidth + x], expected)
                            << size.width << "x" << size.height << " stride " << size.stride
                            << (upright ? " upright" : " level") << (monitor ? " monitor" : "") << " at " << x
                            << "," << y;
                    }
                }
                EXPECT_EQ(screen.frames_presented(), 2u);
            }
        }
    }
}

// The icons the game lights through port 0x15 are drawn in their cells of
// the icons' row, each cell dark when its bit is clear; in both layouts.
TEST(DeviceScreen, TheLcdIconsAreDrawnInTheirCells) {
    std::vector<uint16_t> grey(kScreenWidth * kScreenHeight, 0x8410);
    const FrameView frame{grey.data(), kScreenWidth, kScreenHeight, kScreenWidth};
    const uint8_t cases[] = {0x00, 0x01, 0x02, 0x04, 0x06, 0x38, 0x3F, 0xC0};
    for (const Orientation orientation : {Orientation::level, Orientation::upright}) {
        for (const uint8_t segments : cases) {
            SCOPED_TRACE(testing::Message() << "segments " << int(segments) << (orientation == Orientation::upright ? " upright" : " level"));
            DeviceScreen screen;
            screen.set_debug_monitor(false);
            screen.set_icons(0x3F);
            screen.present(frame, orientation, 0);  // all lit once: a later present must darken them
            screen.set_icons(segments);
            screen.present(frame, orientation, 16);
            int lit_in[kIconCount] = {};
            int lit_elsewhere = 0;
            for (int y = kIconsY; y < kIconsY + kIconHeight; ++y)
                for (int x = 0; x < kDeviceWidth; ++x) {
                    const uint16_t p = screen.pixels()[y * kDeviceWidth + x];
                    ASSERT_TRUE(p == 0 || p == kIconColour) << x << "," << y;
                    const int cell = (x - kIconsX) / (kIconWidth + kIconGap);
                    const bool in_cell = x >= kIconsX && cell < kIconCount && (x - kIconsX) % (kIconWidth + kIconGap) < kIconWidth;
                    if (p == kIconColour) (in_cell ? lit_in[cell] : lit_elsewhere) += 1;
                }
            EXPECT_EQ(lit_elsewhere, 0);
            for (int icon = 0; icon < kIconCount; ++icon) {
                if (segments >> icon & 1)
                    EXPECT_GE(lit_in[icon], 12) << "icon " << icon;
                else
                    EXPECT_EQ(lit_in[icon], 0) << "icon " << icon;
            }
            // The picture stays whole above the row.
            const DeviceOrigin at = device_picture_origin(orientation);
            EXPECT_EQ(screen.pixels()[(at.y + 10) * kDeviceWidth + at.x + 30], 0x8410);
        }
    }
}

// The monitor shows the milliseconds between the last two presents; a gap
// of 999 ms or more (a pause, a dialog) keeps the digits it showed.
TEST(DeviceScreen, MonitorKeepsItsDigitsOverLongGaps) {
    std::vector<uint16_t> picture(224 * 144, 0x0F0F);
    const FrameView frame{picture.data(), 224, 144, 224};
    DeviceScreen screen;
    auto digit_pixel = [&](int digit, int row, int column) {
        return screen.pixels()[(52 + row) * kDeviceWidth + 8 + 8 * digit + column];
    };
    // Column 1 of row 0 is background in 0, 1 and 2 alike; row 7, column 7
    // is a stroke only in the 2.
    screen.present(frame, Orientation::level, 5000);
    screen.present(frame, Orientation::level, 5012);  // shows 012
    EXPECT_EQ(digit_pixel(2, 7, 7), 0x0000);
    EXPECT_EQ(digit_pixel(0, 0, 1), 0xFFFF);
    screen.present(frame, Orientation::level, 5012 + 999);  // too long: still 012
    EXPECT_EQ(digit_pixel(2, 7, 7), 0x0000);
    screen.present(frame, Orientation::level, 5012 + 999 + 5);  // 005
    EXPECT_NE(digit_pixel(2, 7, 7), 0x0000);
    EXPECT_EQ(digit_pixel(1, 7, 7), 0xFFFF);  // the 0 in the middle
    // Past the monitor's 24 x 8 corner the picture shows.
    EXPECT_EQ(screen.pixels()[52 * kDeviceWidth + 8 + 24], 0x0F0F);
    EXPECT_EQ(screen.pixels()[(52 + 8) * kDeviceWidth + 8], 0x0F0F);
}

}  // namespace
}  // namespace volarion
