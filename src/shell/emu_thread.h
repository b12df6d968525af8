// The app's emulation thread: it runs the loaded cartridge frame after frame
// at the console's frame rate (or a multiple of it, or unpaced), hands each
// drawn picture to the window and obeys pause, resume and stop within one
// frame. The machine belongs to this thread while it runs; the window thread
// touches it (save memory, states) only while the thread is parked or
// stopped.
#pragma once

#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/lcd_look.h"
#include "host/pacing.h"
#include "host/periodic_save.h"
#include "host/turbo.h"
#include "shell/recording.h"
#include "host/rotation.h"
#include "host/rewind.h"
#include "volarion/device_screen.h"
#include "volarion/machine.h"

namespace volarion::shell {

class DebugLink;

inline constexpr int kPictureWidth = kScreenWidth;
inline constexpr int kPictureHeight = kScreenHeight;

// One drawn frame as the window shows it.
struct Picture {
    // The console picture as shown (XRGB8888, unrotated): the LCD's look
    // applied when one is chosen, the plain conversion otherwise.
    std::array<uint32_t, kPictureWidth * kPictureHeight> shown{};
    // The handheld's screen layout as shown (XRGB8888, with the LCD's look),
    // made only while the window shows the device layout (`has_device`).
    std::array<uint32_t, kDeviceWidth * kDeviceHeight> device{};
    bool has_device = false;
    uint64_t frame = 0;  // frames completed when it was drawn
    bool upright = false;  // the game asked to be held upright
};

class EmuThread {
    using Clock = std::chrono::steady_clock;

public:
    EmuThread() = default;
    ~EmuThread();
    EmuThread(const EmuThread&) = delete;
    EmuThread& operator=(const EmuThread&) = delete;

    // Loads the cartridge into a machine of its own, with the settings last
    // given, ready for start(). Null with the reason when it does not load.
    // Whatever runs meanwhile is not touched.
    std::unique_ptr<Machine> load(const std::string& path, std::string& error) const;
    // The same for an image in memory (the built-in demo): no save file.
    std::unique_ptr<Machine> load_image(std::span<const uint8_t> image, const std::string& name,
                                        std::string& error) const;
    // An image taken out of an archive or patched, with the save file a
    // cartridge at save_beside would have.
    std::unique_ptr<Machine> load_game(std::span<const uint8_t> image, const std::string& name,
                                       const std::string& save_beside, std::string& error) const;
    // Whether the cartridge loads, tried on its image alone: no save file is
    // read or written. False with the loader's reason.
    bool loads(const std::string& path, std::string& error) const;
    // Runs the loaded machine. Whatever ran before must have been stopped.
    void start(std::unique_ptr<Machine> machine);
    // The machine, for the window thread while the thread is parked (or
    // before a start, after a stop).
    Machine& machine() { return *machine_; }

    // Settings, taken at the next frame boundary.
    void set_options(const Options& options);
    // The settings the next load takes (the last given to set_options).
    const Options& latest_options() const { return latest_options_; }
    // The LCD's look, taken at the next drawn frame.
    void set_lcd(const host::LcdSettings& lcd);
    void set_debug_monitor(bool on) { monitor_.store(on, std::memory_order_relaxed); }
    // The window's rotation choice, which the device layout follows too.
    void set_rotation(host::Rotation rotation) { rotation_.store(rotation, std::memory_order_relaxed); }
    // Whether the window shows the device layout: the device screen is
    // made only then.
    void set_device_layout(bool on) { device_layout_.store(on, std::memory_order_relaxed); }
    // The recording of play: started and finished by the window while the
    // thread is parked (or stopped); every frame run is added to it.
    FrameRecorder& recorder() { return recorder_; }
    // Ends the run and writes the save memory (the result says how that went).
    WriteResult stop();
    bool running() const { return worker_.joinable(); }

    // Parks the thread at the next frame boundary and returns once it is
    // parked; resume() lets it go on.
    void pause();
    void resume();
    bool paused() const;

    void set_buttons(uint32_t console_buttons) { buttons_.store(console_buttons, std::memory_order_relaxed); }
    // Turbo rates in presses a second (0: the button is simply held), and
    // whether the turbo of the held buttons is engaged.
    void set_turbo_rates(int a, int b, int other) {
        turbo_a_.store(a, std::memory_order_relaxed);
        turbo_b_.store(b, std::memory_order_relaxed);
        turbo_other_.store(other, std::memory_order_relaxed);
    }
    void set_turbo_engaged(bool on) { turbo_engaged_.store(on, std::memory_order_relaxed); }
    // How much sound is kept queued ahead of the device, in milliseconds.
    void set_audio_latency(int ms) { audio_ahead_.store(kAudioRate * ms / 1000, std::memory_order_relaxed); }
    int audio_latency() const { return audio_ahead_.load(std::memory_order_relaxed) * 1000 / kAudioRate; }
    // 1: the console's own rate; N: N times as fast; 0: as fast as the host allows.
    void set_speed(int multiple) { speed_.store(multiple, std::memory_order_relaxed); }
    int speed() const { return speed_.load(std::memory_order_relaxed); }
    // While set, the thread steps back one frame (to the previous state of
    // the rewind ring) every frame instead of running on.
    void set_rewinding(bool on) { rewinding_.store(on, std::memory_order_relaxed); }
    bool rewinding() const { return rewinding_.load(std::memory_order_relaxed); }
    // The ring, for the window thread while the thread is parked.
    const host::RewindCapture& rewind_buffer() const { return rewind_; }
    uint64_t rewind_steps() const { return rewind_steps_.load(std::memory_order_relaxed); }

    // The debugger windows' link (shell/debug_link.h), null while none is
    // open: the thread serves its commands between frames, runs frames
    // through it and stands still at its stops, in silence.
    void set_debug_link(DebugLink* link);

    // Called on the emulation thread after a drawn frame, at most once until
    // the window has taken the picture with take_picture().
    void set_frame_callback(std::function<void()> callback) { on_frame_ = std::move(callback); }
    // The window thread's hand-over of pictures, with nothing copied: the
    // newest picture (its device screen only when it was made), null when
    // none has been drawn since the start. It is held from then on: the
    // thread draws into other buffers until the next take_picture, which
    // gives the held one back. Window thread only.
    const Picture* take_picture();
    // The picture taken last (from an earlier game too), null before the
    // first: for showing it again after a turn or a change of layout.
    const Picture* held_picture();

    uint64_t frames_completed() const;
    // Called on a thread of its own when a periodic write of the save
    // memory fails (or keeps a longer old file).
    void set_save_problem_callback(std::function<void(const WriteResult&)> callback) {
        periodic_.on_problem = std::move(callback);
    }
    // Save files written while games ran (not counting those at a stop).
    uint64_t periodic_writes() const { return periodic_.writes(); }
    // The orientation the running game asks for.
    bool upright() const { return upright_.load(std::memory_order_relaxed); }

private:
    enum class Command { run, pause, stop };
    void loop();
    bool wait_while_paused();
    void publish_picture();
    uint32_t buttons_for_frame();  // the held buttons through the turbo
    void pace(Clock::time_point& deadline, int speed, bool sounding);
    // The debugger link's turn between frames; true when the game stands at
    // a stop and no frame is to run now.
    bool serve_debugger(Clock::time_point& deadline);

    std::unique_ptr<Machine> machine_ = std::make_unique<Machine>();
    Options latest_options_;  // window thread only: the settings for the next machine
    DeviceScreen device_;
    std::mutex options_mutex_;
    Options options_;  // guarded by options_mutex_
    std::atomic<bool> options_changed_{false};
    host::LcdSettings lcd_;  // guarded by options_mutex_
    std::atomic<bool> lcd_changed_{false};
    host::LcdLook look_;  // emulation thread only (or the window thread while none runs)
    host::LcdLook device_look_{kDeviceWidth, kDeviceHeight};  // the same, for the device screen
    std::atomic<bool> device_layout_{false};
    std::atomic<bool> monitor_{false};
    std::atomic<host::Rotation> rotation_{host::Rotation::automatic};
    std::atomic<bool> rewinding_{false};
    std::atomic<uint64_t> rewind_steps_{0};
    // Captures on the emulation thread; the packing runs on the ring's own worker.
    host::RewindCapture rewind_{host::kRewindBudget};
    std::vector<uint8_t> step_state_;  // emulation thread only

    host::PeriodicSave periodic_;  // after_frame and flush on the emulation thread only
    // The console EEPROM's file in the per-user data folder, kept as the
    // save memory is.
    host::PeriodicSave console_eeprom_save_;
    std::span<const uint8_t> console_eeprom() const { return machine_->console_eeprom(machine_->model()); }
    // Only the game's writes reach the file (a loaded state's EEPROM does not).
    void keep_console_eeprom() { console_eeprom_save_.after_frame(console_eeprom(), machine_->console_eeprom_changes()); }
    void flush_console_eeprom() { console_eeprom_save_.flush(console_eeprom(), machine_->console_eeprom_changes()); }

    std::thread worker_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<Command> command_{Command::run};
    bool parked_ = false;  // guarded by mutex_
    std::atomic<uint32_t> buttons_{0};
    std::atomic<int> turbo_a_{0}, turbo_b_{0}, turbo_other_{0};
    std::atomic<bool> turbo_engaged_{false};
    FrameRecorder recorder_;
    std::atomic<int> audio_ahead_{kAudioRate * 50 / 1000};  // stereo frames at kAudioRate
    host::Turbo turbo_;  // emulation thread only
    std::atomic<int> speed_{1};
    uint64_t paced_cycles_ = 0;  // emulation thread only: the machine's clock at the last pace
    host::AudioRateCorrection rate_correction_;  // emulation thread only (start() restarts it)
    std::atomic<bool> upright_{false};
    std::atomic<uint64_t> frames_{0};
    std::atomic<bool> picture_pending_{false};
    std::function<void()> on_frame_;

    std::atomic<DebugLink*> debug_{nullptr};
    DebugLink* served_debug_ = nullptr;  // emulation thread only: the link it last served
    // Emulation thread only: the last stereo sample queued, which a stop
    // fades out from, and whether the next frame's sound fades in.
    int16_t last_sample_[2] = {0, 0};
    bool fade_in_ = false;

    // Three buffers, so that the thread always has one to draw into that is
    // neither the newest finished one nor the one the window holds. Each
    // frame's picture is made in place (the LCD's look writes into it) and
    // handed on by its index.
    static constexpr int kPictureBuffers = 3;
    std::unique_ptr<Picture[]> pictures_ = std::make_unique<Picture[]>(kPictureBuffers);
    int drawing_ = 0;  // emulation thread only (set under picture_mutex_)
    std::mutex picture_mutex_;
    int latest_ = -1;  // guarded by picture_mutex_: the newest finished, -1 for none since the start
    int held_ = -1;    // guarded by picture_mutex_: the one the window took last, -1 for none yet
    void draw_into_a_free_buffer();  // picks drawing_; under picture_mutex_
};

}  // namespace volarion::shell
