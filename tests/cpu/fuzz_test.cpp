// Property test: random instruction bytes over random registers and memory
// must never leave the host arrays, trip the sanitizers, write into ROM or
// the unmapped block, or leave the CPU in an impossible hw.cpu.
#include <array>
#include <cstring>
#include <random>

#include "support/test_core.h"
#include "case_table.h"

namespace volarion::cpu::test {
namespace {

uint8_t fuzz_rom[core::kBankSize];
uint8_t fuzz_rom_copy[core::kBankSize];
uint8_t fuzz_sram[core::kBankSize];

void randomise_machine(std::mt19937& rng) {
    cpu_reset(hw);
    for (auto& b : hw.mem.internal_ram) b = static_cast<uint8_t>(rng());
    for (auto& b : fuzz_sram) b = static_cast<uint8_t>(rng());
    for (auto& b : fuzz_rom) b = static_cast<uint8_t>(rng());
    std::memcpy(fuzz_rom_copy, fuzz_rom, sizeof fuzz_rom);
    hw.mem.bank_base[0] = hw.mem.internal_ram;
    hw.mem.bank_base[1] = fuzz_sram;
    for (int k = 2; k < 16; ++k) hw.mem.bank_base[k] = (k & 1) ? fuzz_rom : hw.mem.unmapped_bank;
    for (auto& r : hw.cpu.regs) r = static_cast<uint16_t>(rng());
    unpack_flags(hw, static_cast<uint16_t>(rng()));
    hw.cpu.ea_linear = rng();
}

void check_invariants() {
    ASSERT_EQ(hw.cpu.seg_override_active, 0);
    ASSERT_LE(hw.cpu.tf, 1);
    ASSERT_LE(hw.cpu.if_flag, 1);
    ASSERT_LE(hw.cpu.df, 1);
}

void check_memory_untouched() {
    EXPECT_EQ(std::memcmp(fuzz_rom, fuzz_rom_copy, sizeof fuzz_rom), 0) << "a write reached a ROM bank";
    bool unmapped_intact = true;
    for (uint8_t b : hw.mem.unmapped_bank) unmapped_intact &= b == 0xFF;
    EXPECT_TRUE(unmapped_intact) << "a write reached the unmapped block";
}

void restore_mapping() {
    for (auto& b : hw.mem.bank_base) b = hw.mem.unmapped_bank;
    hw.mem.bank_base[0] = hw.mem.internal_ram;
}

// Whatever bytes memory holds: run them.
TEST(CpuFuzz, RandomMemoryRunsSafely) {
    std::mt19937 rng(0x5EED1234);
    for (int round = 0; round < 48; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        randomise_machine(rng);
        for (int step = 0; step < 4000; ++step) {
            hw.cpu.cycles_left = 0;
            cpu_step(hw);
            check_invariants();
            if (HasFatalFailure()) return;
        }
        check_memory_untouched();
    }
    restore_mapping();
}

// The arithmetic, multiply/divide, shift and NEC opcodes: each step writes
// one of them, followed by random operand bytes, at CS:IP, so the run keeps
// exercising them wherever control flow goes.
TEST(CpuFuzz, ArithmeticShiftAndNecOpcodesRunSafely) {
    std::vector<uint8_t> opcodes;
    for (int op = 0; op < 8; ++op)
        for (int form = 0; form < 6; ++form) opcodes.push_back(static_cast<uint8_t>(op * 8 + form));
    for (int op = 0x40; op <= 0x4F; ++op) opcodes.push_back(static_cast<uint8_t>(op));
    for (int op : {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0xA8, 0xA9, 0x27, 0x2F, 0x37, 0x3F, 0x69, 0x6B, 0x98,
                   0x99, 0xD4, 0xD5, 0xD6, 0xF6, 0xF7, 0xFE, 0xFF, 0xC0, 0xC1, 0xD0, 0xD1, 0xD2, 0xD3})
        opcodes.push_back(static_cast<uint8_t>(op));
    std::mt19937 rng(0xC0FFEE);
    for (int round = 0; round < 48; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        randomise_machine(rng);
        for (int step = 0; step < 4000; ++step) {
            // Keep the code in RAM (bank 0 or the save bank 1).
            if (((((static_cast<uint32_t>(hw.cpu.regs[CS]) << 4) + hw.cpu.regs[IP]) >> 16) & 0xF) > 1)
                hw.cpu.regs[CS] = static_cast<uint16_t>(rng() & 0x0FFF);
            const uint32_t at = (static_cast<uint32_t>(hw.cpu.regs[CS]) << 4) + hw.cpu.regs[IP];
            // Half the steps run a NEC extension with a second byte mostly from
            // the implemented range.
            std::array<uint8_t, 8> bytes;
            for (auto& b : bytes) b = static_cast<uint8_t>(rng());
            if (rng() & 1) {
                bytes[0] = 0x0F;
                if (rng() & 3) bytes[1] = static_cast<uint8_t>(0x10 + rng() % 0x1B);
            } else {
                bytes[0] = opcodes[rng() % opcodes.size()];
            }
            for (uint32_t i = 0; i < bytes.size(); ++i) core::mem_write_byte(hw, at + i, bytes[i]);
            hw.cpu.cycles_left = 0;
            cpu_step(hw);
            check_invariants();
            if (HasFatalFailure()) return;
        }
        check_memory_untouched();
    }
    restore_mapping();
}

}  // namespace
}  // namespace volarion::cpu::test
