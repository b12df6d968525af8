// The periodic save: the save memory reaches its file while the game runs,
// not only when it stops, so a crash, kill -9 or a power cut loses at most
// the last two seconds of it.
//
// The thread that runs the machine calls after_frame() after each frame. At
// most every kPollInterval it compares the save memory with the copy it
// last saw; a change is copied and handed to a writer thread of its own,
// which writes the file whole (write_save_file: a temporary file renamed
// over the old one), at most once every kMinInterval. So the first change
// not yet on disk is written within kPollInterval + kMinInterval (1.25 s)
// of host time, also while the game goes on writing, and the emulating
// thread never waits for the disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "volarion/machine.h"

namespace volarion::host {

class PeriodicSave {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kPollInterval = std::chrono::milliseconds(250);
    static constexpr Clock::duration kMinInterval = std::chrono::seconds(1);

    PeriodicSave() = default;
    ~PeriodicSave();  // finishes a write in flight
    PeriodicSave(const PeriodicSave&) = delete;
    PeriodicSave& operator=(const PeriodicSave&) = delete;

    // Starts watching save memory whose file is `path`, with `on_disk` the
    // contents the file holds now (the save memory just after the load).
    // An empty path watches nothing.
    void watch(const std::string& path, std::span<const uint8_t> on_disk);
    // Stops watching; returns once a write in flight is done, so that the
    // front end's own last write (Machine::unload) comes after it.
    void stop();

    // After each frame, on the thread that runs the machine.
    void after_frame(std::span<const uint8_t> memory, Clock::time_point now = Clock::now());
    // Hands a change over at once, whatever the intervals say (waiting for
    // a write in flight first): for a game that pauses, and so stops
    // calling after_frame, with a change not yet on disk.
    void flush(std::span<const uint8_t> memory);
    // The same for memory whose writes by the game a counter announces
    // (the console EEPROM: Machine::console_eeprom_changes): a change is
    // taken only when `generation` has moved since the last one taken (or
    // since watch_generation), so a state loaded, which brings the memory
    // of its time without moving the counter, writes nothing until the
    // game writes to it; the game's next write then writes the memory
    // whole, as it stands.
    void watch_generation(uint64_t generation);
    void after_frame(std::span<const uint8_t> memory, uint64_t generation, Clock::time_point now = Clock::now());
    void flush(std::span<const uint8_t> memory, uint64_t generation);

    // Called on the writer thread with each failed write (at most one
    // message per distinct error) and each note (a longer old file kept).
    std::function<void(const WriteResult&)> on_problem;

    uint64_t writes() const;  // files written so far
    // Returns once no write is handed over or in flight.
    void wait_idle();

private:
    void writer();
    // Hands seen_ to the writer; false when a write is still in flight.
    bool hand_over(bool wait);
    // Takes memory into seen_ when it differs from it.
    void take(std::span<const uint8_t> memory);

    std::string path_;
    std::vector<uint8_t> seen_;  // the save memory as last compared
    Clock::time_point next_poll_{};
    Clock::time_point last_write_{};
    bool dirty_ = false;  // seen_ holds a change not yet handed over
    uint64_t generation_ = 0;  // the counter when seen_ was taken (the counted form)

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::vector<uint8_t> pending_;  // contents handed to the writer
    std::string pending_path_;
    bool has_pending_ = false;
    bool writing_ = false;
    bool quit_ = false;
    uint64_t writes_ = 0;
    std::string last_error_;
};

}  // namespace volarion::host
