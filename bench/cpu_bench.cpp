// Interpreter speed on a CPU-heavy cartridge, run unpaced through the
// public machine with 32 cycles per slice; each iteration is one frame
// with its audio.
#include <benchmark/benchmark.h>

#include <string>

#include "volarion/machine.h"

namespace {

constexpr int kCyclesPerSlice = 32;

void BM_CpuCartridge(benchmark::State& state) {
    const std::string path = std::string(VOLARION_TEST_ROM_DIR) + "/cpu_bench.ws";
    volarion::Machine machine;
    volarion::Options options;
    options.cycles_per_slice = kCyclesPerSlice;
    machine.set_options(options);
    std::string error;
    if (!machine.load(path, error)) {
        state.SkipWithError((path + ": " + error).c_str());
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        machine.run_frame();
        benchmark::DoNotOptimize(machine.audio().data());
        ++frames;
    }
    machine.unload();
    const double cycles = static_cast<double>(frames) * volarion::kSlicesPerFrame * kCyclesPerSlice;
    state.counters["emulated_cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(cycles / volarion::kCpuClockHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuCartridge)->Unit(benchmark::kMillisecond);

}  // namespace
