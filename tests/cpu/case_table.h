// Small harness for single-instruction CPU tests: internal RAM in bank 0,
// code at 0000:0100, stack at 0000:8000, data segments 0. A case gives the
// instruction bytes, registers, flags and memory before, and what must hold
// after one cpu_step(hw).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "support/test_core.h"
#include "core/memory.h"
#include "cpu/cpu.h"

namespace volarion::cpu::test {

inline constexpr uint16_t kCF = 0x001, kPF = 0x004, kAF = 0x010, kZF = 0x040, kSF = 0x080, kOF = 0x800;
inline constexpr uint16_t kCodeIp = 0x100;
inline constexpr uint16_t kStackTop = 0x8000;

using RegValues = std::vector<std::pair<int, uint16_t>>;  // register-file index, value
using MemBytes = std::vector<std::pair<uint32_t, uint8_t>>;  // linear address, byte

struct Case {
    const char* name;
    std::vector<uint8_t> code;
    RegValues regs_in;
    uint16_t flags_in;
    MemBytes mem_in;
    RegValues regs_out;   // registers checked after the step
    uint16_t flags_out;   // the flags set after the step (the fixed bits are added)
    int cycles;           // cycles charged by the step
    int length;           // IP advance (ignored when ip_out >= 0)
    MemBytes mem_out;     // bytes checked after the step
    int ip_out = -1;      // absolute IP after the step, for control transfers
};

inline void reset_machine() {
    cpu_reset(hw);
    std::memset(hw.mem.internal_ram, 0, sizeof hw.mem.internal_ram);
    for (auto& b : hw.mem.bank_base) b = hw.mem.unmapped_bank;
    hw.mem.bank_base[0] = hw.mem.internal_ram;
    hw.cpu.regs[CS] = 0;
    hw.cpu.regs[IP] = kCodeIp;
    hw.cpu.regs[SS] = 0;
    hw.cpu.regs[SP] = kStackTop;
    hw.cpu.regs[DS] = 0;
    hw.cpu.regs[ES] = 0;
    hw.cpu.cycles_left = 0;
}

inline void place_code(const std::vector<uint8_t>& code) {
    for (size_t i = 0; i < code.size(); ++i) hw.mem.internal_ram[kCodeIp + i] = code[i];
}

// Runs one instruction and returns the cycles it charged.
inline int step_once() {
    hw.cpu.cycles_left = 0;
    cpu_step(hw);
    return -hw.cpu.cycles_left;
}

inline uint16_t read_ram_word(uint32_t a) {
    return static_cast<uint16_t>(hw.mem.internal_ram[a & 0xFFFF] | (hw.mem.internal_ram[(a + 1) & 0xFFFF] << 8));
}

inline void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    reset_machine();
    place_code(c.code);
    for (auto [r, v] : c.regs_in) hw.cpu.regs[r] = v;
    unpack_flags(hw, c.flags_in);
    for (auto [a, v] : c.mem_in) hw.mem.internal_ram[a & 0xFFFF] = v;
    const int cycles = step_once();
    EXPECT_EQ(cycles, c.cycles);
    const int ip = c.ip_out >= 0 ? c.ip_out : kCodeIp + c.length;
    EXPECT_EQ(hw.cpu.regs[IP], ip);
    // flags_out names the flags that are set; bits 1 and 12-15 always read 1.
    const uint16_t flags_out = c.flags_out | kFixedFlagBits;
    EXPECT_EQ(pack_flags(hw), flags_out) << std::hex << "flags 0x" << pack_flags(hw) << " expected 0x" << flags_out;
    for (auto [r, v] : c.regs_out) EXPECT_EQ(hw.cpu.regs[r], v) << "register index " << r;
    for (auto [a, v] : c.mem_out) EXPECT_EQ(hw.mem.internal_ram[a & 0xFFFF], v) << std::hex << "byte at 0x" << a;
}

inline void run_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) run_case(c);
}

}  // namespace volarion::cpu::test
