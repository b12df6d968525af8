// Interpreter speed on whole cartridges, run unpaced through the scheduler
// with 32 cycles per slice: a CPU-heavy loop with the display off, and the
// 1-cycle instruction mix games spend their time in with every frame drawn.
#include <benchmark/benchmark.h>

#include <string>

#include "core/cartridge.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "sound/sound.h"
#include "video/display.h"

using namespace volarion;

namespace {

constexpr double kConsoleCpuHz = 3072000.0;
constexpr int kCyclesPerSlice = 32;

// Runs the test cartridge `name` frame by frame and reports emulated cycles
// and instructions per second and the multiple of the console's speed.
void run_cartridge(benchmark::State& state, const char* name, int frame_skip) {
    const std::string path = std::string(VOLARION_TEST_ROM_DIR) + "/" + name;
    sound::sound_defaults();
    core::cycles_per_slice.store(kCyclesPerSlice, std::memory_order_relaxed);
    const int32_t old_skip = core::frame_skip.load(std::memory_order_relaxed);
    core::frame_skip.store(frame_skip, std::memory_order_relaxed);
    video::open_display();
    video::set_layout(0);
    sound::sound_start();
    sound::sweep_restart();
    if (core::load_cartridge(path.c_str()) != 0) {
        state.SkipWithError((path + ": " + core::load_error).c_str());
        video::close_display();
        return;
    }
    int64_t slices = 0;
    const uint64_t first_instruction = cpu::state.instructions;
    for (auto _ : state) {
        for (int i = 0; i < core::kSlicesPerFrame; ++i) core::run_slice();
        slices += core::kSlicesPerFrame;
    }
    const double instructions = static_cast<double>(cpu::state.instructions - first_instruction);
    sound::sound_close();
    core::save_cartridge_memory();
    video::close_display();
    core::frame_skip.store(old_skip, std::memory_order_relaxed);
    const double cycles = static_cast<double>(slices) * kCyclesPerSlice;
    state.counters["emulated_cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["instructions_per_s"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(cycles / kConsoleCpuHz, benchmark::Counter::kIsRate);
}

// REP MOVSB, PUSHA/POPA, CALL/RET and the like, display off.
void BM_CpuCartridge(benchmark::State& state) { run_cartridge(state, "cpu_bench.ws", 1); }
BENCHMARK(BM_CpuCartridge)->Unit(benchmark::kMillisecond);

// Loads, stores, register ALU, rotates and short branches with screen 1 on
// and every frame drawn (frame skip 0).
void BM_InstructionMix(benchmark::State& state) { run_cartridge(state, "cpu_mix.ws", 0); }
BENCHMARK(BM_InstructionMix)->Unit(benchmark::kMillisecond);

}  // namespace
