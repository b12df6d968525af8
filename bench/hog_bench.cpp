// The worst cases for host time per frame: cartridges that keep one
// instruction busy (long repeated strings, the general DMA restarted in a
// loop), run unpaced on the machine's clock. x_console_frames is frames per host second over the console's own
// 75.47 frames a second; below 1 the app could not keep up with the console.
#include <benchmark/benchmark.h>

#include <string>

#include "volarion/machine.h"

using namespace volarion;

namespace {

const char* const kHogs[] = {"cpu_hog_f2_insw", "cpu_hog_f3_movsw", "cpu_hog_f3_lodsb", "cpu_hog_f2_outsw_dma",
                             "cpu_hog_dma"};

void BM_HogCartridge(benchmark::State& state) {
    const std::string name = kHogs[state.range(0)];
    const std::string path = std::string(VOLARION_TEST_ROM_DIR) + "/" + name + ".ws";
    state.SetLabel(name);
    Machine machine;
    std::string error;
    if (!machine.load(path, error)) {
        state.SkipWithError((path + ": " + error).c_str());
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        machine.run_frame();
        ++frames;
    }
    machine.unload();
    state.counters["x_console_frames"] =
        benchmark::Counter(static_cast<double>(frames) / kFrameRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HogCartridge)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
