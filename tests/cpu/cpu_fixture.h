// A bare CPU over internal RAM: code placed at 0200:0000, data segment 0300,
// extra segment 0400, stack 0000:1000.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "support/test_core.h"
#include "core/memory.h"
#include "cpu/cpu.h"
#include "cpu/internal.h"

namespace volarion::test {

inline constexpr uint32_t kCode = 0x2000;
inline constexpr uint32_t kData = 0x3000;
inline constexpr uint32_t kExtra = 0x4000;

class CpuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace volarion;
        std::memset(hw.mem.internal_ram, 0, sizeof hw.mem.internal_ram);
        core::clear_ports(hw);
        hw.mem.bank_base[0] = hw.mem.internal_ram;
        for (int b = 1; b < 16; ++b) hw.mem.bank_base[b] = hw.mem.unmapped_bank;
        cpu::cpu_reset(hw);
        auto& r = hw.cpu.regs;
        r[cpu::CS] = kCode >> 4;
        r[cpu::IP] = 0;
        r[cpu::DS] = kData >> 4;
        r[cpu::ES] = kExtra >> 4;
        r[cpu::SS] = 0;
        r[cpu::SP] = 0x1000;
    }
    static void code(std::initializer_list<uint8_t> bytes, uint32_t at = kCode) {
        for (uint8_t b : bytes) hw.mem.internal_ram[at++ & 0xFFFF] = b;
    }
    static uint16_t& reg(int index) { return hw.cpu.regs[index]; }
    static uint8_t& ram(uint32_t a) { return hw.mem.internal_ram[a & 0xFFFF]; }
    static uint16_t ram_word(uint32_t a) { return static_cast<uint16_t>(ram(a) | (ram(a + 1) << 8)); }
    static void set_ram_word(uint32_t a, uint16_t v) {
        ram(a) = static_cast<uint8_t>(v);
        ram(a + 1) = static_cast<uint8_t>(v >> 8);
    }
    // Runs one instruction from a budget of 1000 and returns its cost.
    // Runs one instruction; returns the cycles it took on the machine's clock
    // (an instruction that ends the budget moves the budget's end, not the clock).
    static int step() {
        hw.cpu.cycles_left = 1000;
        const uint64_t start = volarion::core::now(hw);
        volarion::cpu::cpu_step(hw);
        return static_cast<int>(volarion::core::now(hw) - start);
    }
};


// Terse accessors for the instruction tables: register, RAM byte, RAM word,
// store a RAM word, and a set-up step that does nothing.
namespace short_names {
inline uint16_t& R(int i) { return hw.cpu.regs[i]; }
inline uint8_t& M(uint32_t a) { return hw.mem.internal_ram[a & 0xFFFF]; }
inline uint16_t MW(uint32_t a) { return static_cast<uint16_t>(M(a) | (M(a + 1) << 8)); }
inline void SW(uint32_t a, uint16_t v) {
    M(a) = static_cast<uint8_t>(v);
    M(a + 1) = static_cast<uint8_t>(v >> 8);
}
inline void none() {}
}  // namespace short_names

}  // namespace volarion::test
