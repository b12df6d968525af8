// The worst cases for host time per frame: cartridges that keep one
// instruction busy (long repeated strings, the general DMA restarted in a
// loop), run unpaced through the scheduler at the smallest and the largest
// slice. x_console_frames is frames per host second over the console's own
// 75.47 frames a second; below 1 the app could not keep up with the console.
#include <benchmark/benchmark.h>

#include <string>

#include "core/cartridge.h"
#include "core/scheduler.h"
#include "sound/sound.h"
#include "video/display.h"

using namespace volarion;

namespace {

constexpr double kConsoleFrameRate = 3072000.0 / (256.0 * 159.0);
const char* const kHogs[] = {"cpu_hog_f2_insw", "cpu_hog_64_movsw", "cpu_hog_65_lodsb", "cpu_hog_f2_outsw_dma",
                             "cpu_hog_dma"};

void BM_HogCartridge(benchmark::State& state) {
    const std::string name = kHogs[state.range(0)];
    const int cycles = static_cast<int>(state.range(1));
    const std::string path = std::string(VOLARION_TEST_ROM_DIR) + "/" + name + ".ws";
    state.SetLabel(name + " --cycles " + std::to_string(cycles));
    sound::sound_defaults();
    core::cycles_per_slice.store(cycles, std::memory_order_relaxed);
    video::set_layout(0);
    sound::sound_start();
    sound::sweep_restart();
    if (core::load_cartridge(path.c_str()) != 0) {
        state.SkipWithError((path + ": " + core::load_error).c_str());
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < core::kSlicesPerFrame; ++i) core::run_slice();
        ++frames;
    }
    sound::sound_close();
    core::save_cartridge_memory();
    state.counters["x_console_frames"] =
        benchmark::Counter(static_cast<double>(frames) / kConsoleFrameRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HogCartridge)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {16, 512}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
