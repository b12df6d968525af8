#include "shell/emu_thread.h"

#include <chrono>

#include "core/cartridge.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "sound/sound.h"
#include "video/display.h"
#include "video/renderer.h"

namespace volarion::shell {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrameTime = std::chrono::duration<double>(256.0 * 159.0 / 3072000.0);

}  // namespace

EmuThread::~EmuThread() { stop(); }

bool EmuThread::start(const std::string& path, std::string& error) {
    stop();
    video::close_display();
    if (const char* e = video::open_display()) {
        error = e;
        return false;
    }
    video::set_layout(0);
    sound::sound_start();
    sound::sweep_restart();
    if (core::load_cartridge(path.c_str()) != 0) {
        error = core::load_error;
        sound::sound_close();
        video::close_display();
        return false;
    }
    video::set_layout(core::vertical_game);
    upright_.store(core::vertical_game != 0, std::memory_order_relaxed);
    {
        std::lock_guard lock(picture_mutex_);
        have_picture_ = false;
    }
    presented_seen_ = video::frames_presented;
    picture_pending_.store(false);
    parked_ = false;
    command_.store(Command::run);
    worker_ = std::thread([this] { loop(); });
    return true;
}

std::string EmuThread::stop() {
    if (!worker_.joinable()) return {};
    {
        std::lock_guard lock(mutex_);
        command_.store(Command::stop);
    }
    changed_.notify_all();
    worker_.join();
    sound::sound_close();
    video::close_display();
    const core::SaveResult saved = core::save_cartridge_memory();
    return saved.ok ? std::string() : saved.error;
}

void EmuThread::pause() {
    if (!worker_.joinable()) return;
    std::unique_lock lock(mutex_);
    command_.store(Command::pause);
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

uint64_t EmuThread::frames_completed() const { return core::frames_completed.load(std::memory_order_relaxed); }

bool EmuThread::take_picture(Picture& out) {
    std::lock_guard lock(picture_mutex_);
    picture_pending_.store(false, std::memory_order_relaxed);
    if (!have_picture_) return false;
    out = picture_;
    return true;
}

bool EmuThread::wait_while_paused() {
    sound::sound_pause(1);
    std::unique_lock lock(mutex_);
    parked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return command_.load() != Command::pause; });
    parked_ = false;
    const bool go_on = command_.load() != Command::stop;
    lock.unlock();
    if (go_on && speed_.load(std::memory_order_relaxed) == 1) sound::sound_pause(0);
    return go_on;
}

void EmuThread::publish_picture() {
    if (video::frames_presented == presented_seen_) return;
    presented_seen_ = video::frames_presented;
    {
        std::lock_guard lock(picture_mutex_);
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x)
                picture_.console[y * kPictureWidth + x] = video::frame_pixel(x, y);
        video::device_snapshot(picture_.device.data());
        picture_.frame = core::frames_completed.load(std::memory_order_relaxed);
        picture_.upright = upright_.load(std::memory_order_relaxed);
        have_picture_ = true;
    }
    // One notice at a time: a window that falls behind skips pictures
    // instead of piling up events.
    if (on_frame_ && !picture_pending_.exchange(true, std::memory_order_relaxed)) on_frame_();
}

void EmuThread::loop() {
    auto deadline = Clock::now();
    int sounding_speed = 1;
    for (;;) {
        const Command c = command_.load(std::memory_order_relaxed);
        if (c == Command::stop) return;
        if (c == Command::pause) {
            if (!wait_while_paused()) return;
            deadline = Clock::now();
        }
        // Faster than the console's rate the sound is muted rather than
        // played in stretched bits.
        const int speed = speed_.load(std::memory_order_relaxed);
        if ((speed == 1) != (sounding_speed == 1)) sound::sound_pause(speed == 1 ? 0 : 1);
        sounding_speed = speed;

        core::key_state.store(buttons_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        for (int slice = 0; slice < core::kSlicesPerFrame; ++slice) core::run_slice();
        publish_picture();

        if (speed == 0) {
            deadline = Clock::now();
            continue;
        }
        deadline += std::chrono::duration_cast<Clock::duration>(kFrameTime / speed);
        const auto now = Clock::now();
        if (deadline > now)
            std::this_thread::sleep_until(deadline);
        else if (now - deadline > std::chrono::milliseconds(100))
            deadline = now;  // fell far behind: do not race to catch up
    }
}

}  // namespace volarion::shell
