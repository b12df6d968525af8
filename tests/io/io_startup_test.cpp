// The state the console's boot code hands to a cartridge, per model, as
// tests/roms/io_startup.asm stores it at its first instruction: the
// registers the consoles are known to set and every port 0x00-0xBF that the
// start-up tables measured on the consoles (WSHWTest) give one value for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/runner.h"

namespace volarion::test {
namespace {

constexpr uint32_t kResults = 0x3000;
constexpr int16_t kVaries = -1;  // differs between starts or consoles: not compared

struct Range {
    uint8_t first, last;
    int16_t value;
};

// The mono console. 0x03 reads 0x40 or 0x20 (0x40 taken), 0x0D 0 or 0x40
// (0 taken). 0x1A is not compared: its table gives the colour console's
// sense values (0x00, 0x20 or 0x22), while the emulator reads it on the
// mono console as an absent port (0x90); which is right is unverified.
// 0x91 bit 7 is the headphones, which the runner plugs in.
// The line counter 0x02 reads 1 on both consoles; it is expected at 0 here,
// where the emulator starts a reset's frame (io/lcd.cpp says why).
constexpr Range kMono[] = {
    {0x00, 0x01, 0x00},    {0x02, 0x02, 0x00},    {0x03, 0x03, 0x40},    {0x04, 0x06, 0x00},
    {0x07, 0x07, kVaries}, {0x08, 0x08, 0x10},    {0x09, 0x09, 0x60},    {0x0A, 0x0B, 0x00},
    {0x0C, 0x0C, 0x8A},    {0x0D, 0x0D, 0x00},    {0x0E, 0x0E, 0x10},    {0x0F, 0x0F, 0x04},
    {0x10, 0x13, kVaries}, {0x14, 0x15, 0x00},    {0x16, 0x16, 0x9C},    {0x17, 0x17, 0x92},
    {0x18, 0x19, 0x90},    {0x1A, 0x1A, kVaries}, {0x1B, 0x1B, 0x00},    {0x1C, 0x3F, kVaries},
    {0x40, 0x7F, 0x90},    {0x80, 0x8D, kVaries}, {0x8E, 0x8E, 0x00},    {0x8F, 0x8F, kVaries},
    {0x90, 0x90, 0x00},    {0x91, 0x91, 0x80},    {0x92, 0x93, 0x00},    {0x94, 0x94, kVaries},
    {0x95, 0x9D, 0x00},    {0x9E, 0x9F, 0x90},    {0xA0, 0xA0, 0x04},    {0xA1, 0xA1, 0x90},
    {0xA2, 0xA4, 0x00},    {0xA5, 0xA7, kVaries}, {0xA8, 0xAB, 0x00},    {0xAC, 0xAF, 0x90},
    {0xB0, 0xB0, 0x00},    {0xB1, 0xB1, kVaries}, {0xB2, 0xB7, 0x00},    {0xB8, 0xB9, 0x90},
    {0xBA, 0xBF, 0x00},
};

// The colour console. 0x13 reads 0x07 or 0x87 (not compared); 0x1A is 0x22:
// a working cartridge and the headphones.
constexpr Range kColor[] = {
    {0x00, 0x01, 0x00},    {0x02, 0x02, 0x00},    {0x03, 0x03, kVaries}, {0x04, 0x06, 0x00},
    {0x07, 0x13, kVaries}, {0x14, 0x15, 0x00},    {0x16, 0x16, 0x9E},    {0x17, 0x17, 0x9B},
    {0x18, 0x19, 0x00},    {0x1A, 0x1A, 0x22},    {0x1B, 0x1B, 0x00},    {0x1C, 0x3F, kVaries},
    {0x40, 0x5F, 0x00},    {0x60, 0x60, 0x0A},    {0x61, 0x6A, 0x00},    {0x6B, 0x6B, 0x0F},
    {0x6C, 0x7F, 0x00},    {0x80, 0x8D, kVaries}, {0x8E, 0x8E, 0x00},    {0x8F, 0x8F, kVaries},
    {0x90, 0x90, 0x00},    {0x91, 0x91, 0x80},    {0x92, 0x93, 0x00},    {0x94, 0x94, kVaries},
    {0x95, 0x9F, 0x00},    {0xA0, 0xA0, 0x06},    {0xA1, 0xA3, 0x00},    {0xA4, 0xA7, kVaries},
    {0xA8, 0xB0, 0x00},    {0xB1, 0xB1, kVaries}, {0xB2, 0xBF, 0x00},
};

TEST(IoStartup, RegistersAndPortsAsTheBootCodeLeavesThem) {
    struct Case {
        const char* model;
        const Range* table;
        size_t rows;
        uint16_t ds;  // the boot ROM's segment
    };
    const Case cases[] = {{"mono", kMono, std::size(kMono), 0xFF00}, {"color", kColor, std::size(kColor), 0xFE00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r = run_runner({test_rom("io_startup"), "--frames", "2", "--model", c.model});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.dump.ram_word(kResults + 0x1E), 0xD0E) << "the cartridge did not finish";
        EXPECT_EQ(r.dump.ram_word(kResults + 0x08), 0x2000);  // SP
        EXPECT_EQ(r.dump.ram_word(kResults + 0x12), 0xF000);  // CS: the footer's start segment
        EXPECT_EQ(r.dump.ram_word(kResults + 0x16), c.ds);    // DS
        int compared = 0, port = 0;
        for (size_t i = 0; i < c.rows; ++i) {
            const Range& row = c.table[i];
            ASSERT_EQ(row.first, port) << "the table has a gap before port " << std::hex << row.first;
            for (port = row.first; port <= row.last; ++port) {
                if (row.value == kVaries) continue;
                const uint8_t read = r.dump.ram[kResults + 0x20 + port];
                // 0xA0 bits 2-3 come from the cartridge's footer: only the
                // console's own bits are compared.
                const uint8_t mask = port == 0xA0 ? 0xF3 : 0xFF;
                EXPECT_EQ(read & mask, row.value & mask) << "port " << std::hex << port;
                ++compared;
            }
        }
        EXPECT_EQ(port, 0xC0);
        EXPECT_GT(compared, 120);
    }
}

}  // namespace
}  // namespace volarion::test
