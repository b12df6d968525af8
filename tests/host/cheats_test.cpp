// Cheat codes: what parses and what is refused with which reason, the
// app's list file, the search's narrowing, and the machine applying RAM and
// ROM cheats (host_value copies its ROM byte at 0xF0200 to RAM 0x0100).
#include <gtest/gtest.h>

#include "host/cheats.h"
#include "support/runner.h"
#include "volarion/machine.h"

namespace volarion::host {
namespace {

// Text becomes Cheat records through parse_cheat and parse_cheats, and the records reach a running
// console through Machine::set_cheats or the runner's --cheat option. The list file holds the same
// code strings, each with a switch and a name. CheatSearch works apart from these, on plain copies
// of RAM and save memory. The tests share no state, but the order inside each one matters: later
// checks rely on what earlier calls left behind, including results a refused call must not touch.
TEST(Cheats, CodesParseOrSayWhyNot) {
    struct Case {
        const char* code;
        // Otherwise a fragment that must occur somewhere in the message, so the wording around it
        // is free to change.
        const char* error;  // null: parses to the fields below
        uint32_t address;
        uint8_t value;
        bool rom;
        uint8_t compare;
    } cases[] = {
        {"00500=77", nullptr, 0x00500, 0x77, false, 0},
        {"1fffe=aB", nullptr, 0x1FFFE, 0xAB, false, 0},
        {" 4A123=00?C3 ", nullptr, 0x4A123, 0x00, true, 0xC3},
        {"F0200=99?11", nullptr, 0xF0200, 0x99, true, 0x11},
        {"F000:0200=99", "not the debugger's SEG:OFF", 0, 0, false, 0},
        {"0500=77", "five hex digits", 0, 0, false, 0},
        {"00500", "no '='", 0, 0, false, 0},
        {"00500=7", "two hex digits", 0, 0, false, 0},
        {"00500=GG", "two hex digits", 0, 0, false, 0},
        {"00500=77?11", "?CC is for ROM addresses", 0, 0, false, 0},
        {"40000=77", "give the byte the ROM holds", 0, 0, false, 0},
        {"40000=77?1", "after '?' must be two hex digits", 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Cheat cheat;
        std::string error;
        const bool ok = parse_cheat(c.code, cheat, error);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(cheat.address, c.address);
        EXPECT_EQ(cheat.value, c.value);
        EXPECT_EQ(cheat.rom, c.rom);
        EXPECT_EQ(cheat.compare, c.compare);
        Cheat again;
        // The text format_cheat writes must be accepted by the parser again and lead to the same
        // address.
        ASSERT_TRUE(parse_cheat(format_cheat(cheat), again, error));
        EXPECT_EQ(again.address, cheat.address);
    }
    std::vector<Cheat> joined;
    std::string error;
    EXPECT_TRUE(parse_cheats("00500=77 + F0200=99?11", joined, error)) << error;
    EXPECT_EQ(joined.size(), 2u);
    // The first code is valid by itself, so a parser that appended codes as it went would leave
    // three entries here.
    EXPECT_FALSE(parse_cheats("00500=77+nonsense", joined, error));
    EXPECT_EQ(joined.size(), 2u);  // nothing added by the failed call
}

TEST(Cheats, ListFileKeepsNamesCodesAndSwitches) {
    const std::vector<CheatEntry> list = {{"Lives\t99", "00500=63", true}, {"Moon jump", "00510=01+F0200=00?11", false}};
    std::vector<CheatEntry> back;
    std::string error;
    // Tabs separate the switch, code and name on a line, so one inside a name can't be written as
    // it is.
    ASSERT_TRUE(read_cheat_list(write_cheat_list(list), back, error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "Lives 99");  // a tab in a name becomes a space
    EXPECT_EQ(back[1].code, list[1].code);
    EXPECT_FALSE(back[1].enabled);
    // Moon jump is switched off, so neither of its two codes counts.
    EXPECT_EQ(enabled_cheats(back).size(), 1u);
    EXPECT_FALSE(read_cheat_list("on\t00500=63\tok\nmaybe\t00500=63\tx\n", back, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_FALSE(read_cheat_list("on\t0500=63\tshort\n", back, error));
    EXPECT_NE(error.find("line 1: cheat '0500=63'"), std::string::npos) << error;
    EXPECT_EQ(back.size(), 2u);  // left as it was
}

TEST(Cheats, SearchNarrowsToTheByteThatFollowedTheValue) {
    std::vector<uint8_t> ram(0x10000, 0), save(0x2000, 0);
    ram[0x300] = 5;    // the game's lives: 5, then 4, then 4, then 3
    ram[0x301] = 5;    // goes down too, but then back up
    save[0x10] = 9;    // falls and stays, then rises
    ram[0x400] = 200;  // noise that changes every step
    CheatSearch search;
    search.start(ram, save);
    EXPECT_EQ(search.count(), 0x10000u + 0x2000u);
    // These four bytes fall, while all the others stay 0 and drop out of the search.
    ram[0x300] = 4, ram[0x301] = 4, save[0x10] = 3, ram[0x400] = 100;
    search.narrow(CheatSearch::Compare::decreased, ram, save);
    EXPECT_EQ(search.count(), 4u);
    // Each step compares with the values of the step before, not with the start: 0x300 stays at 4
    // and is kept, though it began at 5.
    ram[0x400] = 50, ram[0x301] = 6;
    search.narrow(CheatSearch::Compare::same, ram, save);
    EXPECT_EQ(search.count(), 2u);  // 0x300 and save 0x10
    // The save byte held 3 until now, so the search for 3 must read the new values to drop it.
    ram[0x300] = 3, save[0x10] = 7;
    search.narrow(CheatSearch::Compare::equals, ram, save, 3);
    const auto found = search.candidates(10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, 0x300u);
    EXPECT_EQ(found[0].previous, 4);
    EXPECT_EQ(found[0].current, 3);
}

TEST(Cheats, MachineWritesRamAndPatchesRomUntilTurnedOff) {
    Machine machine;
    std::string error;
    ASSERT_TRUE(machine.load(test::test_rom("host_value"), error)) << error;
    auto run = [&] {
        machine.run_frame();
        return machine.internal_ram()[0x100];
    };
    EXPECT_EQ(run(), 0x11);
    struct Case {
        const char* codes;
        uint8_t value;  // RAM 0x0100 after a frame
    } cases[] = {
        {"F0200=99?11", 0x99},
        {"F0200=99?12", 0x11},  // the ROM holds 0x11: no change
        {"F0200=98?11+00500=77", 0x98},
        {"F0201=97?00", 0x11},  // another byte of the block
    };
    // All cases use one machine, so each set_cheats must replace the cheats before it: 0x99 from
    // the first case has to return to 0x11 in the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        std::vector<Cheat> cheats;
        ASSERT_TRUE(parse_cheats(c.codes, cheats, error)) << error;
        machine.set_cheats(cheats);
        EXPECT_EQ(run(), c.value);
        // A second frame shows that the result lasts beyond the first frame after set_cheats.
        EXPECT_EQ(run(), c.value);
    }
    std::vector<Cheat> cheats;
    // Addresses from 0x10000 lie past the 64 KB of internal RAM and reach save memory: 0x10001 is
    // its byte 1.
    ASSERT_TRUE(parse_cheats("00500=77+10001=66", cheats, error));
    machine.set_cheats(cheats);
    run();
    EXPECT_EQ(machine.internal_ram()[0x500], 0x77);
    EXPECT_EQ(machine.save_memory()[1], 0x66);
    machine.set_cheats({});
    // Cleared by hand, so that a 0x77 after the next frame could only come from a cheat still at
    // work.
    machine.internal_ram()[0x500] = 0;
    EXPECT_EQ(run(), 0x11);
    EXPECT_EQ(machine.internal_ram()[0x500], 0);
}

TEST(Cheats, RunnerTakesCheatCodes) {
    // The option may be repeated, and the dump must show the effect of both codes.
    const auto r = test::run_runner({test::test_rom("host_value"), "--frames", "3", "--cheat", "00500=77", "--cheat",
                                     "F0200=99?11"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.dump.ram[0x500], 0x77);
    EXPECT_EQ(r.dump.ram[0x100], 0x99);
    const auto bad = test::run_runner({test::test_rom("host_value"), "--cheat", "F000:0200=99"}, false);
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_NE(bad.output.find("--cheat: cheat 'F000:0200=99': a cheat is AAAAA=VV"), std::string::npos) << bad.output;
}

}  // namespace
}  // namespace volarion::host
