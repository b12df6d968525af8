// A real libretro client: RetroArch, on a virtual X server, loads the built
// core with a cartridge, runs a fixed number of frames and writes a
// screenshot, which must be the runner's picture of the same frame.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "libretro/frontend.h"
#include "support/runner.h"

namespace volarion::test {
namespace {

// An Xvfb of our own; -displayfd lets it pick a free display number, so
// that parallel tests never race for one.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp(VOLARION_XVFB_PATH, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Runs RetroArch with a configuration of our own in folder (nothing is read
// from or written to the user's RetroArch setup) and reads its screenshot.
// gpu: the screenshot of the window as shown (turned, scaled) instead of
// the core's own picture.
bool run_retroarch(const std::string& display, const std::string& folder, const std::string& content, int frames,
                   bool gpu, Shot& shot, std::string& log) {
    const std::string config = folder + "/retroarch.cfg";
    {
        std::ofstream cfg(config);
        cfg << "video_driver = \"gl\"\naudio_driver = \"null\"\naudio_enable = \"false\"\n"
               "input_joypad_driver = \"null\"\nvideo_font_enable = \"false\"\nvideo_vsync = \"false\"\n"
               "video_fullscreen = \"false\"\nconfig_save_on_exit = \"false\"\npause_nonactive = \"false\"\n"
               "menu_driver = \"rgui\"\nvideo_gpu_screenshot = \""
            << (gpu ? "true" : "false") << "\"\n";
        for (const char* dir : {"savefile_directory", "savestate_directory", "system_directory",
                                "screenshot_directory", "libretro_directory", "rgui_config_directory",
                                "cache_directory", "playlist_directory"})
            cfg << dir << " = \"" << folder << "\"\n";
        cfg << "core_options_path = \"" << folder << "/options.cfg\"\n";
        cfg << "libretro_info_path = \"" << VOLARION_LIBRETRO_INFO_DIR << "\"\n";
    }
    const std::string png = folder + "/shot.png", log_path = folder + "/retroarch.log";
    const std::string command = "DISPLAY=" + display + " HOME='" + folder + "' XDG_CONFIG_HOME='" + folder +
                                "' timeout 120 '" VOLARION_RETROARCH_PATH "' --verbose --config '" + config +
                                "' -L '" VOLARION_LIBRETRO_PATH "' '" + content +
                                "' --max-frames=" + std::to_string(frames) + " --max-frames-ss --max-frames-ss-path='" +
                                png + "' > '" + log_path + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log_path);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return status == 0 && read_png_rgb(png, shot.width, shot.height, shot.rgb);
}

struct RetroArchCase {
    const char* cart;  // test cartridge name, or "demo"
    int frames;
    bool upright;
};

void PrintTo(const RetroArchCase& c, std::ostream* os) { *os << c.cart << " frames " << c.frames; }

class RetroArch : public ::testing::TestWithParam<RetroArchCase> {
protected:
    // A fresh folder for one RetroArch run; removed after a passing test,
    // kept with RetroArch's log after a failing one.
    std::string folder(const char* tag) {
        folders_.push_back(temp_dir(tag));
        return folders_.back();
    }
    void TearDown() override {
        if (HasFailure()) return;
        for (const std::string& f : folders_) std::filesystem::remove_all(f);
    }

private:
    std::vector<std::string> folders_;
};

TEST_P(RetroArch, PlaysTheCartridgeFromTheCore) {
    const RetroArchCase& c = GetParam();
    const std::string cart = std::string(c.cart) == "demo" ? std::string(VOLARION_DEMO_CART) : test_rom(c.cart);
    const VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

    // The core's picture, as RetroArch took it, is the runner's frame at the
    // core's default settings (every frame drawn).
    Shot raw;
    std::string log;
    ASSERT_TRUE(run_retroarch(display.name(), folder("retroarch"), cart, c.frames, false, raw, log)) << log;
    ASSERT_EQ(raw.width, 224) << log;
    ASSERT_EQ(raw.height, 144);
    const std::string expected_png = folder("retroarch-runner") + "/picture.png";
    const RunResult run = run_runner({cart, "--frames", std::to_string(c.frames), "--frame-skip", "0",
                                      "--screenshot", expected_png},
                                     false);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    Shot expected;
    ASSERT_TRUE(read_png_rgb(expected_png, expected.width, expected.height, expected.rgb));
    EXPECT_TRUE(raw.rgb == expected.rgb) << "RetroArch's screenshot differs from the runner's picture";

    // The window as shown: turned a quarter turn anticlockwise for a game
    // held upright, so the picture's top-left corner is at the bottom left.
    Shot shown;
    ASSERT_TRUE(run_retroarch(display.name(), folder("retroarch"), cart, c.frames, true, shown, log)) << log;
    ASSERT_GT(shown.width, 0);
    EXPECT_EQ(shown.height > shown.width, c.upright) << shown.width << " x " << shown.height;
    const uint8_t* corner = c.upright ? shown.at(2, shown.height - 3) : shown.at(2, 2);
    const uint8_t* source = raw.at(2, 2);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(corner[i], source[i], 8) << "component " << i;
}

// video_corner is held upright: red, with a green tile in its top-left corner.
INSTANTIATE_TEST_SUITE_P(Carts, RetroArch,
                         ::testing::Values(RetroArchCase{"demo", 300, false}, RetroArchCase{"video_corner", 10, true}));

}  // namespace
}  // namespace volarion::test
