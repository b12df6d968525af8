// volarion::Machine over the core's records: loading, the frame loop with
// its audio, the settings and the views front ends read.
#include "volarion/machine.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "core/cartridge.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "sound/mixer.h"
#include "sound/noise.h"
#include "sound/sound.h"
#include "video/renderer.h"
#include "volarion/wav.h"

namespace volarion {

namespace {

// Set while a Machine exists: the core's records hold one machine.
std::atomic<bool> machine_alive{false};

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

bool valid_cycles(int c) { return c == 16 || c == 32 || c == 256 || c == 512; }
bool valid_skip(int s) { return s == 0 || s == 1 || s == 2 || s == 4 || s == 8; }
bool valid_mode(int m) {
    return m == sound::mixer::kMonoNearest || m == sound::mixer::kMonoInterpolating ||
           m == sound::mixer::kStereoInterpolating;
}

// What a run depends on beyond the cartridge load itself starts from the
// same values on every load and reset, whatever ran before in the process.
void clear_run_state() {
    core::line_phase = 0;
    core::skip_counter = 0;
    core::prev_key_state = 0;
    std::memset(core::line_snapshot, 0, sizeof core::line_snapshot);
    std::memset(core::sprite_snapshot, 0, sizeof core::sprite_snapshot);
    core::sprite_count = 0;
    core::frames_completed.store(0, std::memory_order_relaxed);
    std::memset(video::frame_buffer, 0, sizeof video::frame_buffer);
    sound::ch2_freq = 0;
    sound::sweep_freq = 0;
    sound::sweep_amount = 0;
    sound::sweep_time = 0;
    sound::sweep_counter = 0;
    sound::noise_counter_pos = 0;
    sound::reset_noise_generator();
}

// The start-up order of a run: mixer, sweep, then the cartridge.
void start_sound() {
    sound::sound_start();
    sound::sweep_restart();
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read the file";
        return false;
    }
    return true;
}

}  // namespace

struct Machine::State {
    bool loaded = false;
    bool from_bytes = false;
    CartridgeInfo info;
    Options options;
    uint32_t buttons = 0;
    Orientation orientation = Orientation::level;
    bool frame_drawn = false;
    // Audio: frames run since the load and stereo frames rendered, so that
    // each frame renders its share with the fraction carried.
    int64_t audio_frames = 0;
    int64_t audio_rendered = 0;
    std::vector<int16_t> audio;
    size_t audio_count = 0;  // stereo frames of the last run_frame
};

Machine::Machine() {
    if (machine_alive.exchange(true))
        throw std::logic_error("volarion::Machine: only one machine may exist at a time in this version");
    s_ = std::make_unique<State>();
    s_->audio.resize(2 * kMaxAudioFramesPerRun);
    sound::sound_defaults();
    set_options(Options{});
}

Machine::~Machine() {
    unload();
    machine_alive.store(false);
}

bool Machine::load(const std::string& path, std::string& error) {
    std::vector<uint8_t> image;
    if (!read_file(path, image, error)) {
        unload();
        return false;
    }
    unload();
    clear_run_state();
    start_sound();
    if (core::load_cartridge(path.c_str()) != 0) {
        error = core::load_error;
        sound::sound_close();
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
    unload();
    // The loader reads files: the image goes through a private temporary
    // file, and no save file is read or written for it.
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string temp = (dir / "volarion-image-XXXXXX.ws").string();
    const int fd = mkstemps(temp.data(), 3);
    if (fd < 0) {
        error = "cannot create a temporary file for the image: " + std::string(std::strerror(errno));
        return false;
    }
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = write(fd, image.data() + done, image.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool written = close(fd) == 0 && done == image.size();
    if (!written) {
        error = "cannot write a temporary file for the image";
        std::filesystem::remove(temp, ec);
        return false;
    }
    clear_run_state();
    start_sound();
    const bool ok = core::load_cartridge(temp.c_str()) == 0;
    std::filesystem::remove(temp, ec);
    if (!ok) {
        error = core::load_error;
        sound::sound_close();
        return false;
    }
    core::save_path.clear();
    s_->info = CartridgeInfo{};
    s_->info.name = name;
    std::copy(image.end() - 10, image.end(), s_->info.footer);
    s_->info.rom_crc32 = crc32(image);
    s_->info.rom_bytes = image.size();
    s_->from_bytes = true;
    started();
    return true;
}

void Machine::reset() {
    if (!s_->loaded) return;
    sound::sound_close();
    clear_run_state();
    start_sound();
    std::memset(core::internal_ram, 0, sizeof core::internal_ram);
    std::memset(core::io_ports, 0, sizeof core::io_ports);
    core::reset_machine();
    started();
}

void Machine::started() {
    State& s = *s_;
    s.loaded = true;
    s.orientation = core::vertical_game ? Orientation::upright : Orientation::level;
    s.audio_frames = 0;
    s.audio_rendered = 0;
    s.audio_count = 0;
    s.frame_drawn = false;
}

WriteResult Machine::unload() {
    if (!s_->loaded) return {};
    sound::sound_close();
    const core::SaveResult saved = core::save_cartridge_memory();
    s_->loaded = false;
    s_->frame_drawn = false;
    s_->audio_count = 0;
    return WriteResult{saved.ok, saved.error};
}

bool Machine::loaded() const { return s_->loaded; }
const CartridgeInfo& Machine::cartridge() const { return s_->info; }

void Machine::run_frame() {
    State& s = *s_;
    if (!s.loaded) return;
    core::key_state.store(s.buttons, std::memory_order_relaxed);
    const uint64_t drawn_before = video::frames_drawn;
    for (int slice = 0; slice < kSlicesPerFrame; ++slice) core::run_slice();
    s.frame_drawn = video::frames_drawn != drawn_before;

    const uint8_t segments = core::io_ports[0x15];
    if (segments & kSegmentUpright)
        s.orientation = Orientation::upright;
    else if (segments & kSegmentLevel)
        s.orientation = Orientation::level;

    ++s.audio_frames;
    const int64_t due = audio_samples_for_frames(s.audio_frames, sound::mixer::output_rate());
    const int64_t n = std::min<int64_t>(due - s.audio_rendered, kMaxAudioFramesPerRun);
    sound::mixer::render(s.audio.data(), static_cast<int>(n));
    s.audio_rendered = due;
    s.audio_count = static_cast<size_t>(n);
}

void Machine::set_buttons(uint32_t buttons) { s_->buttons = buttons & 0x0FFF; }

FrameView Machine::frame() const {
    return FrameView{&video::frame_buffer[video::kFrameMargin], kScreenWidth, kScreenHeight, video::kFrameStride};
}

bool Machine::frame_drawn() const { return s_->frame_drawn; }
Orientation Machine::orientation() const { return s_->orientation; }
uint64_t Machine::frames_completed() const { return core::frames_completed.load(std::memory_order_relaxed); }

std::span<const int16_t> Machine::audio() const { return {s_->audio.data(), 2 * s_->audio_count}; }

std::span<uint8_t> Machine::save_memory() {
    if (!s_->loaded || core::sram_size <= 0 || core::sram_bank_count <= 0) return {};
    return {core::sram_banks[0], static_cast<size_t>(std::min<int32_t>(core::sram_size, 65536))};
}

WriteResult Machine::write_save() {
    if (!s_->loaded) return {};
    const core::SaveResult saved = core::write_save_memory();
    return WriteResult{saved.ok, saved.error};
}

std::span<uint8_t> Machine::internal_ram() { return {core::internal_ram, sizeof core::internal_ram}; }
std::span<const uint8_t> Machine::ports() const { return {core::io_ports, 0x100}; }

Registers Machine::registers() const {
    auto r = [](int id) { return static_cast<uint16_t>(cpu::cpu_get_reg(id)); };
    return Registers{r(2), r(3), r(4), r(5), r(6), r(7), r(8), r(9), r(11), r(12), r(13), r(14), r(1), r(10)};
}

const Options& Machine::options() const { return s_->options; }

void Machine::set_options(const Options& requested) {
    Options o = requested;
    const Options defaults;
    if (!valid_cycles(o.cycles_per_slice)) o.cycles_per_slice = defaults.cycles_per_slice;
    if (!valid_skip(o.frame_skip)) o.frame_skip = defaults.frame_skip;
    o.volume = std::clamp(o.volume, 0, 6);
    if (!valid_mode(o.mixer_mode)) o.mixer_mode = defaults.mixer_mode;
    const bool volume_changed = o.volume != s_->options.volume;
    s_->options = o;
    core::cycles_per_slice.store(o.cycles_per_slice, std::memory_order_relaxed);
    core::frame_skip.store(o.frame_skip, std::memory_order_relaxed);
    core::sound_enabled.store(o.sound ? 1 : 0, std::memory_order_relaxed);
    sound::pcm_enabled.store(o.pcm ? 1 : 0, std::memory_order_relaxed);
    sound::noise_enabled.store(o.noise ? 1 : 0, std::memory_order_relaxed);
    sound::sound_volume.store(o.volume, std::memory_order_relaxed);
    // The mixer takes its mode when it opens: at the next load or reset.
    sound::mixer_mode.store(o.mixer_mode, std::memory_order_relaxed);
    if (volume_changed && s_->loaded) sound::apply_master_volume();
}

std::vector<uint8_t> Machine::save_state() const { return {}; }

bool Machine::load_state(std::span<const uint8_t>, std::string& error) {
    error = "save states are not available in this version";
    return false;
}

size_t Machine::state_size() const { return 0; }

WriteResult Machine::save_state_file(const std::string& path) const {
    return WriteResult{false, path + ": save states are not available in this version"};
}

bool Machine::load_state_file(const std::string& path, std::string& error) {
    error = path + ": save states are not available in this version";
    return false;
}

}  // namespace volarion
