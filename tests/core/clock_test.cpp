// The machine's clock, seen from programs: our own cartridges that measure
// instruction forms as the console was measured (the console's values are
// WSTimingTest's), frames of the length port 0x16 sets, and runs split by a
// save state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/runner.h"
#include "volarion/machine.h"

using volarion::test::run_runner;
using volarion::test::test_rom;

namespace {

constexpr uint32_t kResults = 0x3000;

struct Form {
    int index;        // its word at kResults + 2 * index
    const char* name;
    int console;      // lines 1000 passes take on a WonderSwan Color (here or in Volarion's model)
};

// The console's values for the same sequences (WSTimingTest's source).
const Form kForms[] = {
    {0, "the loop alone (taken JNZ to an even target)", 54},
    {1, "IN AL,imm8", 82},
    {2, "MOV AL,[BX+SI] (two registers)", 66},
    {3, "LEA AX,[BX+SI]", 62},
    {4, "ROR byte [mem],CL", 74},
    {5, "WAIT", 93},
    {6, "INT 3 and IRET", 254},
    {7, "REP MOVSB of one byte", 105},
    {8, "REP STOSB of 1000 bytes, once", 23},
    {9, "HLT with the serial request pending", 101},
    {11, "the serial send interrupt's entry and handler", 293},
    // The prefetch queue's refill after the branch (cpu/refill.h).
    {13, "the loop alone from an odd address", 58},
    {14, "a second IN AL,DX", 74},
    {15, "DEC CX, NOP, NOP, JNZ", 31},
    {16, "DEC CX, JNZ", 19},
    {17, "CALL to POP AX, DEC CX, JNZ", 78},
};

TEST(Clock, InstructionFormsTakeTheConsolesLines) {
    const auto r = run_runner({test_rom("clock_timing"), "--model", "color", "--frames", "60"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.dump.ram_word(kResults + 0x7E), 0x600D) << "the cartridge did not finish";
    for (const Form& f : kForms) {
        const int ours = r.dump.ram_word(kResults + 2 * f.index);
        EXPECT_NEAR(ours, f.console, 1) << f.name;
    }
}

// The cartridge bus (tests/roms/clock_bus.asm): with port 0xA0 bit 2 clear
// (an 8-bit ROM bus) a word takes two bus cycles, with bit 3 set (slow ROM)
// every access waits 3 cycles (a documented value no program here measures:
// unverified), a word to or from the 8-bit save RAM takes two bus cycles;
// code fetched from slow ROM waits for each code word.
TEST(Clock, CartridgeBusWaits) {
    const auto r = run_runner({test_rom("clock_bus"), "--frames", "60"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.dump.ram_word(kResults + 0x7E), 0x600D) << "the cartridge did not finish";
    const Form forms[] = {
        {0, "a ROM byte, fast 16-bit ROM", 58},      {1, "a ROM byte, slow ROM: 3 more", 70},
        {2, "a ROM word, slow 16-bit ROM: 3 more", 70}, {3, "a ROM word, 8-bit ROM: 1 more", 62},
        {4, "a ROM word, slow 8-bit ROM: 7 more", 86}, {5, "a save RAM byte", 58},
        {6, "a save RAM word: 1 more", 62},          {7, "a word stored to save RAM: 1 more", 62},
        {8, "the loop from fast ROM", 54},           {9, "the loop from slow ROM: 3 code words, 3 each", 90},
    };
    for (const Form& f : forms) EXPECT_EQ(r.dump.ram_word(kResults + 2 * f.index), f.console) << f.name;
}

// A frame is port 0x16 + 1 lines of 256 cycles: 200 lines at 199 (60 Hz),
// and at 99 frames of 100 lines that never reach line 144: no VBlank, no
// new picture.
TEST(Clock, FramesAreAsLongAsPort16Says) {
    volarion::Machine m;
    volarion::Options o;
    o.frame_skip = 0;
    m.set_options(o);
    std::string error;
    ASSERT_TRUE(m.load(test_rom("clock_frames"), error)) << error;
    auto vblanks = [&] { return m.internal_ram()[0x3000] | m.internal_ram()[0x3001] << 8; };
    m.run_frame();  // the first frame starts at 159 lines and ends after line 199
    for (int f = 0; f < 8; ++f) {
        const uint64_t before = m.cycles();
        m.run_frame();
        EXPECT_NEAR(static_cast<double>(m.cycles() - before), 200 * 256, 64) << "frame " << f;
        EXPECT_TRUE(m.frame_drawn());
        EXPECT_DOUBLE_EQ(m.frame_rate(), 3072000.0 / (256 * 200));
    }
    for (int f = 0; f < 4; ++f) m.run_frame();  // the tenth VBlank, then port 0x16 = 99
    ASSERT_GE(vblanks(), 10);
    const int count = vblanks();
    for (int f = 0; f < 8; ++f) {
        const uint64_t before = m.cycles();
        m.run_frame();
        EXPECT_NEAR(static_cast<double>(m.cycles() - before), 100 * 256, 64) << "short frame " << f;
        EXPECT_FALSE(m.frame_drawn());
    }
    EXPECT_EQ(vblanks(), count);
    EXPECT_DOUBLE_EQ(m.frame_rate(), 3072000.0 / (256 * 100));
}

// A run split between frames by a save state goes on as one run: the same
// cycle counter, registers and RAM (the timing cartridge keeps its HBlank
// timer, serial port and interrupts running across the split).
TEST(Clock, ARunSplitByAStateGoesOnIdentically) {
    std::string error;
    volarion::Machine one, split;
    ASSERT_TRUE(one.load(test_rom("clock_timing"), error)) << error;
    ASSERT_TRUE(split.load(test_rom("clock_timing"), error)) << error;
    for (int f = 0; f < 23; ++f) one.run_frame(), split.run_frame();
    const std::vector<uint8_t> state = split.save_state();
    volarion::Machine resumed;
    ASSERT_TRUE(resumed.load(test_rom("clock_timing"), error)) << error;
    ASSERT_TRUE(resumed.load_state(state, error)) << error;
    for (int f = 0; f < 30; ++f) one.run_frame(), resumed.run_frame();
    EXPECT_EQ(one.cycles(), resumed.cycles());
    const volarion::Registers a = one.registers(), b = resumed.registers();
    EXPECT_EQ(a.ip, b.ip);
    EXPECT_EQ(a.cs, b.cs);
    EXPECT_EQ(a.flags, b.flags);
    const auto ram_a = one.internal_ram(), ram_b = resumed.internal_ram();
    EXPECT_TRUE(std::equal(ram_a.begin(), ram_a.end(), ram_b.begin()));
    EXPECT_EQ(resumed.internal_ram()[0x307E] | resumed.internal_ram()[0x307F] << 8, 0x600D);
}

}  // namespace
