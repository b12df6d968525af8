/*
 * Splits saving between the caller's thread, which compares memory and owns path_, seen_ and
 * dirty_, and one writer thread, which sees only the pending copy under mutex_. A change goes from
 * memory to seen_, then to pending_, then to the file. The single condition variable serves both
 * directions, waking the writer for work and callers when it is idle, hence notify_all throughout.
 */
#include "host/periodic_save.h"

#include <cstring>

namespace volarion::host {

PeriodicSave::~PeriodicSave() {
    // Drains the writer before quit_ is set, then joins it, as the thread uses this object's
    // members.
    stop();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PeriodicSave::watch(const std::string& path, std::span<const uint8_t> on_disk) {
    stop();
    path_ = path;
    seen_.assign(on_disk.begin(), on_disk.end());
    dirty_ = false;
    next_poll_ = Clock::time_point{};
    last_write_ = Clock::time_point{};
    // The thread is started by the first path that isn't empty and then kept for later ones.
    if (!path_.empty() && !thread_.joinable()) thread_ = std::thread([this] { writer(); });
}

void PeriodicSave::stop() {
    std::unique_lock lock(mutex_);
    // What is handed over is written; what was not yet compared is the
    // front end's last write to make.
    wake_.wait(lock, [this] { return !has_pending_ && !writing_; });
    path_.clear();
    seen_.clear();
    dirty_ = false;
}

void PeriodicSave::take(std::span<const uint8_t> memory) {
    if (memory.size() != seen_.size() || std::memcmp(memory.data(), seen_.data(), memory.size()) != 0) {
        seen_.assign(memory.begin(), memory.end());
        dirty_ = true;
    }
}

void PeriodicSave::after_frame(std::span<const uint8_t> memory, Clock::time_point now) {
    if (path_.empty() || now < next_poll_) return;
    next_poll_ = now + kPollInterval;
    take(memory);
    if (!dirty_ || now - last_write_ < kMinInterval) return;
    // When refused, dirty_ stays set and the next poll tries again, with whatever seen_ holds by
    // then.
    if (hand_over(false)) last_write_ = now;
}

void PeriodicSave::flush(std::span<const uint8_t> memory) {
    if (path_.empty()) return;
    take(memory);
    if (dirty_ && hand_over(true)) last_write_ = Clock::now();
}

// watch() leaves generation_ alone, so the counted form needs this call as well.
void PeriodicSave::watch_generation(uint64_t generation) { generation_ = generation; }

void PeriodicSave::after_frame(std::span<const uint8_t> memory, uint64_t generation, Clock::time_point now) {
    if (path_.empty() || now < next_poll_) return;
    next_poll_ = now + kPollInterval;
    // An unmoved counter skips only the comparison; a change taken earlier and still dirty is
    // handed over below.
    if (generation != generation_) {
        generation_ = generation;
        take(memory);
    }
    if (!dirty_ || now - last_write_ < kMinInterval) return;
    if (hand_over(false)) last_write_ = now;
}

void PeriodicSave::flush(std::span<const uint8_t> memory, uint64_t generation) {
    if (path_.empty()) return;
    if (generation != generation_) {
        generation_ = generation;
        take(memory);
    }
    if (dirty_ && hand_over(true)) last_write_ = Clock::now();
}

bool PeriodicSave::hand_over(bool wait) {
    {
        std::unique_lock lock(mutex_);
        // A write still in flight (a slow disk): after_frame leaves the
        // change for its next poll rather than wait for the disk.
        if (wait)
            wake_.wait(lock, [this] { return !has_pending_ && !writing_; });
        else if (has_pending_ || writing_)
            return false;
        pending_ = seen_;
        pending_path_ = path_;
        has_pending_ = true;
    }
    dirty_ = false;
    wake_.notify_all();
    return true;
}

void PeriodicSave::wait_idle() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !has_pending_ && !writing_; });
}

uint64_t PeriodicSave::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void PeriodicSave::writer() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || has_pending_; });
        // Tests the work, not quit_, so contents handed over before the end are still written.
        if (!has_pending_) return;  // quit with nothing left to write
        std::vector<uint8_t> contents = std::move(pending_);
        const std::string path = pending_path_;
        // Both flags change under one hold of the lock, so a waiter can't find them both false
        // before the file is written.
        has_pending_ = false;
        writing_ = true;
        lock.unlock();
        const WriteResult result = write_save_file(path, contents);
        lock.lock();
        if (result.ok) {
            ++writes_;
            last_error_.clear();
        }
        // A repeated error is told once; a success clears last_error_, so the same error
        // afterwards is told again.
        const bool tell = (!result.ok && result.error != last_error_) || !result.note.empty();
        if (!result.ok) last_error_ = result.error;
        // Told before the write counts as done, so that what stop()'s
        // caller says next comes after it.
        if (tell && on_problem) {
            // Unlocked so that on_problem may call writes(). It must not call stop(), flush() or
            // wait_idle(), which can wait for writing_ to clear.
            lock.unlock();
            on_problem(result);
            lock.lock();
        }
        writing_ = false;
        wake_.notify_all();
    }
}

}  // namespace volarion::host
