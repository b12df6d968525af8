// The libretro core driven through its whole surface by our own front end:
// the built volarion_libretro.so is loaded with dlopen, as RetroArch does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "libretro/frontend.h"
#include "support/runner.h"

namespace volarion::test {
namespace {

// Console buttons as the probe cartridge stores them (the key_state bits).
constexpr uint16_t kY1 = 1 << 0, kY2 = 1 << 1, kY3 = 1 << 2, kY4 = 1 << 3;
constexpr uint16_t kX1 = 1 << 4, kX2 = 1 << 5, kX3 = 1 << 6, kX4 = 1 << 7;
constexpr uint16_t kStart = 1 << 9, kA = 1 << 10, kB = 1 << 11;
constexpr uint16_t kElevenButtons = 0x0EFF;  // all but bit 8, the button row's bit 0, which is no button

// Where the probe cartridge keeps what it saw (internal RAM) and writes
// (save RAM).
constexpr size_t kProbeKeys = 0x0100;
constexpr size_t kProbeFrames = 0x0102;
constexpr size_t kProbeRuns = 0;
constexpr size_t kProbeSaveIn = 2, kProbeSaveOut = 3;

constexpr int kPixels = 224 * 144;

std::string demo_cart() { return VOLARION_DEMO_CART; }

class Libretro : public ::testing::Test {
protected:
    Frontend& f = Frontend::get();
    bool loaded = false;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(f.open(error)) << error;
        f.start();
    }
    void TearDown() override {
        if (loaded) f.core().unload_game();
        f.core().deinit();
    }
    void load(const std::string& path) {
        loaded = f.load_file(path);
        ASSERT_TRUE(loaded) << path;
    }
    void unload() {
        f.core().unload_game();
        loaded = false;
    }
    uint8_t* ram() { return static_cast<uint8_t*>(f.core().get_memory_data(RETRO_MEMORY_SYSTEM_RAM)); }
    uint8_t* save() { return static_cast<uint8_t*>(f.core().get_memory_data(RETRO_MEMORY_SAVE_RAM)); }
    uint16_t ram_word(size_t at) { return static_cast<uint16_t>(ram()[at] | (ram()[at + 1] << 8)); }
    std::vector<uint8_t> state() {
        std::vector<uint8_t> s(f.core().serialize_size());
        EXPECT_TRUE(f.core().serialize(s.data(), s.size()));
        return s;
    }
};

// What a run of frames produced, to compare two runs.
struct Record {
    std::vector<uint16_t> pictures;  // every picture, one after another
    std::vector<int16_t> audio;
    std::vector<uint8_t> ram;
    bool operator==(const Record&) const = default;
};

Record record_frames(Frontend& f, int frames, const std::vector<unsigned>& pattern = {}) {
    Record r;
    f.audio.clear();
    for (int i = 0; i < frames; ++i) {
        f.pad.clear();
        if (!pattern.empty()) f.pad.insert(pattern[static_cast<size_t>(i) % pattern.size()]);
        f.core().run();
        r.pictures.insert(r.pictures.end(), f.picture.begin(), f.picture.end());
    }
    f.pad.clear();
    r.audio = f.audio;
    const auto* ram = static_cast<const uint8_t*>(f.core().get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    r.ram.assign(ram, ram + 65536);
    return r;
}

// Reads "key = "value"" lines of a libretro .info file.
std::map<std::string, std::string> read_info(const std::string& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = \"");
        if (line.empty() || line[0] == '#' || eq == std::string::npos || line.back() != '"') continue;
        out[line.substr(0, eq)] = line.substr(eq + 4, line.size() - eq - 5);
    }
    return out;
}

TEST_F(Libretro, SystemAndAvInfoMatchTheConsoleAndTheInfoFile) {
    EXPECT_EQ(f.core().api_version(), unsigned{RETRO_API_VERSION});
    retro_system_info info{};
    f.core().get_system_info(&info);
    EXPECT_STREQ(info.library_name, "Volarion");
    EXPECT_STREQ(info.library_version, VOLARION_VERSION);
    EXPECT_STREQ(info.valid_extensions, "ws|wsc");
    EXPECT_FALSE(info.need_fullpath);

    const auto file = read_info(VOLARION_LIBRETRO_INFO);
    ASSERT_FALSE(file.empty()) << VOLARION_LIBRETRO_INFO;
    EXPECT_EQ(file.at("corename"), info.library_name);
    EXPECT_EQ(file.at("supported_extensions"), info.valid_extensions);
    EXPECT_EQ(file.at("display_version"), info.library_version);
    EXPECT_EQ(file.at("needs_fullpath"), "false");
    // The license the .info names is the one the LICENSE file gives.
    std::ifstream license(VOLARION_LICENSE_FILE);
    std::string title;
    std::getline(license, title);
    EXPECT_EQ(title, file.at("license") + " License") << VOLARION_LICENSE_FILE;

    load(demo_cart());
    retro_system_av_info av{};
    f.core().get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 224u);
    EXPECT_EQ(av.geometry.base_height, 144u);
    // Room for the picture either way round: a turn needs no new video.
    EXPECT_GE(av.geometry.max_width, 224u);
    EXPECT_GE(av.geometry.max_height, 224u);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 224.0f / 144.0f);
    EXPECT_DOUBLE_EQ(av.timing.fps, 3072000.0 / (256.0 * 159.0));
    EXPECT_DOUBLE_EQ(av.timing.sample_rate, 24000.0);  // the console's own rate
    EXPECT_EQ(f.pixel_format, RETRO_PIXEL_FORMAT_RGB565);
}

// A new frame rate (port 0x16) reaches the front end once it has held for a
// second: clock_frames runs ten frames of 200 lines (60 Hz, too short to be
// taken), then frames of 100 lines (120 Hz), taken after 120 of them.
TEST_F(Libretro, NewFrameRateReachesTheFrontEndAfterASecond) {
    load(volarion::test::test_rom("clock_frames"));
    f.run(100);
    EXPECT_TRUE(f.frame_rates.empty());
    f.run(60);
    ASSERT_EQ(f.frame_rates.size(), 1u);
    EXPECT_DOUBLE_EQ(f.frame_rates[0], 3072000.0 / (256.0 * 100.0));
    retro_system_av_info av{};
    f.core().get_system_av_info(&av);
    EXPECT_DOUBLE_EQ(av.timing.fps, f.frame_rates[0]);
    f.run(200);
    EXPECT_EQ(f.frame_rates.size(), 1u);  // the rate stays: told once
}

// The core sends XRGB8888 where the front end takes it, each 4-bit channel
// times 17 (white 255), and else RGB565 widened as the machine makes it.
TEST_F(Libretro, ColoursReachTheFrontEndWithFullWhite) {
    const struct {
        int x;
        uint32_t xrgb;
        uint16_t rgb565;
    } cases[] = {
        {0, 0xFFFFFFu, 0xFFFF},
        {8, 0x000000u, 0x0000},
        {16, 0x88CC33u, (17 << 11) | (51 << 5) | 6},  // 8, 12, 3: (v << 1) | (v >> 3), (v << 2) | (v >> 2)
        {24, 0x11EE77u, (2 << 11) | (59 << 5) | 14},   // 1, 14, 7
    };
    for (const bool xrgb : {true, false}) {
        f.start();
        f.takes_xrgb8888 = xrgb;
        load(test_rom("video_colours"));
        f.run(2);
        EXPECT_EQ(f.pixel_format, xrgb ? RETRO_PIXEL_FORMAT_XRGB8888 : RETRO_PIXEL_FORMAT_RGB565);
        for (const auto& c : cases) {
            if (xrgb) {
                ASSERT_EQ(f.picture32.size(), size_t{kPixels});
                EXPECT_EQ(f.picture32[c.x] & 0xFFFFFFu, c.xrgb) << c.x;
            } else {
                ASSERT_EQ(f.picture.size(), size_t{kPixels});
                EXPECT_EQ(f.picture[c.x], c.rgb565) << c.x;
            }
        }
        unload();
    }
}

// The memory map: internal RAM at 0 and the save memory from 0x10000, the
// same bytes retro_get_memory_data gives, read through the map as an
// achievement tool does.
TEST_F(Libretro, MemoryMapsPutRamAtZeroAndTheSaveAt0x10000) {
    const struct {
        const char* cart;
        size_t save_bytes;
        size_t marked;  // an address the cartridge writes in its first frame, 0: none
        int value;
    } cases[] = {
        {"core_idle", 0, 0, 0},
        {"core_save", 8192, 0x10001, 0x5A},
        {"libretro_eeprom", 128, 0, 0},  // a 1-kbit cartridge EEPROM
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cart);
        f.start();
        load(test_rom(c.cart));
        f.run(2);
        ASSERT_EQ(f.memory_map.size(), c.save_bytes ? 2u : 1u);
        EXPECT_EQ(f.memory_map[0].start, 0u);
        EXPECT_EQ(f.memory_map[0].len, f.core().get_memory_size(RETRO_MEMORY_SYSTEM_RAM));
        EXPECT_EQ(f.memory_map[0].ptr, ram());
        EXPECT_TRUE(f.memory_map[0].flags & RETRO_MEMDESC_SYSTEM_RAM);
        ram()[0x1234] = 0xA5;
        EXPECT_EQ(f.read_mapped(0x1234), 0xA5);
        if (c.save_bytes) {
            EXPECT_EQ(f.memory_map[1].start, 0x10000u);
            EXPECT_EQ(f.memory_map[1].len, c.save_bytes);
            EXPECT_EQ(f.memory_map[1].ptr, f.core().get_memory_data(RETRO_MEMORY_SAVE_RAM));
            EXPECT_TRUE(f.memory_map[1].flags & RETRO_MEMDESC_SAVE_RAM);
        }
        if (c.marked) {
            EXPECT_EQ(f.read_mapped(c.marked), c.value);
        }
        EXPECT_EQ(f.read_mapped(0x10000 + c.save_bytes), -1);
        unload();
    }
}

// Run-ahead's hidden frames ask for no picture (or no sound): none is sent.
TEST_F(Libretro, AudioVideoEnableIsHonoured) {
    const struct {
        int enable;  // -1: the front end does not answer
        bool pictures, sound;
    } cases[] = {{-1, true, true}, {3, true, true}, {2, false, true}, {1, true, false}, {0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enable);
        f.start();
        f.audio_video_enable = c.enable;
        load(demo_cart());
        f.run(5);
        EXPECT_EQ(f.pictures + f.dupes > 0, c.pictures);
        EXPECT_EQ(!f.audio.empty(), c.sound);
        unload();
    }
}

// Both ways of declaring options give the same keys, values and defaults.
class LibretroOptions : public Libretro, public ::testing::WithParamInterface<unsigned> {};

TEST_P(LibretroOptions, AreDeclaredWithTheirDefaults) {
    f.core().deinit();
    f.start(GetParam());
    const std::map<std::string, std::pair<std::string, std::vector<std::string>>> expected = {
        {"volarion_frame_skip", {"0", {"0", "1", "2", "4", "8"}}},
        {"volarion_mono_shades", {"grey", {"grey", "green", "amber", "mono_lcd"}}},
        {"volarion_lcd_blend", {"off", {"off", "average", "decay"}}},
        {"volarion_lcd_correct", {"disabled", {"disabled", "enabled"}}},
        {"volarion_turbo_a", {"0", {"0", "5", "8", "10", "12", "15", "20", "30"}}},
        {"volarion_turbo_b", {"0", {"0", "5", "8", "10", "12", "15", "20", "30"}}},
        {"volarion_turbo_other", {"0", {"0", "5", "8", "10", "12", "15", "20", "30"}}},
        {"volarion_rotation", {"auto", {"auto", "level", "upright"}}},
        {"volarion_sound", {"enabled", {"enabled", "disabled"}}},
        {"volarion_pcm", {"enabled", {"enabled", "disabled"}}},
        {"volarion_noise", {"enabled", {"enabled", "disabled"}}},
        {"volarion_channel_1", {"enabled", {"enabled", "disabled"}}},
        {"volarion_channel_2", {"enabled", {"enabled", "disabled"}}},
        {"volarion_channel_3", {"enabled", {"enabled", "disabled"}}},
        {"volarion_channel_4", {"enabled", {"enabled", "disabled"}}},
        {"volarion_hyper_voice", {"enabled", {"enabled", "disabled"}}},
        {"volarion_model", {"auto", {"auto", "mono", "color"}}},
        {"volarion_headphones", {"enabled", {"enabled", "disabled"}}},
    };
    ASSERT_EQ(f.options.size(), expected.size());
    for (const auto& [key, want] : expected) {
        ASSERT_TRUE(f.options.count(key)) << key;
        EXPECT_EQ(f.options[key].default_value, want.first) << key;
        EXPECT_EQ(f.options[key].values, want.second) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, LibretroOptions, ::testing::Values(0u, 1u));

TEST_F(Libretro, RefusesWhatIsNotACartridge) {
    std::vector<uint8_t> junk = {1, 2, 3};
    EXPECT_FALSE(f.load_bytes(junk, "/tmp/junk.ws"));
    ASSERT_FALSE(f.log.empty());
    EXPECT_NE(f.log.back().find("junk.ws"), std::string::npos) << f.log.back();
    f.run(2);  // nothing to run: no picture, no sound, no crash
    EXPECT_EQ(f.pictures + f.dupes, 0);
    EXPECT_TRUE(f.audio.empty());
    EXPECT_EQ(f.core().serialize_size(), 0u);
    EXPECT_EQ(f.core().get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
}

struct PictureCase {
    const char* cart;  // test cartridge name, or "demo"
    const char* frame_skip;
    int frames;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.cart << " skip " << c.frame_skip << " frames " << c.frames;
}

class LibretroPicture : public Libretro, public ::testing::WithParamInterface<PictureCase> {};

// The core's picture is the runner's screenshot of the same frame, pixel for pixel.
TEST_P(LibretroPicture, MatchesTheRunnersScreenshot) {
    const PictureCase& c = GetParam();
    const std::string cart = std::string(c.cart) == "demo" ? demo_cart() : test_rom(c.cart);
    f.set_option("volarion_frame_skip", c.frame_skip);
    load(cart);
    f.run(c.frames);
    ASSERT_EQ(f.picture.size(), size_t{kPixels});

    const std::string dir = temp_dir("libretro");
    const std::string png = dir + "/picture.png";
    const RunResult run = run_runner({cart, "--frames", std::to_string(c.frames), "--frame-skip", c.frame_skip, "--screenshot", png},
                                     false);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    int w = 0, h = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(read_png_rgb(png, w, h, expected));
    ASSERT_EQ(w, 224);
    ASSERT_EQ(h, 144);
    EXPECT_TRUE(to_rgb(f.picture) == expected);
    std::filesystem::remove_all(dir);
    // Not a blank picture that would match anything blank.
    EXPECT_NE(std::count(f.picture.begin(), f.picture.end(), f.picture[0]), kPixels);
}

INSTANTIATE_TEST_SUITE_P(Carts, LibretroPicture,
                         ::testing::Values(PictureCase{"demo", "0", 300}, PictureCase{"demo", "1", 301},
                                           PictureCase{"video_corner", "0", 8},
                                           PictureCase{"libretro_probe", "0", 12}));

// The sound comes in step with emulated time: the console's 24,000 stereo
// frames per emulated second, 318 for each frame of 159 lines (316 for the
// first, which lacks line 0: the console starts in line 1).
TEST_F(Libretro, SoundKeepsStepWithEmulatedTime) {
    load(demo_cart());
    const int frames = 1510;  // 20 s of play
    f.run(frames);
    const double exact = (frames * 159.0 - 1) * 256.0 * 24000.0 / 3072000.0;
    ASSERT_EQ(f.audio_calls.size(), size_t(frames));
    size_t total = 0;
    for (size_t i = 0; i < f.audio_calls.size(); ++i) {
        EXPECT_EQ(f.audio_calls[i], i == 0 ? 316u : 318u) << i;
        total += f.audio_calls[i];
    }
    EXPECT_LT(std::fabs(double(total) - exact), 1.0) << total << " vs " << exact;
    EXPECT_TRUE(std::any_of(f.audio.begin(), f.audio.end(), [](int16_t s) { return s != 0; }));
}

TEST_F(Libretro, SoundSwitchSilencesTheCore) {
    f.set_option("volarion_sound", "disabled");
    load(demo_cart());
    f.run(300);
    ASSERT_EQ(f.audio_calls.size(), 300u);  // silence still comes in step
    EXPECT_TRUE(std::all_of(f.audio.begin(), f.audio.end(), [](int16_t s) { return s == 0; }));
}

struct InputCase {
    const char* rotation;  // the core option
    int pad_id;            // RetroPad button held, or -1 for the stick
    int16_t stick_x, stick_y;
    uint16_t console;  // the buttons the game sees
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.rotation << " pad " << c.pad_id << " stick " << c.stick_x << "," << c.stick_y << " -> 0x" << std::hex
        << c.console;
}

class LibretroInput : public Libretro, public ::testing::WithParamInterface<InputCase> {};

TEST_P(LibretroInput, PlaysTheConsoleButton) {
    const InputCase& c = GetParam();
    f.set_option("volarion_rotation", c.rotation);
    load(test_rom("libretro_probe"));
    if (c.pad_id >= 0) f.pad.insert(unsigned(c.pad_id));
    f.right_x = c.stick_x;
    f.right_y = c.stick_y;
    f.run(3);
    EXPECT_EQ(ram_word(kProbeKeys), c.console);
    f.pad.clear();
    f.right_x = f.right_y = 0;
    f.run(2);
    EXPECT_EQ(ram_word(kProbeKeys), 0);
}

constexpr int16_t kFar = 0x7000, kSlight = 0x2000;

INSTANTIATE_TEST_SUITE_P(
    Level, LibretroInput,
    ::testing::Values(InputCase{"level", RETRO_DEVICE_ID_JOYPAD_UP, 0, 0, kX1},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_RIGHT, 0, 0, kX2},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_DOWN, 0, 0, kX3},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_LEFT, 0, 0, kX4},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_A, 0, 0, kA},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_B, 0, 0, kB},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_START, 0, 0, kStart},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_X, 0, 0, kY1},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_R, 0, 0, kY2},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_L, 0, 0, kY3},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_Y, 0, 0, kY4},
                      InputCase{"level", RETRO_DEVICE_ID_JOYPAD_SELECT, 0, 0, 0},
                      InputCase{"level", -1, 0, -kFar, kY1}, InputCase{"level", -1, kFar, 0, kY2},
                      InputCase{"level", -1, 0, kFar, kY3}, InputCase{"level", -1, -kFar, 0, kY4},
                      InputCase{"level", -1, kSlight, -kSlight, 0},
                      InputCase{"level", -1, kFar, kFar, kY2 | kY3}));

INSTANTIATE_TEST_SUITE_P(
    Upright, LibretroInput,
    ::testing::Values(InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_LEFT, 0, 0, kY1},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_UP, 0, 0, kY2},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_RIGHT, 0, 0, kY3},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_DOWN, 0, 0, kY4},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_Y, 0, 0, kX1},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_X, 0, 0, kX2},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_A, 0, 0, kX3},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_B, 0, 0, kX4},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_R, 0, 0, kA},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_L, 0, 0, kB},
                      InputCase{"upright", RETRO_DEVICE_ID_JOYPAD_START, 0, 0, kStart},
                      InputCase{"upright", -1, -kFar, 0, kX1}, InputCase{"upright", -1, 0, -kFar, kX2},
                      InputCase{"upright", -1, kFar, 0, kX3}, InputCase{"upright", -1, 0, kFar, kX4}));

// Each descriptor names the console button its input plays, and together
// they cover all eleven, for either orientation.
TEST_F(Libretro, InputDescriptorsNameWhatTheyPlay) {
    static const std::map<uint16_t, std::string> kNames = {
        {kY1, "Y1"}, {kY2, "Y2"}, {kY3, "Y3"}, {kY4, "Y4"}, {kX1, "X1"}, {kX2, "X2"},
        {kX3, "X3"}, {kX4, "X4"}, {kA, "A"},   {kB, "B"},   {kStart, "Start"}};
    for (const char* rotation : {"level", "upright"}) {
        SCOPED_TRACE(rotation);
        f.set_option("volarion_rotation", rotation);
        load(test_rom("libretro_probe"));
        const std::vector<Descriptor> descriptors = f.descriptors;
        ASSERT_FALSE(descriptors.empty());
        uint16_t covered = 0;
        for (const Descriptor& d : descriptors) {
            SCOPED_TRACE(d.description);
            if (d.device != RETRO_DEVICE_JOYPAD) continue;
            f.pad = {d.id};
            f.run(3);
            const uint16_t got = ram_word(kProbeKeys);
            ASSERT_EQ(__builtin_popcount(got), 1);
            EXPECT_EQ(d.description.rfind(kNames.at(got), 0), 0u);
            covered |= got;
        }
        EXPECT_EQ(covered, kElevenButtons);
        unload();
    }
}

// The probe lights the upright segment while A is held and the level one
// while B is held: the picture turns and the buttons turn with it.
TEST_F(Libretro, RotationFollowsTheOrientationSegments) {
    load(test_rom("libretro_probe"));
    ASSERT_FALSE(f.rotations.empty());
    EXPECT_EQ(f.rotations.back(), 0u);  // the footer says level
    f.pad = {RETRO_DEVICE_ID_JOYPAD_A};  // the console's A, held level
    f.run(3);
    EXPECT_EQ(f.rotations.back(), 1u);  // a quarter turn anticlockwise
    ASSERT_FALSE(f.aspects.empty());
    EXPECT_FLOAT_EQ(f.aspects.back(), 144.0f / 224.0f);  // the screen to fill is now upright
    // The buttons follow: the console's A is now on R, B on L.
    f.pad = {RETRO_DEVICE_ID_JOYPAD_R};
    f.run(3);
    EXPECT_EQ(ram_word(kProbeKeys), kA);
    EXPECT_EQ(f.rotations.back(), 1u);
    f.pad = {RETRO_DEVICE_ID_JOYPAD_L};
    f.run(3);
    EXPECT_EQ(f.rotations.back(), 0u);
    EXPECT_FLOAT_EQ(f.aspects.back(), 224.0f / 144.0f);
    EXPECT_EQ(ram_word(kProbeKeys), kY3);  // level again: L plays Y3
    const size_t turns = f.rotations.size();
    f.pad.clear();
    f.run(5);
    EXPECT_EQ(f.rotations.size(), turns);  // told once per change, not every frame

    // A fixed rotation ignores the segments, and a change of the option
    // applies while playing.
    f.set_option("volarion_rotation", "level");
    f.pad = {RETRO_DEVICE_ID_JOYPAD_A};
    f.run(3);
    EXPECT_EQ(f.rotations.back(), 0u);
    f.set_option("volarion_rotation", "upright");
    f.pad.clear();
    f.run(1);
    EXPECT_EQ(f.rotations.back(), 1u);
}

TEST_F(Libretro, UprightCartridgeStartsTurned) {
    load(test_rom("video_corner"));  // its footer says upright
    ASSERT_FALSE(f.rotations.empty());
    EXPECT_EQ(f.rotations.back(), 1u);
    retro_system_av_info av{};
    f.core().get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 224u);  // sent unturned; the front end turns it
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 144.0f / 224.0f);
}

TEST_F(Libretro, UprightGameStaysLevelShapedWhereTheFrontEndCannotTurnIt) {
    f.can_rotate = false;
    load(test_rom("video_corner"));
    retro_system_av_info av{};
    f.core().get_system_av_info(&av);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 224.0f / 144.0f);
    ASSERT_FALSE(f.descriptors.empty());  // the buttons still follow the game
    EXPECT_EQ(f.descriptors.front().description.rfind("Y1", 0), 0u);
}

TEST_F(Libretro, SerializeRoundTripReplaysIdentically) {
    load(demo_cart());
    const size_t size = f.core().serialize_size();
    ASSERT_GT(size, 0u);
    const std::vector<unsigned> pattern = {RETRO_DEVICE_ID_JOYPAD_RIGHT, RETRO_DEVICE_ID_JOYPAD_A,
                                           RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_B};
    record_frames(f, 100, pattern);
    EXPECT_EQ(f.core().serialize_size(), size);  // fixed for the cartridge, for rewind and run-ahead
    const std::vector<uint8_t> saved = state();
    const Record first = record_frames(f, 60, pattern);
    ASSERT_TRUE(f.core().unserialize(saved.data(), saved.size()));
    const Record again = record_frames(f, 60, pattern);
    EXPECT_TRUE(first == again);
    std::vector<uint8_t> small(size - 1);
    EXPECT_FALSE(f.core().serialize(small.data(), small.size()));
}

// A state that does not fit is refused and the machine goes on as if
// nothing had happened.
TEST_F(Libretro, RefusedStatesLeaveTheGameAlone) {
    load(test_rom("libretro_probe"));
    f.run(5);
    const std::vector<uint8_t> other = state();  // another cartridge's
    unload();
    load(demo_cart());
    f.run(50);
    const std::vector<uint8_t> good = state();
    ASSERT_GT(good.size(), 1u);
    ASSERT_GT(other.size(), 0u);
    const Record reference = record_frames(f, 30);

    std::vector<uint8_t> flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
        {"truncated", truncated}, {"flipped byte", flipped}, {"other cartridge", other},
        {"zeros", std::vector<uint8_t>(good.size(), 0)}};
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(f.core().unserialize(good.data(), good.size()));
        EXPECT_FALSE(f.core().unserialize(bytes.data(), bytes.size()));
        EXPECT_TRUE(record_frames(f, 30) == reference);
    }
    EXPECT_FALSE(f.core().unserialize(good.data(), 0));
}

TEST_F(Libretro, SaveRamAndSystemRamAreTheMachines) {
    load(test_rom("libretro_probe"));
    ASSERT_EQ(f.core().get_memory_size(RETRO_MEMORY_SAVE_RAM), 8192u);
    ASSERT_NE(save(), nullptr);
    EXPECT_EQ(f.core().get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 65536u);
    // The front end loads its save file before the first frame.
    save()[kProbeSaveIn] = 0x41;
    f.run(3);
    EXPECT_EQ(save()[kProbeRuns], 1);
    EXPECT_EQ(save()[kProbeSaveOut], 0x42);
    EXPECT_GE(ram_word(kProbeFrames), 1);
    const std::vector<uint8_t> saved(save(), save() + 8192);
    unload();

    load(test_rom("libretro_probe"));
    EXPECT_EQ(save()[kProbeRuns], 0);  // a fresh game has none of the last one's memory
    std::copy(saved.begin(), saved.end(), save());
    f.run(3);
    EXPECT_EQ(save()[kProbeRuns], 2);
    EXPECT_EQ(save()[kProbeSaveOut], 0x42);
    unload();

    load(test_rom("libretro_eeprom"));  // an EEPROM is save RAM as well
    ASSERT_EQ(f.core().get_memory_size(RETRO_MEMORY_SAVE_RAM), 128u);
    save()[0] = 0x34;
    save()[1] = 0x12;
    f.run(2);
    EXPECT_EQ(ram_word(0x0100), 0x1234);  // the game read what the front end loaded
    EXPECT_EQ(save()[2], 0x35);           // and the front end sees what the game wrote
    EXPECT_EQ(save()[3], 0x12);
    unload();

    load(test_rom("core_idle"));  // no save memory
    EXPECT_EQ(f.core().get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
    EXPECT_EQ(save(), nullptr);
}

// A held with L2 fires at the turbo rate of the core options; without a
// rate it stays held.
TEST_F(Libretro, TurboPressesAndReleasesWhileL2IsHeld) {
    for (const char* rate : {"30", "0"}) {
        SCOPED_TRACE(rate);
        f.set_option("volarion_turbo_a", rate);
        // The probe lights the upright segment on A: keep the buttons level.
        f.set_option("volarion_rotation", "level");
        load(test_rom("libretro_probe"));
        f.pad.insert(RETRO_DEVICE_ID_JOYPAD_L2);
        f.pad.insert(RETRO_DEVICE_ID_JOYPAD_A);
        f.run(3);
        int pressed = 0, changes = 0;
        bool was = true;
        for (int i = 0; i < 30; ++i) {
            f.run(1);
            const uint16_t keys = ram_word(kProbeKeys);
            EXPECT_TRUE(keys == 0 || keys == kA) << std::hex << unsigned(keys) << " A " << unsigned(kA);
            const bool now = keys == kA;
            pressed += now;
            changes += now != was;
            was = now;
        }
        if (std::string(rate) == "30") {
            EXPECT_GE(changes, 20);  // 30 presses a second: about 24 changes in 30 frames
            EXPECT_NEAR(pressed, 15, 4);
        } else {
            EXPECT_EQ(pressed, 30);
        }
        f.pad.clear();
        unload();
    }
}

// retro_cheat_set takes Volarion's codes (host_value copies its ROM byte
// at 0xF0200 into RAM 0x0100); another syntax is refused, turning nothing on.
TEST_F(Libretro, CheatsSetTurnOffAndReset) {
    load(test_rom("host_value"));
    f.core().cheat_set(0, true, "00500=77+F0200=99?11");
    f.core().cheat_set(1, true, "0500:66");  // not ours: refused
    f.run(2);
    EXPECT_EQ(ram()[0x500], 0x77);
    EXPECT_EQ(ram()[0x100], 0x99);
    f.core().cheat_set(0, false, "00500=77+F0200=99?11");
    f.core().cheat_set(1, true, "10002=55");
    f.run(2);
    EXPECT_EQ(ram()[0x100], 0x11);
    EXPECT_EQ(save()[2], 0x55);
    f.core().cheat_reset();
    save()[2] = 0;
    f.run(2);
    EXPECT_EQ(save()[2], 0);
}

TEST_F(Libretro, ResetRestartsKeepingTheSaveMemory) {
    load(test_rom("libretro_probe"));
    f.run(20);
    EXPECT_GE(ram_word(kProbeFrames), 15);
    f.core().reset();
    f.run(3);
    EXPECT_LE(ram_word(kProbeFrames), 3);
    EXPECT_EQ(save()[kProbeRuns], 2);
}

// Unloading and loading another game in the same process leaves nothing of
// the earlier one: the second run of the probe is the first one again.
TEST_F(Libretro, ReloadLeavesNothingBehind) {
    load(test_rom("libretro_probe"));
    const Record first = record_frames(f, 30, {RETRO_DEVICE_ID_JOYPAD_UP});
    unload();
    load(demo_cart());
    record_frames(f, 200, {RETRO_DEVICE_ID_JOYPAD_A, RETRO_DEVICE_ID_JOYPAD_RIGHT});
    f.core().reset();
    f.run(10);
    unload();
    load(test_rom("libretro_probe"));
    const Record second = record_frames(f, 30, {RETRO_DEVICE_ID_JOYPAD_UP});
    EXPECT_TRUE(first == second);
}

class LibretroFrameSkip : public Libretro, public ::testing::WithParamInterface<bool> {};

// Skipped frames are duplicates: NULL where the front end can repeat the
// last picture, the last picture again where it cannot.
TEST_P(LibretroFrameSkip, RepeatsTheLastPicture) {
    const bool dupe = GetParam();
    f.core().deinit();
    f.start(1, dupe);
    f.set_option("volarion_frame_skip", "1");
    load(demo_cart());
    f.run(100);
    int drawn = 0, repeated = 0;
    std::vector<uint16_t> last = f.picture;
    for (int i = 0; i < 20; ++i) {
        const int pictures = f.pictures, dupes = f.dupes;
        f.run(1);
        ASSERT_EQ(f.pictures + f.dupes, pictures + dupes + 1);  // one video call a frame
        if (f.dupes > dupes) {
            EXPECT_TRUE(dupe);
            ++repeated;
        } else if (f.picture == last) {
            ++repeated;
        } else {
            ++drawn;
        }
        last = f.picture;
    }
    // Every second frame is drawn (the demo moves on each drawn frame).
    EXPECT_EQ(drawn, 10);
    EXPECT_EQ(repeated, 10);
    if (!dupe) {
        EXPECT_EQ(f.dupes, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Dupe, LibretroFrameSkip, ::testing::Bool());

// A monochrome game can be shown in the tint of a green or amber LCD; colour
// pictures are left as they are.
TEST_F(Libretro, MonochromeShadesTintOnlyMonochromePictures) {
    load(test_rom("libretro_probe"));
    f.run(6);
    const std::vector<uint16_t> grey = f.picture;
    const size_t upper = 36 * 224, lower = 108 * 224;  // rows well inside each half
    const uint16_t top = grey[upper], bottom = grey[lower];
    ASSERT_NE(top, bottom);
    for (const char* shades : {"green", "amber", "mono_lcd"}) {
        SCOPED_TRACE(shades);
        f.set_option("volarion_mono_shades", shades);
        f.run(1);
        const std::vector<uint16_t>& tinted = f.picture;
        const uint16_t t = tinted[upper], b = tinted[lower];
        EXPECT_NE(t, b);
        for (const uint16_t p : {t, b}) {
            const int r = p >> 11, g = (p >> 5) & 0x3F, bl = p & 0x1F;
            EXPECT_FALSE(r * 2 == g && bl == r) << std::hex << p;  // no longer grey
        }
        // Where the grey picture was one shade, the tinted one is one colour.
        for (int i = 0; i < kPixels; ++i)
            ASSERT_EQ(tinted[i], grey[i] == top ? t : b) << i;
        // Brighter stays brighter.
        EXPECT_EQ((t >> 5 & 0x3F) > (b >> 5 & 0x3F), (top >> 5 & 0x3F) > (bottom >> 5 & 0x3F));
    }
    unload();

    load(demo_cart());
    f.run(200);
    const std::vector<uint16_t> tinted_demo = f.picture;
    unload();
    f.set_option("volarion_mono_shades", "grey");
    load(demo_cart());
    f.run(200);
    EXPECT_TRUE(tinted_demo == f.picture);
}

}  // namespace
}  // namespace volarion::test

namespace volarion::test {
namespace {

// A core that never got an environment (as before retro_set_environment)
// and calls in any order the API allows: nothing crashes, a game without an
// environment is refused, and the usual order works afterwards.
TEST_F(Libretro, SurvivesAnyCallOrder) {
    const CoreApi& c = f.core();
    c.deinit();
    c.set_environment(nullptr);
    c.set_video_refresh(nullptr);
    c.set_audio_sample_batch(nullptr);
    c.set_input_poll(nullptr);
    c.set_input_state(nullptr);
    c.init();
    retro_system_av_info av{};
    c.get_system_av_info(&av);
    c.run();
    c.reset();
    c.cheat_set(0, true, "12345=01");
    c.cheat_reset();
    EXPECT_EQ(c.serialize_size(), 0u);
    uint8_t buffer[16] = {};
    EXPECT_FALSE(c.serialize(buffer, sizeof buffer));
    EXPECT_FALSE(c.unserialize(buffer, sizeof buffer));
    EXPECT_EQ(c.get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
    EXPECT_EQ(c.get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 0u);
    const std::vector<uint8_t> demo = read_file(demo_cart());
    retro_game_info game{};
    game.path = "demo.wsc";
    game.data = demo.data();
    game.size = demo.size();
    EXPECT_FALSE(c.load_game(&game)) << "a game without an environment";
    c.run();
    c.unload_game();
    c.unload_game();
    c.deinit();
    c.deinit();

    // Callbacks after the environment, a game loaded twice without an
    // unload, the size asked before and after a run.
    c.init();
    f.start();
    ASSERT_TRUE(c.load_game(&game));
    ASSERT_TRUE(c.load_game(&game));
    loaded = true;
    const size_t size = c.serialize_size();
    ASSERT_GT(size, 0u);
    f.run(20);
    c.reset();
    f.run(3);
    EXPECT_EQ(c.serialize_size(), size);
}

// Hostile states with a right checksum: each is refused, and the game goes
// on as if nothing had happened, or taken, and then it runs with states of
// the same size. A state of the wrong size is refused; a larger buffer is
// taken only with the zeros retro_serialize pads with.
TEST_F(Libretro, HostileStatesAreRefusedOrRunOn) {
    load(demo_cart());
    const std::vector<unsigned> pattern = {RETRO_DEVICE_ID_JOYPAD_A, RETRO_DEVICE_ID_JOYPAD_RIGHT};
    record_frames(f, 60, pattern);
    const std::vector<uint8_t> good = state();
    const size_t size = good.size();
    const Record reference = record_frames(f, 10);

    std::vector<uint8_t> padded = good;
    padded.resize(size + 64, 0);
    ASSERT_TRUE(f.core().unserialize(padded.data(), padded.size()));
    padded.back() = 1;
    EXPECT_FALSE(f.core().unserialize(padded.data(), padded.size()));
    EXPECT_FALSE(f.core().unserialize(good.data(), size - 1));

    // Magic, version, footer, ROM checksum and size, then the sections (a
    // tag and a length each): the mutants go into the small ones, where the
    // registers and counters are, not into memory and pictures.
    constexpr size_t kHeader = 8 + 4 + 10 + 4 + 8;
    std::vector<std::pair<size_t, size_t>> small;  // body offset, length
    for (size_t at = kHeader; at + 8 <= size - 4;) {
        const size_t length = good[at + 4] | (good[at + 5] << 8) | (good[at + 6] << 16) | (size_t{good[at + 7]} << 24);
        if (length > 0 && length <= 8192) small.emplace_back(at + 8, length);
        at += 8 + length;
    }
    ASSERT_GE(small.size(), 3u);
    int refused = 0, taken = 0;
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 1 + i % 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            const auto& [start, length] = small[(seed >> 8) % small.size()];
            const size_t at = start + (seed >> 12) % length;
            static const uint8_t kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
            bad[at] = kValues[(seed >> 28) % 5];
        }
        const uint32_t crc = crc32(0, bad.data(), static_cast<uInt>(size - 4));
        for (int b = 0; b < 4; ++b) bad[size - 4 + b] = static_cast<uint8_t>(crc >> (8 * b));
        ASSERT_TRUE(f.core().unserialize(good.data(), size));
        if (!f.core().unserialize(bad.data(), size)) {
            ++refused;
            ASSERT_TRUE(record_frames(f, 10) == reference) << "mutant " << i << ": a refused state changed the game";
            continue;
        }
        ++taken;
        f.run(10);
        ASSERT_EQ(f.core().serialize_size(), size) << "mutant " << i;
        ASSERT_EQ(state().size(), size);
    }
    EXPECT_GT(refused, 0);
    std::printf("%d hostile states refused, %d taken\n", refused, taken);
}

}  // namespace
}  // namespace volarion::test
