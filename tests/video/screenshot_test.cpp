// volarion-run's pictures: the console picture and the device screen as
// PNG files of the right size and content, and the refusal to write a
// picture when no frame was ever presented.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/runner.h"
#include "video/renderer.h"
#include "volarion/machine.h"

namespace fs = std::filesystem;
using volarion::test::run_runner;
using volarion::test::temp_dir;
using volarion::test::test_rom;

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
    }
};

// Decodes an 8-bit RGB PNG completely; false when the file is not one.
bool read_png(const std::string& path, Picture& pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

TEST(Screenshot, ConsoleAndDeviceScreenAsPng) {
    const std::string dir = temp_dir("shot");
    const std::string console = dir + "/console.png", device = dir + "/device.png";
    const auto r = run_runner({test_rom("video_corner_h"), "--frames", "2", "--no-debug-monitor", "--screenshot",
                               console, "--device-screenshot", device},
                              false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    Picture c, d;
    ASSERT_TRUE(read_png(console, c));
    ASSERT_TRUE(read_png(device, d));
    EXPECT_EQ(c.width, 224);
    EXPECT_EQ(c.height, 144);
    EXPECT_EQ(d.width, 240);
    EXPECT_EQ(d.height, 320);
    // A red picture with a green top-left tile, each at full intensity.
    EXPECT_EQ(c.at(0, 0), 0x00FF00u);
    EXPECT_EQ(c.at(7, 7), 0x00FF00u);
    EXPECT_EQ(c.at(8, 7), 0xFF0000u);
    EXPECT_EQ(c.at(223, 143), 0xFF0000u);
    // The console picture sits unrotated at (8, 52) of the device screen.
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 224; ++x) ASSERT_EQ(d.at(8 + x, 52 + y), c.at(x, y)) << x << "," << y;
    EXPECT_EQ(d.at(7, 52), 0x000000u);
    EXPECT_EQ(d.at(232, 195), 0x000000u);
    EXPECT_EQ(d.at(8, 51), 0x000000u);
    EXPECT_EQ(d.at(231, 196), 0x000000u);
}

// --rotation holds the device picture one way whatever the game asks: a
// vertical cartridge held level shows what its horizontal twin shows, and
// the other way round.
// Each 4-bit channel v reaches the PNG as v * 17: white is 255, black 0, and
// the mono shades' ends are white and black too.
TEST(Screenshot, FourBitChannelsBecomeTimesSeventeen) {
    const struct {
        const char* rom;
        int x;
        uint32_t rgb;
    } cases[] = {
        {"video_colours", 0, 0xFFFFFFu},  {"video_colours", 8, 0x000000u}, {"video_colours", 16, 0x88CC33u},
        {"video_colours", 24, 0x11EE77u}, {"video_colours", 223, 0xFFFFFFu}, {"video_shades", 0, 0x000000u},
        {"video_shades", 8, 0xFFFFFFu},
    };
    const std::string dir = temp_dir("colours");
    for (const char* rom : {"video_colours", "video_shades"}) {
        const std::string png = dir + "/" + rom + ".png";
        const auto r = run_runner({test_rom(rom), "--frames", "2", "--screenshot", png}, false);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        Picture pic;
        ASSERT_TRUE(read_png(png, pic));
        for (const auto& c : cases)
            if (std::string(c.rom) == rom) {
                EXPECT_EQ(pic.at(c.x, 0), c.rgb) << rom << " x " << c.x;
                EXPECT_EQ(pic.at(c.x, 7), c.rgb) << rom << " x " << c.x;
            }
    }
}

TEST(Screenshot, RotationChoosesTheDeviceLayout) {
    struct Case {
        const char* rom;
        const char* rotation;
        const char* same_as_rom;  // shown with --rotation auto
    };
    const Case cases[] = {{"video_corner", "level", "video_corner_h"},
                          {"video_corner_h", "upright", "video_corner"},
                          {"video_corner", "auto", "video_corner"}};
    const std::string dir = temp_dir("rotation");
    for (const Case& c : cases) {
        const std::string chosen = dir + "/chosen.png", reference = dir + "/reference.png";
        const auto r = run_runner({test_rom(c.rom), "--frames", "2", "--no-debug-monitor", "--rotation", c.rotation,
                                   "--device-screenshot", chosen},
                                  false);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        const auto ref = run_runner(
            {test_rom(c.same_as_rom), "--frames", "2", "--no-debug-monitor", "--device-screenshot", reference}, false);
        ASSERT_EQ(ref.exit_status, 0) << ref.output;
        Picture a, b;
        ASSERT_TRUE(read_png(chosen, a));
        ASSERT_TRUE(read_png(reference, b));
        EXPECT_EQ(a.rgb, b.rgb) << c.rom << " " << c.rotation;
    }
    // The two layouts differ, so the comparisons above can fail.
    Picture level, upright;
    ASSERT_EQ(run_runner({test_rom("video_corner"), "--frames", "2", "--no-debug-monitor", "--rotation", "level",
                          "--device-screenshot", dir + "/l.png"},
                         false)
                  .exit_status,
              0);
    ASSERT_EQ(run_runner({test_rom("video_corner"), "--frames", "2", "--no-debug-monitor", "--device-screenshot",
                          dir + "/u.png"},
                         false)
                  .exit_status,
              0);
    ASSERT_TRUE(read_png(dir + "/l.png", level));
    ASSERT_TRUE(read_png(dir + "/u.png", upright));
    EXPECT_NE(level.rgb, upright.rgb);
}

TEST(Screenshot, DeviceScreenCarriesTheMonitorDigits) {
    const std::string dir = temp_dir("monitor");
    const std::string device = dir + "/device.png";
    const auto r = run_runner({test_rom("core_idle"), "--frames", "4", "--device-screenshot", device}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    Picture d;
    ASSERT_TRUE(read_png(device, d));
    int white = 0, black = 0;
    for (int y = 52; y < 60; ++y)
        for (int x = 8; x < 32; ++x) {
            const uint32_t p = d.at(x, y);
            ASSERT_TRUE(p == 0xFFFFFFu || p == 0x000000u) << x << "," << y;
            (p ? white : black)++;
        }
    // Every glyph's row 0, column 0 is background; every digit has strokes.
    EXPECT_EQ(d.at(8, 52), 0xFFFFFFu);
    EXPECT_GT(black, 3 * 8);
    EXPECT_GT(white, 3 * 8);
}

TEST(Screenshot, NotWrittenWhenNoFrameWasPresented) {
    const std::string dir = temp_dir("noframe");
    const std::string console = dir + "/console.png", device = dir + "/device.png";
    // With one frame skipped after each drawn one, the first frame is not drawn.
    const auto r = run_runner(
        {test_rom("core_idle"), "--frames", "1", "--screenshot", console, "--device-screenshot", device}, false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("no frame was presented"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(console));
    EXPECT_FALSE(fs::exists(device));

    // Nor is it with no frame skipped: its line 0 passed with the LCD off,
    // before the cartridge ran (the console starts in line 1). The second is.
    const auto first = run_runner({test_rom("core_idle"), "--frames", "1", "--frame-skip", "0", "--screenshot", console},
                                  false);
    EXPECT_EQ(first.exit_status, 1);
    EXPECT_FALSE(fs::exists(console));
    const auto drawn = run_runner({test_rom("core_idle"), "--frames", "2", "--frame-skip", "0", "--screenshot", console},
                                  false);
    EXPECT_EQ(drawn.exit_status, 0) << drawn.output;
    EXPECT_TRUE(fs::exists(console));
}

// A vertical colour cartridge that draws a red picture with a green 8 x 8
// corner: the console picture stays unrotated, the device screen shows it a
// quarter turn anticlockwise in the 144 x 224 rectangle at (48, 52).
TEST(Screenshot, VerticalGameIsTurnedOnTheDeviceScreenOnly) {
    const std::string dir = temp_dir("vertical");
    const std::string console = dir + "/console.png", device = dir + "/device.png";
    const auto r = run_runner({test_rom("video_corner"), "--frames", "3", "--frame-skip", "0", "--no-debug-monitor",
                               "--screenshot", console, "--device-screenshot", device},
                              false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    Picture c, d;
    ASSERT_TRUE(read_png(console, c));
    ASSERT_TRUE(read_png(device, d));
    ASSERT_EQ(c.width, 224);
    ASSERT_EQ(c.height, 144);
    // Console intensity 15 is 255 in the PNG.
    constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlack = 0x000000;
    EXPECT_EQ(c.at(0, 0), kGreen);
    EXPECT_EQ(c.at(7, 7), kGreen);
    EXPECT_EQ(c.at(8, 0), kRed);
    EXPECT_EQ(c.at(0, 8), kRed);
    EXPECT_EQ(c.at(223, 143), kRed);
    // Console (x, line) lands at device (48 + line, 52 + 223 - x).
    EXPECT_EQ(d.at(48, 275), kGreen);
    EXPECT_EQ(d.at(55, 268), kGreen);
    EXPECT_EQ(d.at(56, 275), kRed);
    EXPECT_EQ(d.at(48, 267), kRed);
    EXPECT_EQ(d.at(48, 52), kRed);
    EXPECT_EQ(d.at(191, 275), kRed);
    EXPECT_EQ(d.at(47, 275), kBlack);
    EXPECT_EQ(d.at(192, 52), kBlack);
    EXPECT_EQ(d.at(48, 276), kBlack);
    EXPECT_EQ(d.at(48, 51), kBlack);
}

TEST(Screenshot, DisplaySwitchedOffIsReportedNotDrawnBlack) {
    const std::string dir = temp_dir("off");
    const std::string console = dir + "/console.png";
    const auto r =
        run_runner({test_rom("video_display_off"), "--frames", "6", "--frame-skip", "0", "--screenshot", console},
                   false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("no frame was presented"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(console));
}

// --portable-renderer draws with the plain C++ routines: the demo's busy
// colour frames (two screens, sprites, a window) come out the same as with
// the routines the host picks, and they are not one flat colour.
TEST(Screenshot, PortableRendererDrawsTheSamePicture) {
    const std::string dir = temp_dir("portable");
    Picture pictures[2];
    for (int portable = 0; portable < 2; ++portable) {
        const std::string console = dir + "/console" + std::to_string(portable) + ".png";
        std::vector<std::string> args{"demo", "--frames", "200", "--frame-skip", "0", "--screenshot", console};
        if (portable) args.push_back("--portable-renderer");
        const auto r = run_runner(args, false);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        ASSERT_TRUE(read_png(console, pictures[portable]));
    }
    EXPECT_EQ(pictures[0].rgb, pictures[1].rgb);
    int colours_differ = 0;
    for (int x = 1; x < 224; ++x) colours_differ += pictures[1].at(x, 72) != pictures[1].at(x - 1, 72);
    EXPECT_GT(colours_differ, 4);
}

TEST(Screenshot, BadPictureOptionsAreRejected) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{test_rom("core_idle"), "--frame-skip", "3"},
          std::vector<std::string>{test_rom("core_idle"), "--press", "10:x1,zz"},
          std::vector<std::string>{test_rom("core_idle"), "--press", "x1"},
          std::vector<std::string>{test_rom("core_idle"), "--screenshot"}}) {
        const auto r = run_runner(args, false);
        EXPECT_EQ(r.exit_status, 1) << args[1] << " " << (args.size() > 2 ? args[2] : "");
        EXPECT_NE(r.output.find("volarion-run: "), std::string::npos) << r.output;
    }
}

}  // namespace

// A register written as soon as the line counter shows line N takes effect
// from line N + 1 on (tests/roms/video_line_latch.asm): the display takes a
// line's registers as the counter turns to it.
TEST(LineLatch, WriteSeenAtLineNShowsFromTheNextLine) {
    volarion::Machine m;
    volarion::Options o;
    o.frame_skip = 0;
    m.set_options(o);
    std::string error;
    ASSERT_TRUE(m.load(volarion::test::test_rom("video_line_latch"), error)) << error;
    for (int f = 0; f < 4; ++f) m.run_frame();
    ASSERT_TRUE(m.frame_drawn());
    const volarion::FrameView v = m.frame();
    const uint16_t red = v.pixels[0];
    const uint16_t blue = v.pixels[40 * v.stride];
    ASSERT_NE(red, blue);
    for (int line = 0; line < v.height; ++line) {
        const bool want_blue = line >= 32 && line <= 99;
        for (int x : {0, 111, v.width - 1})
            EXPECT_EQ(v.pixels[line * v.stride + x], want_blue ? blue : red) << "line " << line << " x " << x;
    }
}

// Palettes rewritten as soon as the line counter shows line N take effect
// from line N + 1 on, as the other line registers do: the mono palettes
// and the shade pool (tests/roms/video_palette_latch.asm, on both
// consoles) and palette RAM (video_palette_ram_latch.asm), on the AVX2
// and the portable routines. Each band of lines shows one colour, unlike
// the bands beside it.
TEST(LineLatch, PaletteWrittenAtLineNShowsFromTheNextLine) {
    const struct {
        const char* rom;
        volarion::ModelChoice model;
        std::vector<int> band_starts;  // the first line of each band after line 0
    } cases[] = {
        {"video_palette_latch", volarion::ModelChoice::mono, {32, 64, 100}},
        {"video_palette_latch", volarion::ModelChoice::color, {32, 64, 100}},
        {"video_palette_ram_latch", volarion::ModelChoice::color, {32, 100}},
    };
    for (const auto& c : cases) {
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(std::string(c.rom) + (c.model == volarion::ModelChoice::mono ? " mono" : " color") +
                         (wide ? " wide" : " portable"));
            volarion::video::set_wide_path(wide);
            volarion::Machine m;
            volarion::Options o;
            o.frame_skip = 0;
            o.model = c.model;
            m.set_options(o);
            std::string error;
            ASSERT_TRUE(m.load(test_rom(c.rom), error)) << error;
            for (int f = 0; f < 4; ++f) m.run_frame();
            ASSERT_TRUE(m.frame_drawn());
            const volarion::FrameView v = m.frame();
            std::vector<int> starts = {0};
            starts.insert(starts.end(), c.band_starts.begin(), c.band_starts.end());
            starts.push_back(v.height);
            for (size_t b = 0; b + 1 < starts.size(); ++b) {
                const uint16_t colour = v.pixels[starts[b] * v.stride];
                if (b > 0) {
                    EXPECT_NE(colour, v.pixels[(starts[b] - 1) * v.stride]) << "band at line " << starts[b];
                }
                for (int line = starts[b]; line < starts[b + 1]; ++line)
                    for (int x : {0, 111, v.width - 1})
                        ASSERT_EQ(v.pixels[line * v.stride + x], colour) << "line " << line << " x " << x;
            }
        }
    }
    volarion::video::set_wide_path(true);
}

// The device screen carries the LCD's look as the console picture does,
// and the icons the game lights: app_rotate lights "held upright" (port
// 0x15 bit 1) for its first 20 frames, then "held level" (bit 2).
TEST(Screenshot, DeviceScreenHasTheLooksAndTheLitIcons) {
    const std::string dir = temp_dir("shot-icons");
    const struct {
        const char* frames;
        int lit_icon, dark_icon;
    } cases[] = {{"10", 1, 2}, {"30", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        const std::string console = dir + "/console.png", device = dir + "/device.png";
        const auto r = run_runner({test_rom("app_rotate"), "--frames", c.frames, "--no-debug-monitor", "--rotation",
                                   "level", "--lcd-tint", "amber", "--screenshot", console, "--device-screenshot", device},
                                  false);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        Picture p, d;
        ASSERT_TRUE(read_png(console, p));
        ASSERT_TRUE(read_png(device, d));
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 224; ++x) ASSERT_EQ(d.at(8 + x, 52 + y), p.at(x, y)) << x << "," << y;
        const uint32_t dark = d.at(0, 0);  // the screen's black, in the tint
        const auto lit_in = [&](int icon) {
            int lit = 0;
            for (int y = 292; y < 302; ++y)
                for (int x = 0; x < 12; ++x) lit += d.at(54 + icon * 24 + x, y) != dark;  // the cells from x = 54, 24 apart
            return lit;
        };
        EXPECT_GT(lit_in(c.lit_icon), 10);
        EXPECT_EQ(lit_in(c.dark_icon), 0);
        EXPECT_EQ(lit_in(0), 0);
    }
}
