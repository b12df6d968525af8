// The functions the page's JavaScript calls (Module._vw_*): plain C types
// only, bytes passed as a pointer into the module's memory and a length.
// The page runs one Session at a time; it opens a game in a new one and
// keeps the old one running when that fails.
#include <emscripten/emscripten.h>

#include <cstring>
#include <string>

#include "host/buttons.h"
#include "host/pacing.h"
#include "host/shortcuts.h"
#include "web/session.h"

using volarion::Orientation;
using volarion::web::Session;

namespace {

std::span<const uint8_t> bytes(const uint8_t* data, size_t size) { return {data, size}; }

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE Session* vw_new() { return new Session(); }
EMSCRIPTEN_KEEPALIVE void vw_delete(Session* s) { delete s; }

// Memory for the page to copy bytes into (a cartridge, a save, a state).
EMSCRIPTEN_KEEPALIVE uint8_t* vw_alloc(size_t size) { return new uint8_t[size ? size : 1]; }
EMSCRIPTEN_KEEPALIVE void vw_free(uint8_t* p) { delete[] p; }

EMSCRIPTEN_KEEPALIVE const char* vw_message(Session* s) { return s->message().c_str(); }
EMSCRIPTEN_KEEPALIVE void vw_clear_message(Session* s) { s->set_message({}); }

EMSCRIPTEN_KEEPALIVE int vw_load(Session* s, const uint8_t* data, size_t size, const char* name) {
    return s->load(bytes(data, size), name);
}
EMSCRIPTEN_KEEPALIVE int vw_load_demo(Session* s) { return s->load_demo(); }
EMSCRIPTEN_KEEPALIVE int vw_loaded(Session* s) { return s->loaded(); }
EMSCRIPTEN_KEEPALIVE void vw_reset(Session* s) { s->reset(); }

// The cartridge's identity: the CRC-32 of its image, its name, its save size.
EMSCRIPTEN_KEEPALIVE uint32_t vw_rom_crc32(Session* s) { return s->machine().cartridge().rom_crc32; }
EMSCRIPTEN_KEEPALIVE const char* vw_cart_name(Session* s) { return s->machine().cartridge().name.c_str(); }
EMSCRIPTEN_KEEPALIVE int vw_model_color(Session* s) { return s->machine().model() == volarion::Model::color; }

EMSCRIPTEN_KEEPALIVE void vw_run_frame(Session* s, uint32_t buttons) { s->run_frame(buttons); }
EMSCRIPTEN_KEEPALIVE int vw_run_paced(Session* s, double now, uint32_t buttons, int max_frames) {
    return s->run_paced(now, buttons, max_frames);
}
EMSCRIPTEN_KEEPALIVE void vw_restart_pacing(Session* s) { s->restart_pacing(); }
// The host layer's correction of the sound's rate for the worklet's queue.
EMSCRIPTEN_KEEPALIVE double vw_audio_rate_correction(Session* s, double queued, double target, double elapsed) {
    return s->audio_rate_correction(queued, target, elapsed);
}
EMSCRIPTEN_KEEPALIVE void vw_restart_audio_rate(Session* s) { s->restart_audio_rate(); }
EMSCRIPTEN_KEEPALIVE double vw_frame_rate(Session* s) { return s->machine().frame_rate(); }
EMSCRIPTEN_KEEPALIVE double vw_frames_completed(Session* s) { return double(s->machine().frames_completed()); }

// Runs frames unpaced for about `seconds` of the page's time and returns the
// number run (the bench mode: the core's speed without the page's drawing).
EMSCRIPTEN_KEEPALIVE int vw_bench(Session* s, double seconds) {
    const double start = emscripten_get_now();
    int frames = 0;
    while (emscripten_get_now() - start < seconds * 1000.0) {
        s->run_frame(0);
        ++frames;
    }
    s->take_audio();
    return frames;
}

// Internal RAM (64 KB), for the page's tests.
EMSCRIPTEN_KEEPALIVE const uint8_t* vw_internal_ram(Session* s) { return s->machine().internal_ram().data(); }

EMSCRIPTEN_KEEPALIVE const uint8_t* vw_picture(Session* s) { return s->picture(); }
EMSCRIPTEN_KEEPALIVE int vw_picture_upright(Session* s) { return s->orientation() == Orientation::upright; }
EMSCRIPTEN_KEEPALIVE uint32_t vw_picture_serial(Session* s) { return s->picture_serial(); }
EMSCRIPTEN_KEEPALIVE void vw_turn(Session* s) { s->turn(); }

EMSCRIPTEN_KEEPALIVE const int16_t* vw_audio(Session* s) { return s->audio().data(); }
EMSCRIPTEN_KEEPALIVE size_t vw_audio_samples(Session* s) { return s->audio().size(); }
EMSCRIPTEN_KEEPALIVE void vw_take_audio(Session* s) { s->take_audio(); }

EMSCRIPTEN_KEEPALIVE int vw_save_changed(Session* s) { return s->save_changed(); }
EMSCRIPTEN_KEEPALIVE uint8_t* vw_save_memory(Session* s) { return s->save_memory().data(); }
EMSCRIPTEN_KEEPALIVE size_t vw_save_size(Session* s) { return s->save_memory().size(); }
EMSCRIPTEN_KEEPALIVE int vw_put_save(Session* s, const uint8_t* data, size_t size) {
    return s->put_save(bytes(data, size));
}

// The console EEPROM of a model (0 mono, 1 colour).
EMSCRIPTEN_KEEPALIVE uint8_t* vw_console_eeprom(Session* s, int color) {
    return s->console_eeprom(color ? volarion::Model::color : volarion::Model::mono).data();
}
EMSCRIPTEN_KEEPALIVE size_t vw_console_eeprom_size(Session* s, int color) {
    return s->console_eeprom(color ? volarion::Model::color : volarion::Model::mono).size();
}
EMSCRIPTEN_KEEPALIVE int vw_console_eeprom_changed(Session* s) { return s->console_eeprom_changed(); }

EMSCRIPTEN_KEEPALIVE int vw_save_state(Session* s) { return s->save_state(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* vw_state(Session* s) { return s->state().data(); }
EMSCRIPTEN_KEEPALIVE size_t vw_state_size(Session* s) { return s->state().size(); }
EMSCRIPTEN_KEEPALIVE int vw_load_state(Session* s, const uint8_t* data, size_t size) {
    return s->load_state(bytes(data, size));
}

// The host layer's tables, for the page's keys and pads: console button i
// (0-10) with its bit, label and default key (as Qt names it) for an
// orientation; pad binding i of an orientation as input number and bit
// (-1 past the end); the keys of an app command.
EMSCRIPTEN_KEEPALIVE int vw_button_count() { return volarion::host::kConsoleButtonCount; }
EMSCRIPTEN_KEEPALIVE uint32_t vw_button_bit(int i) { return volarion::host::console_buttons()[i].bit; }
EMSCRIPTEN_KEEPALIVE const char* vw_button_label(int i) { return volarion::host::console_buttons()[i].label; }
EMSCRIPTEN_KEEPALIVE const char* vw_button_key(int upright, int i) {
    return volarion::host::default_keys(upright ? Orientation::upright : Orientation::level)[i];
}
EMSCRIPTEN_KEEPALIVE int vw_pad_input(int upright, int i) {
    const auto layout = volarion::host::pad_layout(upright ? Orientation::upright : Orientation::level);
    return i < int(layout.size()) ? int(layout[i].input) : -1;
}
EMSCRIPTEN_KEEPALIVE uint32_t vw_pad_bit(int upright, int i) {
    const auto layout = volarion::host::pad_layout(upright ? Orientation::upright : Orientation::level);
    return i < int(layout.size()) ? layout[i].console : 0;
}
EMSCRIPTEN_KEEPALIVE const char* vw_shortcut_key(const char* command, int i) {
    const volarion::host::Shortcut* s = volarion::host::find_shortcut(command);
    return s && i >= 0 && i < int(s->keys.size()) ? s->keys[i].c_str() : "";
}

}  // extern "C"
