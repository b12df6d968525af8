// Interpreter speed on a CPU-heavy cartridge, run unpaced through the
// scheduler with 32 cycles per slice.
#include <benchmark/benchmark.h>

#include <string>

#include "core/cartridge.h"
#include "core/scheduler.h"
#include "sound/sound.h"
#include "video/display.h"

using namespace volarion;

namespace {

constexpr double kConsoleCpuHz = 3072000.0;
constexpr int kCyclesPerSlice = 32;

void BM_CpuCartridge(benchmark::State& state) {
    const std::string path = std::string(VOLARION_TEST_ROM_DIR) + "/cpu_bench.ws";
    sound::sound_defaults();
    core::cycles_per_slice.store(kCyclesPerSlice, std::memory_order_relaxed);
    video::set_layout(0);
    sound::sound_start();
    sound::sweep_restart();
    if (core::load_cartridge(path.c_str()) != 0) {
        state.SkipWithError((path + ": " + core::load_error).c_str());
        return;
    }
    int64_t slices = 0;
    for (auto _ : state) {
        for (int i = 0; i < core::kSlicesPerFrame; ++i) core::run_slice();
        slices += core::kSlicesPerFrame;
    }
    sound::sound_close();
    core::save_cartridge_memory();
    const double cycles = static_cast<double>(slices) * kCyclesPerSlice;
    state.counters["emulated_cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(cycles / kConsoleCpuHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuCartridge)->Unit(benchmark::kMillisecond);

}  // namespace
