// Sound cost: the sound block making one second of the console's output
// (24,000 samples) with channels 1-3 playing waves and channel 4 noise.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/core.h"
#include "sound/sound.h"

using namespace volarion;

static void BM_SoundSecond(benchmark::State& state) {
    auto hw = std::make_unique<core::Core>();
    uint8_t* p = hw->mem.io_ports;
    for (int i = 0; i < 64; ++i) hw->mem.internal_ram[0xC0 + i] = static_cast<uint8_t>(i * 37);
    p[0x8F] = 3;
    for (int ch = 0; ch < 4; ++ch) {
        const int f = 1500 + ch * 100;
        p[0x80 + 2 * ch] = static_cast<uint8_t>(f);
        p[0x81 + 2 * ch] = static_cast<uint8_t>(f >> 8);
        p[0x88 + ch] = 0xF7;
    }
    p[0x8E] = 0x10;  // the noise register runs
    p[0x90] = 0x8F;  // channels 1-4 on, channel 4 noise
    p[0x91] = 0x89;  // headphones
    sound::reset(*hw, 0);
    uint64_t now = 0;
    for (auto _ : state) {
        // 75 frames of 160 lines, a line at a time as the clock's sound event runs it.
        for (int frame = 0; frame < 75; ++frame) {
            for (int line = 0; line < 160; ++line) {
                now += 256;
                sound::run_to(*hw, now);
            }
            benchmark::DoNotOptimize(sound::take_frame(*hw).frames);
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundSecond)->Unit(benchmark::kMicrosecond);
