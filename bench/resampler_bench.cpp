// The resampler's cost: one second of the console's sound (24 kHz stereo, a
// tone under the console's top) converted to 48 kHz in the app's blocks of
// a frame, at a quality of the library's scale (first argument) and a rate
// correction in millionths (second): 0 gives the exact 1:2 ratio, any other
// a ratio the library interpolates between its filter's phases.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/resampler.h"

using namespace volarion;

static void BM_ResampleSecond(benchmark::State& state) {
    host::Resampler r;
    std::string error;
    if (!r.open(24000, 48000, error, static_cast<int>(state.range(0)))) {
        state.SkipWithError(error.c_str());
        return;
    }
    r.set_rate_correction(static_cast<double>(state.range(1)) * 1e-6);
    constexpr int kFrame = 318;  // about a frame's samples at 75.47 Hz
    std::vector<int16_t> in(2 * kFrame), out;
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(8000 * std::sin(double(i / 2) * 0.9));
    out.reserve(4 * kFrame + 64);
    for (auto _ : state) {
        for (int frame = 0; frame < 24000 / kFrame; ++frame) {
            out.clear();
            r.process(in, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_ResampleSecond)
    ->ArgsProduct({{2, 3, 5}, {0, 3000}})
    ->Unit(benchmark::kMicrosecond);
