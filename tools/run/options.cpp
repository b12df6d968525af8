/*
 * Turns the runner's command line into an Options value and prints the help text. parse_options
 * walks argv once from left to right; a branch that needs a value takes it through the lambdas
 * next or next_path, and the first error ends the parse with a reason. Flags that the chain does
 * not name are looked up by shared_option in host::option_table, which print_usage lists with the
 * same filter, so a table entry with a runner flag is both accepted and documented. Checks that
 * need the whole line wait until the loop is done.
 */
#include "options.h"

#include "host/buttons.h"
#include "volarion/version.h"
#include "host/cheats.h"
#include "host/record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace volarion::run {

namespace {

// Accepts a decimal number only if it fills the text to its end and lies in min..max; out is left
// untouched on failure. "60x" fails because end stops at the x, and "" fails because end never
// leaves text.
bool parse_long(const char* text, long min, long max, long& out) {
    // strtol reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

// The shared option a flag sets: --FLAG VALUE, or for a switch --FLAG and
// --no-FLAG.
const host::OptionDef* shared_option(const std::string& arg) {
    for (const host::OptionDef& o : host::option_table()) {
        // Entries without a runner flag are not settable here, and the comparisons below need a
        // non-null string.
        if (!o.runner_flag) continue;
        if (arg == o.runner_flag) return &o;
        // The + 2 skips the flag's leading "--", so a switch "--foo" also matches "--no-foo". This
        // relies on table flags starting with two dashes.
        if (o.is_switch && arg == std::string("--no-") + (o.runner_flag + 2)) return &o;
    }
    // Null sends parse_options on to its unknown-option and cartridge branches.
    return nullptr;
}

// Text in lines of at most 100 columns, each indented to column 22.
void print_wrapped(const std::string& text) {
    constexpr size_t kIndent = 22, kWidth = 100;
    size_t at = 0;
    while (at < text.size()) {
        // A line holds 100 - 22 = 78 characters. The search for a space starts at end itself, so a
        // word that stops exactly at the limit still fits. If no space lies after at, a longer
        // word is cut at 78 characters, which keeps the loop moving forward.
        size_t end = at + (kWidth - kIndent);
        if (end >= text.size())
            end = text.size();
        else if (const size_t space = text.rfind(' ', end); space != std::string::npos && space > at)
            end = space;
        // The empty string padded to a width of kIndent gives the 22 blanks.
        std::printf("%*s%s\n", int(kIndent), "", text.substr(at, end - at).c_str());
        // The spaces at the break are dropped, so the next line starts with a word.
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
}

}  // namespace

// Prints to stdout in three fixed blocks, with the shared settings and the button list generated
// between them. The blocks are printf formats, so a literal percent sign added to them must be
// doubled.
void print_usage() {
    std::printf(
        "usage: volarion-run CARTRIDGE [options]\n"
        "Runs a WonderSwan cartridge image (.ws, .wsc) headless, unpaced.\n"
        "\n"
        "  --frames N          emulate N frames (default 60; each as long as port 0x16 makes it)\n"
        "  --dump FILE         write CPU registers, ports 0x00-0xFF and internal RAM as JSON\n"
        "  --wav FILE          record the sound as 16-bit stereo WAV at the console's 24000 Hz, in\n"
        "                      step with emulated time (each frame adds the samples it lasts)\n"
        "  --wav-rate HZ       record at HZ (8000-192000) instead, converted once by the resampler\n"
        "  --benchmark         print the emulation speed measured over the run\n"
        "  --screenshot FILE   write the console picture (224 x 144) of the last presented frame as PNG\n"
        "  --device-screenshot FILE\n"
        "                      write the whole 240 x 320 device screen as PNG\n"
        "  --portable-renderer draw with the renderer's portable routines, which hosts without AVX2\n"
        "                      take, also on a host that has AVX2 (the same pixels)\n"
        "  --press FRAME:BUTTONS\n"
        "                      from frame FRAME (0 = the first) hold BUTTONS, a comma list, until the\n"
        "                      next --press; an empty list or \"none\" releases all. Repeatable,\n"
        "                      in frame order.\n"
        "  --load-state FILE   load the save state FILE before the first frame\n"
        "  --console-eeprom FILE  the console's own EEPROM (owner name, birthday, what games\n"
        "                      leave there) for the model run: read at start (a missing file\n"
        "                      is made from the defaults, a broken one kept as FILE.bak) and\n"
        "                      written back at the end when a game changed it; without it the\n"
        "                      defaults are used and nothing is written\n"
        "  --save-state FILE   write the machine's state to FILE after the last frame\n"
        "  --entry NAME        the cartridge to take out of an archive holding several\n"
        "  --patch FILE        apply the IPS, UPS or BPS patch FILE in memory (the cartridge file is\n"
        "                      not changed); the save then takes the patch's name, beside the cartridge\n"
        "  --record FILE       record the run: .mkv (FFV1 and FLAC, lossless), .mp4 (H.264 4:4:4 at\n"
        "                      quantizer 0 and AAC), .webp (animated, lossless) or .gif (animated);\n"
        "                      every emulated frame is one video frame, the sound in step with it\n"
        "  --cheat CODE        a cheat: AAAAA=VV writes VV at the 20-bit address AAAAA (RAM 00000-0FFFF,\n"
        "                      save RAM 10000-1FFFF) after every frame; AAAAA=VV?CC makes a read of ROM\n"
        "                      address AAAAA give VV where the ROM holds CC. Hex; repeatable; codes may\n"
        "                      be joined with '+'.\n"
        "\n"
        "Debugging (ADDR: a hex linear address F0100, SEG:OFF F000:0100, rom:BANK:OFFSET of the\n"
        "image, or a symbol's name):\n"
        "  --trace FILE        write one line per instruction: CS:IP, bytes, disassembly, the\n"
        "                      registers and flags after it and the cycle count; lines for\n"
        "                      interrupts taken, port writes and DMA transfers\n"
        "  --trace-count N     end the trace after N lines (the run goes on)\n"
        "  --trace-from ADDR   start the trace at the first execution of ADDR\n"
        "  --break ADDR        stop the run at the first execution of ADDR, then write the outputs\n"
        "                      asked for (the dump says why it stopped); repeatable\n"
        "  --watch ADDR[-END][:r|w|rw]\n"
        "                      stop at the first write (default), read or either of the bytes\n"
        "  --symbols FILE      names for addresses: ADDRESS NAME lines, a NASM map ([map all]) or ELF\n"
        "  --profile FILE      write the cycles spent per symbol (or per 256-byte block) after the run\n"
        "  --gdb [HOST:]PORT   serve gdb's remote protocol (127.0.0.1 unless HOST is given) and run\n"
        "                      the game as gdb says\n"
        "  Exit status: 0 when a --break or --watch stop hit, 3 when none did, 2 for a bad\n"
        "  address or file.\n"
        "\n"
        "  --help              show this text\n"
        "  --version           print the version and exit\n"
        "\n"
        "Settings shared with the app and the libretro core:\n");
    for (const host::OptionDef& o : host::option_table()) {
        if (!o.runner_flag) continue;
        // Defaults are asked for per front end; these are the runner's, the same set that
        // Options::settings starts from.
        const char* def = host::default_value(o, host::FrontEnd::runner);
        if (o.is_switch)
            std::printf("  %s, --no-%s\n", o.runner_flag, o.runner_flag + 2);
        else
            std::printf("  %s %s\n", o.runner_flag, host::value_list(o).c_str());
        // The description goes on lines of its own under the flag, at the column where the
        // descriptions in the fixed text begin.
        print_wrapped(std::string(o.description) + " (default " + def + ")");
    }
    std::printf(
        "\n"
        "CARTRIDGE may be \"demo\", the built-in demo cartridge (use ./demo for a file of that name),\n"
        "or an archive (.zip, .7z, .gz, ...) holding one. A patch beside the cartridge with its name\n"
        "(game.ips, game.ups or game.bps for game.wsc) is applied automatically.\n"
        "\n"
        "Buttons:\n");
    // Names are padded to 6 columns to line up the descriptions; a longer name would push its own
    // description to the right.
    for (const host::ConsoleButton& b : host::console_buttons()) std::printf("  %-6s %s\n", b.name, b.what);
    std::printf(
        "\n"
        "The save file beside the cartridge (its name with the extension .sv1) is read at\n"
        "start, written within 1.25 s of each change while the run goes on (at most once a\n"
        "second), and written back at exit, also when the run is ended by SIGINT, SIGTERM or\n"
        "SIGHUP. Outputs are never the cartridge or its save file; each is written whole\n"
        "or not at all, and each one's folder is checked before the first frame. An output\n"
        "to /dev/stdout, /dev/stderr or /dev/fd/N goes to that stream as it is (a pipe, a\n"
        "terminal or the file the shell opened).\n");
}

// Values go straight into options, so after a failure it still holds what came before the bad
// argument. A repeated single-value option keeps the last value, while --press, --break and
// --watch append. With --help the result is true even if no cartridge was given, so the caller has
// to look at help before using options.
bool parse_options(int argc, char** argv, Options& options, std::string& error, bool& help) {
    help = false;
    // argv[0] is the program's name. The index also moves inside the body, when an option consumes
    // its value.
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
            // rfind with position 0 tests only the start of the text. A single dash passes, so
            // "--frames -5" takes "-5" as its value and is then refused by the range check.
            if (value.rfind("--", 0) == 0) {
                error = arg + " needs " + what + ", not the option '" + value + "'";
                return nullptr;
            }
            // Advancing i here consumes the value, so the loop does not read it again as an
            // argument. The pointer returned points into argv.
            return argv[++i];
        };
        // A file name to write: never empty.
        auto next_path = [&](const char* what) -> const char* {
            const char* v = next(what);
            // A null from next already has its reason in error and is passed on unchanged. An
            // empty name must not get through, since an empty trace_path, for one, is read after
            // the loop as no --trace given.
            if (v && *v == '\0') {
                error = arg + " needs " + what + ", not an empty one";
                return nullptr;
            }
            return v;
        };
        if (arg == "--help" || arg == "-h") {
            // Stops at once: later arguments are not looked at and the checks after the loop are
            // skipped. An error earlier on the line still wins, as in "--frames x --help".
            help = true;
            return true;
        } else if (arg == "--version") {
            std::printf("volarion-run %s\n", kVersion);
            // Ends the process from inside the parser, so the caller gets no result for --version.
            std::exit(0);
        } else if (arg == "--frames") {
            const char* v = next("a number of frames");
            if (!v) return false;
            // Zero is a valid count here, and so cannot serve as a mark for "not given"; the
            // default of 60 comes from Options.
            if (!parse_long(v, 0, 100000000, options.frames)) {
                error = "--frames needs a whole number from 0 to 100000000, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--dump") {
            const char* v = next_path("a file name");
            if (!v) return false;
            options.dump_path = v;
        } else if (arg == "--wav") {
            const char* v = next_path("a file name");
            if (!v) return false;
            options.wav_path = v;
        } else if (arg == "--wav-rate") {
            const char* v = next("a sample rate in Hz");
            if (!v) return false;
            // The lower bound keeps a given rate apart from 0, which in Options stands for the
            // console's own rate.
            if (!parse_long(v, 8000, 192000, options.wav_rate)) {
                error = "--wav-rate needs a whole number of Hz from 8000 to 192000, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--benchmark") {
            options.benchmark = true;
        } else if (arg == "--screenshot" || arg == "--device-screenshot") {
            const char* v = next_path("a PNG file name");
            if (!v) return false;
            (arg == "--screenshot" ? options.screenshot_path : options.device_screenshot_path) = v;
        } else if (arg == "--console-eeprom") {
            const char* v = next_path("a file name");
            if (!v) return false;
            options.console_eeprom_path = v;
        } else if (arg == "--save-state" || arg == "--load-state") {
            const char* v = next_path("a file name");
            if (!v) return false;
            (arg == "--save-state" ? options.save_state_path : options.load_state_path) = v;
        } else if (arg == "--entry") {
            const char* v = next("an archive entry's name");
            if (!v) return false;
            options.entry = v;
        } else if (arg == "--record") {
            const char* v = next_path("a file name ending in .mkv, .mp4, .webp or .gif");
            if (!v) return false;
            // The extension is checked while parsing, so a name of an unknown kind fails before
            // the run starts. The reason arrives in error and gets the flag's name put in front.
            if (!host::Recorder::known_extension(v, error)) {
                error = "--record " + error;
                return false;
            }
            options.record_path = v;
        } else if (arg == "--cheat") {
            const char* v = next("a cheat code, AAAAA=VV or AAAAA=VV?CC");
            if (!v) return false;
            // The whole list is handed over because --cheat may be repeated and one value may hold
            // several codes joined with '+'.
            if (!host::parse_cheats(v, options.cheats, error)) {
                error = "--cheat: " + error;
                return false;
            }
        } else if (arg == "--patch") {
            const char* v = next_path("a patch file");
            if (!v) return false;
            options.patch_path = v;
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
            // Comparing with the last entry alone is enough to keep the list in frame order, since
            // each earlier one passed the same test. Equal frames are accepted: 10 after 10 is
            // stored, 9 after 10 is refused.
            options.presses.push_back(press);
        } else if (arg == "--trace" || arg == "--profile") {
            const char* v = next_path("a file name");
            if (!v) return false;
            (arg == "--trace" ? options.debug.trace_path : options.debug.profile_path) = v;
        } else if (arg == "--trace-count") {
            const char* v = next("a number of lines");
            if (!v) return false;
            // The minimum is 1 because the check after the loop reads a count of 0 as no
            // --trace-count given.
            if (!parse_long(v, 1, 1000000000000L, options.debug.trace_count)) {
                error = "--trace-count needs a whole number of lines from 1, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--trace-from" || arg == "--break" || arg == "--watch") {
            // Addresses are kept as typed and not resolved here, so a symbol's name may stand
            // before the --symbols option that defines it. --trace-from holds one address, while
            // --break and --watch collect a list.
            const char* v = next(arg == "--watch" ? "ADDR[-END][:r|w|rw]" : "an address");
            if (!v) return false;
            if (arg == "--trace-from")
                options.debug.trace_from = v;
            else
                (arg == "--break" ? options.debug.breaks : options.debug.watches).push_back(v);
        } else if (arg == "--symbols") {
            const char* v = next_path("a symbol file");
            if (!v) return false;
            options.debug.symbols_path = v;
        } else if (arg == "--gdb") {
            const char* v = next("HOST:PORT");
            if (!v) return false;
            // Stored as text; host and port are not taken apart at this point.
            options.debug.gdb_address = v;
        } else if (arg == "--cycles") {
            // The option of the CPU slices, which are gone: its value, if one
            // follows, is skipped and the run goes on (main warns once).
            if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) ++i;
            // The lambda next is not used for this option because it would make a missing value an
            // error. In "--cycles 256 game.ws" the 256 is skipped and game.ws remains the
            // cartridge.
            options.old_cycles_option = true;
        } else if (const host::OptionDef* o = shared_option(arg)) {
            // The table is asked only after the flags above, so a flag named in this chain takes
            // precedence over a table entry of the same name.
            std::string why;
            if (o->is_switch) {
                // A switch takes its value from the form of the flag and reads no further
                // argument: a word after it, such as "on", would be treated as the cartridge.
                host::set_option(options.settings, *o, arg.rfind("--no-", 0) == 0 ? "off" : "on", why);
                continue;
            }
            // The list of accepted values doubles as the wording of the "needs" message, matching
            // what print_usage shows.
            const std::string list = host::value_list(*o);
            const char* v = next(list.c_str());
            if (!v) return false;
            if (!host::set_option(options.settings, *o, v, why)) {
                error = arg + " " + why;
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Only arguments longer than one character get here, so a lone "-" is taken as a
            // cartridge name.
            error = "unknown option " + arg + " (see --help)";
            return false;
        } else if (options.cartridge.empty()) {
            // An empty options.cartridge means none was given yet, so storing an empty name would
            // let a second cartridge replace it unnoticed.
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
    // Tested after the loop because --trace may follow the options that depend on it. If both
    // --trace-count and --trace-from are there, the message names --trace-count.
    if (options.debug.trace_path.empty() && (options.debug.trace_count || !options.debug.trace_from.empty())) {
        error = std::string(options.debug.trace_count ? "--trace-count" : "--trace-from") + " needs --trace FILE";
        return false;
    }
    return true;
}

}  // namespace volarion::run
