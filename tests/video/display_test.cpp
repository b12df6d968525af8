// Presentation onto the device screen: where both orientations land, device
// layouts with negative pitches, and the debug monitor under a controlled
// clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_core.h"
#include "video/device_screen.h"
#include "video/display.h"
#include "video/renderer.h"

namespace volarion::video {
namespace {

// The clock the monitor reads in these tests. It stands still until a test sets fake_now, so the
// gap between two frames is exact, and clock_calls shows whether the clock was read at all.
uint32_t fake_now = 0;
int clock_calls = 0;
uint32_t fake_clock() {
    ++clock_calls;
    return fake_now;
}

// A distinct value for every console pixel.
uint16_t picture(int x, int line) { return static_cast<uint16_t>(1 + x + kScreenWidth * line); }

constexpr uint16_t kUntouched = 0x1234;

// Display, layout, clock and monitor setting are all global, so the fixture sets them before each
// test and puts them back after it.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int line = 0; line < kScreenHeight; ++line)
            for (int x = 0; x < kScreenWidth; ++x)
                hw.video.frame_buffer[kFrameMargin + kFrameStride * line + x] = picture(x, line);
        set_tick_source(fake_clock);
        clock_calls = 0;
        debug_monitor.store(0);
    }
    void TearDown() override {
        close_display();
        device_set_pitches(2, 480);
        set_tick_source(nullptr);
        set_layout(0);
        debug_monitor.store(1);
    }
    // The pitches are set before the display opens, and the fill comes last, so a pixel that still
    // holds kUntouched was not written by present_frame.
    void open(int32_t px, int32_t py) {
        ASSERT_TRUE(device_set_pitches(px, py));
        ASSERT_EQ(open_display(), nullptr);
        device_fill(kUntouched);
    }
};

// Byte steps from one pixel to its right neighbour (px) and to the one below (py). A negative step
// means addresses fall as the coordinate rises.
struct Layout {
    int32_t px, py;
};

// Adds the parameter to DisplayTest by a second base, so the plain TEST_F cases share the same
// setup without needing a layout.
class DisplayLayoutTest : public DisplayTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(DisplayLayoutTest, HorizontalGameLandsUnrotated) {
    open(GetParam().px, GetParam().py);
    set_layout(0);
    present_frame(hw, 0);
    // Opposite corners of the 224 by 144 rectangle: 8 + 223 = 231 and 52 + 143 = 195.
    EXPECT_EQ(device_pixel(8, 52), picture(0, 0));
    EXPECT_EQ(device_pixel(231, 195), picture(223, 143));
    for (int i = 0; i < kScreenHeight; ++i)
        for (int j = 0; j < kScreenWidth; ++j) ASSERT_EQ(device_pixel(8 + j, 52 + i), picture(j, i)) << j << "," << i;
    // One pixel beyond each side must keep the fill.
    EXPECT_EQ(device_pixel(7, 52), kUntouched);
    EXPECT_EQ(device_pixel(232, 195), kUntouched);
    EXPECT_EQ(device_pixel(8, 51), kUntouched);
    EXPECT_EQ(device_pixel(231, 196), kUntouched);
}

TEST_P(DisplayLayoutTest, VerticalGameTurnsAnticlockwise) {
    open(GetParam().px, GetParam().py);
    set_layout(1);
    present_frame(hw, 1);
    EXPECT_EQ(device_pixel(48, 52), picture(223, 0));
    EXPECT_EQ(device_pixel(191, 275), picture(0, 143));
    for (int i = 0; i < kScreenWidth; ++i)
        for (int j = 0; j < kScreenHeight; ++j)
            ASSERT_EQ(device_pixel(48 + j, 52 + i), picture(223 - i, j)) << j << "," << i;
    EXPECT_EQ(device_pixel(47, 52), kUntouched);
    EXPECT_EQ(device_pixel(192, 275), kUntouched);
    EXPECT_EQ(device_pixel(48, 51), kUntouched);
    EXPECT_EQ(device_pixel(191, 276), kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Pitches, DisplayLayoutTest,
                         ::testing::Values(Layout{2, 480}, Layout{-2, 480}, Layout{2, -480}, Layout{-2, -480},
                                           Layout{640, 2}, Layout{-640, 2}, Layout{640, -2}, Layout{-640, -2}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             // Test names may not hold a minus sign, so the sign becomes a letter:
                             // Layout{-640, 2} is named xm640_yp2.
                             auto name = [](int32_t v) { return (v < 0 ? "m" : "p") + std::to_string(v < 0 ? -v : v); };
                             return "x" + name(info.param.px) + "_y" + name(info.param.py);
                         });

TEST_F(DisplayTest, OnlyTheEightScreenArrangementsAreAccepted) {
    EXPECT_FALSE(device_set_pitches(2, 2));
    EXPECT_FALSE(device_set_pitches(4, 480));
    EXPECT_FALSE(device_set_pitches(0, 480));
    // A refused call must leave the old pitches in force: neither the 4 nor the 0 has replaced the
    // 2.
    EXPECT_EQ(device_properties().cbxPitch, 2);
}

TEST_F(DisplayTest, NothingIsDrawnWhileTheDisplayIsSuspendedOrClosed) {
    open(2, 480);
    set_layout(0);
    device_suspend();
    present_frame(hw, 0);
    EXPECT_EQ(device_pixel(8, 52), kUntouched);
    device_resume();
    present_frame(hw, 0);
    EXPECT_EQ(device_pixel(8, 52), picture(0, 0));
    close_display();
    EXPECT_EQ(device_begin_draw(), nullptr);
}

// set_layout picks the rectangle and the argument of present_frame picks the turning. When they
// disagree, the picture is cut to what both have room for.
TEST_F(DisplayTest, OrientationOtherThanTheLayoutStaysInsideTheFrame) {
    open(2, 480);
    set_layout(0);
    present_frame(hw, 1);  // 144 rows of the turned picture, cut to the 144-column frame height
    EXPECT_EQ(device_pixel(8, 52), picture(223, 0));
    EXPECT_EQ(device_pixel(8 + 143, 52), picture(223, 143));
    EXPECT_EQ(device_pixel(8 + 144, 52), kUntouched);
    set_layout(1);
    present_frame(hw, 0);
    EXPECT_EQ(device_pixel(48, 52), picture(0, 0));
    EXPECT_EQ(device_pixel(48, 52 + 143), picture(0, 143));
}

// The glyphs of digits 0, 5 and 7, as the monitor's font draws them.
const char* const kGlyph0[8] = {"..####..", ".##..##.", ".##..##.", ".##..##.",
                                ".##..##.", ".##..##.", ".##..##.", "..####.."};
const char* const kGlyph5[8] = {"..#####.", "..##....", "..##....", "..####..",
                                ".....##.", ".....##.", ".##..##.", "..####.."};
const char* const kGlyph7[8] = {".######.", ".....##.", "....##..", "....##..",
                                "....##..", "...##...", "...##...", "...##..."};

void expect_digits_057(int x0, int y0) {
    const char* const* glyphs[3] = {kGlyph0, kGlyph5, kGlyph7};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 24; ++j) {
            // j / 8 picks the digit and j % 8 its column: j = 13 is column 5 of the 5. Strokes are
            // black on white.
            const uint16_t want = glyphs[j / 8][i][j % 8] == '#' ? 0x0000 : 0xFFFF;
            ASSERT_EQ(device_pixel(x0 + j, y0 + i), want) << "monitor pixel " << j << "," << i;
        }
}

TEST_F(DisplayTest, MonitorShowsMillisecondsBetweenFramesAndIgnoresLongGaps) {
    open(-640, 2);
    set_layout(0);
    debug_monitor.store(1);
    fake_now = 5000;
    present_frame(hw, 0);
    fake_now = 5057;
    present_frame(hw, 0);
    EXPECT_EQ(monitor_digits[0], 0);
    EXPECT_EQ(monitor_digits[1], 5);
    EXPECT_EQ(monitor_digits[2], 7);
    expect_digits_057(8, 52);
    // The digits cover 24 by 8 pixels; the picture goes on right beside and below them.
    EXPECT_EQ(device_pixel(8 + 24, 52), picture(24, 0));
    EXPECT_EQ(device_pixel(8, 52 + 8), picture(0, 8));

    // A gap of 1200 ms leaves the digits alone but still moves last_tick, so the next gap is
    // counted from here and comes to exactly 1000.
    fake_now = 5057 + 1200;
    present_frame(hw, 0);
    expect_digits_057(8, 52);
    EXPECT_EQ(last_tick, 5057u + 1200u);

    // Upright games carry the monitor upright in the rectangle's corner.
    set_layout(1);
    fake_now += 1000;  // 1000 ms: not shown, the digits stay
    present_frame(hw, 1);
    expect_digits_057(48, 52);
    EXPECT_EQ(device_pixel(48 + 24, 52), picture(223, 24));
}

// SetUp has already switched the monitor off, so the corner it would cover must hold the picture.
TEST_F(DisplayTest, MonitorOffShowsThePictureWithoutReadingTheClock) {
    open(2, 480);
    set_layout(0);
    present_frame(hw, 0);
    EXPECT_EQ(clock_calls, 0);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 24; ++j) ASSERT_EQ(device_pixel(8 + j, 52 + i), picture(j, i));
}

}  // namespace
}  // namespace volarion::video
