// Sound costs: the noise tables built at each run start, and the mixer's
// render of the console's channels.
#include <benchmark/benchmark.h>

#include "core/core.h"

#include "sound/mixer.h"
#include "sound/noise.h"
#include "sound/sound.h"

using namespace volarion::sound;

// The machine records the benchmarks run on.
static volarion::core::Core hw;

static void BM_BuildNoiseTables(benchmark::State& state) {
    for (auto _ : state) {
        build_noise_tables(hw);
        benchmark::DoNotOptimize(hw.noise.noise_counter_table[0]);
    }
}
BENCHMARK(BM_BuildNoiseTables)->Unit(benchmark::kMillisecond);

// One second of output at 44100 Hz with channels 1-4 playing waves and the
// noise channel, in the given mixer mode.
static void BM_RenderSecond(benchmark::State& state) {
    sound_defaults(hw);
    hw.sound.mixer_mode.store(static_cast<int32_t>(state.range(0)));
    sound_start(hw);
    for (int i = 0; i < 64; ++i) wave_ram_write(hw, i, static_cast<uint8_t>(i * 37));
    for (int ch : {0, 1, 2, 3, 5}) {
        set_channel_frequency(hw, ch, 1500 + ch * 100);
        set_channel_volume(hw, ch, 15, 7);
        channel_start(hw, ch);
    }
    static int16_t out[2 * 44100];
    for (auto _ : state) {
        mixer::render(hw, out, 44100);
        benchmark::DoNotOptimize(out[0]);
    }
    sound_close(hw);
    sound_defaults(hw);
}
BENCHMARK(BM_RenderSecond)->Arg(8)->Arg(9)->Arg(10)->Unit(benchmark::kMicrosecond);
