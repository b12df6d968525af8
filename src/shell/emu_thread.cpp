#include "shell/emu_thread.h"

#include "shell/host_audio.h"

#include <QDir>
#include <QStandardPaths>

#include "host/console_eeprom.h"
#include "host/pacing.h"
#include "host/sound_fade.h"
#include "shell/app_log.h"
#include "shell/debug_link.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "volarion/files.h"

namespace volarion::shell {

EmuThread::~EmuThread() { stop(); }

void EmuThread::set_options(const Options& options) {
    latest_options_ = options;
    if (!worker_.joinable()) {
        machine_->set_options(options);
        return;
    }
    std::lock_guard lock(options_mutex_);
    options_ = options;
    options_changed_.store(true, std::memory_order_release);
}

void EmuThread::set_lcd(const host::LcdSettings& lcd) {
    std::lock_guard lock(options_mutex_);
    lcd_ = lcd;
    lcd_changed_.store(true, std::memory_order_release);
}

std::unique_ptr<Machine> EmuThread::load(const std::string& path, std::string& error) const {
    auto machine = std::make_unique<Machine>();
    // The settings go in before the load: some take effect only at a load.
    machine->set_options(latest_options_);
    if (!machine->load(path, error)) return nullptr;
    return machine;
}

std::unique_ptr<Machine> EmuThread::load_image(std::span<const uint8_t> image, const std::string& name,
                                               std::string& error) const {
    auto machine = std::make_unique<Machine>();
    machine->set_options(latest_options_);
    if (!machine->load(image, name, error)) return nullptr;
    return machine;
}

std::unique_ptr<Machine> EmuThread::load_game(std::span<const uint8_t> image, const std::string& name,
                                              const std::string& save_beside, std::string& error) const {
    auto machine = std::make_unique<Machine>();
    machine->set_options(latest_options_);
    if (!machine->load(image, name, save_beside, error)) return nullptr;
    return machine;
}

bool EmuThread::loads(const std::string& path, std::string& error) const {
    std::vector<uint8_t> image;
    if (!read_regular_file(path, image, error)) return false;
    Machine probe;
    probe.set_options(latest_options_);
    return probe.load(image, path, error);
}

void EmuThread::start(std::unique_ptr<Machine> machine) {
    stop();
    machine_ = std::move(machine);
    upright_.store(machine_->orientation() == Orientation::upright, std::memory_order_relaxed);
    {
        std::lock_guard lock(picture_mutex_);
        latest_ = -1;
        draw_into_a_free_buffer();
    }
    device_.fill(0);
    look_.restart();  // no blending of the last game's picture into this one's
    device_look_.restart();
    rewind_.clear();
    picture_pending_.store(false);
    parked_ = false;
    command_.store(Command::run);
    clear_audio();
    rate_correction_.restart();
    periodic_.watch(machine_->save_path(), machine_->save_memory());
    // The console EEPROM of the model the game runs on: one file per model
    // in the per-user data folder (a missing one is made, a broken one kept
    // as NAME.bak and said in the log).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    const std::string eeprom_path = host::console_eeprom_file(folder.toStdString(), machine_->model());
    const std::string said = host::load_console_eeprom(eeprom_path, machine_->console_eeprom(machine_->model()));
    if (!said.empty()) log_line(QString::fromStdString("console EEPROM: " + said));
    console_eeprom_save_.watch(eeprom_path, console_eeprom());
    console_eeprom_save_.watch_generation(machine_->console_eeprom_changes());
    paced_cycles_ = machine_->cycles();
    worker_ = std::thread([this] { loop(); });
    // Named for tools that show a process's threads (tools/app_cpu.sh).
    pthread_setname_np(worker_.native_handle(), "emulation");
}

WriteResult EmuThread::stop() {
    if (!worker_.joinable()) return {};
    if (DebugLink* link = debug_.load(std::memory_order_acquire)) link->interrupt();
    {
        std::lock_guard lock(mutex_);
        command_.store(Command::stop);
    }
    changed_.notify_all();
    worker_.join();
    clear_audio();
    // A periodic write in flight ends before the last write, which has
    // the newest contents.
    periodic_.stop();
    flush_console_eeprom();
    console_eeprom_save_.stop();
    return machine_->unload();
}

void EmuThread::set_debug_link(DebugLink* link) {
    if (link)
        link->set_wake([this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
    {
        std::lock_guard lock(mutex_);
        debug_.store(link, std::memory_order_release);
    }
    changed_.notify_all();
}

void EmuThread::pause() {
    if (!worker_.joinable()) return;
    // A step over or out that runs long ends first.
    if (DebugLink* link = debug_.load(std::memory_order_acquire)) link->interrupt();
    std::unique_lock lock(mutex_);
    command_.store(Command::pause);
    // A thread standing at a debugger stop waits on changed_ too.
    changed_.notify_all();
    changed_.wait(lock, [this] { return parked_; });
}

void EmuThread::resume() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        command_.store(Command::run);
    }
    changed_.notify_all();
}

bool EmuThread::paused() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

uint64_t EmuThread::frames_completed() const { return frames_.load(std::memory_order_relaxed); }

void EmuThread::draw_into_a_free_buffer() {
    drawing_ = 0;
    while (drawing_ == latest_ || drawing_ == held_) ++drawing_;
}

const Picture* EmuThread::take_picture() {
    std::lock_guard lock(picture_mutex_);
    picture_pending_.store(false, std::memory_order_relaxed);
    if (latest_ < 0) return nullptr;
    held_ = latest_;
    return &pictures_[held_];
}

const Picture* EmuThread::held_picture() {
    std::lock_guard lock(picture_mutex_);
    return held_ < 0 ? nullptr : &pictures_[held_];
}

bool EmuThread::wait_while_paused() {
    std::unique_lock lock(mutex_);
    parked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return command_.load() != Command::pause; });
    parked_ = false;
    return command_.load() != Command::stop;
}

uint32_t EmuThread::buttons_for_frame() {
    for (int i = 0; i < 12; ++i) {
        const uint32_t bit = 1u << i;
        turbo_.set_rate(bit, bit == button::kA   ? turbo_a_.load(std::memory_order_relaxed)
                             : bit == button::kB ? turbo_b_.load(std::memory_order_relaxed)
                                                 : turbo_other_.load(std::memory_order_relaxed));
    }
    const uint32_t held = buttons_.load(std::memory_order_relaxed);
    const bool engaged = turbo_engaged_.load(std::memory_order_relaxed);
    return turbo_.next_frame(engaged ? 0 : held, engaged ? held : 0);
}

void EmuThread::publish_picture() {
    const FrameView f = machine_->frame();
    const bool upright = machine_->orientation() == Orientation::upright;
    if (lcd_changed_.exchange(false, std::memory_order_acquire)) {
        std::lock_guard lock(options_mutex_);
        look_.configure(lcd_);
        device_look_.configure(lcd_);
    }
    // The mono console has no display modes; on the colour one, port 0x60
    // bit 7 clear shows the monochrome shades.
    constexpr size_t kPortDisplayMode = 0x60;
    const bool monochrome = machine_->model() == Model::mono || (machine_->ports()[kPortDisplayMode] & 0x80) == 0;
    // The look with nothing chosen is the plain conversion.
    if (!look_.active()) {
        look_.restart();  // blending turned on later starts afresh
        device_look_.restart();
    }
    // Made in place, in a buffer neither the window nor the hand-over holds.
    Picture& picture = pictures_[drawing_];
    look_.apply(f, monochrome, picture.shown.data());
    const bool with_device = device_layout_.load(std::memory_order_relaxed);
    if (with_device) {
        device_.set_debug_monitor(monitor_.load(std::memory_order_relaxed));
        constexpr size_t kPortLcdIcons = 0x15;  // the LCD's icon segments
        device_.set_icons(machine_->ports()[kPortLcdIcons]);
        device_.present(f, host::shown_orientation(rotation_.load(std::memory_order_relaxed), machine_->orientation()));
        const FrameView screen{device_.pixels().data(), kDeviceWidth, kDeviceHeight, kDeviceWidth};
        device_look_.apply(screen, monochrome, picture.device.data());
    }
    picture.has_device = with_device;
    picture.frame = machine_->frames_completed();
    picture.upright = upright;
    {
        std::lock_guard lock(picture_mutex_);
        latest_ = drawing_;
        draw_into_a_free_buffer();
    }
    // One notice at a time: a window that falls behind skips pictures
    // instead of piling up events.
    if (on_frame_ && !picture_pending_.exchange(true, std::memory_order_relaxed)) on_frame_();
}

void EmuThread::pace(Clock::time_point& deadline, int speed, bool sounding) {
    // The emulated length of the frame just run, from the machine's clock.
    const uint64_t cycles = machine_->cycles();
    const double frame = host::frame_seconds(paced_cycles_, cycles, machine_->frame_rate());
    paced_cycles_ = cycles;
    if (sounding) {
        // The queue's fill level corrects the sound's rate a little (the
        // resampler's ratio, at most 0.5 %), so that the device's clock,
        // which may run fast or slow, neither drains nor fills it; the
        // game's rate stays the host clock's. A device that has stopped
        // playing gets its queue dropped.
        const int queued = queued_audio_frames();
        if (queued > kAudioRate / 2) {
            clear_audio();
            rate_correction_.restart();
        }
        // The sound kept queued (the latency setting, 50 ms at first):
        // enough to ride out a late frame, short enough not to lag behind
        // the picture.
        const double target = double(audio_ahead_.load(std::memory_order_relaxed)) / kAudioRate;
        const double before = rate_correction_.value();
        const double correction = rate_correction_.next(double(queued) / kAudioRate, target, frame);
        if (correction != before) set_audio_rate_correction(correction);
    }
    // The host clock paces the frames (host/pacing.h); a wait is at most a
    // frame, so that a pause or a stop is obeyed within one.
    using Seconds = std::chrono::duration<double>;
    const auto now = Clock::now();
    host::Pacer pacer;
    pacer.restart(Seconds(deadline.time_since_epoch()).count());
    const double next = pacer.next(frame, speed, Seconds(now.time_since_epoch()).count());
    deadline = Clock::time_point(std::chrono::duration_cast<Clock::duration>(Seconds(next)));
    if (deadline > now) std::this_thread::sleep_until(deadline);
}

bool EmuThread::serve_debugger(Clock::time_point& deadline) {
    DebugLink* link = debug_.load(std::memory_order_acquire);
    if (link != served_debug_) {
        // The windows closed: the stops come off and a stopped game goes on.
        if (served_debug_) served_debug_->release(*machine_);
        served_debug_ = link;
        if (link) link->begin(*machine_);
    }
    if (!link) return false;
    link->serve(*machine_);
    // A step over or out that ran past the end of frames shows the last
    // picture they drew.
    if (machine_->frames_completed() != frames_.load(std::memory_order_relaxed)) {
        frames_.store(machine_->frames_completed(), std::memory_order_relaxed);
        if (machine_->frame_drawn()) publish_picture();
    }
    if (!link->stopped()) return false;
    // At a stop the thread waits for the link's next command, a pause or
    // the end; what is queued of the sound has faded out already.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return command_.load() != Command::run || link->has_work() || debug_.load(std::memory_order_acquire) != link;
    });
    deadline = Clock::now();
    return true;
}

void EmuThread::loop() {
    auto deadline = Clock::now();
    served_debug_ = nullptr;
    fade_in_ = false;
    for (;;) {
        const Command c = command_.load(std::memory_order_relaxed);
        if (c == Command::stop) return;
        if (c == Command::pause) {
            // A paused game writes nothing more: what it wrote goes to disk now.
            periodic_.flush(machine_->save_memory());
            flush_console_eeprom();
            if (!wait_while_paused()) return;
            deadline = Clock::now();
        }
        if (options_changed_.exchange(false, std::memory_order_acquire)) {
            std::lock_guard lock(options_mutex_);
            machine_->set_options(options_);
        }
        if (rewinding_.load(std::memory_order_relaxed)) {
            // One state back, in silence: the state taken before and the
            // picture it holds; at the oldest state the picture stands still.
            std::string error;
            if (rewind_.step_back(step_state_) && machine_->load_state(step_state_, error)) {
                rewind_steps_.fetch_add(1, std::memory_order_relaxed);
                frames_.store(machine_->frames_completed(), std::memory_order_relaxed);
                upright_.store(machine_->orientation() == Orientation::upright, std::memory_order_relaxed);
                publish_picture();
                periodic_.after_frame(machine_->save_memory());
                keep_console_eeprom();
            }
            // A step a frame: a picture a frame, two frames apart
            // (host::kRewindFramesPerState), at twice the console's rate backwards.
            pace(deadline, 1, false);
            continue;
        }
        if (serve_debugger(deadline)) continue;
        machine_->set_buttons(buttons_for_frame());
        if (served_debug_ && !served_debug_->run_frame(*machine_)) {
            // A stop in the middle of the frame: the picture stays the last
            // whole one, and the sound falls to silence from its last level
            // instead of breaking off.
            if (audio_open()) {
                const std::vector<int16_t> tail = host::fade_out(last_sample_[0], last_sample_[1]);
                queue_audio(tail.data(), static_cast<int>(tail.size() / 2));
            }
            last_sample_[0] = last_sample_[1] = 0;
            fade_in_ = true;
            continue;
        }
        if (!served_debug_) machine_->run_frame();
        // Every second frame, the state into a buffer the ring keeps ready;
        // its packing runs on the ring's worker thread.
        if (host::rewind_takes(machine_->frames_completed())) rewind_.capture(*machine_);
        frames_.store(machine_->frames_completed(), std::memory_order_relaxed);
        upright_.store(machine_->orientation() == Orientation::upright, std::memory_order_relaxed);
        if (machine_->frame_drawn()) publish_picture();
        recorder_.after_frame(*machine_);
        periodic_.after_frame(machine_->save_memory());
        keep_console_eeprom();

        // Faster than the console's rate the sound is left out rather than
        // played in stretched bits.
        const int speed = speed_.load(std::memory_order_relaxed);
        const bool sounding = speed == 1 && audio_open();
        if (sounding) {
            const auto samples = machine_->audio();
            if (fade_in_) {
                // The first sound after a stop rises from silence.
                std::vector<int16_t> faded(samples.begin(), samples.end());
                host::fade_in(faded);
                queue_audio(faded.data(), static_cast<int>(faded.size() / 2));
            } else {
                queue_audio(samples.data(), static_cast<int>(samples.size() / 2));
            }
            if (samples.size() >= 2) {
                last_sample_[0] = samples[samples.size() - 2];
                last_sample_[1] = samples[samples.size() - 1];
            }
        }
        fade_in_ = false;
        pace(deadline, speed, sounding);
    }
}

}  // namespace volarion::shell
