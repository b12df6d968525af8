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
#include "core/core.h"
#include "core/memory.h"
#include "core/save_state.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/port_map.h"
#include "io/ports.h"
#include "sound/mixer.h"
#include "sound/noise.h"
#include "sound/sound.h"
#include "video/renderer.h"
#include "volarion/files.h"
#include "volarion/wav.h"

namespace volarion {

namespace {

// Port 0x15 lights the LCD's segments; bits 1 and 2 are the two
// orientation marks beside the picture.
constexpr uint8_t kSegmentUpright = 0x02;
constexpr uint8_t kSegmentLevel = 0x04;

// Enough for one frame's audio (584 or 585 stereo frames at 44,100 Hz) at
// any output rate the mixer opens with.
constexpr size_t kMaxAudioFramesPerRun = 384000 / 75 + 1;

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

uint32_t crc32(std::span<const uint8_t> bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The samples rendered up to the end of the last frame: those its cycles
// last at the output rate. Host values are never saved: this follows from
// the machine's clock alone, so a loaded state renders the same samples per
// frame as the run it was taken from.
int64_t samples_to_frame_end(core::Core& hw) {
    return static_cast<int64_t>(hw.sched.frame_end_cycle * static_cast<uint64_t>(sound::mixer::output_rate(hw)) /
                                kCpuClockHz);
}

bool valid_skip(int s) { return s == 0 || s == 1 || s == 2 || s == 4 || s == 8; }
bool valid_mode(int m) {
    return m == sound::mixer::kMonoNearest || m == sound::mixer::kMonoInterpolating ||
           m == sound::mixer::kStereoInterpolating;
}

// What a run depends on beyond the cartridge load itself starts from the
// same values on every load and reset, whatever ran before in the process.
void clear_run_state(core::Core& hw) {
    hw.sched.skip_counter = 0;
    hw.keypad.prev_key_state = 0;
    std::memset(hw.sched.line_snapshot, 0, sizeof hw.sched.line_snapshot);
    std::memset(hw.sched.sprite_snapshot, 0, sizeof hw.sched.sprite_snapshot);
    hw.sched.sprite_count = 0;
    hw.sched.frames_completed.store(0, std::memory_order_relaxed);
    std::memset(hw.video.frame_buffer, 0, sizeof hw.video.frame_buffer);
    hw.sound.ch2_freq = 0;
    hw.sound.sweep_freq = 0;
    hw.sound.sweep_amount = 0;
    hw.sound.sweep_time = 0;
    hw.sound.sweep_counter = 0;
    hw.sound.noise_counter_pos = 0;
    sound::reset_noise_generator(hw);
}

// The start-up order of a run: mixer, sweep, then the cartridge.
void start_sound(core::Core& hw) {
    sound::sound_start(hw);
    sound::sweep_restart(hw);
}


}  // namespace

struct Machine::State {
    core::Core core;
    bool loaded = false;
    std::vector<std::string> warnings;
    bool from_bytes = false;
    CartridgeInfo info;
    Options options;
    uint32_t buttons = 0;
    Orientation orientation = Orientation::level;
    bool frame_drawn = false;
    // Audio: frames run since the load and stereo frames rendered, so that
    // each frame renders its share with the fraction carried.
    int64_t audio_rendered = 0;
    std::vector<int16_t> audio;
    size_t audio_count = 0;  // stereo frames of the last run_frame
    mutable size_t state_size = 0;  // of this cartridge's states, once known
    mutable uint8_t port_reads[0x100] = {};  // ports() as a program reads them
};

Machine::Machine() {
    s_ = std::make_unique<State>();
    s_->audio.resize(2 * kMaxAudioFramesPerRun);
    sound::sound_defaults(s_->core);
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
    start_sound(hw);
    if (core::load_cartridge(hw, image, path.c_str()) != 0) {
        error = hw.cart.load_error;
        sound::sound_close(hw);
        return false;
    }
    const size_t slash = path.find_last_of('/');
    s_->info = CartridgeInfo{};
    s_->info.name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::copy(image.end() - 10, image.end(), s_->info.footer);
    s_->info.rom_crc32 = crc32(image);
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
    start_sound(hw);
    if (core::load_cartridge(hw, image, save_beside.empty() ? nullptr : save_beside.c_str()) != 0) {
        error = hw.cart.load_error;
        sound::sound_close(hw);
        return false;
    }
    s_->info = CartridgeInfo{};
    s_->info.name = name;
    std::copy(image.end() - 10, image.end(), s_->info.footer);
    s_->info.rom_crc32 = crc32(image);
    s_->info.rom_bytes = image.size();
    s_->from_bytes = save_beside.empty();
    started();
    return true;
}

void Machine::reset() {
    core::Core& hw = s_->core;
    if (!s_->loaded) return;
    sound::sound_close(hw);
    clear_run_state(hw);
    start_sound(hw);
    std::memset(hw.mem.internal_ram, 0, sizeof hw.mem.internal_ram);
    std::memset(hw.mem.io_ports, 0, sizeof hw.mem.io_ports);
    core::reset_machine(hw);
    started();
}

void Machine::started() {
    core::Core& hw = s_->core;
    State& s = *s_;
    s.loaded = true;
    s.warnings = hw.cart.load_warnings;
    s.state_size = 0;
    s.orientation = hw.mem.vertical_game ? Orientation::upright : Orientation::level;
    s.audio_rendered = 0;
    s.audio_count = 0;
    s.frame_drawn = false;
}

WriteResult Machine::unload() {
    core::Core& hw = s_->core;
    if (!s_->loaded) return {};
    sound::sound_close(hw);
    const core::SaveResult saved = core::save_cartridge_memory(hw);
    s_->loaded = false;
    s_->frame_drawn = false;
    s_->audio_count = 0;
    return WriteResult{saved.ok, saved.error, saved.note};
}

std::string save_file_for(const std::string& cartridge_path) { return core::save_file_for(cartridge_path); }

Model Machine::model() const { return s_->loaded ? s_->core.system.model : Model::color; }

bool Machine::loaded() const { return s_->loaded; }

const std::vector<std::string>& Machine::load_warnings() const { return s_->warnings; }

std::string Machine::save_path() const {
    core::Core& hw = s_->core; return s_->loaded ? hw.cart.save_path : std::string(); }
const CartridgeInfo& Machine::cartridge() const { return s_->info; }

void Machine::run_frame() {
    core::Core& hw = s_->core;
    State& s = *s_;
    if (!s.loaded) return;
    hw.keypad.key_state.store(s.buttons, std::memory_order_relaxed);
    const uint64_t drawn_before = hw.video.frames_drawn;
    core::run_frame(hw);
    s.frame_drawn = hw.video.frames_drawn != drawn_before;

    const uint8_t segments = hw.mem.io_ports[io::kPortLcdSegments];
    if (segments & kSegmentUpright)
        s.orientation = Orientation::upright;
    else if (segments & kSegmentLevel)
        s.orientation = Orientation::level;

    // The frame's sound lasts as long as the frame: the samples due up to
    // its last line's end (the fraction carries over; a run cut short before
    // the frame's end renders its samples with the next one).
    const int64_t due = samples_to_frame_end(hw);
    const int64_t n = std::min<int64_t>(due - s.audio_rendered, kMaxAudioFramesPerRun);
    sound::mixer::render(hw, s.audio.data(), static_cast<int>(n));
    s.audio_rendered = due;
    s.audio_count = static_cast<size_t>(n);
}

void Machine::set_buttons(uint32_t buttons) { s_->buttons = buttons & button::kAll; }

FrameView Machine::frame() const {
    core::Core& hw = s_->core;
    return FrameView{&hw.video.frame_buffer[video::kFrameMargin], kScreenWidth, kScreenHeight, video::kFrameStride};
}

bool Machine::frame_drawn() const { return s_->frame_drawn; }
Orientation Machine::orientation() const { return s_->orientation; }
uint64_t Machine::frames_completed() const {
    core::Core& hw = s_->core; return hw.sched.frames_completed.load(std::memory_order_relaxed); }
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
    if (!s_->loaded || hw.mem.sram_size <= 0 || hw.mem.sram_bank_count <= 0) return {};
    // The save blocks are one allocation in save-file order (the cartridge
    // load makes them so), also when port 0xC1 selects among several.
    return {hw.mem.sram_banks[0],
            static_cast<size_t>(std::min<int32_t>(hw.mem.sram_size, 65536)) * static_cast<size_t>(hw.mem.sram_bank_count)};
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
    // read masks.
    core::Core& hw = s_->core;
    for (uint32_t p = 0; p < 0x100; ++p) s_->port_reads[p] = io::port_read(hw, p);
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
    o.volume = std::clamp(o.volume, 0, 6);
    if (!valid_mode(o.mixer_mode)) o.mixer_mode = defaults.mixer_mode;
    const bool volume_changed = o.volume != s_->options.volume;
    s_->options = o;
    hw.sched.frame_skip.store(o.frame_skip, std::memory_order_relaxed);
    hw.sched.sound_enabled.store(o.sound ? 1 : 0, std::memory_order_relaxed);
    hw.sound.pcm_enabled.store(o.pcm ? 1 : 0, std::memory_order_relaxed);
    hw.sound.noise_enabled.store(o.noise ? 1 : 0, std::memory_order_relaxed);
    hw.sound.sound_volume.store(o.volume, std::memory_order_relaxed);
    // The mixer takes its mode when it opens: at the next load or reset.
    hw.sound.mixer_mode.store(o.mixer_mode, std::memory_order_relaxed);
    // The console model and the headphones likewise: the reset that comes
    // with a load or reset takes them.
    hw.system.choice = o.model;
    hw.system.headphones = o.headphones;
    if (volume_changed && s_->loaded) sound::apply_master_volume(hw);
}

namespace {

constexpr char kStateMagic[8] = {'V', 'L', 'R', 'S', 'T', 'A', 'T', 'E'};
// 3: the cycle counter and its events replaced the scheduler's slices.
constexpr uint32_t kStateVersion = 3;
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
    if (!s_->loaded) return out;
    out.reserve(s_->state_size ? s_->state_size : 512 * 1024);
    core::StateWriter w(out);
    core::StateAccess::write(*s_, w);
    w.raw_u32(crc32(out));
    return out;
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
    if (crc32(state.first(body)) != read_u32(state.data() + body)) {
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
    s.audio_rendered = samples_to_frame_end(s.core);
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
