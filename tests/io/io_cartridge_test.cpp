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
