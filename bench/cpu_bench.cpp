// Interpreter speed on whole cartridges, run unpaced through the public
// machine on the console's clock; each iteration is one frame with its
// audio. A CPU-heavy loop with the display off, and the 1-cycle instruction
// mix games spend their time in with every frame drawn and presented.
#include <benchmark/benchmark.h>

#include <string>

#include "volarion/device_screen.h"
#include "volarion/machine.h"

namespace {

// Runs the test cartridge `name` frame by frame and reports emulated cycles
// and instructions per second and the multiple of the console's speed.
void run_cartridge(benchmark::State& state, const char* name, int frame_skip, bool present) {
    const std::string path = std::string(VOLARION_TEST_ROM_DIR) + "/" + name;
    volarion::Machine machine;
    volarion::Options options;
    options.frame_skip = frame_skip;
    machine.set_options(options);
    std::string error;
    if (!machine.load(path, error)) {
        state.SkipWithError((path + ": " + error).c_str());
        return;
    }
    volarion::DeviceScreen device;
    uint32_t now_ms = 0;
    int64_t frames = 0;
    const uint64_t first_instruction = machine.instructions();
    const uint64_t first_cycle = machine.cycles();
    for (auto _ : state) {
        machine.run_frame();
        if (present && machine.frame_drawn()) device.present(machine.frame(), machine.orientation(), now_ms += 13);
        benchmark::DoNotOptimize(machine.audio().data());
        ++frames;
    }
    const double instructions = static_cast<double>(machine.instructions() - first_instruction);
    const double cycles = static_cast<double>(machine.cycles() - first_cycle);
    machine.unload();
    state.counters["emulated_cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["instructions_per_s"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(cycles / volarion::kCpuClockHz, benchmark::Counter::kIsRate);
}

// REP MOVSB, PUSHA/POPA, CALL/RET and the like, display off.
void BM_CpuCartridge(benchmark::State& state) { run_cartridge(state, "cpu_bench.ws", 1, false); }
BENCHMARK(BM_CpuCartridge)->Unit(benchmark::kMillisecond);

// Loads, stores, register ALU, rotates and short branches with screen 1 on
// and every frame drawn (frame skip 0) and presented on the device screen.
void BM_InstructionMix(benchmark::State& state) { run_cartridge(state, "cpu_mix.ws", 0, true); }
BENCHMARK(BM_InstructionMix)->Unit(benchmark::kMillisecond);

}  // namespace
