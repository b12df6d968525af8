// Rewind: the machine's states of the last minute or more, one every
// second frame (kRewindFramesPerState), kept cheaply so that stepping back
// shows a picture a frame.
//
// RewindRing holds the newest state whole (the key state) and each older
// one as its difference from the state after it: the new state is compared
// with the key in blocks of 64 bytes, and the difference is a map of the
// blocks that changed and the XOR of each of them. In the demo a frame
// changes about a kilobyte of blocks of RAM and registers, and every second
// frame its picture moves, which changes nearly all of the picture's 64 KB;
// the unchanged blocks cost one compare, not a pass of the packer. The
// difference is packed with LZ4 (a build without liblz4 keeps it unpacked
// and so fewer seconds). Stepping back decodes one difference per step.
// The differences live in one byte arena allocated once at the budget's
// size and used as a ring: when a new difference does not fit, the oldest
// ones are dropped, so the memory held never exceeds the budget, whatever
// the states are.
//
// RewindCapture feeds a ring from a worker thread so that the emulation
// thread's cost of a capture is writing the state into a buffer it already
// has (no allocation, no compression, no checksum): it hands the buffer to
// the worker and takes the next free one, and wakes the worker only every
// few captures. A state stepped back to gets its checksum then, so it loads
// as any other. Stepping back waits for the worker to have stored every
// state handed to it, then steps the ring back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace volarion {
class Machine;
}

namespace volarion::host {

// The budget the front ends give their ring: with a state captured every
// second frame it holds minutes of play (the figures are in
// bench/rewind_bench.cpp's counters and the README).
inline constexpr size_t kRewindBudget = 48u << 20;

// The front ends take a state every second frame, and step back one state
// a frame: 75 pictures a second, two frames apart, so rewinding runs at
// twice the game's speed. Half the captures of one a frame, so half the
// emulation thread's copying and half the worker's comparing and packing
// (in the app on the demo the worker fell from 1.1 % of a core to 0.55 %).
inline constexpr int kRewindFramesPerState = 2;
// Whether the state after the frame that made the machine's count
// `frames_completed` is one the ring takes.
inline bool rewind_takes(uint64_t frames_completed) { return frames_completed % kRewindFramesPerState == 0; }

// Whether this build compresses the differences (liblz4 present).
bool rewind_compresses();

class RewindRing {
public:
    // budget: the most bytes the ring holds, the key state and the arena of
    // differences together (the arena is budget - the state's size).
    explicit RewindRing(size_t budget);
    ~RewindRing();
    RewindRing(const RewindRing&) = delete;
    RewindRing& operator=(const RewindRing&) = delete;

    void clear();
    // Records a state as the newest (all states of one cartridge have one
    // size; a state of another size starts the ring afresh).
    void push(std::span<const uint8_t> state);
    // One state back: the newest is dropped and the one before it, which
    // becomes the newest, is copied into `state`; false (and nothing
    // changes) when the ring holds fewer than two states. The newest state
    // is the machine's own after a capture, so after a step back the
    // machine loads `state` and a later capture follows on from it.
    bool step_back(std::vector<uint8_t>& state);

    size_t states() const { return key_.empty() ? 0 : entries_.size() + 1; }
    // Bytes held: the key state and the differences stored in the arena.
    size_t bytes() const { return key_.size() + used_; }
    size_t budget() const { return budget_; }
    // The compressed differences' bytes alone (for the figures of a run).
    size_t difference_bytes() const { return used_; }

private:
    struct Entry {
        size_t offset;
        size_t size;
        bool packed;  // compressed (otherwise the XOR as it is)
    };
    void drop_oldest();
    // Where `n` bytes fit in the arena after the newest difference, the
    // oldest ones dropped to make room; false when n exceeds the arena.
    bool make_room(size_t n, size_t& at);

    size_t budget_;
    std::vector<uint8_t> key_;           // the newest state, whole
    std::unique_ptr<uint8_t[]> arena_;   // allocated once, never initialised
    size_t arena_size_ = 0;
    std::deque<Entry> entries_;          // oldest first; entries_.back() turns key_ into the state before it
    size_t used_ = 0;                    // bytes of the stored differences
    std::vector<uint8_t> diff_;          // the XOR being compressed or expanded
    std::vector<uint8_t> packed_;        // the compressor's output before it is placed
    std::vector<uint8_t> packer_;        // LZ4's state while it packs
};

class RewindCapture {
public:
    // budget as RewindRing's; `buffers` raw states may wait for the worker
    // (a capture waits when all are taken, so none is ever dropped). The
    // worker is woken once `batch` states wait (or when a step back or
    // finish() needs them stored): one wake-up, and one warm run of its
    // caches, for several frames' states.
    explicit RewindCapture(size_t budget, int buffers = 8, int batch = 4);
    ~RewindCapture();
    RewindCapture(const RewindCapture&) = delete;
    RewindCapture& operator=(const RewindCapture&) = delete;

    // The emulation thread: the machine's state into a free buffer, handed
    // on to the worker.
    void capture(const Machine& machine);
    // The same for a state already made (tests, other front ends).
    void capture(std::span<const uint8_t> state);
    // RewindRing::step_back, once every capture handed on before is stored;
    // the state comes with its checksum (Machine::seal_state).
    bool step_back(std::vector<uint8_t>& state);
    // Forgets every state, those waiting included.
    void clear();
    // Waits until the worker has stored every state handed to it.
    void finish();

    // What the ring holds of the states stored so far (finish() first for
    // every state captured).
    size_t states() const;
    size_t bytes() const;
    size_t budget() const { return ring_.budget(); }
    size_t difference_bytes() const;

private:
    void work();
    // Takes a free buffer (waits for one); called with lock held.
    std::vector<uint8_t> take_free(std::unique_lock<std::mutex>& lock);
    // `room_before`: the buffer's capacity before it was filled.
    void hand_on(std::vector<uint8_t> filled, size_t room_before);

    RewindRing ring_;
    mutable std::mutex ring_mutex_;  // the ring: the worker pushes, the emulation thread pops
    mutable std::mutex mutex_;       // the buffers and the worker's queue
    std::condition_variable changed_;
    std::vector<std::vector<uint8_t>> free_;
    // The states handed on, oldest first: a ring of as many places as there
    // are buffers, so that handing one on never allocates (a deque takes a
    // new block every few dozen).
    struct Queue {
        std::vector<std::vector<uint8_t>> held;
        size_t head = 0;
        size_t count = 0;
        bool empty() const { return count == 0; }
        size_t size() const { return count; }
        void push_back(std::vector<uint8_t> v) {
            held[(head + count) % held.size()] = std::move(v);
            ++count;
        }
        std::vector<uint8_t>& front() { return held[head]; }
        void pop_front() {
            head = (head + 1) % held.size();
            --count;
        }
    };
    Queue pending_;
    size_t batch_;
    bool busy_ = false;  // the worker is storing a state outside the lock
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace volarion::host
