// One running game on the web page: the machine, the picture turned and
// converted for the canvas, the sound of the frames run since the page last
// took it, the save memory's change watch and the pacing of frames against
// the page's clock. The page's JavaScript drives it through exports.cpp;
// everything here is standard C++ on the core's public API and the
// dependency-free host layer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/pacing.h"
#include "host/rotation.h"
#include "volarion/machine.h"

namespace volarion::web {

class Session {
public:
    Session();

    // Loads a cartridge image; false with the reason in message().
    bool load(std::span<const uint8_t> image, const std::string& name);
    bool load_demo();
    bool loaded() const { return machine_.loaded(); }
    void reset();

    // Runs one frame with these buttons (button:: bits as the console has
    // them); the picture is updated when the frame drew one.
    void run_frame(uint32_t buttons);
    // Runs the frames whose start the page's clock (now, in seconds) has
    // reached, at most max_frames, by the host layer's pacing rule: each
    // frame's emulated length, from the machine's cycle counter, against
    // the clock. Returns the number run.
    int run_paced(double now_seconds, uint32_t buttons, int max_frames);
    // The next run_paced starts afresh from its clock (a start, a resume,
    // after fast-forward).
    void restart_pacing() { pacing_started_ = false; }
    // The sound's rate correction for the worklet, by the host layer's rule
    // as the app applies it (host::AudioRateCorrection): `queued_seconds` in
    // the worklet's queue after `elapsed_seconds` of the page's time.
    double audio_rate_correction(double queued_seconds, double target_seconds, double elapsed_seconds) {
        return rate_correction_.next(queued_seconds, target_seconds, elapsed_seconds);
    }
    // The queue was dropped: the correction starts again from its next level.
    void restart_audio_rate() { rate_correction_.restart(); }

    // The picture as RGBA bytes, shown_width x shown_height of orientation().
    const uint8_t* picture() const { return rgba_.data(); }
    Orientation orientation() const { return shown_; }
    void set_rotation(host::Rotation rotation);
    // The turn by hand for this game: the other orientation, or back to
    // following the game.
    void turn();
    uint32_t picture_serial() const { return picture_serial_; }

    // Sound of the frames run since take_audio(): interleaved stereo 16-bit
    // samples at the console's 24 kHz.
    const std::vector<int16_t>& audio() const { return audio_; }
    void take_audio() { audio_.clear(); }

    // True once when the save memory differs from what it was at the last
    // call (or the load): the page then writes it to its store.
    bool save_changed();
    std::span<uint8_t> save_memory() { return machine_.save_memory(); }
    // Puts a stored save into the save memory: false with the reason when
    // its size does not fit, the save memory left as it was.
    bool put_save(std::span<const uint8_t> bytes);

    // The console's own EEPROM of the running model, and whether it changed
    // since the last call.
    std::span<uint8_t> console_eeprom() { return machine_.console_eeprom(machine_.model()); }
    std::span<uint8_t> console_eeprom(Model model) { return machine_.console_eeprom(model); }
    bool console_eeprom_changed();

    // Save states.
    bool save_state();  // into state()
    const std::vector<uint8_t>& state() const { return state_; }
    bool load_state(std::span<const uint8_t> bytes);

    Machine& machine() { return machine_; }
    const std::string& message() const { return message_; }
    void set_message(std::string message) { message_ = std::move(message); }

private:
    void started();
    void draw();

    Machine machine_;
    host::Rotation rotation_ = host::Rotation::automatic;
    bool turned_ = false;  // the turn by hand, for this game
    Orientation shown_ = Orientation::level;
    std::vector<uint16_t> turned_pixels_;
    std::vector<uint8_t> rgba_;
    uint32_t picture_serial_ = 0;
    std::vector<int16_t> audio_;
    std::vector<uint8_t> seen_save_;
    uint64_t seen_eeprom_changes_ = 0;
    std::vector<uint8_t> state_;
    host::Pacer pacer_;
    host::AudioRateCorrection rate_correction_;
    bool pacing_started_ = false;
    double next_frame_ = 0;  // page time the next frame starts
    std::string message_;
};

}  // namespace volarion::web
