// Sound costs: the noise tables built at each run start, and the mixer's
// render of the console's channels.
#include <benchmark/benchmark.h>

#include "sound/mixer.h"
#include "sound/noise.h"
#include "sound/sound.h"

using namespace volarion::sound;

static void BM_BuildNoiseTables(benchmark::State& state) {
    for (auto _ : state) {
        build_noise_tables();
        benchmark::DoNotOptimize(noise_counter_table[0]);
    }
}
BENCHMARK(BM_BuildNoiseTables)->Unit(benchmark::kMillisecond);

// One second of output at 44100 Hz with channels 1-4 playing waves and the
// noise channel, in the given mixer mode.
static void BM_RenderSecond(benchmark::State& state) {
    sound_defaults();
    mixer_mode.store(static_cast<int32_t>(state.range(0)));
    sound_start();
    for (int i = 0; i < 64; ++i) wave_ram_write(i, static_cast<uint8_t>(i * 37));
    for (int ch : {0, 1, 2, 3, 5}) {
        set_channel_frequency(ch, 1500 + ch * 100);
        set_channel_volume(ch, 15, 7);
        channel_start(ch);
    }
    static int16_t out[2 * 44100];
    for (auto _ : state) {
        mixer::render(out, 44100);
        benchmark::DoNotOptimize(out[0]);
    }
    sound_close();
    sound_defaults();
}
BENCHMARK(BM_RenderSecond)->Arg(8)->Arg(9)->Arg(10)->Unit(benchmark::kMicrosecond);
