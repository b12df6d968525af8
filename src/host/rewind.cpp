#include "host/rewind.h"

#include <algorithm>
#include <cstring>

#include "volarion/machine.h"

#if VOLARION_HAVE_LZ4
#include <lz4.h>
#endif

namespace volarion::host {

namespace {

// The ring compares a new state with the key in blocks of this many bytes
// and keeps only the blocks that changed.
constexpr size_t kBlock = 64;

size_t blocks_of(size_t size) { return (size + kBlock - 1) / kBlock; }
// The bytes of a difference's map: a bit a block, set when it changed.
size_t map_bytes_of(size_t size) { return (blocks_of(size) + 7) / 8; }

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

bool rewind_compresses() { return VOLARION_HAVE_LZ4 != 0; }

RewindRing::RewindRing(size_t budget) : budget_(budget) {
#if VOLARION_HAVE_LZ4
    packer_.resize(static_cast<size_t>(LZ4_sizeofState()));
#endif
}

RewindRing::~RewindRing() = default;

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
        diff_.assign(map_bytes_of(state.size()) + state.size(), 0);
#if VOLARION_HAVE_LZ4
        packed_.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(diff_.size()))));
#endif
        return;
    }
    // The difference that turns the new state back into the key: a map of
    // the blocks that changed, then the XOR of each of them in turn. The
    // key takes on the new state block by block as it is compared.
    const size_t size = state.size();
    const size_t map_bytes = map_bytes_of(size);
    uint8_t* map = diff_.data();
    std::memset(map, 0, map_bytes);
    uint8_t* out = map + map_bytes;
    uint8_t* key = key_.data();
    const uint8_t* now = state.data();
    for (size_t at = 0, b = 0; at < size; at += kBlock, ++b) {
        const size_t n = std::min(kBlock, size - at);
        if (std::memcmp(key + at, now + at, n) == 0) continue;
        map[b / 8] = static_cast<uint8_t>(map[b / 8] | 1u << (b % 8));
        std::memcpy(out, key + at, n);
        xor_into(out, now + at, n);
        std::memcpy(key + at, now + at, n);
        out += n;
    }
    const uint8_t* stored = diff_.data();
    size_t length = static_cast<size_t>(out - diff_.data());
    bool packed = false;
#if VOLARION_HAVE_LZ4
    // LZ4 at its default speed: the blocks of a game's picture that moved
    // pack to about a fifth of their size at about a gigabyte a second on
    // the build machine, twice zstd's fastest level's speed for twice its
    // bytes. On an error
    // (there is none for a buffer of the bound's size), or when packing gains
    // nothing, the difference is kept as it is.
    const int n = LZ4_compress_fast_extState(packer_.data(), reinterpret_cast<const char*>(diff_.data()),
                                             reinterpret_cast<char*>(packed_.data()), static_cast<int>(length),
                                             static_cast<int>(packed_.size()), 1);
    if (n > 0 && static_cast<size_t>(n) < length) {
        stored = packed_.data();
        length = static_cast<size_t>(n);
        packed = true;
    }
#endif
    size_t at = 0;
    if (!make_room(length, at)) {
        // A difference larger than the whole arena: only the new state (the
        // key by now) is kept.
        entries_.clear();
        used_ = 0;
        return;
    }
    std::memcpy(arena_.get() + at, stored, length);
    entries_.push_back({at, length, packed});
    used_ += length;
}

bool RewindRing::step_back(std::vector<uint8_t>& state) {
    if (entries_.empty()) return false;
    const Entry e = entries_.back();
    entries_.pop_back();
    used_ -= e.size;
    const uint8_t* diff = arena_.get() + e.offset;
    size_t length = e.size;
    if (e.packed) {
#if VOLARION_HAVE_LZ4
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(diff), reinterpret_cast<char*>(diff_.data()),
                                          static_cast<int>(e.size), static_cast<int>(diff_.size()));
        if (n < 0) {
            // Only damaged memory gets here: what is left cannot be trusted.
            clear();
            return false;
        }
        diff = diff_.data();
        length = static_cast<size_t>(n);
#else
        clear();
        return false;
#endif
    }
    // The map, then the changed blocks' XOR in the map's order.
    const size_t size = key_.size();
    const size_t blocks = blocks_of(size);
    const size_t map_bytes = map_bytes_of(size);
    if (length < map_bytes) {
        clear();
        return false;
    }
    const uint8_t* in = diff + map_bytes;
    const uint8_t* end = diff + length;
    for (size_t b = 0; b < blocks; ++b) {
        if ((diff[b / 8] >> (b % 8) & 1) == 0) continue;
        const size_t at = b * kBlock;
        const size_t n = std::min(kBlock, size - at);
        if (static_cast<size_t>(end - in) < n) {
            clear();
            return false;
        }
        xor_into(key_.data() + at, in, n);
        in += n;
    }
    if (in != end) {
        clear();
        return false;
    }
    state.assign(key_.begin(), key_.end());
    return true;
}

RewindCapture::RewindCapture(size_t budget, int buffers, int batch) : ring_(budget) {
    free_.resize(static_cast<size_t>(std::max(buffers, 1)));
    pending_.held.resize(free_.size());
    // No more states wait for a wake-up than there are buffers.
    batch_ = static_cast<size_t>(std::clamp(batch, 1, std::max(buffers, 1)));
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

void RewindCapture::hand_on(std::vector<uint8_t> filled, size_t room_before) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (filled.capacity() != room_before) {
            // The first state (of a cartridge): every free buffer gets its
            // room now, so that no later capture allocates, however many
            // buffers the worker keeps busy.
            for (std::vector<uint8_t>& b : free_) b.reserve(filled.capacity());
        }
        pending_.push_back(std::move(filled));
        wake = pending_.size() >= batch_;
    }
    if (wake) changed_.notify_all();
}

void RewindCapture::capture(const Machine& machine) {
    std::vector<uint8_t> buffer;
    {
        std::unique_lock lock(mutex_);
        buffer = take_free(lock);
    }
    // Into the buffer's own storage (room for the cartridge's states, whose
    // size is fixed, taken once), and without the checksum, which step_back
    // puts in.
    const size_t room = buffer.capacity();
    buffer.reserve(machine.state_size());
    machine.save_state(buffer, false);
    hand_on(std::move(buffer), room);
}

void RewindCapture::capture(std::span<const uint8_t> state) {
    std::vector<uint8_t> buffer;
    {
        std::unique_lock lock(mutex_);
        buffer = take_free(lock);
    }
    const size_t room = buffer.capacity();
    buffer.assign(state.begin(), state.end());
    hand_on(std::move(buffer), room);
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
    // The worker may be asleep with fewer states waiting than a batch.
    if (!pending_.empty()) changed_.notify_all();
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
