// The threaded run loop against the plain table loop: random programs made
// mostly of the instructions the threaded loop runs itself, mixed with ones
// it hands to the table handlers (prefixes, far jumps, interrupts, flag and
// string instructions), must leave two machines in the same state after
// every slice.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/core.h"
#include "core/memory.h"
#include "cpu/cpu.h"
#include "cpu/internal.h"

namespace volarion::cpu::test {
namespace {

using core::Core;

// Opcodes the threaded loop runs itself (inline, or through their handler in
// place), each followed by a ModRM byte (or immediate) from the random bytes
// after it.
constexpr uint8_t kHotOpcodes[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24,
    0x25, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x38, 0x39, 0x3A, 0x3B, 0x3C,
    0x3D, 0x40, 0x43, 0x45, 0x47, 0x48, 0x49, 0x4B, 0x4E, 0x50, 0x51, 0x53, 0x54, 0x57, 0x58, 0x59, 0x5B, 0x5C,
    0x5F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80,
    0x81, 0x82, 0x83, 0x84, 0x85, 0x88, 0x89, 0x8A, 0x8B, 0x8D, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98,
    0x99, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC,
    0xAD, 0xAE, 0xAF, 0xB0, 0xB4, 0xB7, 0xB8, 0xB9, 0xBC, 0xBF, 0xC0, 0xC1, 0xC3, 0xC6, 0xC7, 0xD0, 0xD1, 0xD2,
    0xD3, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE8, 0xE9, 0xEB, 0xEC, 0xED, 0xF0, 0xF1, 0xF5, 0xF8, 0xF9, 0xFA,
    0xFB, 0xFC, 0xFD,
};
// Opcodes that go through the table: segment overrides and repeat prefixes
// (before a string instruction among the hot ones: a repeated string), far
// control transfer, interrupts, NOP, WAIT (free), HLT, segment moves, XCHG
// with memory, multiply and divide, the NEC prefix, decimal adjust.
constexpr uint8_t kTableOpcodes[] = {
    0x26, 0x2E, 0x36, 0x3E, 0xF3, 0xF2, 0x64, 0x65, 0xEA, 0x9A, 0xCB, 0xCD, 0xCF, 0x90, 0x9B, 0x8E, 0x8C, 0x86,
    0x87, 0xF6, 0xF7, 0xFE, 0xFF, 0x0F, 0x27, 0xF4,
};

struct Machines {
    std::unique_ptr<Core> threaded = std::make_unique<Core>();
    std::unique_ptr<Core> table = std::make_unique<Core>();
};

// Fills RAM with a random program (in bank 0, CS = 0, so the code segment
// is bank-aligned) over random data, and the registers at random.
void randomise(Core& hw, std::mt19937& rng) {
    cpu_reset(hw);
    for (auto& b : hw.mem.internal_ram) b = static_cast<uint8_t>(rng());
    for (uint32_t at = 0; at < 0x8000;) {
        const uint32_t pick = rng() % 8;
        hw.mem.internal_ram[at++] = pick == 0 ? kTableOpcodes[rng() % sizeof kTableOpcodes]
                                              : kHotOpcodes[rng() % sizeof kHotOpcodes];
        at += rng() % 4;  // leaves the random operand bytes after it
    }
    for (auto& r : hw.cpu.regs) r = static_cast<uint16_t>(rng());
    hw.cpu.regs[CS] = 0;
    hw.cpu.regs[IP] = static_cast<uint16_t>(rng() & 0x7FFF);
    // Keep the stack and the data away from the code most of the time.
    hw.cpu.regs[SS] = hw.cpu.regs[DS] = hw.cpu.regs[ES] = 0x0800;
    unpack_flags(hw, static_cast<uint16_t>(rng()));
}

// Both machines the same, from one seed.
void randomise_both(Machines& m, uint32_t seed) {
    std::mt19937 fill(seed);
    randomise(*m.threaded, fill);
    fill.seed(seed);
    randomise(*m.table, fill);
}

void expect_same(const Core& a, const Core& b, int slice) {
    const CpuState& x = a.cpu;
    const CpuState& y = b.cpu;
    SCOPED_TRACE(testing::Message() << "after slice " << slice << ", CS:IP " << std::hex << y.regs[CS] << ':'
                                    << y.regs[IP]);
    for (int r = 0; r < 13; ++r) EXPECT_EQ(x.regs[r], y.regs[r]) << "register " << r;
    EXPECT_EQ(x.szp_src, y.szp_src);
    EXPECT_EQ(x.oa_src, y.oa_src);
    EXPECT_EQ(x.cf_src, y.cf_src);
    EXPECT_EQ(x.tf, y.tf);
    EXPECT_EQ(x.if_flag, y.if_flag);
    EXPECT_EQ(x.df, y.df);
    EXPECT_EQ(x.halted, y.halted);
    EXPECT_EQ(x.ea_linear, y.ea_linear);
    EXPECT_EQ(x.ea_offset, y.ea_offset);
    EXPECT_EQ(x.cycles_left, y.cycles_left);
    EXPECT_EQ(x.idle_skip_inhibit, y.idle_skip_inhibit);
    EXPECT_EQ(x.seg_override_active, y.seg_override_active);
    EXPECT_EQ(x.instructions, y.instructions);
    EXPECT_EQ(std::memcmp(a.mem.internal_ram, b.mem.internal_ram, sizeof a.mem.internal_ram), 0) << "RAM differs";
}

TEST(RunLoop, ThreadedLoopMatchesTheTableLoop) {
    Machines m;
    std::mt19937 rng(0x7EAD0001);
    uint64_t instructions = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        randomise_both(m, rng());
        for (int slice = 0; slice < 300; ++slice) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % 64);
            const int32_t used_threaded = cpu_run(*m.threaded, n);
            const int32_t used_table = cpu_run_by_table(*m.table, n);
            ASSERT_EQ(used_threaded, used_table) << "slice " << slice;
            expect_same(*m.threaded, *m.table, slice);
            if (testing::Test::HasFailure()) return;
            // A halted CPU would run nothing more: wake it as a request would.
            if (m.threaded->cpu.halted) {
                m.threaded->cpu.halted = 0;
                m.table->cpu.halted = 0;
            }
        }
        instructions += m.table->cpu.instructions;
    }
    // The programs ran: many instructions in all (a handful per slice).
    EXPECT_GT(instructions, 40u * 300u);
}

// A chain of budgets (cpu_run_chain) against single budgets of the table
// loop, in lock step: the chain's end-of-budget function runs the same
// budget on the reference machine and compares the two before either does
// its between-budget work. That work comes from each machine's own state, so
// both do the same: it enters an interrupt now and then (the random vector
// table sends CS anywhere, often off a bank boundary), wakes a halted CPU,
// and picks the next budget's length; after 300 budgets it ends the chain.
struct Lockstep {
    Core* reference;
    int32_t n;
    int slice;
};
Lockstep* lockstep = nullptr;

int32_t between_slices(Core& hw) {
    const uint32_t k = static_cast<uint32_t>(hw.cpu.instructions) * 2654435761u ^ hw.cpu.regs[AX];
    if (hw.cpu.halted || k % 5 == 0) {
        const uint32_t vector = ((k >> 4) & 0xFF) * 4;
        if (k & 0x10000) {
            // This time the vector leads back into the program, CS = 0.
            const uint16_t ip = static_cast<uint16_t>((k >> 17) & 0x7FFF);
            const uint8_t entry[4] = {static_cast<uint8_t>(ip), static_cast<uint8_t>(ip >> 8), 0, 0};
            std::memcpy(hw.mem.internal_ram + vector, entry, 4);
        }
        irq_entry(hw, vector);
    }
    return 1 + static_cast<int32_t>((k >> 20) % 64);
}

int32_t chained_slice_end(Core& hw) {
    Lockstep& l = *lockstep;
    cpu_run_by_table(*l.reference, l.n);
    expect_same(hw, *l.reference, l.slice);
    const int32_t next = between_slices(hw);
    EXPECT_EQ(between_slices(*l.reference), next);
    l.n = next;
    return ++l.slice == 300 ? 0 : next;
}

TEST(RunLoop, ChainedBudgetsMatchSingleBudgetsOfTheTableLoop) {
    Machines m;
    std::mt19937 rng(0x7EAD0002);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        randomise_both(m, rng());
        Lockstep l{m.table.get(), 1 + static_cast<int32_t>(rng() % 64), 0};
        lockstep = &l;
        cpu_run_chain(*m.threaded, l.n, chained_slice_end);
        lockstep = nullptr;
        EXPECT_EQ(l.slice, 300);
        expect_same(*m.threaded, *m.table, l.slice);
        if (testing::Test::HasFailure()) return;
    }
}

// Code that costs no cycles (chains of overrides with no opcode, or of
// LOCK prefixes) stops at the budget's dispatch bound in both loops.
TEST(RunLoop, FreeInstructionsStopAtTheDispatchBound) {
    for (const uint8_t filler : {uint8_t{0x26}, uint8_t{0xF0}}) {
        SCOPED_TRACE(testing::Message() << "memory full of " << std::hex << int{filler});
        Machines m;
        for (Core* hw : {m.threaded.get(), m.table.get()}) {
            cpu_reset(*hw);
            std::memset(hw->mem.internal_ram, filler, sizeof hw->mem.internal_ram);
            hw->cpu.regs[CS] = 0;
            hw->cpu.regs[IP] = 0x100;
        }
        EXPECT_EQ(cpu_run(*m.threaded, 32), 32);
        EXPECT_EQ(cpu_run_by_table(*m.table, 32), 32);
        EXPECT_EQ(m.threaded->cpu.instructions, 32u + kFreeInstructionAllowance - 1);
        expect_same(*m.threaded, *m.table, 0);
    }
}

}  // namespace
}  // namespace volarion::cpu::test
