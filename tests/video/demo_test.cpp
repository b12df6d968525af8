// The built-in demo cartridge runs, reacts to the buttons and plays sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include <png.h>

#include "support/runner.h"
#include "support/wav_reader.h"

using volarion::test::read_wav;
using volarion::test::run_runner;
using volarion::test::temp_dir;
using volarion::test::WavData;

namespace {

// Strength of frequency hz in the left channel over [begin, end) samples.
double tone_power(const WavData& wav, double hz, size_t begin, size_t end) {
    double c = 0, s = 0;
    for (size_t i = begin; i < end; ++i) {
        const double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / wav.rate;
        const double x = wav.samples[2 * i];
        c += x * std::cos(a);
        s += x * std::sin(a);
    }
    return std::hypot(c, s) / static_cast<double>(end - begin);
}

// Where the demo keeps its state in internal RAM.
constexpr uint32_t kShipX = 0x010A;
constexpr uint32_t kShipY = 0x010C;
constexpr uint32_t kScheme = 0x011A;
constexpr uint32_t kMusicOn = 0x011C;
constexpr uint32_t kFirstShotY = 0x0182;
constexpr uint32_t kBlockColour = 0xFE00 + 4 * 32 + 2;  // palette 4, colour 1

TEST(Demo, IdleRunKeepsTheShipAndOpensTheTitle) {
    const auto r = run_runner({"demo", "--frames", "120"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.dump.ram_word(kShipX), 104);
    EXPECT_EQ(r.dump.ram_word(kShipY), 100);
    EXPECT_EQ(r.dump.ports[0x60], 0xE0);  // colour, 4 bits packed
    EXPECT_EQ(r.dump.ram_word(kMusicOn), 1);
}

TEST(Demo, ButtonsMoveTheShipFireAndChangeColours) {
    const auto idle = run_runner({"demo", "--frames", "40"});
    ASSERT_EQ(idle.exit_status, 0) << idle.output;
    const auto r = run_runner({"demo", "--frames", "40", "--press", "5:x2,x1", "--press", "25:b",
                               "--press", "27:none", "--press", "30:a,start", "--press", "31:"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_GT(r.dump.ram_word(kShipX), 104);  // right
    EXPECT_LT(r.dump.ram_word(kShipY), 100);  // up
    EXPECT_EQ(r.dump.ram_word(kScheme), 1);
    EXPECT_NE(r.dump.ram_word(kBlockColour), idle.dump.ram_word(kBlockColour));
    EXPECT_NE(r.dump.ram_word(kFirstShotY), 0);  // a shot is on its way up
    EXPECT_EQ(r.dump.ram_word(kMusicOn), 0);     // Start switched the tune off
}

// The demo rewrites display registers while the frame is on: from line 124
// screen 1 is off and the background colour (palette 3, colour 0: console
// red 2, green 0, blue 4) shows as a strip behind the scrolling message.
TEST(Demo, RegistersChangedMidFrameShowOnTheirLines) {
    const std::string png_path = temp_dir("demo-png") + "/demo.png";
    const auto r = run_runner({"demo", "--frames", "100", "--screenshot", png_path}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png_path.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    png_image_free(&image);
    ASSERT_EQ(image.width, 224u);
    auto at = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 224 + x) * 3;
        return static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    };
    constexpr uint32_t kStrip = 0x220044;  // red 2, green 0, blue 4, each times 17
    int strip_below = 0, strip_above = 0;
    for (int x = 0; x < 224; ++x) {
        strip_below += at(x, 142) == kStrip;
        strip_above += at(x, 121) == kStrip;
    }
    EXPECT_GT(strip_below, 180);  // orbs may cross the strip
    EXPECT_EQ(strip_above, 0);
}

TEST(Demo, PlaysItsTune) {
    const std::string wav_path = temp_dir("demo-wav") + "/demo.wav";
    const auto r = run_runner({"demo", "--frames", "150", "--wav", wav_path}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    WavData wav;
    std::string error;
    ASSERT_TRUE(read_wav(wav_path, wav, error)) << error;
    ASSERT_EQ(wav.channels, 2);
    int peak = 0;
    for (int16_t s : wav.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 500);
    // The tune opens on E5 (659 Hz) for the first 9 frames, over a bass A2.
    const size_t step = static_cast<size_t>(wav.rate * 9 / 75.47);
    ASSERT_GT(wav.samples.size(), 4 * step);
    const double e5 = tone_power(wav, 659.3, 0, step);
    EXPECT_GT(e5, 5 * tone_power(wav, 523.3, 0, step));  // C5
    EXPECT_GT(e5, 5 * tone_power(wav, 784.0, 0, step));  // G5
    // Two steps later it has moved on to G5.
    EXPECT_GT(tone_power(wav, 784.0, 2 * step, 3 * step), 5 * tone_power(wav, 659.3, 2 * step, 3 * step));
}

}  // namespace
