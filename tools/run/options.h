// Command line of volarion-run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buttons.h"
#include "debug_run.h"
#include "host/options.h"

namespace volarion::run {

struct Options {
    std::string cartridge;
    long frames = 60;
    // The shared options the runner has flags for (--frame-skip,
    // --rotation, --debug-monitor, ...), at the runner's defaults.
    host::Settings settings = host::default_settings(host::FrontEnd::runner);
    std::string dump_path;
    std::string wav_path;
    long wav_rate = 0;  // --wav-rate; 0: the console's own 24,000 Hz
    bool benchmark = false;
    std::string screenshot_path;         // console picture of the last presented frame
    std::string device_screenshot_path;  // the whole 240 x 320 device screen
    bool portable_renderer = false;  // draw with the plain C++ line routines also where AVX2 is there
    std::vector<Press> presses;
    std::string save_state_path;  // written after the last frame
    std::string load_state_path;  // loaded before the first frame
    std::string console_eeprom_path;  // --console-eeprom: the console EEPROM's file, read and written back
    std::string entry;            // the archive's cartridge to load
    std::string patch_path;       // a patch applied on load (explicit: the save takes its name)
    std::vector<Cheat> cheats;    // --cheat, in order
    std::string record_path;      // --record: video with sound, or an animated picture
    // --trace, --break, --watch, --symbols, --profile, --gdb.
    DebugOptions debug;
    // --cycles was given: the option of the CPU slices, which are gone.
    bool old_cycles_option = false;
};

// Name of the built-in demo cartridge.
inline constexpr const char* kDemoName = "demo";

// Parses argv into options. On a wrong command line returns false with a
// one-line reason in `error`; `help` is set when --help was asked for.
bool parse_options(int argc, char** argv, Options& options, std::string& error, bool& help);
void print_usage();

}  // namespace volarion::run
