#include <gtest/gtest.h>

#include <cstring>

#include "support/test_core.h"
#include "core/cart_fixture.h"
#include "core/memory.h"
#include "io/eeprom.h"
#include "io/ports.h"

using namespace volarion;
using namespace volarion::core;
using io::port_write;

namespace {

// A cartridge with the 128-byte EEPROM; its bytes are save block 0, filled
// here with a known pattern over the whole block.
class EepromTest : public volarion::testing::CartTest {
protected:
    void SetUp() override {
        CartTest::SetUp();
        load({.rom_code = 0x02, .save_code = 0x10});
        ASSERT_NE(hw.eeprom.cart.data, nullptr);
        for (uint32_t i = 0; i < kBankSize; ++i) hw.eeprom.cart.data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    static uint8_t pattern(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

    // Runs a cartridge EEPROM command through the ports; returns the status
    // that port 0xC8 then reads.
    static uint8_t command(uint16_t word, uint16_t data = 0, uint8_t control = 0x10) {
        port_write(hw, 0xC4, static_cast<uint8_t>(data));
        port_write(hw, 0xC5, static_cast<uint8_t>(data >> 8));
        port_write(hw, 0xC6, static_cast<uint8_t>(word));
        port_write(hw, 0xC7, static_cast<uint8_t>(word >> 8));
        port_write(hw, 0xC8, control);
        return hw.eeprom.cart.control;
    }
    static uint16_t data_ports() { return static_cast<uint16_t>(hw.eeprom.cart.data_port[0] | hw.eeprom.cart.data_port[1] << 8); }
    static uint16_t word_at(uint32_t address) {
        return static_cast<uint16_t>(hw.eeprom.cart.data[2 * address] | hw.eeprom.cart.data[2 * address + 1] << 8);
    }
};

TEST_F(EepromTest, ReadPutsTheWordInTheDataPorts) {
    EXPECT_EQ(command(0x0180, 0xAAAA, 0x10), 0x01);
    EXPECT_EQ(hw.eeprom.cart.data_port[0], pattern(0));
    EXPECT_EQ(hw.eeprom.cart.data_port[1], pattern(1));
    command(0x01BF);  // word 63, the last of a 6-bit address
    EXPECT_EQ(data_ports(), word_at(63));
    EXPECT_EQ(hw.eeprom.cart.data_port[0], pattern(126));
}

TEST_F(EepromTest, WriteNeedsEnableAndClearsTheDataPorts) {
    // Without enable: nothing changes, the data ports still clear.
    command(0x0143, 0x1234);
    EXPECT_EQ(hw.eeprom.cart.data[6], pattern(6));
    EXPECT_EQ(hw.eeprom.cart.data[7], pattern(7));
    EXPECT_EQ(data_ports(), 0);

    command(0x0130, 0x5555);  // enable writes
    EXPECT_EQ(hw.eeprom.cart.write_enabled, 1u);
    EXPECT_EQ(data_ports(), 0);
    command(0x0143, 0x1234);
    EXPECT_EQ(hw.eeprom.cart.data[6], 0x34);
    EXPECT_EQ(hw.eeprom.cart.data[7], 0x12);
    EXPECT_EQ(data_ports(), 0);
    EXPECT_EQ(hw.eeprom.cart.data[5], pattern(5));
    EXPECT_EQ(hw.eeprom.cart.data[8], pattern(8));

    command(0x0100);  // disable writes
    command(0x0143, 0x9999);
    EXPECT_EQ(word_at(3), 0x1234);
    command(0x0130);
    command(0x0143, 0x9999);
    EXPECT_EQ(word_at(3), 0x9999);
}

TEST_F(EepromTest, EraseWordAndEraseAll) {
    command(0x01C5);  // erase word 5 without enable: nothing
    EXPECT_EQ(word_at(5), static_cast<uint16_t>(pattern(10) | pattern(11) << 8));
    command(0x0130);
    command(0x01C5, 0x1111);
    EXPECT_EQ(word_at(5), 0xFFFF);
    EXPECT_EQ(data_ports(), 0);

    command(0x0120);  // erase all, 6-bit addresses: 128 bytes
    for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(hw.eeprom.cart.data[i], 0xFF) << i;
    EXPECT_EQ(hw.eeprom.cart.data[128], pattern(128));

    command(0x1200);  // start bit 12: 2048 bytes
    for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(hw.eeprom.cart.data[i], 0xFF) << i;
    EXPECT_EQ(hw.eeprom.cart.data[2048], pattern(2048));
}

TEST_F(EepromTest, WriteAllFillsEveryAddressableWord) {
    command(0x0130);
    command(0x0110, 0xBEEF);  // write all, 6-bit addresses
    for (uint32_t a = 0; a < 64; ++a) ASSERT_EQ(word_at(a), 0xBEEF) << a;
    EXPECT_EQ(hw.eeprom.cart.data[128], pattern(128));
    EXPECT_EQ(data_ports(), 0);
}

TEST_F(EepromTest, WidestCommandReachesWord8191) {
    command(0xFFFF);  // start bit 15, opcode 3, extended 3... an erase of word 8191 while disabled
    EXPECT_EQ(word_at(8191), static_cast<uint16_t>(pattern(16382) | pattern(16383) << 8));
    command(0xDFFF);  // read word 8191
    EXPECT_EQ(data_ports(), word_at(8191));
    command(0x9800);  // enable writes at start bit 15
    EXPECT_EQ(hw.eeprom.cart.write_enabled, 1u);
    command(0xBFFF, 0x0102);  // write word 8191
    EXPECT_EQ(hw.eeprom.cart.data[16382], 0x02);
    EXPECT_EQ(hw.eeprom.cart.data[16383], 0x01);
    EXPECT_EQ(hw.eeprom.cart.data[16384], pattern(16384));
}

TEST_F(EepromTest, ShortCommandWordsDisableWrites) {
    for (uint16_t word = 0x0000; word <= 0x000F; ++word) {
        command(0x0130);
        ASSERT_EQ(hw.eeprom.cart.write_enabled, 1u);
        command(word, 0x4321);
        EXPECT_EQ(hw.eeprom.cart.write_enabled, 0u) << word;
        EXPECT_EQ(data_ports(), 0) << word;
    }
    EXPECT_EQ(hw.eeprom.cart.data[0], pattern(0));
}

TEST_F(EepromTest, ResetDisablesWrites) {
    command(0x0130);
    ASSERT_EQ(hw.eeprom.cart.write_enabled, 1u);
    reset_machine(hw);
    EXPECT_EQ(hw.eeprom.cart.write_enabled, 0u);
    EXPECT_EQ(hw.eeprom.cart.data, hw.banks.sram_banks[0]);
}

TEST_F(EepromTest, CartridgeControlPortStatus) {
    struct Case {
        uint8_t written, status;
    };
    const Case cases[] = {{0x10, 0x01}, {0x20, 0x02}, {0x40, 0x02}, {0x80, 0x80},
                          {0xC0, 0x06}, {0x30, 0x03}, {0x00, 0x00}, {0xF0, 0x0F}};
    for (const Case& c : cases) EXPECT_EQ(command(0x0180, 0, c.written), c.status) << std::hex << +c.written;
}

// The console EEPROM of the running model: 2 KB (1,024 words) on the colour
// console, 128 bytes (64 words) on the mono one, each decoding only its own
// address bits; a write counts as a change.
TEST_F(EepromTest, ConsoleEepromOfTheModel) {
    struct Case {
        ModelChoice model;
        uint8_t* data;
        uint32_t words;
        uint16_t read_beyond;  // a read with one address bit more: word 1 + words
    };
    for (const Case& c : {Case{ModelChoice::color, hw.eeprom.console_color, 1024, 0x3401},
                          Case{ModelChoice::mono, hw.eeprom.console_mono, 64, 0x0341}}) {
        hw.system.choice = c.model;
        load({.rom_code = 0x02, .save_code = 0x10});
        ASSERT_EQ(hw.eeprom.console.data, c.data);
        ASSERT_EQ(hw.eeprom.console.words, c.words);
        c.data[2] = 0x12;
        c.data[3] = 0x34;
        auto console_command = [](uint16_t word, uint8_t control, uint16_t data = 0) {
            port_write(hw, 0xBA, static_cast<uint8_t>(data));
            port_write(hw, 0xBB, static_cast<uint8_t>(data >> 8));
            port_write(hw, 0xBC, static_cast<uint8_t>(word));
            port_write(hw, 0xBD, static_cast<uint8_t>(word >> 8));
            port_write(hw, 0xBE, control);
        };
        // Word 1 + the EEPROM's size in words: the same word 1.
        console_command(c.read_beyond, 0x10);
        EXPECT_EQ(hw.eeprom.console.data_port[0], 0x12);
        EXPECT_EQ(hw.eeprom.console.data_port[1], 0x34);
        EXPECT_EQ(hw.eeprom.console.control, 0x01);  // read done
        const uint64_t before = hw.eeprom.console.changes;
        console_command(0x1300, 0x40);                     // enable writes
        console_command(0x1400 | 5, 0x20, 0xBEEF);         // write word 5
        EXPECT_EQ(c.data[10] | (c.data[11] << 8), 0xBEEF);
        EXPECT_EQ(hw.eeprom.console.changes, before + 1);
    }
    hw.system.choice = ModelChoice::color;
}

TEST_F(EepromTest, CartridgeWithoutEepromIgnoresCommands) {
    load({.rom_code = 0x02, .save_code = 0x01});
    ASSERT_EQ(hw.eeprom.cart.data, nullptr);
    uint8_t before[0x2000];
    std::memcpy(before, hw.banks.sram_banks[0], sizeof before);
    port_write(hw, 0xC4, 0x78);
    port_write(hw, 0xC5, 0x56);
    port_write(hw, 0xC6, 0x30);  // enable, then a write: neither may act
    port_write(hw, 0xC7, 0x01);
    port_write(hw, 0xC8, 0x10);
    port_write(hw, 0xC6, 0x43);
    port_write(hw, 0xC8, 0x20);
    EXPECT_EQ(hw.eeprom.cart.data_port[0], 0x78);
    EXPECT_EQ(hw.eeprom.cart.data_port[1], 0x56);
    EXPECT_EQ(hw.eeprom.cart.control, 0x02);
    EXPECT_EQ(std::memcmp(before, hw.banks.sram_banks[0], sizeof before), 0);
}

TEST(EepromExecute, RunsAgainstAnyState) {
    uint8_t bytes[256];
    std::memset(bytes, 0, sizeof bytes);
    io::Eeprom eeprom;
    eeprom.data = bytes;
    eeprom.write_enabled = 1;
    eeprom.command_port[0] = 0x43;  // write word 3
    eeprom.command_port[1] = 0x01;
    eeprom.data_port[0] = 0xCD;
    eeprom.data_port[1] = 0xAB;
    io::eeprom_execute(eeprom);
    EXPECT_EQ(bytes[6], 0xCD);
    EXPECT_EQ(bytes[7], 0xAB);
    EXPECT_EQ(eeprom.data_port[0], 0);
    EXPECT_EQ(eeprom.data_port[1], 0);

    io::Eeprom absent = eeprom;
    absent.data = nullptr;
    absent.data_port[0] = 0x11;
    io::eeprom_execute(absent);
    EXPECT_EQ(absent.data_port[0], 0x11);
}

}  // namespace
