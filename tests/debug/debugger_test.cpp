// The debug interface on tests/roms/debug_target.asm, whose code lies at
// known addresses: stops and hit counts, watchpoints with their values,
// stepping, a run split by stops against one without, side-effect-free
// port peeks, the trace hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runner.h"
#include "volarion/debug.h"
#include "volarion/machine.h"

namespace {

using namespace volarion;
using debug::Address;
using debug::StopReason;

constexpr uint16_t kCounter = 0x0200, kCalls = 0x0202, kVblanks = 0x0204;

Address at(const char* text) {
    Address a;
    std::string error;
    EXPECT_TRUE(debug::parse_address(text, a, error)) << error;
    return a;
}

struct Target : ::testing::Test {
    Machine m;
    debug::Debugger* d = nullptr;
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m.load(test::test_rom("debug_target"), error)) << error;
        d = &m.debugger();
    }
    uint16_t word(uint16_t at) { return static_cast<uint16_t>(m.internal_ram()[at] | (m.internal_ram()[at + 1] << 8)); }
    // Runs up to frames frames, returning at the first stop.
    debug::Stop run(int frames = 10) {
        for (int i = 0; i < frames; ++i) {
            const debug::Stop s = d->run_frame();
            if (s.reason != StopReason::none) return s;
        }
        return {};
    }
};

TEST_F(Target, BreakpointsInEachAddressFormStopBeforeTheInstruction) {
    for (const char* where : {"F0040", "F000:0040", "rom:7:0040", "EFFF:0050"}) {
        Machine fresh;
        std::string error;
        ASSERT_TRUE(fresh.load(test::test_rom("debug_target"), error));
        debug::Debugger& dbg = fresh.debugger();
        const int id = dbg.add_breakpoint(at(where));
        const debug::Stop s = dbg.run_frame();
        EXPECT_EQ(s.reason, StopReason::breakpoint) << where;
        EXPECT_EQ(s.id, id);
        EXPECT_EQ(s.cs, 0xF000);
        EXPECT_EQ(s.ip, 0x0040) << where;
        EXPECT_EQ(fresh.internal_ram()[kCounter], 0) << where << ": the instruction has not run";
        EXPECT_NE(s.message.find("breakpoint 1 at F000:0040"), std::string::npos) << s.message;
    }
}

TEST_F(Target, HitCountStopsTheThirdTimeAndEveryTimeAfter) {
    d->add_breakpoint(at("F000:0040"), 3);
    debug::Stop s = run();
    ASSERT_EQ(s.reason, StopReason::breakpoint);
    EXPECT_EQ(word(kCounter), 2);  // two rounds of the loop ran before the third arrival
    s = run();
    ASSERT_EQ(s.reason, StopReason::breakpoint);
    EXPECT_EQ(word(kCounter), 3);
    EXPECT_EQ(d->breakpoints()[0].hits, 4u);
}

TEST_F(Target, WatchpointsSayTheAccessAndTheOldAndNewValues) {
    const int w = d->add_watchpoint(at("0:0200"), 2, debug::Access::write);
    debug::Stop s = run();
    ASSERT_EQ(s.reason, StopReason::watchpoint);
    EXPECT_EQ(s.id, w);
    EXPECT_TRUE(s.write);
    EXPECT_EQ(s.address, 0x200u);
    EXPECT_EQ(s.old_value, 0);
    EXPECT_EQ(s.new_value, 1);
    EXPECT_EQ(s.ip, 0x0044);  // after the inc
    s = run();
    EXPECT_EQ(s.old_value, 1);
    EXPECT_EQ(s.new_value, 2);
    EXPECT_NE(s.message.find("0x01 -> 0x02"), std::string::npos) << s.message;
    d->clear();

    // A read watchpoint sees the read-modify-write of the increment of CALLS
    // and nothing of the loop's counter.
    d->add_watchpoint(at("00202"), 1, debug::Access::read);
    s = run();
    ASSERT_EQ(s.reason, StopReason::watchpoint);
    EXPECT_FALSE(s.write);
    EXPECT_EQ(s.address, 0x202u);
    EXPECT_EQ(s.ip, 0x0084);
}

TEST_F(Target, PortWatchpointsInterruptAndUndefinedOpcodeStops) {
    d->add_port_watchpoint(0xB2, 0xB2, debug::Access::write);
    debug::Stop s = run();
    ASSERT_EQ(s.reason, StopReason::port_watchpoint);
    EXPECT_EQ(s.address, 0xB2u);
    EXPECT_EQ(s.new_value, 0x40);
    d->clear();

    d->add_undefined_opcode_stop();
    s = run();
    ASSERT_EQ(s.reason, StopReason::undefined_opcode);
    EXPECT_EQ(s.ip, 0x00A0);
    d->clear();

    d->add_interrupt_stop(0x26);
    s = run();
    ASSERT_EQ(s.reason, StopReason::interrupt);
    EXPECT_EQ(s.vector, 0x26);
    EXPECT_EQ(s.ip, 0x00C0);  // at the handler's first instruction
    EXPECT_EQ(word(kVblanks), 0);
    // Another vector never stops.
    d->clear();
    d->add_interrupt_stop(0x27);
    EXPECT_EQ(run(3).reason, StopReason::none);
    EXPECT_GE(word(kVblanks), 3);
}

TEST_F(Target, StepStepOverStepOutAndRunTo) {
    d->add_breakpoint(at("F000:0044"));  // call sub_one
    ASSERT_EQ(run().reason, StopReason::breakpoint);
    d->clear();

    debug::Stop s = d->step();
    EXPECT_EQ(s.reason, StopReason::step);
    EXPECT_EQ(s.ip, 0x0080);  // into the call
    s = d->step_out();
    EXPECT_EQ(s.ip, 0x0047);  // back after it, sub_two's call and ret run inside
    const uint16_t calls = word(kCalls);
    EXPECT_EQ(d->step().ip, 0x0048);
    EXPECT_EQ(d->step().ip, 0x0040);
    EXPECT_EQ(d->step().ip, 0x0044);
    s = d->step_over();
    EXPECT_EQ(s.ip, 0x0047);
    EXPECT_EQ(word(kCalls), calls + 1);
    // Step over an instruction that is no call is one step.
    EXPECT_EQ(d->step_over().ip, 0x0048);
    s = d->run_to(at("F000:00A1"));
    EXPECT_EQ(s.reason, StopReason::step);
    EXPECT_EQ(s.ip, 0x00A1);
    EXPECT_EQ(d->step_out().ip, 0x0087);
}

TEST_F(Target, AStepIntoAnInterruptStopsAtItsHandler) {
    // Stop on the interrupt, go back before it: a step from the instruction
    // before then lands in the handler.
    d->add_interrupt_stop(0x26);
    const debug::Stop s = run();
    ASSERT_EQ(s.reason, StopReason::interrupt);
    d->clear();
    const uint16_t sp = m.registers().sp;
    // The IRET returns to the interrupted instruction; stepping through the
    // handler ends back there.
    debug::Stop t;
    int steps = 0;
    do {
        t = d->step();
        ++steps;
    } while (t.ip >= 0x00C0 && steps < 20);
    EXPECT_EQ(m.registers().sp, sp + 6);
    EXPECT_EQ(steps, 6);  // push, inc, mov, out, pop, iret
}

// One machine runs 40 frames plainly; the other stops every few thousand
// cycles, single-steps, hits breakpoints and watchpoints, and then runs to
// the same frame: same state, picture and sound.
TEST_F(Target, ARunSplitByStopsEndsAsOneWithout) {
    constexpr uint64_t kFrames = 40;
    for (uint64_t i = 0; i < kFrames; ++i) m.run_frame();

    Machine split;
    std::string error;
    ASSERT_TRUE(split.load(test::test_rom("debug_target"), error));
    debug::Debugger& dbg = split.debugger();
    dbg.add_breakpoint(at("F000:0080"), 50);
    dbg.add_watchpoint(at("0:0204"), 2, debug::Access::write);
    int stops = 0;
    while (split.frames_completed() < kFrames - 1) {
        if (dbg.run_cycles(4099).reason != StopReason::none) ++stops;
        for (int k = 0; k < 3; ++k) dbg.step();
        dbg.step_over();
    }
    while (split.frames_completed() < kFrames) split.run_frame();
    EXPECT_GT(stops, 10);
    EXPECT_EQ(split.frames_completed(), kFrames);
    EXPECT_FALSE(dbg.in_frame());
    EXPECT_EQ(split.save_state(), m.save_state());
    const FrameView a = m.frame(), b = split.frame();
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(a.pixels[y * a.stride + x], b.pixels[y * b.stride + x]);
    const auto sa = m.audio(), sb = split.audio();
    EXPECT_EQ(std::vector<int16_t>(sa.begin(), sa.end()), std::vector<int16_t>(sb.begin(), sb.end()));
}

TEST_F(Target, PortPeeksChangeNothingAndRegistersAndMemoryCanBeSet) {
    d->add_breakpoint(at("F000:00C0"));  // inside the VBlank handler: its request pending
    ASSERT_EQ(run().reason, StopReason::breakpoint);
    const std::vector<uint8_t> before = m.save_state();
    uint8_t seen[0x100];
    for (int p = 0; p < 0x100; ++p) seen[p] = d->peek_port(static_cast<uint16_t>(p));
    EXPECT_EQ(m.save_state(), before) << "a peek changed the machine";
    EXPECT_EQ(seen[0xB4] & 0x40, 0x40);  // the VBlank request, not acknowledged (the latch reads at 0xB4)
    EXPECT_EQ(seen[0xB0], 0x20);
    EXPECT_EQ(seen[0xB2], 0x40);

    Registers r = d->registers();
    r.ax = 0x1234;
    r.flags = 0xF8D7;
    d->set_registers(r);
    EXPECT_EQ(d->registers().ax, 0x1234);
    EXPECT_EQ(d->registers().flags, 0xF8D7 & ~0x0028);  // bits 3 and 5 read 0
    d->set_halted(true);
    EXPECT_TRUE(d->halted());
    d->set_halted(false);

    d->write(debug::Space::cpu, 0x00300, 0x5A);
    EXPECT_EQ(m.internal_ram()[0x300], 0x5A);
    EXPECT_EQ(d->read(debug::Space::internal_ram, 0x300), 0x5A);
    const uint8_t rom_byte = d->read(debug::Space::cpu, 0xF0040);
    EXPECT_EQ(rom_byte, 0xFF);  // inc word [COUNTER] starts with 0xFF
    EXPECT_EQ(d->read(debug::Space::rom, 7 * 0x10000 + 0x40), rom_byte);
    d->write(debug::Space::cpu, 0xF0040, 0x00);  // ROM: dropped, as the CPU's
    EXPECT_EQ(d->read(debug::Space::cpu, 0xF0040), rom_byte);
    EXPECT_EQ(d->rom_offset_of(0xF0040), 7 * 0x10000 + 0x40);
    EXPECT_EQ(d->rom_offset_of(0x00040), -1);
    d->write_port(0xB6, 0x40);  // the CPU's write: acknowledges
    EXPECT_EQ(d->peek_port(0xB6) & 0x40, 0);
}

TEST_F(Target, TraceHookGivesEachInstructionWithRegistersAndCycles) {
    d->add_breakpoint(at("F000:0040"));
    ASSERT_EQ(run().reason, StopReason::breakpoint);
    d->clear();
    std::vector<std::string> lines;
    d->set_trace([&](const debug::TraceLine& t) { lines.push_back(t.text()); });
    d->step();
    d->step();
    d->clear_trace();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("F000:0040  FF 06 00 02", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("inc word [0x200]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("IP=0044"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("call 0x80"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("SP=1FFE"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("cycle="), std::string::npos);

    // With symbols, the trace and the stops name the code.
    debug::Symbols symbols;
    std::string error;
    ASSERT_TRUE(symbols.load_text("F000:0080 sub_one\n0:0202 calls\n", error));
    d->set_symbols(&symbols);
    EXPECT_EQ(d->disassemble_at(0xF000, 0x0044).text, "call sub_one");
    EXPECT_EQ(d->disassemble_at(0xF000, 0x0080).text, "inc word [calls]");
    d->add_breakpoint(at("F000:0084"));
    EXPECT_NE(run().message.find("(sub_one+0x4)"), std::string::npos);
}

TEST_F(Target, AnUnarmedDebuggerLeavesTheFastPath) {
    EXPECT_FALSE(d->armed());
    const int id = d->add_breakpoint(at("F0040"));
    EXPECT_TRUE(d->armed());
    d->remove(id);
    EXPECT_FALSE(d->armed());
    m.run_frame();
    EXPECT_GT(word(kCounter), 100);
}

}  // namespace
