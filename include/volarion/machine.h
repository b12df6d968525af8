// Volarion's public surface: the emulated console as one object. Front ends
// (the runner, the desktop app, the libretro core, the benchmarks) include
// only headers under include/volarion/; everything else is private to the
// core library.
//
// The core is single-threaded and has no host clock: a Machine is driven by
// one thread at a time, and each run_frame() emulates exactly one console
// frame (to the end of the frame's last line, as port 0x16 sets it) as fast
// as the host allows. Pacing, threads
// and audio devices belong to the front end.
//
// Machines are independent: each owns all of its state, so several may run
// in one process, each driven by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace volarion {

namespace core {
struct StateAccess;  // the core's save-state code
}  // namespace core
namespace debug {
class Debugger;  // volarion/debug.h
}  // namespace debug

// The console's clock and frame shape.
inline constexpr uint32_t kCpuClockHz = 3'072'000;
inline constexpr int kCyclesPerLine = 256;
inline constexpr int kLinesPerFrame = 159;
inline constexpr double kFrameRate = double(kCpuClockHz) / (kCyclesPerLine * kLinesPerFrame);  // 75.47 Hz
// A frame of 159 lines, as at start-up (port 0x16 can make it longer or
// shorter: Machine::frame_rate()).
inline constexpr int kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;  // 40,704

// The LCD picture.
inline constexpr int kScreenWidth = 224;
inline constexpr int kScreenHeight = 144;

// The console's sound, as the machine makes it: 16-bit stereo, interleaved,
// one sample every 128 CPU cycles (318 for a frame of 159 lines). Front ends
// convert it to their output's rate once (the host layer's resampler).
inline constexpr int kAudioRate = 24000;

// The eleven console buttons as set_buttons takes them, laid out as the
// keypad's three rows read them at port 0xB5: bits 0-3 the Y pad, 4-7 the X
// pad, 8-11 the button row, whose bit 0 (bit 8 here) is no button and reads
// 0. Each pad is numbered clockwise from the top (1 up, 2 right, 3 down,
// 4 left).
namespace button {
inline constexpr uint32_t kY1 = 1u << 0, kY2 = 1u << 1, kY3 = 1u << 2, kY4 = 1u << 3;
inline constexpr uint32_t kX1 = 1u << 4, kX2 = 1u << 5, kX3 = 1u << 6, kX4 = 1u << 7;
inline constexpr uint32_t kStart = 1u << 9, kA = 1u << 10, kB = 1u << 11;
inline constexpr uint32_t kAll = 0x0EFF;  // every button
}  // namespace button

// How the player holds the console.
enum class Orientation : uint8_t { level, upright };

// The console a cartridge runs on: the mono WonderSwan or the WonderSwan
// Color. They differ in their start-up state, in how their ports read back,
// in unsigned MUL's zero flag, in internal RAM (16 KB on the mono console,
// 64 KB on the colour one), in the console EEPROM's size (128 bytes, 2 KB)
// and in the colour console's own features (colour and 4-bit tile modes,
// DMA, Hyper Voice).
enum class Model : uint8_t { mono, color };
// Which console to run: auto_ takes the footer's colour byte (a colour
// cartridge on the colour console, a mono one on the mono console).
enum class ModelChoice : uint8_t { auto_, mono, color };

// The settings of the settings dialogs, as one struct.
struct Options {
    int frame_skip = 1;         // frames left undrawn after each drawn one: 0, 1, 2, 4 or 8
    bool sound = true;          // the sound switch
    bool pcm = true;            // the wave channels may play
    bool noise = true;          // the noise channel may play
    int volume = 1;             // master volume step, 0-6
    // Single sounds muted, for ripping music or debugging: bits 0-3 channels
    // 1-4 as wave channels (bit 1 also channel 2's voice), bit 4 channel 4's
    // noise, bit 5 Hyper Voice.
    unsigned mutes = 0;
    // The console to run; taken at the next load or reset.
    ModelChoice model = ModelChoice::auto_;
    // Headphones plugged in: port 0x91 bit 7 and port 0x1A read it, and the
    // sound goes out in stereo. Taken at the next load or reset.
    bool headphones = true;
};

// What the cartridge's footer and image say about it.
struct CartridgeInfo {
    std::string name;          // file name without folder ("game.wsc"), or the name given with the bytes
    uint8_t footer[10] = {};   // the last ten bytes of the image
    uint32_t rom_crc32 = 0;    // CRC-32 of the whole image as loaded
    size_t rom_bytes = 0;      // size of the image
    bool color = false;        // the footer asks for a colour console
    Orientation orientation = Orientation::level;  // the footer's orientation
    size_t save_bytes = 0;     // save memory (SRAM or EEPROM), 0 when none
    bool save_is_eeprom = false;
};

// A cheat. Without `rom`: value is written at the CPU's 20-bit address
// (internal RAM 0x00000-0x0FFFF, save RAM 0x10000-0x1FFFF through the bank
// port 0xC1 selects) after every frame. With `rom`: reads of a ROM address
// (0x20000-0xFFFFF) through whichever 64 KB block is mapped there give
// value where that block holds compare.
struct Cheat {
    uint32_t address = 0;
    uint8_t value = 0;
    bool rom = false;
    uint8_t compare = 0;
};

// The console's 4-bit colour channels as an RGB565 pixel: v widened to 5
// bits as (v << 1) | (v >> 3) and to 6 bits as (v << 2) | (v >> 2), so 0 is 0
// and 15 is full in every field, and the 4 bits stay the field's top bits
// (an 8-bit picture takes them back and scales them by 17; see
// src/host/picture.h).
constexpr uint16_t rgb565_from_rgb444(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint16_t>(((r << 1 | r >> 3) & 0x1F) << 11 | ((g << 2 | g >> 2) & 0x3F) << 5 |
                                 ((b << 1 | b >> 3) & 0x1F));
}

// The last drawn picture: pixel (x, y) is pixels[y * stride + x], RGB565
// made by rgb565_from_rgb444.
struct FrameView {
    const uint16_t* pixels = nullptr;
    int width = kScreenWidth;
    int height = kScreenHeight;
    int stride = 0;  // in pixels
};

// CPU registers, for debuggers and dumps.
struct Registers {
    uint16_t ax, cx, dx, bx, sp, bp, si, di, es, cs, ss, ds, ip, flags;
};

// Result of writing a file (the save file, a state): the old file is
// replaced only once the new one has been written completely.
struct WriteResult {
    bool ok = true;
    std::string error;  // names the file and the reason, when !ok
    std::string note;   // something to tell the user even on success (where an old file was kept)
};

// The save file of the cartridge at path: its name with the extension
// replaced by .sv1 (.sv1 appended when it has none), in its folder.
std::string save_file_for(const std::string& cartridge_path);

// Writes save memory contents (a copy of Machine::save_memory()) to a save
// file as Machine::write_save does: whole or not at all, and an old file
// longer than the contents kept first as NAME.bak. It touches no machine, so
// a front end may call it on a thread of its own (the periodic save).
WriteResult write_save_file(const std::string& path, std::span<const uint8_t> contents);

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Loads the cartridge image at path and the save file beside it, and
    // resets the machine. On failure returns false with the reason in error
    // and the machine holds no cartridge (run_frame does nothing).
    bool load(const std::string& path, std::string& error);
    // Loads an image from memory; no save file is read or written (the
    // front end moves the save memory through save_memory()).
    bool load(std::span<const uint8_t> image, const std::string& name, std::string& error);
    // Loads an image from memory (taken out of an archive, or patched) whose
    // save file is the one a cartridge at save_beside would have: read now,
    // written back as load(path) does. name is what cartridge().name says.
    bool load(std::span<const uint8_t> image, const std::string& name, const std::string& save_beside,
              std::string& error);
    // Writes the save memory back to its file (a no-op success when the
    // cartridge has none or was loaded from bytes) and forgets the cartridge.
    WriteResult unload();
    bool loaded() const;
    const CartridgeInfo& cartridge() const;
    // What the last successful load noticed without failing (an unknown save
    // type, a save file under its old name or longer than the save memory),
    // one line each, for the front end to show once.
    const std::vector<std::string>& load_warnings() const;
    // The save file the cartridge's save memory goes to: its name with the
    // extension .sv1, in its folder. Empty when there is none (no save
    // memory, or an image loaded from bytes).
    std::string save_path() const;

    // Replaces the cheats (an empty list turns them all off and gives the
    // ROM its own bytes back). Kept over reset(); a load forgets them.
    // While none is set, nothing of them costs any time.
    void set_cheats(std::span<const Cheat> cheats);

    // Restarts the cartridge as the power switch does, keeping the save memory.
    void reset();
    // The console the loaded cartridge runs on (chosen at its load or reset
    // from Options::model); Model::color while none is loaded.
    Model model() const;

    // Emulates one frame with the buttons last set.
    void run_frame();
    void set_buttons(uint32_t buttons);  // button:: bits

    // The picture of the last frame drawn, and whether the last run_frame
    // drew one (it did not when the frame was skipped or the display was off).
    FrameView frame() const;
    bool frame_drawn() const;
    // The orientation the game asks for: the footer's at load, then that of
    // the LCD's orientation segments (port 0x15) whenever the game lights one.
    Orientation orientation() const;
    uint64_t frames_completed() const;
    // CPU cycles (3.072 MHz) since the load or reset: the machine's clock.
    uint64_t cycles() const;
    // The frame rate port 0x16 gives now: 3.072 MHz / (256 x lines).
    double frame_rate() const;
    // CPU instructions executed since the load or reset (a prefixed or
    // repeated instruction counts once), for benchmarks.
    uint64_t instructions() const;

    // The sound of the last run_frame at kAudioRate: one stereo frame per 128
    // CPU cycles the frame lasted (318 for 159 lines; the first frame after a
    // load or reset lacks line 0, 316), interleaved left/right. Count these,
    // not frames: the frames' length follows port 0x16.
    std::span<const int16_t> audio() const;

    // The cartridge's save memory (SRAM or EEPROM contents) as one contiguous
    // block; writes through it take effect at once. Empty when none.
    std::span<uint8_t> save_memory();
    // The console's own EEPROM of a model: 128 bytes (mono) or 2 KB
    // (colour), 16-bit words low byte first, kept for the machine's life
    // (a load or reset keeps it; a save state carries it). The owner area
    // is 0x60-0x75 (see host/console_eeprom.h). Front ends fill it from
    // their file before the first load and write it back when
    // console_eeprom_changes() has moved on.
    std::span<uint8_t> console_eeprom(Model model);
    // Commands that changed the running model's console EEPROM so far.
    uint64_t console_eeprom_changes() const;

    // Writes the save memory to the save file beside the cartridge now.
    WriteResult write_save();

    // Internal RAM (64 KB) and the I/O ports 0x00-0xFF, for debuggers and dumps.
    std::span<uint8_t> internal_ram();
    std::span<const uint8_t> ports() const;
    Registers registers() const;

    const Options& options() const;
    void set_options(const Options& options);

    // Save states. A state holds everything a run depends on, tagged with
    // the cartridge's identity; load_state refuses a state of another
    // cartridge or a damaged one with the reason and leaves the machine as
    // it was. state_size() is the same for every state of one cartridge.
    // The settings (Options) are the front end's and are not in a state.
    // A state file is written to a temporary file renamed over the old one.
    std::vector<uint8_t> save_state() const;
    // The same into `out`, which keeps its storage: a caller that saves a
    // state every frame (rewind) allocates once. With `checksum` false the
    // state's last four bytes, its checksum, are left 0 (computing it is
    // nearly all of a save's cost) and seal_state() makes it loadable: for
    // a caller that keeps many states in memory and loads few of them.
    void save_state(std::vector<uint8_t>& out, bool checksum = true) const;
    // Puts the checksum into the last four bytes of a state saved without it.
    static void seal_state(std::span<uint8_t> state);
    bool load_state(std::span<const uint8_t> state, std::string& error);
    size_t state_size() const;
    WriteResult save_state_file(const std::string& path) const;
    bool load_state_file(const std::string& path, std::string& error);

    // The debug interface (volarion/debug.h), made on first use. While it
    // has a stop or a trace set, run_frame takes its path.
    debug::Debugger& debugger();

    struct State;  // private: defined by the core

private:
    friend struct core::StateAccess;
    friend class debug::Debugger;
    void started();  // the bookkeeping after a load or reset
    // A frame's start and end around the run loop: the buttons, then the
    // picture's and sound's bookkeeping.
    void begin_frame();
    void end_frame();
    std::unique_ptr<State> s_;
};

}  // namespace volarion
