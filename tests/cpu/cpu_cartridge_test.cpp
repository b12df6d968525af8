// Self-checking CPU cartridges run through the whole machine by the runner.
#include <gtest/gtest.h>

#include <set>

#include "core/memory.h"
#include "cpu/cpu.h"
#include "support/runner.h"

using volarion::test::Dump;
using volarion::test::run_runner;
using volarion::test::test_rom;

namespace {

constexpr uint32_t kResults = 0x3000;

Dump run(const char* name, int frames) {
    const auto r = run_runner({test_rom(name), "--frames", std::to_string(frames)});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.dump.ram.size(), 0x10000u);
    return r.dump;
}

TEST(CpuCartridge, InterruptsByPriorityKeptWhileMaskedAndReturnedFrom) {
    const Dump d = run("cpu_interrupts", 3);
    if (d.ram.size() != 0x10000) return;
    EXPECT_EQ(d.ram_word(kResults + 0x0C), 0x0D0E);       // main program finished
    EXPECT_EQ(d.ram[kResults + 0x02], 0x50);              // both requests pending with IF clear
    EXPECT_EQ(d.ram_word(kResults + 0x00), kResults + 0x12);  // exactly two deliveries
    EXPECT_EQ(d.ram[kResults + 0x10], 6);                 // vertical blank first (higher bit)
    EXPECT_EQ(d.ram[kResults + 0x11], 4);                 // then line compare: IRET set IF again
    EXPECT_EQ(d.ram_word(kResults + 0x04) & 0x0200, 0);   // IF clear inside the handler
    EXPECT_NE(d.ram_word(kResults + 0x06) & 0x0200, 0);   // IF set in the pushed flags
    EXPECT_EQ(d.ram_word(kResults + 0x0A), 0xF000);       // CS from the vector entry
    EXPECT_EQ(d.ram[kResults + 0x08], 0x5A);              // INT 0x30 handler ran
    EXPECT_EQ(d.ram[kResults + 0x09], 1);                 // CF survived INT and IRET
}

TEST(CpuCartridge, VerticalBlankHandlerCountsEveryFrame) {
    const Dump d = run("cpu_frames", 60);
    if (d.ram.size() != 0x10000) return;
    EXPECT_EQ(d.frames, 60u);
    EXPECT_EQ(d.ram_word(kResults), 60);
}

TEST(CpuCartridge, HaltWaitsForARequestWhileTheTimersRun) {
    constexpr int kFrames = 30;
    const Dump d = run("cpu_hlt", kFrames);
    if (d.ram.size() != 0x10000) return;
    // With IF clear the first vertical blank (line 144) woke the CPU, which
    // went on after the HLT with the request still latched.
    EXPECT_EQ(d.ram_word(kResults + 0x04), 0x5A0F);
    EXPECT_EQ(d.ram[kResults + 0x02], 144);
    EXPECT_EQ(d.ram[kResults + 0x03], 0x40);
    // Then one interrupt and one pass of the main loop per frame.
    EXPECT_EQ(d.ram_word(kResults), kFrames - 1);
    EXPECT_EQ(d.registers.at("bx"), static_cast<uint32_t>(kFrames - 1));
    // The line timer counted every line while the CPU was halted.
    const int line_timer = d.ports[0xA8] | (d.ports[0xA9] << 8);
    EXPECT_NEAR(0xFFFF - line_timer, kFrames * 159, 1);
}

TEST(CpuCartridge, PortB4ShowsLatchedRequestsUntilAcknowledged) {
    const Dump d = run("cpu_irq_poll", 3);
    if (d.ram.size() != 0x10000) return;
    EXPECT_EQ(d.ram_word(kResults + 0x08), 0x0D0E);
    EXPECT_EQ(d.ram[kResults + 0x00], 144);           // raised at line 144
    EXPECT_EQ(d.ram[kResults + 0x01], 0x40);
    EXPECT_EQ(d.ram_word(kResults + 0x06) >> 8, 0x40);  // the high byte of IN AX, 0xB3
    EXPECT_EQ(d.ram[kResults + 0x02], 0x40);           // enable cleared: still latched
    EXPECT_EQ(d.ram[kResults + 0x03], 0x40);           // a write to 0xB4 changes nothing
    EXPECT_EQ(d.ram[kResults + 0x04], 0x00);           // acknowledged
    EXPECT_EQ(d.ram[kResults + 0x05], 0x00);           // not enabled: not latched
}

TEST(CpuCartridge, RepeatedStringsResumeAcrossSlicesAndInterrupts) {
    const Dump d = run("cpu_repeat", 60);
    if (d.ram.size() != 0x10000) return;
    EXPECT_EQ(d.ram_word(kResults + 0x0E), 0x0D0E);
    // Vertical blanks were taken in the middle of the first copy: 0x4000
    // words at 7 cycles take 2.8 frames.
    EXPECT_GE(d.ram_word(kResults + 0x04) - d.ram_word(kResults + 0x02), 2);
    bool copy1 = true, copy2 = true;
    for (uint32_t i = 0; i < 0x8000; ++i) copy1 = copy1 && d.ram[0x4000 + i] == ((i * 7 + 3) & 0xFF);
    for (uint32_t i = 0; i < 0x1000; ++i) copy2 = copy2 && d.ram[0xC000 + i] == ((i * 7 + 3) & 0xFF);
    EXPECT_TRUE(copy1);
    EXPECT_TRUE(copy2);
    EXPECT_EQ(d.ram_word(kResults + 0x06), 0);                // REPE CMPSB ran to the end
    EXPECT_EQ(d.ram[kResults + 0x08] & 0x40, 0x40);           // with ZF set
    EXPECT_EQ(d.ram_word(kResults + 0x0A), 0x1000 - 254);     // REPNE SCASB stopped at 253
    EXPECT_EQ(d.ram_word(kResults + 0x0C), 0x4000 + 254);
    for (int i = 0x30; i < 0x40; ++i) EXPECT_EQ(d.ram[kResults + i], 0x77);
}

TEST(CpuCartridge, IdleLoopSkipEndsSlicesWhereRunningTheLoopWould) {
    const Dump skip = run("cpu_idle_skip", 5);
    const Dump full = run("cpu_idle_full", 5);
    if (skip.ram.size() != 0x10000 || full.ram.size() != 0x10000) return;
    // 128 interrupted IPs logged, 64 in each loop.
    EXPECT_EQ(skip.ram_word(kResults), kResults + 0x10 + 256);
    std::set<uint16_t> phase1, phase2;
    for (int i = 0; i < 64; ++i) phase1.insert(skip.ram_word(kResults + 0x10 + 2 * i));
    for (int i = 64; i < 128; ++i) phase2.insert(skip.ram_word(kResults + 0x10 + 2 * i));
    EXPECT_EQ(phase2.size(), 1u);
    EXPECT_FALSE(phase1.count(*phase2.begin()));
    for (uint32_t a = kResults; a < kResults + 0x10 + 256; ++a) ASSERT_EQ(skip.ram[a], full.ram[a]) << std::hex << a;
}

TEST(CpuCartridge, DivideErrorEntersVectorZeroAfterTheDivision) {
    const Dump d = run("cpu_divide", 2);
    if (d.ram.size() != 0x10000) return;
    EXPECT_EQ(d.ram_word(kResults + 0x02), 0x600D);               // the handler returned
    EXPECT_EQ(d.ram_word(kResults + 0x00), d.ram_word(kResults + 0x06));  // pushed IP after DIV
    EXPECT_EQ(d.ram_word(kResults + 0x04) & 0x0200, 0);
}

// The cartridge logs each observed word beside the one the CPU gives and
// counts the mismatches itself.
TEST(CpuCartridge, DefinedFlagsAndResultsAsTheCpuGivesThem) {
    const Dump d = run("cpu_defined", 2);
    if (d.ram.size() != 0x10000) return;
    EXPECT_EQ(d.ram_word(kResults + 0x04), 0x0D0E);  // every check ran
    constexpr uint32_t kLog = kResults + 0x20;
    constexpr int kChecks = 38;
    EXPECT_EQ(d.ram_word(kResults + 0x00), kLog + 4 * kChecks);
    for (int i = 0; i < kChecks; ++i) {
        const uint32_t entry = kLog + 4 * i;
        EXPECT_EQ(d.ram_word(entry), d.ram_word(entry + 2)) << "check " << i;
    }
    EXPECT_EQ(d.ram_word(kResults + 0x02), 0);  // no mismatch counted
}

// The chip's own flag rules, unsigned MUL's ZF by console and the
// single-step trap, from the cartridge's tables, on both consoles.
class CpuChipRules : public ::testing::TestWithParam<const char*> {};

TEST_P(CpuChipRules, EveryCaseGivesTheConsolesResult) {
    const auto r = run_runner({test_rom("cpu_chip_rules"), "--frames", "2", "--model", GetParam()});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const Dump& d = r.dump;
    ASSERT_EQ(d.ram.size(), 0x10000u);
    EXPECT_EQ(d.ram_word(kResults + 0x04), 0x0D0E);  // every case ran
    EXPECT_EQ(d.ram_word(kResults + 0x00), 58 + 1);  // the table's cases and the trap sequence
    EXPECT_EQ(d.ram_word(kResults + 0x02), 0);
    EXPECT_EQ(d.ram_word(kResults + 0x06), 0) << "first failing case; it saw AX " << std::hex
                                               << d.ram_word(kResults + 0x30) << " DX " << d.ram_word(kResults + 0x32)
                                               << " flags " << d.ram_word(kResults + 0x34);
    EXPECT_EQ(d.ram_word(kResults + 0x12), 4);  // single-step traps
}

INSTANTIATE_TEST_SUITE_P(Consoles, CpuChipRules, ::testing::Values("color", "mono"));

// Code that never ends an instruction the ordinary way: RAM full of one
// prefix byte, or an unmapped bank. The machine runs its frames at full
// pace and the timers count every line and frame.
class CpuRunaway : public ::testing::TestWithParam<const char*> {};

TEST_P(CpuRunaway, MachineKeepsRunningFrames) {
    constexpr int kFrames = 30;
    const Dump d = run(GetParam(), kFrames);
    if (d.ports.size() != 256) return;
    EXPECT_EQ(d.frames, static_cast<uint64_t>(kFrames));
    EXPECT_EQ(d.ports[0x02], 0);  // whole frames end on line 0
    const int line_timer = d.ports[0xA8] | (d.ports[0xA9] << 8);
    const int frame_timer = d.ports[0xAA] | (d.ports[0xAB] << 8);
    EXPECT_NEAR(0xFFFF - line_timer, kFrames * 159, 1);
    EXPECT_EQ(0xFFFF - frame_timer, kFrames);
    if (std::string(GetParam()) != "cpu_fill_unmapped") {
        EXPECT_LT(d.registers.at("cs"), 0x1000u);  // still in internal RAM
    } else {
        EXPECT_EQ(d.registers.at("cs"), 0x1000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Fills, CpuRunaway,
                         ::testing::Values("cpu_fill_26", "cpu_fill_2e", "cpu_fill_36", "cpu_fill_3e", "cpu_fill_f2",
                                           "cpu_fill_f3", "cpu_fill_64", "cpu_fill_unmapped"));

// Code built to hold the CPU in one instruction: long repeated strings and
// the general DMA restarted in a loop. Every element and every DMA word is
// paid for in emulated cycles, so 60 frames finish and do about as much
// work as their cycles buy: never the 65535 elements per budget of a loop
// that ignores the budget, nor a DMA that costs nothing.
struct Hog {
    const char* name;
    int cycles_per_unit;  // one element, or one whole pass of the DMA loop
    bool units_are_passes;
    int elements = 0xFFFF;  // of a pass of the repeated instruction
};

void PrintTo(const Hog& h, std::ostream* os) { *os << h.name; }

class CpuHog : public ::testing::TestWithParam<Hog> {};

TEST_P(CpuHog, SixtyFramesDoTheWorkTheirCyclesBuy) {
    constexpr int kFrames = 60;
    const Hog& hog = GetParam();
    const Dump d = run(hog.name, kFrames);
    if (d.registers.empty()) return;
    EXPECT_EQ(d.frames, static_cast<uint64_t>(kFrames));
    const double passes = d.registers.at("bx");
    const double units = hog.units_are_passes ? passes : passes * hog.elements + (hog.elements - d.registers.at("cx"));
    const double cycles = kFrames * 159.0 * 256;
    EXPECT_GE(units, 0.5 * cycles / hog.cycles_per_unit);
    EXPECT_LE(units, 1.5 * cycles / hog.cycles_per_unit);
}

INSTANTIATE_TEST_SUITE_P(Loops, CpuHog,
                         ::testing::Values(Hog{"cpu_hog_f2_insw", 6, false}, Hog{"cpu_hog_f3_movsw", 7, false},
                                           Hog{"cpu_hog_f3_lodsb", 6, false},
                                           Hog{"cpu_hog_f2_outsw_dma", 7 + 0x8000, false, 16},
                                           Hog{"cpu_hog_dma", 0x8000, true}),
                         [](const auto& info) { return std::string(info.param.name).substr(8); });

}  // namespace
