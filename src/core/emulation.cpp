/*
 * Runs the console on one worker thread and lets a controlling thread start, park, resume and end
 * it. Requests travel through the atomic command, which the worker reads after each slice; answers
 * (parked and the load result) come back under the mutex, with the condition variable waking
 * whichever side waits. Pause, resume and stop do nothing until emulation_start has succeeded, and
 * emulation_stop joins the worker so that another run can start.
 */
#include "core/emulation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/cartridge.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "sound/sound.h"
#include "video/display.h"
#include "video/renderer.h"

namespace volarion::core {

namespace {

enum class Command { run, pause, stop };

std::thread worker;
std::mutex mutex;
std::condition_variable changed;
std::atomic<Command> command{Command::run};
std::atomic<bool> paced{false};
bool parked = false;       // guarded by mutex
bool load_done = false;    // guarded by mutex
bool load_ok = false;      // guarded by mutex
std::string load_message;  // guarded by mutex

// 40704 cycles at 3.072 MHz: 13.25 ms, about 75.47 frames a second.
constexpr auto kFrameTime = std::chrono::duration<double>(256.0 * 159.0 / 3072000.0);

// Waits while paused; returns false when the run is to end.
bool wait_while_paused() {
    std::unique_lock lock(mutex);
    parked = true;
    changed.notify_all();
    // Waiting releases the mutex, which lets emulation_pause see parked.
    changed.wait(lock, [] { return command.load() != Command::pause; });
    parked = false;
    return command.load() != Command::stop;
}

void thread_main(std::string path) {
    video::set_layout(0);
    sound::sound_start();
    sound::sweep_restart();
    const bool ok = load_cartridge(path.c_str()) == 0;
    {
        std::lock_guard lock(mutex);
        load_done = true;
        load_ok = ok;
        load_message = ok ? std::string() : load_error;
    }
    changed.notify_all();
    if (!ok) return;
    video::set_layout(vertical_game);

    auto deadline = std::chrono::steady_clock::now();
    uint64_t drawn = video::frames_drawn;
    for (;;) {
        for (int slice = 0; slice < kSlicesPerFrame; ++slice) {
            run_slice();
            if (video::frames_drawn != drawn) {
                drawn = video::frames_drawn;
                video::present_frame(vertical_game);
            }
            const Command c = command.load(std::memory_order_relaxed);
            if (c == Command::stop) return;
            if (c == Command::pause) {
                if (!wait_while_paused()) return;
                // Time spent parked must not count as lag.
                deadline = std::chrono::steady_clock::now();
            }
        }
        if (paced.load(std::memory_order_relaxed)) {
            // Stepping from the old deadline, not from now, makes up for a late wake: 2 ms late
            // shortens the next sleep by 2 ms. A lag of up to 100 ms is likewise worked off by
            // frames without sleep.
            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFrameTime);
            const auto now = std::chrono::steady_clock::now();
            if (deadline > now)
                std::this_thread::sleep_until(deadline);
            else if (now - deadline > std::chrono::milliseconds(100))
                deadline = now;  // fell far behind: do not race to catch up
        }
    }
}

}  // namespace

bool emulation_start(const std::string& path, std::string& error) {
    if (worker.joinable()) {
        error = "a game is already running";
        return false;
    }
    {
        // Cleared before the thread exists: a load_done left from an earlier run would end the
        // wait below at once.
        std::lock_guard lock(mutex);
        load_done = false;
        parked = false;
    }
    // An earlier emulation_stop leaves stop here.
    command.store(Command::run);
    worker = std::thread(thread_main, path);
    std::unique_lock lock(mutex);
    changed.wait(lock, [] { return load_done; });
    if (!load_ok) {
        error = load_message;
        lock.unlock();
        worker.join();
        return false;
    }
    return true;
}

void emulation_pause() {
    if (!worker.joinable()) return;
    command.store(Command::pause);
    std::unique_lock lock(mutex);
    changed.wait(lock, [] { return parked; });
}

void emulation_resume() {
    if (!worker.joinable()) return;
    {
        // Held for the store so that it cannot fall between the worker's test of command and its
        // sleep, where the notification would be lost.
        std::lock_guard lock(mutex);
        command.store(Command::run);
    }
    changed.notify_all();
}

void emulation_stop() {
    if (!worker.joinable()) return;
    {
        std::lock_guard lock(mutex);
        command.store(Command::stop);
    }
    changed.notify_all();
    worker.join();
}

bool emulation_running() { return worker.joinable(); }

bool emulation_paused() {
    std::lock_guard lock(mutex);
    return parked;
}

// Relaxed order is enough: the flag announces no other data, and the worker reads it afresh each
// frame.
void emulation_set_paced(bool on) { paced.store(on, std::memory_order_relaxed); }

}  // namespace volarion::core
