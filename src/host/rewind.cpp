#include "host/rewind.h"

#include <algorithm>
#include <cstring>

#include "volarion/machine.h"

#if VOLARION_HAVE_ZSTD
#include <zstd.h>
#endif

namespace volarion::host {

namespace {

#if VOLARION_HAVE_ZSTD
// zstd's fastest level: a frame's difference is nearly all zeros, which
// every level packs alike; the higher ones only cost time.
constexpr int kZstdLevel = 1;
#endif

// a ^= b over n bytes, eight at a time.
void xor_into(uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(a + i, &x, 8);
    }
    for (; i < n; ++i) a[i] ^= b[i];
}

}  // namespace

bool rewind_compresses() { return VOLARION_HAVE_ZSTD != 0; }

RewindRing::RewindRing(size_t budget) : budget_(budget) {
#if VOLARION_HAVE_ZSTD
    zstd_c_ = ZSTD_createCCtx();
    zstd_d_ = ZSTD_createDCtx();
#endif
}

RewindRing::~RewindRing() {
#if VOLARION_HAVE_ZSTD
    ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(zstd_c_));
    ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(zstd_d_));
#endif
}

void RewindRing::clear() {
    key_.clear();
    entries_.clear();
    used_ = 0;
}

void RewindRing::drop_oldest() {
    used_ -= entries_.front().size;
    entries_.pop_front();
}

bool RewindRing::make_room(size_t n, size_t& at) {
    if (n > arena_size_) return false;
    for (;;) {
        if (entries_.empty()) {
            at = 0;
            return true;
        }
        const Entry& oldest = entries_.front();
        const Entry& newest = entries_.back();
        const size_t head = newest.offset + newest.size;  // the first byte after the newest
        if (oldest.offset < head) {
            // The stored bytes run from oldest to head, unwrapped: room after
            // head to the arena's end, or before the oldest from 0.
            if (arena_size_ - head >= n) {
                at = head;
                return true;
            }
            if (oldest.offset >= n) {
                at = 0;
                return true;
            }
        } else if (oldest.offset - head >= n) {
            // Wrapped: the room is the gap between head and the oldest.
            at = head;
            return true;
        }
        drop_oldest();
    }
}

void RewindRing::push(std::span<const uint8_t> state) {
    if (state.empty()) return;
    if (key_.size() != state.size() || state.size() >= budget_) {
        clear();
        if (state.size() >= budget_) return;  // not even the key state fits
        key_.assign(state.begin(), state.end());
        const size_t arena = budget_ - state.size();
        if (arena != arena_size_) {
            arena_.reset(new uint8_t[arena]);  // left uninitialised: pages are touched only when used
            arena_size_ = arena;
        }
        return;
    }
    // The difference that turns the new state back into the key.
    diff_.assign(key_.begin(), key_.end());
    xor_into(diff_.data(), state.data(), state.size());
    const uint8_t* stored = diff_.data();
    size_t size = diff_.size();
    bool packed = false;
#if VOLARION_HAVE_ZSTD
    packed_.resize(ZSTD_compressBound(diff_.size()));
    const size_t n = ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(zstd_c_), packed_.data(), packed_.size(), diff_.data(),
                                       diff_.size(), kZstdLevel);
    if (!ZSTD_isError(n)) {
        stored = packed_.data();
        size = n;
        packed = true;
    }
    // On an error (there is none for a buffer of the bound's size) the XOR
    // is kept as it is.
#endif
    size_t at = 0;
    if (!make_room(size, at)) {
        // A difference larger than the whole arena: only the new state is kept.
        clear();
        key_.assign(state.begin(), state.end());
        return;
    }
    std::memcpy(arena_.get() + at, stored, size);
    entries_.push_back({at, size, packed});
    used_ += size;
    std::copy(state.begin(), state.end(), key_.begin());
}

bool RewindRing::step_back(std::vector<uint8_t>& state) {
    if (entries_.empty()) return false;
    const Entry e = entries_.back();
    entries_.pop_back();
    used_ -= e.size;
    const uint8_t* diff = arena_.get() + e.offset;
    if (e.packed) {
#if VOLARION_HAVE_ZSTD
        diff_.resize(key_.size());
        const size_t n = ZSTD_decompressDCtx(static_cast<ZSTD_DCtx*>(zstd_d_), diff_.data(), diff_.size(), diff, e.size);
        if (ZSTD_isError(n) || n != key_.size()) {
            // Only damaged memory gets here: what is left cannot be trusted.
            clear();
            return false;
        }
        diff = diff_.data();
#else
        clear();
        return false;
#endif
    }
    xor_into(key_.data(), diff, key_.size());
    state.assign(key_.begin(), key_.end());
    return true;
}

RewindCapture::RewindCapture(size_t budget, int buffers) : ring_(budget) {
    free_.resize(static_cast<size_t>(std::max(buffers, 1)));
    worker_ = std::thread([this] { work(); });
}

RewindCapture::~RewindCapture() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

std::vector<uint8_t> RewindCapture::take_free(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !free_.empty(); });
    std::vector<uint8_t> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
}

void RewindCapture::hand_on(std::vector<uint8_t> filled) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(filled));
    }
    changed_.notify_all();
}

void RewindCapture::capture(const Machine& machine) {
    std::vector<uint8_t> buffer;
    {
        std::unique_lock lock(mutex_);
        buffer = take_free(lock);
    }
    // Into the buffer's own storage (no allocation after the first), and
    // without the checksum, which step_back puts in.
    machine.save_state(buffer, false);
    hand_on(std::move(buffer));
}

void RewindCapture::capture(std::span<const uint8_t> state) {
    std::vector<uint8_t> buffer;
    {
        std::unique_lock lock(mutex_);
        buffer = take_free(lock);
    }
    buffer.assign(state.begin(), state.end());
    hand_on(std::move(buffer));
}

void RewindCapture::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || !pending_.empty(); });
        if (quit_) return;
        std::vector<uint8_t> state = std::move(pending_.front());
        pending_.pop_front();
        busy_ = true;
        lock.unlock();
        {
            std::lock_guard ring(ring_mutex_);
            ring_.push(state);
        }
        lock.lock();
        busy_ = false;
        free_.push_back(std::move(state));
        changed_.notify_all();
    }
}

void RewindCapture::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

bool RewindCapture::step_back(std::vector<uint8_t>& state) {
    finish();
    std::lock_guard ring(ring_mutex_);
    if (!ring_.step_back(state)) return false;
    Machine::seal_state(state);
    return true;
}

void RewindCapture::clear() {
    {
        std::unique_lock lock(mutex_);
        while (!pending_.empty()) {
            free_.push_back(std::move(pending_.front()));
            pending_.pop_front();
        }
        changed_.wait(lock, [this] { return !busy_; });
    }
    changed_.notify_all();
    std::lock_guard ring(ring_mutex_);
    ring_.clear();
}

size_t RewindCapture::states() const {
    std::lock_guard ring(ring_mutex_);
    return ring_.states();
}

size_t RewindCapture::bytes() const {
    std::lock_guard ring(ring_mutex_);
    return ring_.bytes();
}

size_t RewindCapture::difference_bytes() const {
    std::lock_guard ring(ring_mutex_);
    return ring_.difference_bytes();
}

}  // namespace volarion::host
