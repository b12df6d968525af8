// Volarion as a libretro core: the front end (RetroArch and others) hands
// over the cartridge bytes, calls retro_run once per console frame and takes
// the picture, the sound and the save memory through the callbacks below.
// Only the public machine API is used.
#include <libretro.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <volarion/machine.h>
#include <volarion/version.h>

#include "controls.h"
#include "host/cheats.h"
#include "host/console_eeprom.h"
#include "host/frame_rate.h"
#include "host/lcd_look.h"
#include "host/pacing.h"
#include "host/turbo.h"
#include "host/picture.h"
#include "host/rotation.h"
#include "options.h"

namespace {

using volarion::Machine;
using volarion::Orientation;
namespace lr = volarion::libretro;

// Port 0x60, the display mode: bit 7 set selects the colour palettes; clear,
// the picture is made of the monochrome shades.
constexpr size_t kPortDisplayMode = 0x60;
constexpr uint8_t kDisplayModeColor = 0x80;

constexpr int kPixels = volarion::kScreenWidth * volarion::kScreenHeight;

// The address the memory map gives the cartridge's save memory.
constexpr size_t kSaveMapStart = 0x10000;

void log_to_stderr(enum retro_log_level level, const char* format, ...) {
    static const char* const kLevels[] = {"debug", "info", "warning", "error"};
    std::fprintf(stderr, "[Volarion %s] ", kLevels[level & 3]);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// Everything the core keeps between calls. libretro is a single-instance
// interface, so there is exactly one.
struct Core {
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_batch_t audio_batch = nullptr;
    retro_input_poll_t input_poll = nullptr;
    retro_input_state_t input_state = nullptr;
    retro_log_printf_t log = log_to_stderr;
    bool can_dupe = false;
    // A drawn picture went to the front end since the load or reset: only
    // then is a frame that was not drawn a dupe (else the front end would
    // show the last game's picture again); before it the picture is black.
    bool picture_sent = false;

    std::unique_ptr<Machine> machine;
    lr::Settings settings;
    Orientation shown = Orientation::level;  // the orientation the buttons and picture were last set for
    bool turned = false;                     // whether the front end turns the picture for it
    // The front end's cheats by index: whether on, and the writes of each.
    std::vector<std::pair<bool, std::vector<volarion::Cheat>>> cheats;
    // The front end takes XRGB8888 pictures (each 4-bit channel times 17);
    // else they go as the machine's RGB565.
    bool xrgb = false;
    std::vector<uint16_t> picture = std::vector<uint16_t>(kPixels);    // RGB565 tinted or blank pictures
    std::vector<uint32_t> picture32 = std::vector<uint32_t>(kPixels);  // XRGB8888 pictures
    volarion::host::LcdLook look;  // blending, colour correction, tints
    volarion::host::Turbo turbo;   // the buttons held with L2
    // The console EEPROM's file in the front end's save directory (empty
    // when it gave none), and the machine's change count it last took.
    std::string console_eeprom_path;
    uint64_t console_eeprom_written = 0;
    unsigned frames_since_eeprom_check = 0;
    // The frame rate the front end was given: the console's, once a new
    // one (port 0x16) has held for about a second.
    volarion::host::FrameRateFollower rate{volarion::kFrameRate};
};

Core core;

// The front end's environment, or "not taken" before it handed one over: a
// front end may call retro_init and even load a game without calling
// retro_set_environment first.
bool environment(unsigned cmd, void* data) { return core.environment && core.environment(cmd, data); }

Orientation wanted_orientation() {
    return volarion::host::shown_orientation(core.settings.rotation, core.machine->orientation());
}

// The picture is always sent as 224 x 144; the front end turns it for a game
// held upright (SET_ROTATION) but takes the shape of the screen it fills
// from the aspect ratio, which is then that of the turned picture.
retro_game_geometry geometry(Orientation orientation) {
    retro_game_geometry g{};
    g.base_width = volarion::kScreenWidth;
    g.base_height = volarion::kScreenHeight;
    // Room for the picture either way round, so that a turn (SET_GEOMETRY
    // with the other aspect) never needs the front end to start its video
    // again.
    g.max_width = g.max_height = std::max(volarion::kScreenWidth, volarion::kScreenHeight);
    g.aspect_ratio = orientation == Orientation::upright
                         ? float(volarion::kScreenHeight) / float(volarion::kScreenWidth)
                         : float(volarion::kScreenWidth) / float(volarion::kScreenHeight);
    return g;
}

// Tells the front end how to turn the picture (a quarter turn anticlockwise
// for a game held upright) and which buttons now play which.
void show_orientation(Orientation orientation, bool force) {
    if (!force && orientation == core.shown) return;
    core.shown = orientation;
    unsigned rotation = orientation == Orientation::upright ? 1 : 0;
    // A front end that cannot turn the picture shows it level: its shape
    // then stays level too.
    core.turned = environment(RETRO_ENVIRONMENT_SET_ROTATION, &rotation) && rotation != 0;
    retro_game_geometry shape = geometry(core.turned ? Orientation::upright : Orientation::level);
    environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &shape);
    environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS,
                     const_cast<retro_input_descriptor*>(lr::input_descriptors(orientation)));
}

void apply_cheats() {
    if (!core.machine) return;
    std::vector<volarion::Cheat> on;
    for (const auto& [enabled, writes] : core.cheats)
        if (enabled) on.insert(on.end(), writes.begin(), writes.end());
    core.machine->set_cheats(on);
}

// The console EEPROM of the model the game runs on, from the front end's
// save directory: a missing file is made, a broken one kept as NAME.bak.
void load_console_eeprom() {
    core.console_eeprom_path.clear();
    const char* dir = nullptr;
    if (!environment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &dir) || !dir || !*dir) return;
    const volarion::Model model = core.machine->model();
    core.console_eeprom_path = volarion::host::console_eeprom_file(dir, model);
    const std::string said =
        volarion::host::load_console_eeprom(core.console_eeprom_path, core.machine->console_eeprom(model));
    if (!said.empty()) core.log(RETRO_LOG_WARN, "%s\n", said.c_str());
    core.console_eeprom_written = core.machine->console_eeprom_changes();
}

void keep_console_eeprom() {
    if (core.console_eeprom_path.empty() || core.machine->console_eeprom_changes() == core.console_eeprom_written) return;
    std::string error;
    if (!volarion::host::save_console_eeprom(core.console_eeprom_path, core.machine->console_eeprom(core.machine->model()),
                                             error))
        core.log(RETRO_LOG_WARN, "%s\n", error.c_str());
    core.console_eeprom_written = core.machine->console_eeprom_changes();
}

void apply_settings() {
    core.settings = lr::read_settings(core.environment);
    for (int i = 0; i < 12; ++i) {
        const uint32_t bit = 1u << i;
        core.turbo.set_rate(bit, bit == volarion::button::kA   ? core.settings.turbo_a
                                 : bit == volarion::button::kB ? core.settings.turbo_b
                                                               : core.settings.turbo_other);
    }
    if (core.machine) core.machine->set_options(lr::machine_options(core.settings, core.machine->options()));
}

void send_picture(const void* pixels, size_t pitch) {
    core.video(pixels, volarion::kScreenWidth, volarion::kScreenHeight, pitch);
}

void present_picture() {
    const volarion::FrameView frame = core.machine->frame();
    if (!core.machine->frame_drawn() && core.can_dupe && core.picture_sent) {
        core.video(nullptr, volarion::kScreenWidth, volarion::kScreenHeight, 0);
        return;
    }
    if (core.machine->frame_drawn()) core.picture_sent = true;
    constexpr size_t kPitch16 = volarion::kScreenWidth * sizeof(uint16_t);
    constexpr size_t kPitch32 = volarion::kScreenWidth * sizeof(uint32_t);
    // A skipped frame without duping shows the last drawn picture again;
    // before the first one there is only black.
    if (!frame.pixels) {
        if (core.xrgb) {
            std::fill(core.picture32.begin(), core.picture32.end(), 0u);
            send_picture(core.picture32.data(), kPitch32);
        } else {
            std::fill(core.picture.begin(), core.picture.end(), uint16_t{0});
            send_picture(core.picture.data(), kPitch16);
        }
        return;
    }
    core.look.configure({core.settings.lcd_blend, core.settings.lcd_correct, core.settings.mono_shades});
    if (!core.look.active()) {
        if (!core.xrgb) {
            send_picture(frame.pixels, static_cast<size_t>(frame.stride) * sizeof(uint16_t));
            return;
        }
        for (int y = 0; y < frame.height; ++y) {
            const uint16_t* in = frame.pixels + static_cast<size_t>(y) * frame.stride;
            uint32_t* out = core.picture32.data() + static_cast<size_t>(y) * volarion::kScreenWidth;
            for (int x = 0; x < frame.width; ++x) out[x] = volarion::host::xrgb8888(in[x]);
        }
        send_picture(core.picture32.data(), kPitch32);
        return;
    }
    // The mono console has no display modes (its port 0x60 reads 0x90).
    const bool monochrome = core.machine->model() == volarion::Model::mono ||
                            (core.machine->ports()[kPortDisplayMode] & kDisplayModeColor) == 0;
    const uint32_t* shown = core.look.apply(frame, monochrome);
    if (core.xrgb) {
        send_picture(shown, kPitch32);
        return;
    }
    for (int i = 0; i < kPixels; ++i) {
        const uint32_t c = shown[i];
        core.picture[i] = static_cast<uint16_t>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
    }
    send_picture(core.picture.data(), kPitch16);
}

void play_sound() {
    if (!core.audio_batch) return;
    const std::span<const int16_t> samples = core.machine->audio();
    size_t frames = samples.size() / 2;
    const int16_t* at = samples.data();
    while (frames > 0) {
        const size_t taken = core.audio_batch(at, frames);
        if (taken == 0 || taken > frames) break;
        frames -= taken;
        at += taken * 2;
    }
}

std::string base_name(const char* path) {
    if (!path || !*path) return "cartridge.ws";
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    if (backslash && (!slash || backslash > slash)) slash = backslash;
    return slash ? slash + 1 : path;
}

// Where achievement tools and the front end's memory viewers find the
// console's memory: internal RAM at 0 (as much as the machine holds), the
// cartridge's save memory from 0x10000 (SRAM up to 512 KB, or the cartridge
// EEPROM's contents, which this layout puts in the same place: unverified
// against the achievement tools, whose maps for this console name system
// RAM and cartridge RAM only).
void declare_memory_maps() {
    static retro_memory_descriptor descriptors[2];
    unsigned count = 0;
    const std::span<uint8_t> ram = core.machine->internal_ram();
    descriptors[count++] = retro_memory_descriptor{RETRO_MEMDESC_SYSTEM_RAM, ram.data(), 0, 0, 0, 0, ram.size(), "IRAM"};
    const std::span<uint8_t> save = core.machine->save_memory();
    if (!save.empty())
        descriptors[count++] =
            retro_memory_descriptor{RETRO_MEMDESC_SAVE_RAM, save.data(), 0, kSaveMapStart, 0, 0, save.size(), "SRAM"};
    retro_memory_map map{descriptors, count};
    core.environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

}  // namespace

extern "C" {

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t callback) {
    core.environment = callback;
    if (!callback) return;
    retro_environment_t environment = callback;
    retro_log_callback logging{};
    core.log = environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) && logging.log ? logging.log : log_to_stderr;
    lr::declare_options(environment);
    bool no_game = false;
    environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    static const retro_controller_description kPads[] = {{"RetroPad", RETRO_DEVICE_JOYPAD}};
    static const retro_controller_info kPorts[] = {{kPads, 1}, {nullptr, 0}};
    environment(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(kPorts));
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t callback) { core.video = callback; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t callback) { core.audio_batch = callback; }
RETRO_API void retro_set_input_poll(retro_input_poll_t callback) { core.input_poll = callback; }
RETRO_API void retro_set_input_state(retro_input_state_t callback) { core.input_state = callback; }

RETRO_API void retro_init(void) {}

RETRO_API void retro_deinit(void) { core.machine.reset(); }

RETRO_API void retro_get_system_info(struct retro_system_info* info) {
    std::memset(info, 0, sizeof(*info));
    info->library_name = "Volarion";
    info->library_version = volarion::kVersion;
    info->valid_extensions = "ws|wsc";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(struct retro_system_av_info* info) {
    std::memset(info, 0, sizeof(*info));
    info->geometry = geometry(core.turned ? Orientation::upright : Orientation::level);
    info->timing.fps = core.rate.shown();
    info->timing.sample_rate = volarion::kAudioRate;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API bool retro_load_game(const struct retro_game_info* game) {
    // A fresh machine for every game: nothing of an earlier one can remain.
    core.machine.reset();
    if (!game || !game->data || game->size == 0) {
        core.log(RETRO_LOG_ERROR, "No cartridge data was given.\n");
        return false;
    }
    // XRGB8888 where the front end takes it: white is 255 in each channel
    // as in every 8-bit picture of ours; RGB565, the machine's own, else.
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    core.xrgb = environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
    format = RETRO_PIXEL_FORMAT_RGB565;
    if (!core.environment) {
        // Nothing tells the core which pictures the front end takes.
        core.log(RETRO_LOG_ERROR, "The front end gave no environment (retro_set_environment was not called).\n");
        return false;
    }
    if (!core.xrgb && !environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        core.log(RETRO_LOG_ERROR, "The front end takes neither XRGB8888 nor RGB565 pictures.\n");
        return false;
    }
    bool can_dupe = false;
    core.can_dupe = environment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &can_dupe) && can_dupe;

    auto machine = std::make_unique<Machine>();
    // The settings first: the console model is taken at the load.
    core.settings = lr::read_settings(core.environment);
    machine->set_options(lr::machine_options(core.settings, machine->options()));
    std::string error;
    const std::string name = base_name(game->path);
    if (!machine->load(std::span<const uint8_t>(static_cast<const uint8_t*>(game->data), game->size), name, error)) {
        core.log(RETRO_LOG_ERROR, "%s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    core.machine = std::move(machine);
    core.picture_sent = false;
    core.rate.reset(core.machine->frame_rate());
    load_console_eeprom();
    declare_memory_maps();
    core.look.restart();
    apply_cheats();
    apply_settings();
    show_orientation(wanted_orientation(), true);
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const struct retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void) {
    if (!core.machine) return;
    keep_console_eeprom();
    // Loaded from bytes, the machine writes no file: the front end has
    // already taken the save memory through retro_get_memory_data.
    core.machine->unload();
    core.machine.reset();
    core.shown = Orientation::level;
    core.turned = false;
}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }

RETRO_API void retro_reset(void) {
    if (core.machine) core.machine->reset();
    core.picture_sent = false;
    core.look.restart();
}

RETRO_API void retro_run(void) {
    if (!core.machine) return;
    bool updated = false;
    if (environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) {
        apply_settings();
        show_orientation(wanted_orientation(), false);
    }
    if (core.input_poll) core.input_poll();
    // RetroPad L2 held engages the turbo of every button held with it.
    const uint32_t held = lr::read_buttons(core.input_state, core.shown);
    const bool turbo = core.input_state && core.input_state(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L2);
    core.machine->set_buttons(core.turbo.next_frame(turbo ? 0 : held, turbo ? held : 0));
    const uint64_t cycles_before = core.machine->cycles();
    core.machine->run_frame();
    // A new frame rate the game has kept for a second retimes the front end.
    const double rate = core.machine->frame_rate();
    if (core.rate.update(rate, volarion::host::frame_seconds(cycles_before, core.machine->cycles(), rate))) {
        retro_system_av_info av;
        retro_get_system_av_info(&av);
        if (environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &av))
            core.log(RETRO_LOG_INFO, "The game runs at %.2f frames a second now.\n", rate);
    }
    // A game's change of the console EEPROM reaches its file within a second.
    if (++core.frames_since_eeprom_check >= 75) {
        core.frames_since_eeprom_check = 0;
        keep_console_eeprom();
    }
    show_orientation(wanted_orientation(), false);
    // Run-ahead's hidden frames and fast states ask for no picture or no
    // sound: none is made or sent. (The machine still draws its frame: its
    // picture is not part of what the front end can switch off.)
    int enabled = 3;
    if (!core.environment(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &enabled)) enabled = 3;
    if (core.video && (enabled & 1)) present_picture();
    if (enabled & 2) play_sound();
}

RETRO_API size_t retro_serialize_size(void) { return core.machine ? core.machine->state_size() : 0; }

RETRO_API bool retro_serialize(void* data, size_t size) {
    if (!core.machine || !data) return false;
    const std::vector<uint8_t> state = core.machine->save_state();
    if (state.size() > size) {
        core.log(RETRO_LOG_WARN, "State of %zu bytes does not fit the %zu bytes given.\n", state.size(), size);
        return false;
    }
    std::memcpy(data, state.data(), state.size());
    std::memset(static_cast<uint8_t*>(data) + state.size(), 0, size - state.size());
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    if (!core.machine || !data) return false;
    // States of one cartridge all have one size. A longer block is taken
    // only when all it has beyond the state is the zeros retro_serialize
    // fills a larger buffer with.
    const size_t expected = core.machine->state_size();
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size < expected || std::any_of(bytes + expected, bytes + size, [](uint8_t b) { return b != 0; })) {
        core.log(RETRO_LOG_WARN, "State refused: %zu bytes where the cartridge's states have %zu.\n", size, expected);
        return false;
    }
    std::string error;
    if (!core.machine->load_state(std::span<const uint8_t>(static_cast<const uint8_t*>(data), expected), error)) {
        core.log(RETRO_LOG_WARN, "State refused: %s\n", error.c_str());
        return false;
    }
    return true;
}

RETRO_API void retro_cheat_reset(void) {
    core.cheats.clear();
    apply_cheats();
}

// Codes in Volarion's own syntax only (AAAAA=VV, AAAAA=VV?CC, several
// joined by '+'); any other kind is refused with a message in the log.
RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code) {
    if (index > 4096) return;
    std::vector<volarion::Cheat> writes;
    std::string error;
    if (!volarion::host::parse_cheats(code ? code : "", writes, error)) {
        core.log(RETRO_LOG_WARN, "Cheat %u refused: %s (codes are AAAAA=VV or AAAAA=VV?CC)\n", index, error.c_str());
        writes.clear();
        enabled = false;
    }
    if (core.cheats.size() <= index) core.cheats.resize(index + 1);
    core.cheats[index] = {enabled, std::move(writes)};
    apply_cheats();
}

RETRO_API void* retro_get_memory_data(unsigned id) {
    if (!core.machine) return nullptr;
    switch (id) {
        case RETRO_MEMORY_SAVE_RAM: {
            const std::span<uint8_t> save = core.machine->save_memory();
            return save.empty() ? nullptr : save.data();
        }
        case RETRO_MEMORY_SYSTEM_RAM: return core.machine->internal_ram().data();
        default: return nullptr;
    }
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    if (!core.machine) return 0;
    switch (id) {
        case RETRO_MEMORY_SAVE_RAM: return core.machine->save_memory().size();
        case RETRO_MEMORY_SYSTEM_RAM: return core.machine->internal_ram().size();
        default: return 0;
    }
}

}  // extern "C"
