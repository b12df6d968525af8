// The I/O test cartridges of tests/roms/io_*.asm, run through volarion-run:
// each leaves what it read in internal RAM, read back from the dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console_eeprom.h"
#include "support/runner.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace volarion::test {
namespace {

constexpr uint32_t kResults = 0x3000;

// The keypad rows as a game reads them, and the key interrupt on a press.
TEST(IoCartridge, KeypadRowsAndKeyInterruptOnPress) {
    struct Case {
        int frame;
        const char* held;  // --press list from this frame on
        uint8_t y_row, x_row, button_row;
    };
    // Each pad numbered clockwise from the top; the button row's bit 0 is no
    // button, Start bit 1, A bit 2, B bit 3.
    const Case cases[] = {
        {0, "none", 0x0, 0x0, 0x0},       {4, "start", 0x0, 0x0, 0x2},  {8, "start,a", 0x0, 0x0, 0x6},
        {12, "none", 0x0, 0x0, 0x0},      {16, "b", 0x0, 0x0, 0x8},     {20, "y1,y3,x2,x4", 0x5, 0xA, 0x0},
        {24, "y2,y4,x1,x3,a,b", 0xA, 0x5, 0xC},
    };
    std::vector<std::string> args = {test_rom("io_keypad"), "--frames", "28"};
    for (const Case& c : cases) {
        args.push_back("--press");
        args.push_back(std::to_string(c.frame) + ":" + c.held);
    }
    const RunResult r = run_runner(args);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    for (const Case& c : cases)
        for (int f = c.frame; f < c.frame + 4; ++f) {
            const uint32_t at = kResults + 0x100 + 4 * f;
            EXPECT_EQ(r.dump.ram[at], c.y_row) << "frame " << f << " " << c.held;
            EXPECT_EQ(r.dump.ram[at + 1], c.x_row) << "frame " << f << " " << c.held;
            EXPECT_EQ(r.dump.ram[at + 2], c.button_row) << "frame " << f << " " << c.held;
        }
    // A button going down raises the request (frames 4, 8, 16, 20, 24);
    // releasing one (frames 12, 16, 20, 24 release others) raises none.
    const std::vector<int> want = {4, 8, 16, 20, 24};
    ASSERT_EQ(r.dump.ram_word(kResults + 2), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r.dump.ram_word(kResults + 0x10 + 2 * i), want[i]) << i;
}

// The read-back of every port 0x00-0xB7 after writing 0x00 and 0xFF, as
// measured on the consoles (by WSHWTest): the high byte is what a read
// gives after 0x00, the low byte after 0xFF; 0xFFFF is a port not measured
// (a counter, a sense line, a port whose read depends on more than the
// write). One table for the mono console, two for the colour console's mono
// and colour modes.
const uint16_t kMono[0xB8] = {
    0x003f, 0x0007, 0xffff, 0x00ff, 0x001f, 0x007f, 0x00ff, 0x0077,  // 0x00
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0x08
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00f1, 0x003f, 0x00ff, 0x00ff,  // 0x10
    0xffff, 0x9090, 0xffff, 0x0000, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0x18
    0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077,  // 0x20
    0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077,  // 0x28
    0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077,  // 0x30
    0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077,  // 0x38
    0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090,  // 0x40
    0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090,  // 0x48
    0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090,  // 0x50
    0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090,  // 0x58
    0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090,  // 0x60
    0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090,  // 0x68
    0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090,  // 0x70
    0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090,  // 0x78
    0x00ff, 0x0007, 0x00ff, 0x0007, 0x00ff, 0x0007, 0x00ff, 0x0007,  // 0x80
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x001f, 0x0017, 0x00ff,  // 0x88
    0x00ef, 0xffff, 0xffff, 0xffff, 0x000f, 0x00ff, 0xffff, 0xffff,  // 0x90
    0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x9090, 0x9090,  // 0x98
    0xffff, 0x9090, 0x000f, 0x000f, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0xA0
    0xffff, 0xffff, 0xffff, 0xffff, 0x9090, 0x9090, 0x9090, 0x9090,  // 0xA8
    0xffff, 0xffff, 0x00ff, 0x00c4, 0xffff, 0xffff, 0x0000, 0x0010,  // 0xB0
};
const uint16_t kColorMono[0xB8] = {
    0x003f, 0x0007, 0xffff, 0x00ff, 0x001f, 0x007f, 0x00ff, 0x0077,  // 0x00
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0x08
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0xffff, 0x003f, 0x00ff, 0x00ff,  // 0x10
    0xffff, 0x0000, 0xffff, 0x0000, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0x18
    0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077,  // 0x20
    0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077,  // 0x28
    0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077,  // 0x30
    0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077,  // 0x38
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x40
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x48
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x50
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x58
    0xffff, 0x0000, 0xffff, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x60
    0x0000, 0x0000, 0x00ff, 0x006f, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x68
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x70
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x78
    0x00ff, 0x0007, 0x00ff, 0x0007, 0x00ff, 0x0007, 0x00ff, 0x0007,  // 0x80
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x001f, 0x0017, 0x00ff,  // 0x88
    0x00ef, 0xffff, 0xffff, 0xffff, 0x000f, 0x00ff, 0xffff, 0xffff,  // 0x90
    0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x0003, 0x0000,  // 0x98
    0xffff, 0x0000, 0x000f, 0x000f, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0xA0
    0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x0000, 0x0000, 0x0000,  // 0xA8
    0xffff, 0xffff, 0x00ff, 0x00c4, 0xffff, 0xffff, 0x0000, 0x0010,  // 0xB0
};
const uint16_t kColor[0xB8] = {
    0x003f, 0x00ff, 0xffff, 0x00ff, 0x003f, 0x007f, 0x00ff, 0x00ff,  // 0x00
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0x08
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0xffff, 0x003f, 0x00ff, 0x00ff,  // 0x10
    0xffff, 0x0000, 0xffff, 0x0000, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0x18
    0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077,  // 0x20
    0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077,  // 0x28
    0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077, 0x0077,  // 0x30
    0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077, 0x0070, 0x0077,  // 0x38
    0x00fe, 0x00ff, 0x000f, 0x0000, 0x00fe, 0x00ff, 0x00fe, 0x00ff,  // 0x40
    0x0040, 0x0000, 0x00ff, 0x00ff, 0x000f, 0x0000, 0x00ff, 0x00ff,  // 0x48
    0x000f, 0x0000, 0x005f, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x50
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x58
    0xffff, 0x0000, 0xffff, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x60
    0x0000, 0x0000, 0x00ff, 0x006f, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x68
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x70
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x78
    0x00ff, 0x0007, 0x00ff, 0x0007, 0x00ff, 0x0007, 0x00ff, 0x0007,  // 0x80
    0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x00ff, 0x001f, 0x0017, 0x00ff,  // 0x88
    0x00ef, 0xffff, 0xffff, 0xffff, 0x000f, 0x00ff, 0xffff, 0xffff,  // 0x90
    0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x0003, 0x0000,  // 0x98
    0xffff, 0x0000, 0x000f, 0x000f, 0x00ff, 0x00ff, 0x00ff, 0x00ff,  // 0xA0
    0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0x0000, 0x0000, 0x0000,  // 0xA8
    0xffff, 0xffff, 0x00ff, 0x00c4, 0xffff, 0xffff, 0x0000, 0x0010,  // 0xB0
};

TEST(IoCartridge, PortProbeReadsBackAsTheConsolesDo) {
    struct Case {
        const char* model;
        const uint16_t* table;
        uint32_t at;  // where the cartridge left this mode's probe
    };
    const Case cases[] = {{"mono", kMono, 0}, {"color", kColorMono, 0}, {"color", kColor, 0x200}};
    for (const Case& c : cases) {
        const RunResult r = run_runner({test_rom("io_port_probe"), "--frames", "2", "--model", c.model});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.dump.ram_word(kResults + 0x400), 0xD0E);
        int compared = 0;
        for (uint32_t port = 0; port < 0xB8; ++port) {
            const uint16_t want = c.table[port];
            if (want == 0xFFFF || port == 0x60) continue;
            const uint32_t at = kResults + c.at + 2 * port;
            EXPECT_EQ(r.dump.ram[at], want >> 8) << c.model << " port " << std::hex << port << " after 0x00";
            EXPECT_EQ(r.dump.ram[at + 1], want & 0xFF) << c.model << " port " << std::hex << port << " after 0xFF";
            ++compared;
        }
        EXPECT_GT(compared, 140);
    }
}

// The line timer as the console runs it (WSHWTest's timer checks, measured
// on the consoles, and two of our own at zero): the count always goes down
// and the on bit only lets it be written back, so off keeps the counter
// where it was and a count of 1 fires even while off; a write of the reload
// value sets the counter at once; turning the timer off and on does not
// reload it; at 0 a one-shot stops and a repeating timer fetches the reload
// value. WSHWTest accepts a count below 241 after 60 lines (at least 239
// after 20 + 40); the exact figure is the machine's, one a line.
TEST(IoCartridge, LineTimerCountsAsTheConsoleDoes) {
    struct Case {
        const char* what;
        uint16_t counter;
        uint8_t cause;  // port 0xB4: 0x80, the line timer's request
    };
    const Case cases[] = {
        {"at 0, on and repeating: no count", 0, 0x00},
        {"off: the reload value stays", 300, 0x00},
        {"on and repeating: 60 lines", 240, 0x00},
        {"on, one shot: 60 lines", 240, 0x00},
        {"off and repeating: the reload value stays", 300, 0x00},
        {"on 20, off 20, on 40: goes on, no reload", 240, 0x00},
        {"a count of 1 fires while off, 1 stays", 1, 0x80},
        {"one shot from 3: fires, stops at 0", 0, 0x80},
        {"repeating from 3: fires, reloads, 2 after 4 lines", 2, 0x80},
    };
    for (const char* model : {"mono", "color"}) {
        const RunResult r = run_runner({test_rom("io_timers"), "--frames", "14", "--model", model});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.dump.ram_word(kResults + 0x42), 0xD0E) << model;
        ASSERT_EQ(r.dump.ram_word(kResults + 0x40), std::size(cases)) << model;
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(r.dump.ram_word(kResults + 4 * static_cast<uint32_t>(i)), cases[i].counter) << model << ": " << cases[i].what;
            EXPECT_EQ(r.dump.ram[kResults + 4 * i + 2], cases[i].cause) << model << ": " << cases[i].what;
        }
    }
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The console EEPROM's owner area read by a game, and what a game leaves
// there kept in the file from one run to the next.
TEST(IoCartridge, ConsoleEepromOwnerAreaAndWhatAGameLeavesAcrossRuns) {
    const std::string dir = temp_dir("console-eeprom");
    const std::string file = dir + "/console-color.eeprom";
    std::vector<uint8_t> eeprom(2048, 0);
    host::Owner owner;
    owner.name = "ADA 2";
    owner.birth_year = 1999;
    owner.birth_month = 12;
    owner.birth_day = 31;
    owner.sex = 2;
    owner.blood_type = 4;
    host::write_owner(eeprom, owner);
    write_bytes(file, eeprom);
    // The documented layout: the console's character codes and BCD.
    const uint8_t area[0x16] = {0x0B, 0x0E, 0x0B, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0x19, 0x99, 0x12, 0x31, 0x02, 0x04};
    for (int run = 0; run < 2; ++run) {
        const RunResult r = run_runner({test_rom("io_console_eeprom"), "--frames", "2", "--console-eeprom", file});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.dump.ram_word(kResults + 0x30), 0xD0E);
        for (int i = 0; i < 0x16; ++i) EXPECT_EQ(r.dump.ram[kResults + i], area[i]) << "run " << run << " byte " << i;
        EXPECT_EQ(r.dump.ram_word(kResults + 0x20), run) << "what the run before left";
    }
    const std::vector<uint8_t> after = read_bytes(file);
    ASSERT_EQ(after.size(), 2048u);
    EXPECT_EQ(after[0x40] | (after[0x41] << 8), 2);
    EXPECT_EQ(host::read_owner(after).name, "ADA 2");

    // Without the option nothing is read or written: the defaults (no owner).
    const RunResult plain = run_runner({test_rom("io_console_eeprom"), "--frames", "2"});
    ASSERT_EQ(plain.exit_status, 0) << plain.output;
    for (int i = 0; i < 0x16; ++i) EXPECT_EQ(plain.dump.ram[kResults + i], 0) << i;
    EXPECT_EQ(read_bytes(file), after);
}

// A missing file is made; one of another size is kept as NAME.bak, with a
// message, and the run goes on with the defaults.
TEST(IoCartridge, ConsoleEepromFileMissingOrBroken) {
    const std::string dir = temp_dir("console-eeprom-bad");
    const std::string file = dir + "/console.eeprom";
    RunResult r = run_runner({test_rom("io_console_eeprom"), "--frames", "2", "--console-eeprom", file});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(read_bytes(file).size(), 2048u);

    const std::vector<uint8_t> short_file(100, 0x55);
    write_bytes(file, short_file);
    r = run_runner({test_rom("io_console_eeprom"), "--frames", "2", "--console-eeprom", file});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("has 100 bytes, not 2048"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(file + ".bak"), std::string::npos) << r.output;
    EXPECT_EQ(read_bytes(file + ".bak"), short_file);
    EXPECT_EQ(r.dump.ram_word(kResults + 0x20), 0);  // the defaults
    const std::vector<uint8_t> made = read_bytes(file);
    ASSERT_EQ(made.size(), 2048u);
    EXPECT_EQ(made[0x40], 1);
}

}  // namespace
}  // namespace volarion::test
