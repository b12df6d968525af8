#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/test_core.h"
#include "core/cart_fixture.h"
#include "core/memory.h"
#include "io/ports.h"
#include "sound/sound.h"
#include "io/lcd.h"

using namespace volarion;
using namespace volarion::core;
using volarion::testing::CartLayout;
using volarion::testing::kBlock;
using volarion::testing::rom_pattern;

namespace {

// Records the calls that reach the sound part's wave-area hook. The test
// binary is linked with the hook wrapped (see tests/CMakeLists.txt); the
// wrapper forwards every call to the real hook.
struct WaveCall {
    int index;
    uint8_t value;
};
std::vector<WaveCall> wave_calls;

}  // namespace

#ifdef VOLARION_WAVE_WRITE_WRAPPED
extern "C" void __real__ZN8volarion5sound14wave_ram_writeERNS_4core4CoreEih(volarion::core::Core& machine, int index,
                                                                            uint8_t value);
extern "C" void __wrap__ZN8volarion5sound14wave_ram_writeERNS_4core4CoreEih(volarion::core::Core& machine, int index,
                                                                            uint8_t value) {
    wave_calls.push_back({index, value});
    __real__ZN8volarion5sound14wave_ram_writeERNS_4core4CoreEih(machine, index, value);
}
#endif

namespace {

class MemoryTest : public volarion::testing::CartTest {
protected:
    void SetUp() override {
        CartTest::SetUp();
        wave_calls.clear();
    }
};

TEST_F(MemoryTest, HalfMegabyteRomFillsTopEntriesAndMapsBanks) {
    load({.rom_code = 0x02});
    EXPECT_EQ(hw.banks.rom_bank_count, 8);
    // The ROM fills entries 248-255 and repeats below them; the rest of the
    // table is unmapped.
    for (int e = 0; e < 1024; ++e) {
        const bool rom = e <= 255;
        EXPECT_EQ(hw.banks.rom_banks[e] != hw.mem.unmapped_bank, rom) << "entry " << e;
    }
    // Banks 4-7 name entries 0xF4-0xF7, a mirror of the ROM's blocks 4-7;
    // banks 8-15 the ROM.
    for (uint32_t bank = 4; bank < 16; ++bank) {
        for (uint32_t offset : {0x0000u, 0x1234u, 0xFFEFu})
            EXPECT_EQ(mem_read_byte(hw, bank << 16 | offset), rom_pattern(bank % 8, offset)) << bank << ":" << offset;
    }
    // Banks 2 and 3 both map the last 64 KB of the file.
    EXPECT_EQ(mem_read_byte(hw, 0x20010), rom_pattern(7, 0x10));
    EXPECT_EQ(mem_read_byte(hw, 0x30010), rom_pattern(7, 0x10));
}

TEST_F(MemoryTest, OneMegabyteRomBankNumbers) {
    load({.rom_code = 0x03});
    io::port_write(hw, 0xC2, 0xF0);  // first 64 KB of the file
    io::port_write(hw, 0xC3, 0x01);  // below the ROM: its mirror
    EXPECT_EQ(mem_read_byte(hw, 0x20000), rom_pattern(0, 0));
    EXPECT_EQ(mem_read_byte(hw, 0x2ABCD), rom_pattern(0, 0xABCD));
    EXPECT_EQ(mem_read_byte(hw, 0x30000), rom_pattern(1, 0));
    EXPECT_EQ(mem_read_byte(hw, 0x3ABCD), rom_pattern(1, 0xABCD));
}

TEST_F(MemoryTest, WordAtTopOfAddressSpaceWrapsToZero) {
    load({.rom_code = 0x02});
    mem_write_byte(hw, 0x00000, 0x5A);
    EXPECT_EQ(mem_read_word(hw, 0xFFFFF), rom_pattern(7, 0xFFFF) | 0x5A00);

    // The low byte goes to ROM (dropped), the high byte to internal RAM 0.
    mem_write_word(hw, 0xFFFFF, 0x1234);
    EXPECT_EQ(hw.mem.internal_ram[0], 0x12);
    EXPECT_EQ(mem_read_byte(hw, 0xFFFFF), rom_pattern(7, 0xFFFF));
}

TEST_F(MemoryTest, WordAcrossInternalRamAndSaveBank) {
    load({.rom_code = 0x02, .save_code = 0x01});
    io::port_write(hw, 0x60, 0x80);  // the colour display mode: palette RAM in use
    mem_write_word(hw, 0x0FFFF, 0xBEEF);
    EXPECT_EQ(hw.mem.internal_ram[0xFFFF], 0xEF);
    EXPECT_EQ(hw.lcd.palette_shadow[0x1FF], 0xEF);  // offset 0xFFFF is palette RAM
    EXPECT_EQ(hw.banks.sram_banks[0][0], 0xBE);
    EXPECT_EQ(mem_read_word(hw, 0x0FFFF), 0xBEEF);
}

TEST_F(MemoryTest, WritesToRomBanksAreDropped) {
    load({.rom_code = 0x02});
    for (uint32_t bank = 2; bank < 16; ++bank) {
        const uint32_t linear = bank << 16 | 0x0100;
        // Banks 2-3 map the last block, 4-7 the ROM's mirror, 8-15 the ROM.
        const size_t block = bank < 4 ? 7 : bank % 8;
        const uint8_t expected = rom_pattern(block, 0x0100);
        mem_write_byte(hw, linear, static_cast<uint8_t>(~expected));
        mem_write_word(hw, linear + 1, 0x0000);
        EXPECT_EQ(mem_read_byte(hw, linear), expected) << "bank " << bank;
        EXPECT_EQ(mem_read_byte(hw, linear + 1), rom_pattern(block, 0x0101)) << "bank " << bank;
    }
    // A six-block ROM leaves entries 248 and 249 unmapped. Writes there leave
    // the unmapped block reading 0xFF throughout.
    load({.rom_code = 0x02, .rom_blocks = 6});
    io::port_write(hw, 0xC2, 0xF8);
    mem_write_byte(hw, 0x20100, 0x00);
    mem_write_word(hw, 0x20101, 0x0000);
    EXPECT_EQ(mem_read_byte(hw, 0x20100), 0xFF);
    for (uint32_t offset : {0x0000u, 0x0100u, 0x0101u, 0x0102u, 0xFFFFu}) EXPECT_EQ(hw.mem.unmapped_bank[offset], 0xFF);
}

TEST_F(MemoryTest, SaveBankWithoutSaveMemoryReadsFF) {
    load({.rom_code = 0x02, .save_code = 0x00});
    mem_write_byte(hw, 0x10020, 0x00);
    mem_write_word(hw, 0x10030, 0x1234);
    EXPECT_EQ(mem_read_byte(hw, 0x10020), 0xFF);
    EXPECT_EQ(mem_read_word(hw, 0x10030), 0xFFFF);
}

TEST_F(MemoryTest, SaveBankWithSramIsReadBack) {
    load({.rom_code = 0x02, .save_code = 0x02});
    mem_write_word(hw, 0x17FFE, 0xA55A);
    EXPECT_EQ(mem_read_word(hw, 0x17FFE), 0xA55A);
    EXPECT_EQ(hw.banks.sram_banks[0][0x7FFE], 0x5A);
}

// Each 4-bit component v is widened to its field: (v << 1) | (v >> 3) for 5
// bits, (v << 2) | (v >> 2) for 6, so 15 fills the field.
TEST(PaletteConversion, ComponentsAreWidenedToTheirFields) {
    struct Case {
        uint8_t low, high;
        uint16_t rgb565;
    };
    const Case cases[] = {
        {0x0F, 0x0A, 0xA81F},  // red 10 (21 of 31), green 0, blue 15 (31)
        {0x00, 0x00, 0x0000},
        {0xFF, 0x0F, 0xFFFF},  // white: every field full
        {0xFF, 0xFF, 0xFFFF},  // bits 4-7 of the high byte are ignored
        {0x80, 0x08, 0x8C40},  // red 8 (17 of 31), green 8 (34 of 63)
        {0x00, 0xF0, 0x0000},
        {0x10, 0x00, 0x0080},  // green 1
        {0x01, 0x00, 0x0002},  // blue 1
        {0x00, 0x01, 0x1000},  // red 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(palette_to_rgb565(c.low, c.high), c.rgb565) << std::hex << +c.low << " " << +c.high;
}

TEST_F(MemoryTest, PaletteRamWritesUpdateHostColours) {
    load({.rom_code = 0x02});
    // In the monochrome display mode (the start-up one) the colours in use
    // are the mono palettes': a palette RAM write is stored and shown from
    // the switch to the colour mode on, and a switch back shows the shades.
    const uint16_t shade0 = hw.lcd.color_palette[0];
    mem_write_byte(hw, 0x0FE00, 0x0F);
    mem_write_byte(hw, 0x0FE01, 0x0A);
    EXPECT_EQ(hw.lcd.color_palette[0], shade0);
    io::port_write(hw, 0x60, 0x80);
    EXPECT_EQ(hw.lcd.color_palette[0], 0xA81F);
    io::port_write(hw, 0x60, 0x0A);
    EXPECT_EQ(hw.lcd.color_palette[0], shade0);
    io::port_write(hw, 0x60, 0x80);

    mem_write_byte(hw, 0x0FE00, 0x0F);
    mem_write_byte(hw, 0x0FE01, 0x0A);
    EXPECT_EQ(hw.lcd.color_palette[0], 0xA81F);
    EXPECT_EQ(hw.lcd.palette_shadow[0], 0x0F);
    EXPECT_EQ(hw.lcd.palette_shadow[1], 0x0A);

    // The last byte of palette RAM is the high byte of palette 15 colour 15.
    mem_write_byte(hw, 0x0FFFE, 0x21);
    mem_write_byte(hw, 0x0FFFF, 0x03);
    EXPECT_EQ(hw.lcd.color_palette[255], palette_to_rgb565(0x21, 0x03));

    // Below palette RAM neither the shadow nor the colours change.
    uint8_t shadow_before[sizeof hw.lcd.palette_shadow];
    uint16_t colours_before[264];
    std::memcpy(shadow_before, hw.lcd.palette_shadow, sizeof hw.lcd.palette_shadow);
    std::memcpy(colours_before, hw.lcd.color_palette, sizeof hw.lcd.color_palette);
    mem_write_byte(hw, 0x0FDFF, 0x77);
    EXPECT_EQ(hw.mem.internal_ram[0xFDFF], 0x77);
    EXPECT_EQ(std::memcmp(shadow_before, hw.lcd.palette_shadow, sizeof hw.lcd.palette_shadow), 0);
    EXPECT_EQ(std::memcmp(colours_before, hw.lcd.color_palette, sizeof hw.lcd.color_palette), 0);
}

#ifdef VOLARION_WAVE_WRITE_WRAPPED
TEST_F(MemoryTest, WaveAreaWritesReachTheSoundPart) {
    load({.rom_code = 0x02});
    // After reset port 0x8F reads 3: the wave area is 0x00C0-0x00FF.
    ASSERT_EQ(hw.mem.io_ports[0x8F], 0x03);
    mem_write_byte(hw, 0x000C5, 0x42);
    mem_write_byte(hw, 0x000FF, 0x43);
    mem_write_byte(hw, 0x000BF, 0x44);
    mem_write_byte(hw, 0x00100, 0x45);
    ASSERT_EQ(wave_calls.size(), 2u);
    EXPECT_EQ(wave_calls[0].index, 5);
    EXPECT_EQ(wave_calls[0].value, 0x42);
    EXPECT_EQ(wave_calls[1].index, 0x3F);
    EXPECT_EQ(wave_calls[1].value, 0x43);
    EXPECT_EQ(hw.mem.internal_ram[0xC5], 0x42);
    EXPECT_EQ(hw.mem.internal_ram[0x100], 0x45);

    // A word write is two byte writes, each reaching the hook.
    wave_calls.clear();
    mem_write_word(hw, 0x000C8, 0x2211);
    ASSERT_EQ(wave_calls.size(), 2u);
    EXPECT_EQ(wave_calls[0].index, 8);
    EXPECT_EQ(wave_calls[1].index, 9);
    EXPECT_EQ(wave_calls[1].value, 0x22);

    // The general DMA never calls the hook, even into the wave area.
    wave_calls.clear();
    io::port_write(hw, 0x40, 0x00);
    io::port_write(hw, 0x41, 0x00);
    io::port_write(hw, 0x42, 0x00);
    io::port_write(hw, 0x44, 0xC0);
    io::port_write(hw, 0x45, 0x00);
    io::port_write(hw, 0x46, 0x10);
    io::port_write(hw, 0x47, 0x00);
    io::port_write(hw, 0x48, 0x80);
    EXPECT_TRUE(wave_calls.empty());
    EXPECT_EQ(hw.mem.internal_ram[0xC0], hw.mem.internal_ram[0x00]);
}

TEST_F(MemoryTest, WaveAreaAtTopOfRamStaysInsideIt) {
    load({.rom_code = 0x02});
    io::port_write(hw, 0x8F, 0xFF);  // wave area 0x3FC0-0x3FFF
    mem_write_byte(hw, 0x03FC0, 1);
    mem_write_byte(hw, 0x04000, 2);
    mem_write_byte(hw, 0x0FFC0, 3);  // same low six bits, far outside the area
    ASSERT_EQ(wave_calls.size(), 1u);
    EXPECT_EQ(wave_calls[0].index, 0);
}
#endif

}  // namespace
