// The I/O test cartridges of tests/roms/io_*.asm, run through volarion-run:
// each leaves what it read in internal RAM, read back from the dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runner.h"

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

}  // namespace
}  // namespace volarion::test
