// Rewind's ring: stepping back N frames gives exactly the state of N frames
// ago, a run goes on from it as the first run did, a minute of play fits
// the front ends' budget, the ring keeps within its bytes while its arena
// wraps around, whatever the sizes of the differences, and a capture
// allocates nothing on the emulation thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/rewind.h"
#include "support/runner.h"
#include "volarion/machine.h"

// The allocations made on each thread, counted by this test program's
// operator new (the array and nothrow forms call it).
thread_local long allocations_here = 0;

void* operator new(std::size_t n) {
    ++allocations_here;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using volarion::Machine;
using volarion::host::RewindCapture;
using volarion::host::RewindRing;

uint32_t buttons_at(int f) {
    if (f % 50 < 12) return volarion::button::kA | volarion::button::kX1;
    if (f % 50 < 16) return volarion::button::kStart;
    return 0;
}

void load(Machine& m, const std::string& path) {
    std::string error;
    ASSERT_TRUE(m.load(path, error)) << path << ": " << error;
}

// The demo for 300 frames, a state captured after each; stepping back N
// frames gives the state saved N frames before the last, byte for byte,
// which loads and then replays the frames that followed it.
TEST(Rewind, StepsBackToExactlyTheStateOfNFramesAgo) {
    constexpr int kFrames = 300;
    Machine m;
    load(m, VOLARION_DEMO_CART);
    if (HasFatalFailure()) return;
    RewindCapture rewind(volarion::host::kRewindBudget);
    std::vector<std::vector<uint8_t>> saved;
    for (int f = 0; f < kFrames; ++f) {
        m.set_buttons(buttons_at(f));
        m.run_frame();
        rewind.capture(m);
        saved.push_back(m.save_state());
    }
    rewind.finish();
    EXPECT_EQ(rewind.states(), size_t(kFrames));
    const int kSteps[] = {1, 2, 37, 120, kFrames - 1 - 160};  // cumulative: 299 frames back in all
    int back = 0;
    std::vector<uint8_t> state;
    std::string error;
    for (int n : kSteps) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(rewind.step_back(state)) << back + i;
        back += n;
        const int frame = kFrames - 1 - back;
        ASSERT_TRUE(state == saved[frame]) << back << " frames back";
        ASSERT_TRUE(m.load_state(state, error)) << error;
        EXPECT_TRUE(m.save_state() == saved[frame]);
    }
    // At the oldest state there is no step further back.
    EXPECT_FALSE(rewind.step_back(state));
    EXPECT_EQ(rewind.states(), 1u);

    // From 120 frames before the end, the game goes on as it went; the new
    // captures follow on from the state stepped back to.
    Machine again;
    load(again, VOLARION_DEMO_CART);
    if (HasFatalFailure()) return;
    RewindCapture second(volarion::host::kRewindBudget);
    for (int f = 0; f < kFrames - 120; ++f) {
        again.set_buttons(buttons_at(f));
        again.run_frame();
        second.capture(again);
    }
    for (int f = kFrames - 120; f < kFrames; ++f) {
        again.set_buttons(buttons_at(f));
        again.run_frame();
        second.capture(again);
        ASSERT_TRUE(again.save_state() == saved[f]) << "frame " << f;
    }
    ASSERT_TRUE(second.step_back(state));
    EXPECT_TRUE(state == saved[kFrames - 2]);
}

// A minute of the demo at the console's 75.47 frames a second, a state
// taken as the front ends take them (every second frame), fits the budget
// they use: nothing is dropped.
TEST(Rewind, AMinuteOfTheDemoFitsTheBudget) {
    constexpr int kMinute = 4528;
    Machine m;
    load(m, VOLARION_DEMO_CART);
    if (HasFatalFailure()) return;
    RewindCapture rewind(volarion::host::kRewindBudget);
    size_t taken = 0;
    for (int f = 0; f < kMinute; ++f) {
        m.set_buttons(buttons_at(f));
        m.run_frame();
        if (!volarion::host::rewind_takes(m.frames_completed())) continue;
        rewind.capture(m);
        ++taken;
    }
    rewind.finish();
    EXPECT_EQ(taken, size_t(kMinute / volarion::host::kRewindFramesPerState));
    EXPECT_EQ(rewind.states(), taken);
    EXPECT_LE(rewind.bytes(), rewind.budget());
}


// After the first capture, capturing (the emulation thread's part: the
// state written into a free buffer and handed on, the worker woken every
// few captures) allocates nothing on the capturing thread, however many
// buffers the worker keeps busy.
TEST(Rewind, ACaptureAllocatesNothingAfterTheFirst) {
    Machine m;
    load(m, VOLARION_DEMO_CART);
    if (HasFatalFailure()) return;
    RewindCapture rewind(volarion::host::kRewindBudget);
    m.run_frame();
    rewind.capture(m);
    long during = 0;
    for (int f = 0; f < 300; ++f) {
        m.set_buttons(buttons_at(f));
        m.run_frame();
        const long before = allocations_here;
        rewind.capture(m);
        during += allocations_here - before;
    }
    EXPECT_EQ(during, 0);
    rewind.finish();
    EXPECT_EQ(rewind.states(), 301u);
}

// The worker is woken once a batch of states waits; fewer than a batch, or
// a count that is no multiple of it, are still all stored before a step
// back, which gives each one back in turn (all but its checksum, which the
// step back puts in).
TEST(Rewind, StatesShortOfABatchAreStoredBeforeAStepBack) {
    struct Case {
        int captures, buffers, batch;
    };
    const Case kCases[] = {{1, 8, 4}, {3, 8, 4}, {6, 8, 4}, {9, 2, 2}, {5, 1, 1}};
    for (const Case& c : kCases) {
        RewindCapture rewind(1 << 20, c.buffers, c.batch);
        std::vector<std::vector<uint8_t>> states;
        for (int i = 0; i < c.captures; ++i) {
            std::vector<uint8_t> s(1000, 0);
            s[static_cast<size_t>(i) * 97 % 996] = static_cast<uint8_t>(i + 1);
            rewind.capture(s);
            states.push_back(s);
        }
        std::vector<uint8_t> out;
        for (int i = c.captures - 2; i >= 0; --i) {
            ASSERT_TRUE(rewind.step_back(out)) << c.captures << " captures, " << i;
            ASSERT_EQ(out.size(), states[i].size());
            EXPECT_TRUE(std::equal(out.begin(), out.end() - 4, states[i].begin())) << c.captures << " captures, " << i;
        }
        EXPECT_FALSE(rewind.step_back(out)) << c.captures;
        EXPECT_EQ(rewind.states(), 1u) << c.captures;
    }
}
// States of 64 KB whose successive differences are small (a few hundred
// bytes, as a game's), large (every byte new, which does not pack) or a
// mix, pushed into budgets that hold a few dozen of them: after every push
// the ring is within its budget, and once full it still holds at least
// half its arena (dropping only what it must), then gives back every state
// it holds, newest first, exactly.
TEST(RewindRing, WrapsWithinItsBudgetAndGivesBackEveryStateItHolds) {
    struct Case {
        const char* name;
        size_t budget;
        int changed_bytes;  // per push; every fifth push changes all if mixed
        bool mixed;
    };
    const Case kCases[] = {
        {"small differences", 64 * 1024 + 40 * 1024, 300, false},
        {"large differences", 64 * 1024 + 400 * 1024, 64 * 1024, false},
        {"mixed", 64 * 1024 + 300 * 1024, 200, true},
    };
    for (const Case& c : kCases) {
        RewindRing ring(c.budget);
        std::vector<std::vector<uint8_t>> pushed;
        uint32_t seed = 1;
        std::vector<uint8_t> state(64 * 1024);
        for (int i = 0; i < 400; ++i) {
            const int n = c.mixed && i % 5 == 4 ? int(state.size()) : c.changed_bytes;
            for (int k = 0; k < n; ++k) {
                seed = seed * 1664525u + 1013904223u;
                state[n == int(state.size()) ? size_t(k) : seed % state.size()] = static_cast<uint8_t>(seed >> 24);
            }
            ring.push(state);
            pushed.push_back(state);
            ASSERT_LE(ring.bytes(), c.budget) << c.name << " push " << i;
        }
        const size_t arena = c.budget - state.size();
        EXPECT_GE(ring.difference_bytes(), arena / 2) << c.name;
        EXPECT_LT(ring.states(), pushed.size()) << c.name << ": the ring never wrapped";
        const size_t held = ring.states();
        std::vector<uint8_t> out;
        for (size_t i = 1; i < held; ++i) {
            ASSERT_TRUE(ring.step_back(out)) << c.name << " " << i;
            ASSERT_TRUE(out == pushed[pushed.size() - 1 - i]) << c.name << " " << i;
        }
        EXPECT_FALSE(ring.step_back(out)) << c.name;
        EXPECT_EQ(ring.states(), 1u) << c.name;
    }
}

// A state of another size (another cartridge) starts the ring afresh; one
// larger than the budget is not kept at all.
TEST(RewindRing, AStateOfAnotherSizeStartsAfresh) {
    RewindRing ring(1 << 20);
    const std::vector<uint8_t> a(1000, 1), b(1000, 2), other(500, 3);
    ring.push(a);
    ring.push(b);
    EXPECT_EQ(ring.states(), 2u);
    ring.push(other);
    EXPECT_EQ(ring.states(), 1u);
    std::vector<uint8_t> out;
    EXPECT_FALSE(ring.step_back(out));
    ring.push(std::vector<uint8_t>(2 << 20, 4));
    EXPECT_EQ(ring.states(), 0u);
    EXPECT_EQ(ring.bytes(), 0u);
}

}  // namespace
