#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/test_core.h"
#include "core/cart_fixture.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/interrupts.h"
#include "io/ports.h"

using namespace volarion;
using namespace volarion::core;

namespace {

class SchedulerTest : public volarion::testing::CartTest {
protected:
    void SetUp() override {
        CartTest::SetUp();
        load({.rom_code = 0x02});
        // The timer and interrupt tests need neither the renderer nor the
        // sound step.
        io::port_write(hw, 0x14, 0x00);
        hw.keypad.prev_key_state = 0;
        start_line(0);
    }

    // The line running is `line`, from its start (the clock stands on a
    // line's start between the tests' runs).
    static void start_line(int line) { hw.mem.io_ports[0x02] = static_cast<uint8_t>(line); }
    // Lets the current line's cycles pass with the CPU standing still, to the
    // line's end and the start of the next one; returns the latch (port 0xB4).
    static uint8_t run_line() {
        pass_time(hw, hw.clock.due[kEventLine]);
        return hw.irq.latched;
    }
    static uint16_t port_word(uint32_t port) {
        return static_cast<uint16_t>(io::port_peek(hw, port) | io::port_peek(hw, port + 1) << 8);
    }

    // Runs `lines` lines; returns the numbers of the lines at whose start
    // `bit` of the latch (port 0xB4) was raised (the request is acknowledged after each).
    static std::vector<int> lines_raising(uint8_t bit, int lines) {
        std::vector<int> raised;
        for (int i = 0; i < lines; ++i) {
            if (run_line() & bit) raised.push_back(hw.mem.io_ports[0x02]);
            io::port_write(hw, 0xB6, bit);
        }
        return raised;
    }
};

TEST_F(SchedulerTest, LinesAdvanceTheLineCounterAndWrapAfter158) {
    start_line(157);
    pass_time(hw, hw.clock.due[kEventLine] - 1);
    EXPECT_EQ(hw.mem.io_ports[0x02], 157);  // only the line's last cycle moves the line
    run_line();
    EXPECT_EQ(hw.mem.io_ports[0x02], 158);
    run_line();
    EXPECT_EQ(hw.mem.io_ports[0x02], 0);
    for (int i = 0; i < kLinesPerFrame; ++i) run_line();
    EXPECT_EQ(hw.mem.io_ports[0x02], 0);
}

TEST_F(SchedulerTest, LineTimerWithReloadOneFiresOnEveryLine) {
    io::port_write(hw, 0xA4, 0x01);
    io::port_write(hw, 0xA5, 0x00);
    io::port_write(hw, 0xB2, 0x80);
    for (uint8_t control : {0x00, 0x03}) {  // timer off, and on with repeat
        io::port_write(hw, 0xA2, control);
        EXPECT_EQ(lines_raising(0x80, kLinesPerFrame).size(), 159u) << "control " << +control;
    }
}

TEST_F(SchedulerTest, LineTimerWithoutRepeatStopsAtZero) {
    io::port_write(hw, 0xA4, 0x03);
    io::port_write(hw, 0xB2, 0x80);
    io::port_write(hw, 0xA2, 0x01);  // on, no repeat: counter = 3
    ASSERT_EQ(port_word(0xA8), 3);
    EXPECT_EQ(lines_raising(0x80, 40), (std::vector<int>{3}));
    EXPECT_EQ(port_word(0xA8), 0);
}

TEST_F(SchedulerTest, RepeatingLineTimerReloadsAndFiresEveryPeriod) {
    io::port_write(hw, 0xA4, 0x03);
    io::port_write(hw, 0xB2, 0x80);
    io::port_write(hw, 0xA2, 0x03);
    EXPECT_EQ(lines_raising(0x80, 12), (std::vector<int>{3, 6, 9, 12}));
    EXPECT_EQ(port_word(0xA8), 3);
}

TEST_F(SchedulerTest, LineTimerCountsSixteenBits) {
    io::port_write(hw, 0xA4, 0x01);
    io::port_write(hw, 0xA5, 0x01);  // reload 0x101
    io::port_write(hw, 0xA2, 0x01);
    io::port_write(hw, 0xB2, 0x80);
    run_line();
    EXPECT_EQ(port_word(0xA8), 0x100);
    run_line();
    EXPECT_EQ(port_word(0xA8), 0x0FF);
}

TEST_F(SchedulerTest, FrameTimerCountsOnlyAtLine144) {
    io::port_write(hw, 0xA6, 0x02);
    io::port_write(hw, 0xB2, 0x20);
    io::port_write(hw, 0xA2, 0x0C);  // on, repeating: counter = 2
    std::vector<int> changes;
    std::vector<int> raised;
    for (int frame = 0; frame < 2; ++frame) {
        for (int i = 0; i < kLinesPerFrame; ++i) {
            const uint16_t before = port_word(0xAA);
            const uint8_t pending = run_line();
            const int line = hw.mem.io_ports[0x02];
            if (pending & 0x20) raised.push_back(frame * 1000 + line);
            io::port_write(hw, 0xB6, 0x20);
            if (port_word(0xAA) != before) changes.push_back(frame * 1000 + line);
        }
    }
    EXPECT_EQ(changes, (std::vector<int>{144, 1144}));  // 2 -> 1, then 0 -> reload 2
    EXPECT_EQ(raised, (std::vector<int>{1144}));
    EXPECT_EQ(port_word(0xAA), 2);
}

TEST_F(SchedulerTest, VerticalBlankAndLineCompare) {
    io::port_write(hw, 0xB2, 0x50);
    io::port_write(hw, 0x03, 0x21);
    EXPECT_EQ(lines_raising(0x40, kLinesPerFrame), (std::vector<int>{144}));
    EXPECT_EQ(hw.irq.latched, 0x10);  // line compare raised as well
    io::port_write(hw, 0xB6, 0x10);
    EXPECT_EQ(lines_raising(0x10, kLinesPerFrame), (std::vector<int>{0x21}));
    for (uint8_t compare : {159, 200, 255}) {
        io::port_write(hw, 0x03, compare);
        EXPECT_TRUE(lines_raising(0x10, kLinesPerFrame).empty()) << +compare;
    }
}

TEST_F(SchedulerTest, RequestNeedsItsEnableBitButClearingItWithdrawsNothing) {
    io::port_write(hw, 0xB2, 0x00);
    for (int i = 0; i < kLinesPerFrame; ++i) run_line();
    EXPECT_EQ(hw.irq.latched, 0x00);

    io::port_write(hw, 0xB2, 0x40);
    start_line(143);
    EXPECT_EQ(run_line(), 0x40);
    io::port_write(hw, 0xB2, 0x00);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(run_line(), 0x40);
    io::port_write(hw, 0xB6, 0x40);
    EXPECT_EQ(hw.irq.latched, 0x00);
}

TEST_F(SchedulerTest, KeyRequestOnPressOnlyAtLine144) {
    io::port_write(hw, 0xB2, 0x02);
    io::port_write(hw, 0xB5, 0x10);
    hw.keypad.key_state = 0x001;  // pressed: raised at line 144, latched there
    start_line(10);
    EXPECT_EQ(lines_raising(0x02, kLinesPerFrame), (std::vector<int>{144}));
    EXPECT_EQ(hw.keypad.port, 0x11);
    // Held: no further request.
    EXPECT_TRUE(lines_raising(0x02, kLinesPerFrame).empty());
    hw.keypad.key_state = 0x003;  // a second button goes down while the first is held
    EXPECT_EQ(lines_raising(0x02, kLinesPerFrame), (std::vector<int>{144}));

    hw.keypad.key_state = 0x000;  // released: no request
    EXPECT_TRUE(lines_raising(0x02, kLinesPerFrame).empty());
    EXPECT_EQ(hw.keypad.port, 0x10);
}

TEST_F(SchedulerTest, KeypadLatchOrsTheSelectedGroups) {
    struct Case {
        uint8_t select;
        uint32_t keys;
        uint8_t latched;
    };
    const Case cases[] = {
        {0x40, 0x500, 0x45}, {0x20, 0x0A0, 0x2A}, {0x10, 0x00C, 0x1C},
        {0x70, 0x421, 0x77}, {0x00, 0xFFF, 0x00}, {0x90, 0x003, 0x93},  // bit 7 is kept, bits 0-3 replaced
    };
    for (const Case& c : cases) {
        hw.keypad.port = static_cast<uint8_t>(c.select | 0x0F);
        hw.keypad.key_state = c.keys;
        start_line(143);
        run_line();  // line 144 starts
        EXPECT_EQ(hw.keypad.port, c.latched) << std::hex << +c.select << " " << c.keys;
    }
}

TEST_F(SchedulerTest, SpriteSnapshotAtLine140EvenWithDisplayOff) {
    for (int i = 0; i < 0x2000; ++i) hw.mem.internal_ram[0x600 + i] = static_cast<uint8_t>(i * 13 + 5);
    std::memset(hw.display.sprite_snapshot, 0xEE, sizeof hw.display.sprite_snapshot);
    io::port_write(hw, 0x04, 0x23);  // only bits 0-4: base 3 * 512
    io::port_write(hw, 0x05, 0x02);
    io::port_write(hw, 0x06, 0x05);
    start_line(139);
    run_line();
    EXPECT_EQ(hw.display.sprite_snapshot[0][0], 0xEE);  // not yet
    run_line();                              // line 140
    ASSERT_EQ(hw.display.sprite_count, 5);
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(hw.display.sprite_snapshot[i][b], hw.mem.internal_ram[0x608 + 4 * i + b]);
    EXPECT_EQ(hw.display.sprite_snapshot[5][0], 0xEE);

    // A count above what the snapshot holds copies 128 entries.
    io::port_write(hw, 0x06, 200);
    start_line(140);
    run_line();
    EXPECT_EQ(hw.display.sprite_count, kMaxSprites);
    EXPECT_EQ(hw.display.sprite_snapshot[127][3], hw.mem.internal_ram[0x608 + 4 * 127 + 3]);
}

TEST_F(SchedulerTest, LineSnapshotsOnlyForDrawnFramesTheDisplayOffIncluded) {
    for (int p = 0; p < kSnapshotPorts; ++p) hw.mem.io_ports[p] = static_cast<uint8_t>(0x80 + p);
    std::memset(hw.display.line_snapshot, 0, sizeof hw.display.line_snapshot);
    hw.display.frame_skip = 1;

    // Display off in a drawn frame: the line is taken with port 0x14 as it
    // stands, so the renderer ends the frame there.
    hw.display.frames_completed = 1;
    start_line(0);
    hw.mem.io_ports[0x14] = 0x00;
    run_line();
    EXPECT_EQ(hw.display.line_snapshot[0][0], 0x80);
    EXPECT_EQ(hw.display.line_snapshot[0][0x14], 0x00);
    std::memset(hw.display.line_snapshot, 0, sizeof hw.display.line_snapshot);

    // Display on, frame_skip 1: frame 0 (none completed before it) is skipped.
    hw.mem.io_ports[0x14] = 0x01;
    hw.display.frames_completed = 0;
    start_line(0);
    run_line();
    EXPECT_EQ(hw.display.skip_counter, 1);
    EXPECT_EQ(hw.display.line_snapshot[0][0], 0);

    // Frame 1 is drawn; line 5 copies ports 0x00-0x15 as they stand.
    hw.display.frames_completed = 1;
    start_line(0);
    run_line();
    EXPECT_EQ(hw.display.skip_counter, 0);
    EXPECT_EQ(hw.display.line_snapshot[0][0x14], 0x01);
    start_line(5);
    run_line();
    EXPECT_EQ(hw.display.line_snapshot[5][0x02], 5);
    EXPECT_EQ(hw.display.line_snapshot[5][0x15], 0x95);
    EXPECT_EQ(hw.display.line_snapshot[5][0x03], 0x83);
}

// The frame-skip phase follows the frames completed alone, also across
// frames with the display off, so a run split by a save state (which keeps
// the frame count, not the phase) draws the same frames.
TEST_F(SchedulerTest, FrameSkipDrawsOneFrameInFrameSkipPlusOne) {
    for (int skip : {0, 2, 8}) {
        hw.display.frame_skip = skip;
        for (int frame = 0; frame < 9; ++frame) {
            hw.display.frames_completed = static_cast<uint64_t>(frame);
            hw.mem.io_ports[0x14] = frame == 3 ? 0x00 : 0x01;
            start_line(0);
            run_line();
            EXPECT_EQ(hw.display.skip_counter, (frame + 1) % (skip + 1)) << skip << " " << frame;
        }
    }
}

// The interrupt tests run the CPU over a field of one-byte no-operations
// (0x90) in internal RAM and check the interrupt entry through the CPU state
// and the stack it pushes.
class InterruptTest : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        std::memset(&hw.mem.internal_ram[0x2000], 0x90, 0x1000);
        cpu::cpu_reset(hw);
        cpu::cpu_set_reg(hw, 12, 0x0000);  // CS
        cpu::cpu_set_reg(hw, 1, 0x2000);   // IP
        cpu::cpu_set_reg(hw, 13, 0x0000);  // SS
        cpu::cpu_set_reg(hw, 6, 0x1000);   // SP
        hw.mem.io_ports[0x02] = 10;
    }
    // Runs the machine for 16 cycles.
    static void run_briefly() { run_until(hw, now(hw) + 16); }
    // Points the vector at a handler that waits in a jump to itself, so IP
    // stays on the handler's first byte however long the run goes on.
    static void set_vector(uint32_t address, uint16_t ip, uint16_t cs) {
        mem_write_word(hw, address, ip);
        mem_write_word(hw, address + 2, cs);
        mem_write_word(hw, (cs * 16u + ip) & 0xFFFF, 0xFEEB);
    }
};

TEST_F(InterruptTest, HighestPendingRequestIsDeliveredRegardlessOfEnable) {
    set_vector((0x20 + 4) * 4, 0x1111, 0x0000);
    set_vector((0x20 + 6) * 4, 0x3456, 0x0000);
    hw.irq.base = 0x20;
    hw.irq.enable = 0x00;
    hw.irq.latched = 0x50;  // requests 4 and 6
    cpu::cpu_set_reg(hw, 10, 0x0200);  // IF

    run_briefly();
    EXPECT_EQ(cpu::cpu_get_reg(hw, 12), 0x0000u);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x3456u);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 10) & 0x0300, 0u);  // IF and TF cleared
    EXPECT_EQ(cpu::cpu_get_reg(hw, 6), 0x1000u - 6);
    const uint16_t return_ip = mem_read_word(hw, 0x1000 - 6);
    EXPECT_EQ(return_ip, 0x2000);  // taken before the first instruction
    EXPECT_EQ(mem_read_word(hw, 0x1000 - 4), 0x0000);           // CS
    EXPECT_EQ(mem_read_word(hw, 0x1000 - 2) & 0x0200, 0x0200);  // flags with IF
    EXPECT_EQ(hw.irq.latched, 0x50);                        // not acknowledged
}

TEST_F(InterruptTest, VectorAddressIsFormedInFullWidth) {
    set_vector((0xFF + 7) * 4, 0x4321, 0x0001);
    set_vector(((0xFF + 7) * 4) & 0x3FF, 0x9999, 0x0000);
    hw.irq.base = 0xFF;
    hw.irq.latched = 0x81;
    cpu::cpu_set_reg(hw, 10, 0x0200);
    run_briefly();
    EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x4321u);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 12), 0x0001u);
}

TEST_F(InterruptTest, RequestWaitsWhileInterruptsAreDisabled) {
    set_vector((0x20 + 5) * 4, 0x3000, 0x0000);
    hw.irq.base = 0x20;
    hw.irq.latched = 0x20;
    for (int i = 0; i < 3; ++i) run_briefly();
    const uint32_t ip = cpu::cpu_get_reg(hw, 1);
    EXPECT_GT(ip, 0x2000u);
    EXPECT_LT(ip, 0x2100u);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 6), 0x1000u);  // nothing pushed

    cpu::cpu_set_reg(hw, 10, 0x0200);
    run_briefly();
    EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x3000u);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 6), 0x1000u - 6);
}

}  // namespace
