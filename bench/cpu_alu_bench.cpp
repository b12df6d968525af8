// Interpreter throughput on arithmetic, shift and multiply instructions.
// Internal RAM is filled with a repeating 8-byte block; IP wraps at 0xFFFF
// onto the next copy, so the code loops without any jump.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/core.h"
#include "core/memory.h"
#include "cpu/cpu.h"

namespace {

using namespace volarion;

// The machine records the interpreter runs on.
core::Core hw;

// Each block runs `instructions` instructions in `cycles_per_block` cycles.
void run_block(benchmark::State& st, const uint8_t (&block)[8], int instructions, int cycles_per_block) {
    cpu::cpu_reset(hw);
    for (auto& b : hw.mem.bank_base) b = hw.mem.unmapped_bank;
    hw.mem.bank_base[0] = hw.mem.internal_ram;
    for (uint32_t a = 0; a < core::kBankSize; a += 8) std::memcpy(hw.mem.internal_ram + a, block, 8);
    cpu::cpu_set_reg(hw, 12, 0);  // CS
    cpu::cpu_set_reg(hw, 1, 0);   // IP
    cpu::cpu_set_reg(hw, 5, 3);   // BX
    cpu::cpu_set_reg(hw, 3, 3);   // CX: rotate count 3
    int64_t cycles = 0;
    for (auto _ : st) cycles += cpu::cpu_run(hw, 1 << 16);
    st.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    st.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(cycles) * instructions / cycles_per_block, benchmark::Counter::kIsRate);
}

// ADD AX,BX; SHL AX,1; XOR DX,AX; INC SI; INC DX: five 1-cycle instructions.
void BM_AluMix(benchmark::State& st) {
    static const uint8_t block[8] = {0x01, 0xD8, 0xD1, 0xE0, 0x31, 0xC2, 0x46, 0x42};
    run_block(st, block, 5, 5);
}
BENCHMARK(BM_AluMix);

// IMUL AX,BX,7 (3 cycles); ROL DX,CL by 3 (6); ADC SI,AX (1); INC DI (1).
void BM_MulRotateMix(benchmark::State& st) {
    static const uint8_t block[8] = {0x6B, 0xC3, 0x07, 0xD3, 0xC2, 0x11, 0xC6, 0x47};
    run_block(st, block, 4, 11);
}
BENCHMARK(BM_MulRotateMix);

}  // namespace
