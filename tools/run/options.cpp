#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace volarion::run {

namespace {

bool parse_long(const char* text, long min, long max, long& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace

void print_usage() {
    std::printf(
        "usage: volarion-run CARTRIDGE [options]\n"
        "Runs a WonderSwan cartridge image (.ws, .wsc) headless, unpaced.\n"
        "\n"
        "  --frames N          emulate N frames (default 60; each as long as port 0x16 makes it)\n"
        "  --dump FILE         write CPU registers, ports 0x00-0xFF and internal RAM as JSON\n"
        "  --wav FILE          record the sound as 16-bit stereo WAV at 44100 Hz, in step with\n"
        "                      emulated time (each frame adds the samples it lasts)\n"
        "  --benchmark         print the emulation speed measured over the run\n"
        "  --screenshot FILE   write the console picture (224 x 144) of the last presented frame as PNG\n"
        "  --device-screenshot FILE\n"
        "                      write the whole 240 x 320 device screen as PNG\n"
        "  --frame-skip N      frames left undrawn after each drawn one: 0, 1, 2, 4 or 8 (default 1)\n"
        "  --no-debug-monitor  leave out the frame-time digits in the device screen's picture corner\n"
        "  --portable-renderer draw with the renderer's portable routines, which hosts without AVX2\n"
        "                      take, also on a host that has AVX2 (the same pixels)\n"
        "  --rotation auto|level|upright\n"
        "                      how the device screen holds the picture: as the game asks (its footer,\n"
        "                      then the LCD's orientation segments; the default), or always one way\n"
        "  --press FRAME:BUTTONS\n"
        "                      from frame FRAME (0 = the first) hold BUTTONS, a comma list, until the\n"
        "                      next --press; an empty list or \"none\" releases all. Repeatable,\n"
        "                      in frame order.\n"
        "  --load-state FILE   load the save state FILE before the first frame\n"
        "  --save-state FILE   write the machine's state to FILE after the last frame\n"
        "  --help              show this text\n"
        "\n"
        "CARTRIDGE may be \"demo\", the built-in demo cartridge (use ./demo for a file of that name).\n"
        "\n"
        "Buttons and their key_state bits:\n");
    for (const Button& b : kButtons) {
        int bit = 0;
        while ((b.bit >> bit) != 1) ++bit;
        std::printf("  %-6s bit %-2d (0x%04X)  %s\n", b.name, bit, b.bit, b.what);
    }
    std::printf(
        "\n"
        "The save file beside the cartridge (its name with the extension .sv1) is read at\n"
        "start and written back at exit, also when the run is ended by SIGINT, SIGTERM or\n"
        "SIGHUP. Outputs are never the cartridge or its save file; each is written whole\n"
        "or not at all, and each one's folder is checked before the first frame. An output\n"
        "to /dev/stdout, /dev/stderr or /dev/fd/N goes to that stream as it is (a pipe, a\n"
        "terminal or the file the shell opened).\n");
}

bool parse_options(int argc, char** argv, Options& options, std::string& error, bool& help) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The option's value. One that starts with "--" is the next option,
        // not a value: taking it would swallow that option.
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = arg + " needs " + what;
                return nullptr;
            }
            const std::string value = argv[i + 1];
            if (value.rfind("--", 0) == 0) {
                error = arg + " needs " + what + ", not the option '" + value + "'";
                return nullptr;
            }
            return argv[++i];
        };
        // A file name to write: never empty.
        auto next_path = [&](const char* what) -> const char* {
            const char* v = next(what);
            if (v && *v == '\0') {
                error = arg + " needs " + what + ", not an empty one";
                return nullptr;
            }
            return v;
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        } else if (arg == "--frames") {
            const char* v = next("a number of frames");
            if (!v) return false;
            if (!parse_long(v, 0, 100000000, options.frames)) {
                error = "--frames needs a whole number from 0 to 100000000, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--cycles") {
            // Gone with the slices: its value, if one follows, is skipped and
            // the run goes on (main warns once).
            if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) ++i;
            options.old_cycles_option = true;
        } else if (arg == "--dump") {
            const char* v = next_path("a file name");
            if (!v) return false;
            options.dump_path = v;
        } else if (arg == "--wav") {
            const char* v = next_path("a file name");
            if (!v) return false;
            options.wav_path = v;
        } else if (arg == "--benchmark") {
            options.benchmark = true;
        } else if (arg == "--screenshot" || arg == "--device-screenshot") {
            const char* v = next_path("a PNG file name");
            if (!v) return false;
            (arg == "--screenshot" ? options.screenshot_path : options.device_screenshot_path) = v;
        } else if (arg == "--frame-skip") {
            const char* v = next("0, 1, 2, 4 or 8");
            if (!v) return false;
            long n = 0;
            if (!parse_long(v, 0, 8, n) || n == 3 || (n > 4 && n < 8)) {
                error = "--frame-skip must be 0, 1, 2, 4 or 8, not '" + std::string(v) + "'";
                return false;
            }
            options.frame_skip = static_cast<int>(n);
        } else if (arg == "--rotation") {
            const char* v = next("auto, level or upright");
            if (!v) return false;
            const std::string r = v;
            if (r == "auto")
                options.rotation = Options::Rotation::automatic;
            else if (r == "level")
                options.rotation = Options::Rotation::level;
            else if (r == "upright")
                options.rotation = Options::Rotation::upright;
            else {
                error = "--rotation must be auto, level or upright, not '" + r + "'";
                return false;
            }
        } else if (arg == "--save-state" || arg == "--load-state") {
            const char* v = next_path("a file name");
            if (!v) return false;
            (arg == "--save-state" ? options.save_state_path : options.load_state_path) = v;
        } else if (arg == "--no-debug-monitor") {
            options.debug_monitor = false;
        } else if (arg == "--portable-renderer") {
            options.portable_renderer = true;
        } else if (arg == "--press") {
            const char* v = next("FRAME:BUTTONS");
            if (!v) return false;
            Press press{};
            if (!parse_press(v, press, error)) return false;
            // Each --press holds until the next one: given out of frame order,
            // the command line would not say what is held when.
            if (!options.presses.empty() && press.frame < options.presses.back().frame) {
                error = "--press " + std::string(v) + ": frame " + std::to_string(press.frame) +
                        " comes before the previous --press's frame " + std::to_string(options.presses.back().frame) +
                        "; give the presses in frame order";
                return false;
            }
            options.presses.push_back(press);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg + " (see --help)";
            return false;
        } else if (options.cartridge.empty()) {
            if (arg.empty()) {
                error = "the cartridge's name is empty";
                return false;
            }
            options.cartridge = arg;
        } else {
            error = "more than one cartridge given: '" + options.cartridge + "' and '" + arg + "'";
            return false;
        }
    }
    if (options.cartridge.empty()) {
        error = "no cartridge given (see --help)";
        return false;
    }
    return true;
}

}  // namespace volarion::run
