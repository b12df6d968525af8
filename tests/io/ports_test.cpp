#include <gtest/gtest.h>

#include <cstring>

#include "support/test_core.h"
#include "core/cart_fixture.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/dma.h"
#include "io/eeprom.h"
#include "io/interrupts.h"
#include "io/ports.h"
#include "io/timers.h"
#include "sound/sound.h"
#include "io/lcd.h"

using namespace volarion;
using namespace volarion::core;
using io::port_read;
using io::port_write;
using volarion::testing::CartLayout;
using volarion::testing::rom_pattern;

namespace {

// A 2 MB cartridge: ROM blocks 0-31 sit in entries 0xE0-0xFF.
class PortsTest : public volarion::testing::CartTest {
protected:
    void SetUp() override {
        CartTest::SetUp();
        load({.rom_code = 0x04});
    }
};

// What a program reads back after a write, on the colour console (the
// read-backs WSHWTest measured, and the ports it checks one by one).
TEST_F(PortsTest, ReadBackAfterAWrite) {
    struct Case {
        uint32_t port;
        uint8_t value;
        uint8_t read;
    };
    const Case cases[] = {
        {0x48, 0x45, 0x00},  // mono mode: the DMA ports read 0
        {0x01, 0xFF, 0x07},  // mono mode: three bits of back colour
        {0x60, 0x80, 0x80},  // colour mode from here on
        {0x01, 0xFF, 0xFF}, {0x48, 0x45, 0x40}, {0x04, 0xFF, 0x3F}, {0x03, 0x5A, 0x5A},
        {0xA0, 0x12, 0x02},  // bit 1 (colour console) stays, bit 4 reads 0
        {0xA0, 0x0C, 0x0E}, {0xA0, 0x00, 0x02},
        {0xB3, 0x21, 0x00}, {0xB3, 0x00, 0x00}, {0xB3, 0xFF, 0xC4}, {0xB3, 0x80, 0x84},
        {0x91, 0x00, 0x80}, {0x91, 0x12, 0x82}, {0x91, 0xFF, 0x8F},  // bit 7: headphones in
        {0xB1, 0x55, 0x00}, {0xB4, 0xFF, 0x00}, {0xB6, 0xFF, 0x00}, {0xB0, 0xFF, 0xF8}, {0xB7, 0xFF, 0x10},
        {0xB5, 0xFF, 0x70}, {0x02, 0x55, 0x01},  // the line counter ignores the write: still line 1
        {0xA8, 0x12, 0x00}, {0x92, 0x12, 0x00},
        {0x28, 0xFF, 0x70}, {0x29, 0xFF, 0x77}, {0x8E, 0xFF, 0x17}, {0x52, 0xFF, 0x5F},
        {0xCA, 0x01, 0x81}, {0xFF, 0x77, 0x00},
    };
    for (const Case& c : cases) {
        port_write(hw, c.port, c.value);
        EXPECT_EQ(port_read(hw, c.port), c.read) << std::hex << c.port << " " << +c.value;
    }
    port_write(hw, 0x60, 0x00);
}

TEST_F(PortsTest, PortsFrom100UpAreIgnored) {
    hw.irq.latched = 0xFF;
    uint8_t before[0x100];
    std::memcpy(before, hw.mem.io_ports, sizeof before);
    uint8_t reads_before[0x100];
    for (uint32_t p = 0; p < 0x100; ++p) reads_before[p] = io::port_peek(hw, p);
    uint8_t* banks_before[16];
    std::memcpy(banks_before, hw.mem.bank_base, sizeof banks_before);
    for (uint32_t port : {0x1B4u, 0x100u, 0x1C0u, 0x1C2u, 0x1B6u, 0x148u, 0xFFFFu, 0x10000u, 0x100C0u}) {
        port_write(hw, port, 0x00);
        port_write(hw, port, 0x5A);
    }
    EXPECT_EQ(std::memcmp(before, hw.mem.io_ports, sizeof before), 0);
    for (uint32_t p = 0; p < 0x100; ++p) EXPECT_EQ(io::port_peek(hw, p), reads_before[p]) << std::hex << p;
    EXPECT_EQ(hw.irq.latched, 0xFF);
    EXPECT_EQ(std::memcmp(banks_before, hw.mem.bank_base, sizeof banks_before), 0);
    EXPECT_EQ(hw.mem.io_ports[0x1B4], 0);
    EXPECT_EQ(hw.mem.io_ports[0xFFFF], 0);
    EXPECT_EQ(hw.mem.io_ports[0x10000], 0);
}

TEST_F(PortsTest, InterruptAcknowledgeClearsTheWrittenBits) {
    hw.irq.latched = 0xF0;
    port_write(hw, 0xB6, 0x30);
    EXPECT_EQ(port_read(hw, 0xB4), 0xC0);
    port_write(hw, 0xB6, 0x00);
    EXPECT_EQ(port_read(hw, 0xB4), 0xC0);
}

TEST_F(PortsTest, TimerReloadValuesAndControl) {
    port_write(hw, 0xA4, 0x10);
    EXPECT_EQ(port_read(hw, 0xA8), 0x10);
    port_write(hw, 0xA5, 0x02);
    port_write(hw, 0xA6, 0x33);
    port_write(hw, 0xA7, 0x44);
    EXPECT_EQ(hw.timers.line_reload, 0x0210);
    EXPECT_EQ(hw.timers.line_count, 0x0210);
    EXPECT_EQ(port_read(hw, 0xA9), 0x02);
    EXPECT_EQ(port_read(hw, 0xAA), 0x33);
    EXPECT_EQ(port_read(hw, 0xAB), 0x44);
    EXPECT_EQ(hw.timers.frame_reload, 0x4433);

    // Turning a timer on or off does not reload it; the counters ignore writes.
    hw.timers.line_count = 0x0005;  // as the line ticks count down
    port_write(hw, 0xA2, 0x01);
    EXPECT_EQ(port_read(hw, 0xA8), 0x05);
    EXPECT_EQ(port_read(hw, 0xA2), 0x01);
    port_write(hw, 0xA8, 0x77);
    EXPECT_EQ(port_read(hw, 0xA8), 0x05);
    port_write(hw, 0xA2, 0x00);
    EXPECT_EQ(port_read(hw, 0xA8), 0x05);
}

// The timer checks of WSHWTest, run on the line timer: from line 20 it sets
// the reload value and the control, runs lines and reads the counter.
TEST_F(PortsTest, TimersCountAsTheConsoleDoes) {
    struct Case {
        const char* what;
        uint16_t reload;
        uint8_t control;   // 0xA2: bit 0 on, bit 1 repeat
        int lines;
        uint16_t counter;  // after the lines
        bool fired;        // the line timer's request was raised
    };
    const Case cases[] = {
        {"do not run when zero", 0, 0x03, 60, 0, false},
        {"do not run when off", 300, 0x00, 60, 300, false},
        {"run when on and repeating", 300, 0x03, 60, 240, false},
        {"run when on, one shot", 300, 0x01, 60, 240, false},
        {"do not run when off and repeating", 300, 0x02, 60, 300, false},
        {"one shot stops at zero", 3, 0x01, 10, 0, true},
        {"repeat reloads at zero", 3, 0x03, 4, 2, true},
        {"always fire at a count of 1, even off", 1, 0x00, 2, 1, true},
    };
    for (const Case& c : cases) {
        port_write(hw, 0xA2, 0x00);
        port_write(hw, 0xB2, 0x80);
        port_write(hw, 0xB6, 0xFF);
        port_write(hw, 0xA4, static_cast<uint8_t>(c.reload));
        port_write(hw, 0xA5, static_cast<uint8_t>(c.reload >> 8));
        port_write(hw, 0xA2, c.control);
        for (int i = 0; i < c.lines; ++i) io::timers_line_tick(hw, false);
        EXPECT_EQ(port_read(hw, 0xA8) | (port_read(hw, 0xA9) << 8), c.counter) << c.what;
        EXPECT_EQ((port_read(hw, 0xB4) & 0x80) != 0, c.fired) << c.what;
    }
    // Turned off mid-way and on again, the count goes on from where it was.
    port_write(hw, 0xA4, 0x2C);
    port_write(hw, 0xA5, 0x01);  // 300
    port_write(hw, 0xA2, 0x01);
    for (int i = 0; i < 20; ++i) io::timers_line_tick(hw, false);
    port_write(hw, 0xA2, 0x00);
    for (int i = 0; i < 20; ++i) io::timers_line_tick(hw, false);
    port_write(hw, 0xA2, 0x01);
    for (int i = 0; i < 40; ++i) io::timers_line_tick(hw, false);
    EXPECT_EQ(port_read(hw, 0xA8) | (port_read(hw, 0xA9) << 8), 240);
    port_write(hw, 0xA2, 0x00);
    port_write(hw, 0xB2, 0x00);
}

TEST_F(PortsTest, TileMapBases) {
    port_write(hw, 0x07, 0x3A);
    EXPECT_EQ(hw.lcd.screen1_map, 0xAu * 2048);
    EXPECT_EQ(hw.lcd.screen2_map, 0x3u * 2048);
    EXPECT_EQ(hw.mem.io_ports[0x07], 0x3A);
    port_write(hw, 0x07, 0xF0);
    EXPECT_EQ(hw.lcd.screen1_map, 0u);
    EXPECT_EQ(hw.lcd.screen2_map, 0xFu * 2048);
}

void set_dma(uint32_t source, uint16_t dest, uint16_t count) {
    port_write(hw, 0x40, static_cast<uint8_t>(source));
    port_write(hw, 0x41, static_cast<uint8_t>(source >> 8));
    port_write(hw, 0x42, static_cast<uint8_t>(source >> 16));
    port_write(hw, 0x44, static_cast<uint8_t>(dest));
    port_write(hw, 0x45, static_cast<uint8_t>(dest >> 8));
    port_write(hw, 0x46, static_cast<uint8_t>(count));
    port_write(hw, 0x47, static_cast<uint8_t>(count >> 8));
}

TEST_F(PortsTest, GeneralDmaIntoPaletteRamWrapsTheDestination) {
    // Bank 2 maps the last 64 KB of the file after reset.
    port_write(hw, 0x60, 0x80);  // the colour display mode: palette RAM in use
    set_dma(0x20000, 0xFFFE, 4);
    port_write(hw, 0x48, 0x85);
    EXPECT_EQ(hw.mem.internal_ram[0xFFFE], rom_pattern(31, 0));
    EXPECT_EQ(hw.mem.internal_ram[0xFFFF], rom_pattern(31, 1));
    EXPECT_EQ(hw.mem.internal_ram[0x0000], rom_pattern(31, 2));
    EXPECT_EQ(hw.mem.internal_ram[0x0001], rom_pattern(31, 3));
    EXPECT_EQ(hw.lcd.palette_shadow[0x1FE], rom_pattern(31, 0));
    EXPECT_EQ(hw.lcd.palette_shadow[0x1FF], rom_pattern(31, 1));
    EXPECT_EQ(hw.lcd.color_palette[255], palette_to_rgb565(rom_pattern(31, 0), rom_pattern(31, 1)));
    EXPECT_EQ(hw.dma.dest, 0x0002);
    EXPECT_EQ(hw.dma.dest_bank, 0x01);
    EXPECT_EQ(hw.dma.source, 0x20004u);
    EXPECT_EQ(hw.dma.length, 0);
    EXPECT_EQ(hw.dma.control, 0x05);
}

TEST_F(PortsTest, GeneralDmaReadsEachSourceByteThroughItsBank) {
    // From the end of bank 15 (last ROM block) across into bank 0.
    hw.mem.internal_ram[0x0000] = 0x11;
    hw.mem.internal_ram[0x0001] = 0x22;
    set_dma(0xFFFFE, 0x1000, 4);
    port_write(hw, 0x48, 0x80);
    EXPECT_EQ(hw.mem.internal_ram[0x1000], rom_pattern(31, 0xFFFE));
    EXPECT_EQ(hw.mem.internal_ram[0x1001], rom_pattern(31, 0xFFFF));
    EXPECT_EQ(hw.mem.internal_ram[0x1002], 0x11);
    EXPECT_EQ(hw.mem.internal_ram[0x1003], 0x22);
    EXPECT_EQ(hw.dma.source, 0x100002u);  // source bits 16-23 after the carry
}

TEST_F(PortsTest, GeneralDmaOfZeroBytesRewritesTheAddressPorts) {
    hw.mem.internal_ram[0x1234] = 0x77;
    set_dma(0x0ABCD, 0x1234, 0);
    port_write(hw, 0x43, 0x09);
    port_write(hw, 0x48, 0xC0);
    EXPECT_EQ(hw.mem.internal_ram[0x1234], 0x77);
    EXPECT_EQ(hw.dma.dest_bank, 0x00);
    EXPECT_EQ(hw.dma.dest, 0x1234);
    EXPECT_EQ(hw.dma.source, 0x0ABCDu);
    EXPECT_EQ(hw.dma.control, 0x40);
}

// A source in save RAM, or in ROM set slow by port 0xA0 bit 3, stops the
// transfer: nothing copied, the registers as written, the start bit clear,
// no stall. A source in internal RAM copies with slow ROM too.
TEST_F(PortsTest, GeneralDmaFromSaveRamOrSlowRomStops) {
    struct Case {
        const char* name;
        uint32_t source;
        uint8_t a0;
        bool copies;
    };
    const Case cases[] = {
        {"save RAM", 0x10000, 0x04, false},
        {"slow ROM", 0x20000, 0x0C, false},
        {"fast ROM", 0x20000, 0x04, true},
        {"internal RAM, slow ROM", 0x03000, 0x0C, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_write(hw, 0xA0, c.a0);
        hw.mem.internal_ram[0x3000] = 0x5A;
        std::memset(hw.mem.internal_ram + 0x2000, 0xEE, 4);
        const uint8_t first = volarion::core::peek_byte(hw, c.source);
        set_dma(c.source, 0x2000, 4);
        hw.cpu.cycles_left = 100;
        port_write(hw, 0x48, 0x80);
        EXPECT_EQ(hw.dma.control, 0x00);
        EXPECT_EQ(hw.mem.internal_ram[0x2000], c.copies ? first : 0xEE);
        EXPECT_EQ(hw.dma.length, c.copies ? 0 : 4);
        EXPECT_EQ(hw.dma.source, c.copies ? c.source + 4 : c.source);
        EXPECT_EQ(hw.cpu.cycles_left, c.copies ? 100 - (5 + 2 * 2) : 100);
    }
    port_write(hw, 0xA0, 0x04);
}

TEST_F(PortsTest, GeneralDmaWaitsForTheStartBit) {
    hw.mem.internal_ram[0x2000] = 0x00;
    hw.mem.internal_ram[0x3000] = 0x99;
    set_dma(0x03000, 0x2000, 1);
    port_write(hw, 0x48, 0x01);
    EXPECT_EQ(hw.mem.internal_ram[0x2000], 0x00);
    EXPECT_EQ(hw.dma.length, 0x0001);
    EXPECT_EQ(hw.dma.control, 0x01);
}

TEST_F(PortsTest, RomBankBaseRemapsBanks4To15) {
    cpu::cpu_reset(hw);
    cpu::cpu_set_reg(hw, 12, 0x2000);  // CS in bank 2: no extra instruction
    cpu::cpu_set_reg(hw, 1, 0x0100);
    port_write(hw, 0xC0, 0x0E);
    for (int k = 4; k < 16; ++k) {
        EXPECT_EQ(hw.mem.bank_base[k], hw.banks.rom_banks[0xE0 + k]) << k;
        EXPECT_EQ(mem_read_byte(hw, static_cast<uint32_t>(k) << 16 | 0x4321), rom_pattern(k, 0x4321)) << k;
    }
    EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x0100u);

    // Bank base 5 names entries 0x54-0x5F, below this 32-block ROM: they
    // mirror its blocks 0x14-0x1F.
    port_write(hw, 0xC0, 0x35);
    EXPECT_EQ(hw.banks.registers[0], 0x35);
    for (int k = 4; k < 16; ++k) {
        EXPECT_EQ(hw.mem.bank_base[k], hw.banks.rom_banks[0x50 + k]) << k;
        EXPECT_EQ(mem_read_byte(hw, static_cast<uint32_t>(k) << 16), rom_pattern(0x10 + k, 0)) << k;
    }
}

// With CS in banks 4-15 one more instruction runs from the old mapping. The
// old bank holds a no-operation (0x90) where the new one holds INC AX (0x40),
// so an unchanged AX and IP one further show that the old bank's byte ran.
TEST_F(PortsTest, RomBankBaseRunsOneInstructionFirstWhenCodeIsInBanks4To15) {
    hw.banks.rom_banks[0xFF][0x0100] = 0x90;
    hw.banks.rom_banks[0xEF][0x0100] = 0x40;
    cpu::cpu_reset(hw);
    cpu::cpu_set_reg(hw, 12, 0xF000);
    cpu::cpu_set_reg(hw, 1, 0x0100);
    port_write(hw, 0xC0, 0x0E);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x0101u);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 2), 0x0000u);
    EXPECT_EQ(hw.mem.bank_base[15], hw.banks.rom_banks[0xEF]);
    EXPECT_EQ(hw.banks.registers[0], 0x0E);

    // CS 0x4000 is the first segment in bank 4.
    cpu::cpu_set_reg(hw, 12, 0x4000);
    cpu::cpu_set_reg(hw, 1, 0x0000);
    port_write(hw, 0xC0, 0x0F);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x0001u);
    cpu::cpu_set_reg(hw, 12, 0x3FFF);
    cpu::cpu_set_reg(hw, 1, 0x0000);
    port_write(hw, 0xC0, 0x0E);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x0000u);
}

// A bank of nothing but OUT 0xC0,AL (E6 C0): the extra instruction writes
// port 0xC0 itself, and that nested write must not step again (IP would wrap
// round the segment for ever). Exactly the one OUT runs, and the outer
// write's mapping is the one left.
TEST_F(PortsTest, BankSwitchInsideTheExtraInstructionDoesNotNest) {
    for (uint32_t o = 0; o < 0x10000; o += 2) {
        hw.banks.rom_banks[0xFF][o] = 0xE6;
        hw.banks.rom_banks[0xFF][o + 1] = 0xC0;
    }
    cpu::cpu_reset(hw);
    cpu::cpu_set_reg(hw, 12, 0xF000);
    cpu::cpu_set_reg(hw, 1, 0x0000);
    cpu::cpu_set_reg(hw, 2, 0x000E);  // AL
    port_write(hw, 0xC0, 0x0D);
    EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x0002u);
    EXPECT_EQ(hw.mem.bank_base[15], hw.banks.rom_banks[0xDF]);
    EXPECT_EQ(hw.banks.registers[0], 0x0D);
}

TEST_F(PortsTest, RomBanks2And3) {
    port_write(hw, 0xC2, 0xE5);
    port_write(hw, 0xC3, 0x10);  // below the 32-block ROM: its mirror
    EXPECT_EQ(mem_read_byte(hw, 0x2ABCD), rom_pattern(5, 0xABCD));
    EXPECT_EQ(mem_read_byte(hw, 0x3ABCD), rom_pattern(0x10, 0xABCD));
    EXPECT_EQ(hw.banks.registers[2], 0xE5);
    EXPECT_EQ(hw.banks.registers[3], 0x10);
}

TEST_F(PortsTest, SaveBankOnlyWithinTheSaveBlocks) {
    load({.rom_code = 0x02, .save_code = 0x01});
    uint8_t* const mapped = hw.mem.bank_base[1];
    ASSERT_EQ(mapped, hw.banks.sram_banks[0]);
    port_write(hw, 0xC1, 0x03);
    EXPECT_EQ(hw.mem.bank_base[1], mapped);
    EXPECT_EQ(hw.banks.registers[1], 0x03);
    port_write(hw, 0xC1, 0x01);
    EXPECT_EQ(hw.mem.bank_base[1], mapped);
}

TEST_F(PortsTest, SaveBankZeroExposesTheEepromBytes) {
    load({.rom_code = 0x02, .save_code = 0x10});
    ASSERT_EQ(hw.mem.bank_base[1], hw.mem.unmapped_bank);
    port_write(hw, 0xC1, 0x00);
    ASSERT_EQ(hw.mem.bank_base[1], hw.banks.sram_banks[0]);
    mem_write_byte(hw, 0x10006, 0xAB);
    EXPECT_EQ(hw.eeprom.cart.data[6], 0xAB);
}

TEST_F(PortsTest, KeypadLatchOnWrite) {
    hw.keypad.key_state = 0x500;  // bits 8-11 = 0b0101
    port_write(hw, 0xB5, 0x4F);
    EXPECT_EQ(hw.keypad.port, 0x45);
    hw.keypad.key_state = 0xA00;
    EXPECT_EQ(hw.keypad.port, 0x45);  // not until the next write or latch
    port_write(hw, 0xB5, 0x40);
    EXPECT_EQ(hw.keypad.port, 0x4A);
    hw.keypad.key_state = 0x0F0;
    port_write(hw, 0xB5, 0x20);
    EXPECT_EQ(hw.keypad.port, 0x2F);
    // A write raises no key request.
    hw.irq.enable = 0xFF;
    hw.keypad.key_state = 0;
    port_write(hw, 0xB5, 0x70);
    EXPECT_EQ(hw.irq.latched, 0x00);
}

uint16_t grey(uint8_t shade) { return palette_to_rgb565(shade, shade); }

TEST_F(PortsTest, MonochromePaletteFromTheShadePool) {
    // Reset pool: ports 0x1D = 0xFD and 0x1E = 0xB7 give pool shades 3 = 0x00
    // and 5 = 0x44.
    ASSERT_EQ(hw.lcd.shade_pool[3], 0x00);
    ASSERT_EQ(hw.lcd.shade_pool[5], 0x44);
    const uint16_t colour4 = hw.lcd.color_palette[4];
    port_write(hw, 0x21, 0x53);
    EXPECT_EQ(hw.mem.io_ports[0x21], 0x53);
    EXPECT_EQ(hw.lcd.color_palette[2], grey(0x00));
    EXPECT_EQ(hw.lcd.color_palette[3], 0x4228);
    EXPECT_EQ(hw.lcd.color_palette[3], hw.lcd.color_palette[256 + 5]);
    EXPECT_EQ(hw.lcd.palette_shadow[6], 0x44);
    EXPECT_EQ(hw.lcd.palette_shadow[7], 0x44);
    EXPECT_EQ(hw.lcd.color_palette[4], colour4);  // colours 4-15 untouched

    // Bits 3 and 7 are ignored.
    port_write(hw, 0x21, 0x00);
    port_write(hw, 0x21, 0xDB);
    EXPECT_EQ(hw.lcd.color_palette[3], 0x4228);

    // Palette 15 colours 0 and 1 come from port 0x3E.
    port_write(hw, 0x3E, 0x25);
    EXPECT_EQ(hw.lcd.color_palette[16 * 15 + 0], grey(hw.lcd.shade_pool[5]));
    EXPECT_EQ(hw.lcd.color_palette[16 * 15 + 1], grey(hw.lcd.shade_pool[2]));

    // In colour mode the write is only stored.
    port_write(hw, 0x60, 0x80);
    uint16_t before[264];
    std::memcpy(before, hw.lcd.color_palette, sizeof before);
    port_write(hw, 0x21, 0x11);
    EXPECT_EQ(hw.mem.io_ports[0x21], 0x11);
    EXPECT_EQ(std::memcmp(before, hw.lcd.color_palette, sizeof before), 0);
}

TEST_F(PortsTest, ShadePoolWriteRebuildsEveryMonochromePalette) {
    // Reset: port 0x20 = 0x30, so palette 0 colour 0 uses pool shade 0 and
    // colour 1 pool shade 3; port 0x3C = 0x70 gives palette 14 colour 0 shade 0.
    port_write(hw, 0x1C, 0x0F);  // pool 0 = shade 15 (0x00), pool 1 = shade 0 (0xFF)
    EXPECT_EQ(hw.lcd.shade_pool[0], 0x00);
    EXPECT_EQ(hw.lcd.shade_pool[1], 0xFF);
    EXPECT_EQ(hw.lcd.color_palette[256], grey(0x00));
    EXPECT_EQ(hw.lcd.color_palette[257], 0xFFFF);
    EXPECT_EQ(hw.lcd.palette_shadow[512], 0x00);
    EXPECT_EQ(hw.lcd.palette_shadow[514], 0xFF);
    EXPECT_EQ(hw.lcd.color_palette[0], grey(0x00));
    EXPECT_EQ(hw.lcd.color_palette[16 * 14], grey(0x00));

    port_write(hw, 0x1C, 0xF0);  // pool 0 = 0xFF
    EXPECT_EQ(hw.lcd.color_palette[0], 0xFFFF);
    EXPECT_EQ(hw.lcd.color_palette[16 * 14], 0xFFFF);
    EXPECT_EQ(hw.lcd.color_palette[1], grey(hw.lcd.shade_pool[3]));

    // Colour mode: the pool follows its port, the palettes in use are
    // palette RAM's (here all 0); back in the monochrome mode the palettes
    // are the shades again, from the pool as it now stands.
    port_write(hw, 0x60, 0x80);
    port_write(hw, 0x1C, 0x0F);
    EXPECT_EQ(hw.mem.io_ports[0x1C], 0x0F);
    EXPECT_EQ(hw.lcd.shade_pool[0], 0x00);
    EXPECT_EQ(hw.lcd.color_palette[256], grey(0x00));
    EXPECT_EQ(hw.lcd.color_palette[0], 0x0000);
    port_write(hw, 0x60, 0x00);
    EXPECT_EQ(hw.lcd.color_palette[0], grey(hw.lcd.shade_pool[hw.mem.io_ports[0x20] & 7]));
}

}  // namespace
