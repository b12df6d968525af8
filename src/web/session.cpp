/*
 * Runs one game for the page and keeps what the page collects between calls: picture, sound, save
 * state and message. Loading or resetting passes through started(), which takes new baselines for
 * change detection and drops old sound and timing. run_paced() decides how many frames are due and
 * hands each to run_frame(), which queues the sound and calls draw() when the picture or its
 * orientation changed. draw() turns the machine's frame, converts it to RGBA and raises the
 * serial.
 */
#include "web/session.h"

#include <algorithm>

#include "host/options.h"
#include "host/picture.h"
#include "run/demo.h"

namespace volarion::web {

Session::Session() {
    // The page plays as the desktop app does: its defaults.
    const host::Settings settings = host::default_settings(host::FrontEnd::app);
    machine_.set_options(settings.machine);
    rotation_ = settings.rotation;
    rgba_.assign(size_t(kScreenWidth) * kScreenHeight * 4, 0);
    // Both buffers fit either orientation, since 224 x 144 and 144 x 224 are both 32256 pixels; a
    // turn never resizes them.
    turned_pixels_.assign(size_t(kScreenWidth) * kScreenHeight, 0);
}

bool Session::load(std::span<const uint8_t> image, const std::string& name) {
    std::string error;
    if (!machine_.load(image, name, error)) {
        message_ = name + ": " + error;
        return false;
    }
    message_.clear();
    for (const std::string& warning : machine_.load_warnings()) message_ += warning + "\n";
    turned_ = false;
    started();
    return true;
}

bool Session::load_demo() { return load(run::demo_image(), "demo"); }

void Session::reset() {
    machine_.reset();
    started();
}

void Session::started() {
    const auto memory = machine_.save_memory();
    // The copy is the baseline for save_changed(), so the memory as loaded does not count as a
    // change.
    seen_save_.assign(memory.begin(), memory.end());
    seen_eeprom_changes_ = machine_.console_eeprom_changes();
    audio_.clear();
    pacing_started_ = false;
    shown_ = host::shown_orientation(rotation_, machine_.orientation());
    std::fill(rgba_.begin(), rgba_.end(), 0);
    ++picture_serial_;
}

void Session::set_rotation(host::Rotation rotation) {
    rotation_ = rotation;
    // shown_ is left alone here; the next run_frame() works out the new orientation and redraws.
    turned_ = false;
}

void Session::turn() { turned_ = !turned_; }

void Session::run_frame(uint32_t buttons) {
    if (!machine_.loaded()) return;
    machine_.set_buttons(buttons);
    machine_.run_frame();
    const auto sound = machine_.audio();
    audio_.insert(audio_.end(), sound.begin(), sound.end());
    // A page that does not take its sound (no audio context yet) keeps at
    // most a second of it.
    constexpr size_t kMaxKept = size_t(kAudioRate) * 2;
    // The oldest samples go first. The limit counts both channels: at 24000 Hz it is 48000 values,
    // so 48600 queued would lose the first 600.
    if (audio_.size() > kMaxKept) audio_.erase(audio_.begin(), audio_.end() - kMaxKept);
    Orientation shown = host::shown_orientation(rotation_, machine_.orientation());
    if (turned_) shown = shown == Orientation::upright ? Orientation::level : Orientation::upright;
    // A changed orientation needs a redraw even when this frame drew nothing, or the old layout
    // would stay on show.
    if (machine_.frame_drawn() || shown != shown_) {
        shown_ = shown;
        draw();
    }
}

void Session::draw() {
    host::turn(machine_.frame(), shown_, turned_pixels_.data());
    uint8_t* out = rgba_.data();
    for (const uint16_t c : turned_pixels_) {
        *out++ = host::red8(c);
        *out++ = host::green8(c);
        *out++ = host::blue8(c);
        *out++ = 0xFF;
    }
    ++picture_serial_;
}

int Session::run_paced(double now, uint32_t buttons, int max_frames) {
    if (!machine_.loaded()) return 0;
    if (!pacing_started_) {
        pacing_started_ = true;
        pacer_.restart(now);
        // Makes the first frame due at once, so a fresh start never waits.
        next_frame_ = now;
    }
    int ran = 0;
    while (ran < max_frames && next_frame_ <= now) {
        // The cycle count on both sides of the frame gives its actual emulated length, which sets
        // when the next one is due.
        const uint64_t before = machine_.cycles();
        run_frame(buttons);
        next_frame_ = pacer_.next(host::frame_seconds(before, machine_.cycles(), machine_.frame_rate()), 1, now);
        ++ran;
    }
    return ran;
}

bool Session::save_changed() {
    const auto memory = machine_.save_memory();
    if (std::equal(memory.begin(), memory.end(), seen_save_.begin(), seen_save_.end())) return false;
    seen_save_.assign(memory.begin(), memory.end());
    return true;
}

bool Session::put_save(std::span<const uint8_t> bytes) {
    const auto memory = machine_.save_memory();
    if (bytes.size() != memory.size()) {
        message_ = "the save holds " + std::to_string(bytes.size()) + " bytes where this game's save memory has " +
                   std::to_string(memory.size()) + ": not loaded";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), memory.begin());
    // Moves the baseline along, so a save just put in is not reported as changed and stored again.
    seen_save_.assign(bytes.begin(), bytes.end());
    return true;
}

bool Session::console_eeprom_changed() {
    const uint64_t changes = machine_.console_eeprom_changes();
    if (changes == seen_eeprom_changes_) return false;
    seen_eeprom_changes_ = changes;
    return true;
}

bool Session::save_state() {
    if (!machine_.loaded()) {
        message_ = "no game is running";
        return false;
    }
    state_ = machine_.save_state();
    return true;
}

bool Session::load_state(std::span<const uint8_t> bytes) {
    std::string error;
    if (!machine_.load_state(bytes, error)) {
        message_ = "state not loaded: " + error;
        return false;
    }
    audio_.clear();
    pacing_started_ = false;
    // Shows the restored picture without waiting for a frame. seen_save_ keeps its old baseline,
    // so save memory altered by the state is reported by the next save_changed().
    draw();
    return true;
}

}  // namespace volarion::web
