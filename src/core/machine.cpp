// volarion::Machine over the core's records: loading, the frame loop with
// its audio, the settings and the views front ends read.
#include "volarion/machine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "core/cartridge.h"
#include "core/crc32.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/save_state.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/banks.h"
#include "io/display_timing.h"
#include "io/eeprom.h"
#include "io/keypad.h"
#include "io/port_map.h"
#include "io/ports.h"
#include "sound/sound.h"
#include "video/renderer.h"
#include "volarion/debug.h"
#include "volarion/files.h"
#include "volarion/wav.h"
#include "io/lcd.h"

namespace volarion {

namespace {

// Port 0x15 lights the LCD's segments; bits 1 and 2 are the two
// orientation marks beside the picture.
constexpr uint8_t kSegmentUpright = 0x02;
constexpr uint8_t kSegmentLevel = 0x04;



bool valid_skip(int s) { return s == 0 || s == 1 || s == 2 || s == 4 || s == 8; }

// What a run depends on beyond the cartridge load itself starts from the
// same values on every load and reset, whatever ran before in the process.
void clear_run_state(core::Core& hw) {
    hw.display.skip_counter = 0;
    hw.keypad.prev_key_state = 0;
    std::memset(hw.display.line_snapshot, 0, sizeof hw.display.line_snapshot);
    std::memset(hw.display.sprite_snapshot, 0, sizeof hw.display.sprite_snapshot);
    hw.display.sprite_count = 0;
    hw.display.frames_completed.store(0, std::memory_order_relaxed);
    std::memset(hw.video.frame_buffer, 0, sizeof hw.video.frame_buffer);
}


}  // namespace

struct Machine::State {
    core::Core core;
    bool loaded = false;
    // RAM cheats, written after each frame; the ROM bytes the ROM cheats
    // changed in place, with the values they had, to give them back.
    std::vector<Cheat> ram_cheats;
    std::vector<std::pair<uint8_t*, uint8_t>> rom_cheat_bytes;
    std::vector<std::string> warnings;
    bool from_bytes = false;
    CartridgeInfo info;
    Options options;
    uint32_t buttons = 0;
    Orientation orientation = Orientation::level;
    bool frame_drawn = false;
    // Audio: frames run since the load and stereo frames rendered, so that
    // each frame renders its share with the fraction carried.
    std::vector<int16_t> audio;
    size_t audio_count = 0;  // stereo frames of the last run_frame
    mutable size_t state_size = 0;  // of this cartridge's states, once known
    mutable uint8_t port_reads[0x100] = {};  // ports() as a program reads them
    uint64_t drawn_at_frame_start = 0;
    std::unique_ptr<debug::Debugger> debugger;
};

Machine::Machine() {
    s_ = std::make_unique<State>();
    s_->audio.resize(2 * sound::kMaxSamplesPerFrame);
    set_options(Options{});
}

Machine::~Machine() {
    unload();
}

bool Machine::load(const std::string& path, std::string& error) {
    core::Core& hw = s_->core;
    std::vector<uint8_t> image;
    if (!read_regular_file(path, image, error)) {
        unload();
        return false;
    }
    unload();
    clear_run_state(hw);
    if (core::load_cartridge(hw, image, path.c_str()) != 0) {
        error = hw.cart.load_error;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    s_->info = CartridgeInfo{};
    s_->info.name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::copy(image.end() - 10, image.end(), s_->info.footer);
    s_->info.rom_crc32 = core::crc32(image);
    s_->info.rom_bytes = image.size();
    s_->from_bytes = false;
    started();
    return true;
}

bool Machine::load(std::span<const uint8_t> image, const std::string& name, std::string& error) {
    // No save file belongs to an image from memory: the front end moves its
    // save memory through save_memory().
    return load(image, name, std::string(), error);
}

bool Machine::load(std::span<const uint8_t> image, const std::string& name, const std::string& save_beside,
                   std::string& error) {
    core::Core& hw = s_->core;
    unload();
    clear_run_state(hw);
    if (core::load_cartridge(hw, image, save_beside.empty() ? nullptr : save_beside.c_str()) != 0) {
        error = hw.cart.load_error;
        return false;
    }
    s_->info = CartridgeInfo{};
    s_->info.name = name;
    std::copy(image.end() - 10, image.end(), s_->info.footer);
    s_->info.rom_crc32 = core::crc32(image);
    s_->info.rom_bytes = image.size();
    s_->from_bytes = save_beside.empty();
    started();
    return true;
}

void Machine::reset() {
    core::Core& hw = s_->core;
    if (!s_->loaded) return;
    clear_run_state(hw);
    std::memset(hw.mem.internal_ram, 0, sizeof hw.mem.internal_ram);
    core::clear_ports(hw);
    core::reset_machine(hw);
    started();
}

void Machine::started() {
    core::Core& hw = s_->core;
    State& s = *s_;
    s.loaded = true;
    s.warnings = hw.cart.load_warnings;
    s.state_size = 0;
    s.orientation = hw.lcd.vertical_game ? Orientation::upright : Orientation::level;
    s.audio_count = 0;
    s.frame_drawn = false;
    if (s.debugger) s.debugger->machine_started();
}

WriteResult Machine::unload() {
    core::Core& hw = s_->core;
    if (!s_->loaded) return {};
    set_cheats({});
    const core::SaveResult saved = core::save_cartridge_memory(hw);
    s_->loaded = false;
    s_->frame_drawn = false;
    s_->audio_count = 0;
    return WriteResult{saved.ok, saved.error, saved.note};
}

std::string save_file_for(const std::string& cartridge_path) { return core::save_file_for(cartridge_path); }

std::span<uint8_t> Machine::console_eeprom(Model model) {
    core::Core& hw = s_->core;
    if (model == Model::mono) return {hw.eeprom.console_mono, sizeof hw.eeprom.console_mono};
    return {hw.eeprom.console_color, sizeof hw.eeprom.console_color};
}

uint64_t Machine::console_eeprom_changes() const { return s_->core.eeprom.console.changes; }

Model Machine::model() const { return s_->loaded ? s_->core.system.model : Model::color; }

WriteResult write_save_file(const std::string& path, std::span<const uint8_t> contents) {
    const core::SaveResult saved = core::write_save_file(path, contents.data(), contents.size());
    return WriteResult{saved.ok, saved.error, saved.note};
}

bool Machine::loaded() const { return s_->loaded; }

const std::vector<std::string>& Machine::load_warnings() const { return s_->warnings; }

std::string Machine::save_path() const {
    core::Core& hw = s_->core; return s_->loaded ? hw.cart.save_path : std::string(); }
const CartridgeInfo& Machine::cartridge() const { return s_->info; }

void Machine::run_frame() {
    core::Core& hw = s_->core;
    State& s = *s_;
    if (!s.loaded) return;
#ifndef VOLARION_NO_DEBUGGER
    // One test a frame: with a stop or a trace set the debugger runs the
    // frame instruction by instruction; otherwise the run loop is untouched.
    if (s.debugger && s.debugger->armed()) {
        s.debugger->run_frame();
        return;
    }
#endif
    begin_frame();
    core::run_frame(hw);
    end_frame();
}

debug::Debugger& Machine::debugger() {
    if (!s_->debugger) {
        s_->debugger = std::make_unique<debug::Debugger>(*this);
        s_->debugger->attach(&s_->core);
    }
    return *s_->debugger;
}

void Machine::begin_frame() {
    core::Core& hw = s_->core;
    hw.keypad.key_state.store(s_->buttons, std::memory_order_relaxed);
    s_->drawn_at_frame_start = hw.video.frames_drawn;
}

void Machine::end_frame() {
    core::Core& hw = s_->core;
    State& s = *s_;
    s.frame_drawn = hw.video.frames_drawn != s.drawn_at_frame_start;

    const uint8_t segments = hw.mem.io_ports[io::kPortLcdSegments];
    if (segments & kSegmentUpright)
        s.orientation = Orientation::upright;
    else if (segments & kSegmentLevel)
        s.orientation = Orientation::level;

    // The frame's samples: the sound block runs up to the frame's end
    // (318 for 159 lines; a run cut short before the end gives what it ran).
    sound::run_to(hw, std::max(hw.display.frame_end_cycle, hw.sound.now));
    const sound::Samples samples = sound::take_frame(hw);
    std::copy(samples.data, samples.data + 2 * samples.frames, s.audio.begin());
    s.audio_count = samples.frames;

    for (const Cheat& c : s.ram_cheats) core::mem_write_byte(hw, c.address, c.value);
}

// ROM cheats change the ROM's bytes in place: every 64 KB block that can be
// mapped at the cheat's bank (port 0xC0's sixteen choices for banks 4-15,
// every block for banks 2 and 3) and holds the compare byte at the cheat's
// offset reads the new value there. Reads then cost nothing extra. The
// difference from a check on each read: the block reads the new value
// through whichever bank maps it, so a cheat for bank 2 or 3 (which may
// map any block) changes the byte of every block that holds the compare
// byte at that offset, also where a block is seen through banks 4-15.
void Machine::set_cheats(std::span<const Cheat> cheats) {
    core::Core& hw = s_->core;
    State& s = *s_;
    for (auto it = s.rom_cheat_bytes.rbegin(); it != s.rom_cheat_bytes.rend(); ++it) *it->first = it->second;
    s.rom_cheat_bytes.clear();
    s.ram_cheats.clear();
    if (!s.loaded) return;
    for (const Cheat& c : cheats) {
        const uint32_t address = c.address & 0xFFFFF;
        const uint32_t bank = address >> 16;
        if (!c.rom) {
            if (bank < 2) s.ram_cheats.push_back(Cheat{address, c.value, false, 0});
            continue;
        }
        if (bank < 2 || c.value == c.compare) continue;
        for (uint32_t j = 0; j < 256; ++j) {
            if (bank >= 4 && (j & 0xF) != bank) continue;
            uint8_t* block = hw.banks.rom_banks[j];
            if (block == hw.mem.unmapped_bank) continue;
            uint8_t* at = block + (address & 0xFFFF);
            if (*at != c.compare) continue;
            s.rom_cheat_bytes.emplace_back(at, *at);
            *at = c.value;
        }
    }
}

void Machine::set_buttons(uint32_t buttons) { s_->buttons = buttons & button::kAll; }

FrameView Machine::frame() const {
    core::Core& hw = s_->core;
    return FrameView{&hw.video.frame_buffer[video::kFrameMargin], kScreenWidth, kScreenHeight, video::kFrameStride};
}

bool Machine::frame_drawn() const { return s_->frame_drawn; }
Orientation Machine::orientation() const { return s_->orientation; }
uint64_t Machine::frames_completed() const {
    core::Core& hw = s_->core; return hw.display.frames_completed.load(std::memory_order_relaxed); }
uint64_t Machine::cycles() const { return core::now(s_->core); }
double Machine::frame_rate() const {
    core::Core& hw = s_->core;
    return static_cast<double>(kCpuClockHz) / (kCyclesPerLine * (hw.mem.io_ports[io::kPortLastLine] + 1));
}
uint64_t Machine::instructions() const {
    core::Core& hw = s_->core; return hw.cpu.instructions; }

std::span<const int16_t> Machine::audio() const { return {s_->audio.data(), 2 * s_->audio_count}; }

std::span<uint8_t> Machine::save_memory() {
    core::Core& hw = s_->core;
    if (!s_->loaded || hw.banks.sram_size <= 0 || hw.banks.sram_bank_count <= 0) return {};
    // The save blocks are one allocation in save-file order (the cartridge
    // load makes them so), also when port 0xC1 selects among several.
    return {hw.banks.sram_banks[0],
            static_cast<size_t>(std::min<int32_t>(hw.banks.sram_size, 65536)) * static_cast<size_t>(hw.banks.sram_bank_count)};
}

WriteResult Machine::write_save() {
    core::Core& hw = s_->core;
    if (!s_->loaded) return {};
    const core::SaveResult saved = core::write_save_memory(hw);
    return WriteResult{saved.ok, saved.error, saved.note};
}

std::span<uint8_t> Machine::internal_ram() {
    core::Core& hw = s_->core; return {hw.mem.internal_ram, sizeof hw.mem.internal_ram}; }
std::span<const uint8_t> Machine::ports() const {
    // What a program reads from each port, through the running console's
    // read masks (without running the sound block to now, as a program's
    // read would: looking must not change the run).
    core::Core& hw = s_->core;
    for (uint32_t p = 0; p < 0x100; ++p) s_->port_reads[p] = io::port_peek(hw, p);
    return {s_->port_reads, 0x100};
}

Registers Machine::registers() const {
    core::Core& hw = s_->core;
    auto r = [&hw](int id) { return static_cast<uint16_t>(cpu::cpu_get_reg(hw, id)); };
    return Registers{r(2), r(3), r(4), r(5), r(6), r(7), r(8), r(9), r(11), r(12), r(13), r(14), r(1), r(10)};
}

const Options& Machine::options() const { return s_->options; }

void Machine::set_options(const Options& requested) {
    core::Core& hw = s_->core;
    Options o = requested;
    const Options defaults;
    if (!valid_skip(o.frame_skip)) o.frame_skip = defaults.frame_skip;
    o.volume = std::clamp(o.volume, 0, sound::kVolumeSettings - 1);
    s_->options = o;
    hw.display.frame_skip.store(o.frame_skip, std::memory_order_relaxed);
    hw.sound.enabled.store(o.sound ? 1 : 0, std::memory_order_relaxed);
    // pcm mutes the wave channels and channel 2's voice, noise channel 4's
    // noise; mutes adds single channels and Hyper Voice.
    uint8_t mutes = static_cast<uint8_t>(o.mutes & 0x3F);
    if (!o.pcm) mutes |= sound::kMuteChannel1 | sound::kMuteChannel2 | sound::kMuteChannel3 | sound::kMuteChannel4;
    if (!o.noise) mutes |= sound::kMuteNoise;
    hw.sound.mutes.store(mutes, std::memory_order_relaxed);
    hw.sound.volume_setting.store(o.volume, std::memory_order_relaxed);
    // The console model and the headphones: the reset that comes with a
    // load or reset takes them.
    hw.system.choice = o.model;
    hw.system.headphones = o.headphones;
}

namespace {

constexpr char kStateMagic[8] = {'V', 'L', 'R', 'S', 'T', 'A', 'T', 'E'};
// 3: the cycle counter and its events replaced the scheduler's slices.
// 4: the console's sound block and sound DMA replaced the mixer.
// 6: sound DMA's transfers became events on the clock.
// 7: the interrupt controller and the timers keep their registers in their
//    own sections (IRQ, TIMR), no longer in the port array.
// 8: the palettes, the shade pool, the wave area's place and the display's
//    line registers and sprite copy are derived after a load, not saved.
// 9: general DMA (DMA), sound DMA (in SND), the keypad (KEYS) and the EEPROMs
//    (EEPR) keep their registers in their own sections, no longer in the port
//    array; the bank registers and bank 1's save block are in BANK.
// 10: the display's timing (frames completed, the last frame's end) in DISP.
// 11: the serial port's status in SER.
// 12: the CPU's counted code word (code fetch waits) in CPU.
constexpr uint32_t kStateVersion = 12;
// Magic, version, footer, ROM checksum and size.
constexpr size_t kStateHeaderBytes = 8 + 4 + 10 + 4 + 8;
constexpr size_t kStateChecksumBytes = 4;

uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Writes bytes to path through a temporary file beside it, renamed over it
// only once complete, so a failure never leaves a partial file behind.
WriteResult write_file_replacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    FileReplacement out;
    std::string error;
    if (out.open(path, error) && out.write(bytes.data(), bytes.size(), error) && out.commit(error)) return {};
    return {false, error, {}};
}

}  // namespace

std::vector<uint8_t> Machine::save_state() const {
    std::vector<uint8_t> out;
    save_state(out);
    return out;
}

void Machine::save_state(std::vector<uint8_t>& out, bool checksum) const {
    out.clear();
    if (!s_->loaded) return;
    out.reserve(s_->state_size ? s_->state_size : 512 * 1024);
    core::StateWriter w(out);
    core::StateAccess::write(*s_, w);
    w.raw_u32(checksum ? core::crc32(out) : 0);
}

void Machine::seal_state(std::span<uint8_t> state) {
    if (state.size() < kStateChecksumBytes) return;
    const size_t body = state.size() - kStateChecksumBytes;
    const uint32_t crc = core::crc32(state.first(body));
    for (size_t i = 0; i < kStateChecksumBytes; ++i) state[body + i] = static_cast<uint8_t>(crc >> (8 * i));
}

namespace core {

void StateAccess::write(Machine::State& s, StateWriter& w) {
    w.bytes(kStateMagic, sizeof kStateMagic);
    w.raw_u32(kStateVersion);
    w.bytes(s.info.footer, sizeof s.info.footer);
    w.raw_u32(s.info.rom_crc32);
    w.raw_u64(s.info.rom_bytes);
    w.section("MACH", [&] { serialize_view(s, w); });
    serialize_machine(s.core, w);
}

std::vector<StateField> StateAccess::fields(const Machine& m) {
    std::vector<StateField> fields;
    std::vector<uint8_t> out;
    if (!m.s_->loaded) return fields;
    StateWriter w(out, &fields);
    write(*m.s_, w);
    return fields;
}

uint32_t StateAccess::checksum(std::span<const uint8_t> body) { return core::crc32(body); }

template <class Io>
void StateAccess::serialize_view(Machine::State& s, Io& io) {
    // What the front end reads besides the picture: the orientation the
    // game last asked for, the buttons held and whether the last frame drew.
    io(s.orientation);
    io.check(s.orientation == Orientation::level || s.orientation == Orientation::upright, "machine: orientation");
    io(s.buttons);
    io.check(s.buttons <= 0x0FFF, "machine: buttons");
    io(s.frame_drawn);
}

}  // namespace core

size_t Machine::state_size() const {
    if (!s_->loaded) return 0;
    if (s_->state_size == 0) s_->state_size = save_state().size();
    return s_->state_size;
}

bool Machine::load_state(std::span<const uint8_t> state, std::string& error) {
    State& s = *s_;
    if (!s.loaded) {
        error = "no cartridge is loaded";
        return false;
    }
    if (state.empty()) {
        error = "the state is empty";
        return false;
    }
    if (state.size() < sizeof kStateMagic || std::memcmp(state.data(), kStateMagic, sizeof kStateMagic) != 0) {
        error = "not a Volarion save state";
        return false;
    }
    if (state.size() < kStateHeaderBytes) {
        error = "the state is truncated";
        return false;
    }
    const uint32_t version = read_u32(state.data() + 8);
    if (version != kStateVersion) {
        error = "the state has format version " + std::to_string(version) + "; this version reads " +
                std::to_string(kStateVersion);
        return false;
    }
    // The machine as it runs now: compared with for the framing, and put
    // back whole when the new state is refused.
    const std::vector<uint8_t> own = save_state();
    // The identity: footer, ROM checksum and size of the state's cartridge.
    if (std::memcmp(state.data() + 12, own.data() + 12, kStateHeaderBytes - 12) != 0) {
        error = "the state is of another cartridge than " + s.info.name;
        return false;
    }
    if (state.size() < own.size()) {
        error = "the state is truncated (" + std::to_string(state.size()) + " of " + std::to_string(own.size()) +
                " bytes)";
        return false;
    }
    if (state.size() > own.size()) {
        error = "the state is " + std::to_string(state.size()) + " bytes long; a state of " + s.info.name +
                " has " + std::to_string(own.size());
        return false;
    }
    const size_t body = state.size() - kStateChecksumBytes;
    if (core::crc32(state.first(body)) != read_u32(state.data() + body)) {
        error = "the state is damaged (its checksum does not match)";
        return false;
    }
    // Every section where this machine has it, with the same length.
    for (size_t at = kStateHeaderBytes; at < body;) {
        if (at + 8 > body || std::memcmp(state.data() + at, own.data() + at, 8) != 0) {
            error = "the state's sections do not match those of this version";
            return false;
        }
        at += 8 + read_u32(own.data() + at + 4);
    }
    if (!core::StateAccess::read(s, state.first(body), error)) {
        // All or nothing: the machine goes back to what it was.
        std::string again;
        const bool restored =
            core::StateAccess::read(s, std::span<const uint8_t>(own).first(own.size() - kStateChecksumBytes), again);
        if (!restored) std::abort();  // the machine's own state is always readable
        error = "the state is refused: " + error;
        return false;
    }
    if (s.debugger) s.debugger->machine_started();
    return true;
}

bool core::StateAccess::read(Machine::State& s, std::span<const uint8_t> body, std::string& error) {
    StateReader r(body);
    r.skip(kStateHeaderBytes);
    r.section("MACH", [&] { serialize_view(s, r); });
    serialize_machine(s.core, r);
    if (r.ok() && !r.at_end()) r.check(false, "the state goes on after its last section");
    if (!r.ok()) {
        error = r.error();
        return false;
    }
    s.audio_count = 0;
    return true;
}

WriteResult Machine::save_state_file(const std::string& path) const {
    if (!s_->loaded) return {false, path + ": no cartridge is loaded", {}};
    return write_file_replacing(path, save_state());
}

bool Machine::load_state_file(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!read_regular_file(path, bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!load_state(bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace volarion
