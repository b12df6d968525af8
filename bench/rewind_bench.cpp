// Rewind's costs: what a capture costs the emulation thread (the machine's
// state written into a buffer it keeps, against a fresh vector each time as
// the app did before), what storing one state costs the ring's worker (the
// blocks that changed against the key state, their XOR packed), and what stepping back
// one state costs. Each runs on the demo and on a test cartridge; the
// counters give the bytes one state takes in the ring after a minute of play.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/rewind.h"
#include "volarion/machine.h"

using namespace volarion;

namespace {

const char* const kCarts[] = {VOLARION_DEMO_CART, VOLARION_TEST_ROM_DIR "/sound_tone_four.ws"};

// Buttons of frame f: a few presses, so the game moves as in play.
uint32_t buttons_at(int f) {
    if (f % 90 < 20) return button::kA | button::kX2;
    if (f % 90 < 30) return button::kStart;
    return 0;
}

bool start(Machine& m, benchmark::State& state) {
    std::string error;
    if (!m.load(kCarts[state.range(0)], error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    for (int f = 0; f < 120; ++f) {
        m.set_buttons(buttons_at(f));
        m.run_frame();
    }
    return true;
}

}  // namespace

// The emulation thread's part of a capture today: the state into a kept
// buffer, without its checksum (RewindCapture::capture).
static void BM_CaptureIntoBuffer(benchmark::State& state) {
    Machine m;
    if (!start(m, state)) return;
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        m.save_state(buffer, false);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["state_bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_CaptureIntoBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole state into a fresh vector each time (save_state(), what the app's
// capture cost the emulation thread before, besides its XOR and zlib packing).
static void BM_CaptureAllocating(benchmark::State& state) {
    Machine m;
    if (!start(m, state)) return;
    for (auto _ : state) {
        std::vector<uint8_t> s = m.save_state();
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_CaptureAllocating)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The worker's part: one state stored in the ring (compared with the key
// state in blocks, the changed ones' XOR packed, placed in the arena). 60
// states taken as the front ends take them (every second frame) are pushed
// in turn, so each difference is that of one capture to the next.
static void BM_RingPush(benchmark::State& state) {
    Machine m;
    if (!start(m, state)) return;
    std::vector<std::vector<uint8_t>> states;
    for (int f = 0; states.size() < 60; ++f) {
        m.set_buttons(buttons_at(120 + f));
        m.run_frame();
        if (host::rewind_takes(m.frames_completed())) states.push_back(m.save_state());
    }
    host::RewindRing ring(64u << 20);
    size_t i = 0;
    for (auto _ : state) {
        ring.push(states[i % states.size()]);
        ++i;
    }
}
BENCHMARK(BM_RingPush)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A minute of play (4,528 frames at 75.47 Hz), a state taken every second
// frame as the front ends do: the ring's bytes per stored difference, its
// total and the seconds the front ends' budget holds, then the cost of a
// step back.
static void BM_RingStepBackAfterAMinute(benchmark::State& state) {
    Machine m;
    if (!start(m, state)) return;
    constexpr int kMinute = 4528;
    host::RewindRing ring(256u << 20);
    std::vector<uint8_t> buffer;
    for (int f = 0; f < kMinute; ++f) {
        m.set_buttons(buttons_at(f));
        m.run_frame();
        if (!host::rewind_takes(m.frames_completed())) continue;
        m.save_state(buffer, false);
        ring.push(buffer);
    }
    state.counters["state_bytes"] = static_cast<double>(buffer.size());
    state.counters["bytes_per_difference"] = static_cast<double>(ring.difference_bytes()) / (ring.states() - 1);
    state.counters["minute_bytes"] = static_cast<double>(ring.bytes());
    // The seconds of such play the front ends' budget holds.
    const double per_difference = static_cast<double>(ring.difference_bytes()) / (ring.states() - 1);
    state.counters["budget_seconds"] = static_cast<double>(host::kRewindBudget - buffer.size()) / per_difference *
                                       host::kRewindFramesPerState / m.frame_rate();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!ring.step_back(out)) {
            state.PauseTiming();
            for (int f = 0; f < 600; ++f) {
                m.run_frame();
                m.save_state(buffer);
                ring.push(buffer);
            }
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RingStepBackAfterAMinute)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000);
