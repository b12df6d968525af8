// Cheat codes, their lists and the cheat search.
//
// A code is `AAAAA=VV` or `AAAAA=VV?CC`, hexadecimal, any case: AAAAA the
// 20-bit address as the CPU sees it (exactly five digits, so that a code is
// never read as the debugger's SEG:OFF), VV the value, CC the byte the ROM
// holds there. `00500=77` writes 0x77 at internal RAM 0x0500 after every
// frame (addresses 00000-1FFFF: internal RAM and the save RAM bank port
// 0xC1 selects); `4A123=00?C3` makes a read of ROM address 0x4A123 give
// 0x00 where the ROM mapped there holds 0xC3 (addresses 20000-FFFFF only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volarion/machine.h"

namespace volarion::host {

// Parses one code; false with the reason in error.
bool parse_cheat(std::string_view code, Cheat& cheat, std::string& error);
// The code a cheat is written as ("00500=77", "4A123=00?C3").
std::string format_cheat(const Cheat& cheat);

// Several codes joined by '+' (as libretro front ends and cheat files give
// one cheat of several writes); spaces around each are ignored.
bool parse_cheats(std::string_view codes, std::vector<Cheat>& cheats, std::string& error);

// A cheat of the app's list.
struct CheatEntry {
    std::string name;
    std::string code;  // one or more codes joined by '+'
    bool enabled = true;
};

// The list as a text file: one cheat a line, "on|off<TAB>CODE<TAB>NAME";
// empty lines and lines starting with '#' are skipped.
std::string write_cheat_list(std::span<const CheatEntry> list);
// Reads a list; a line that does not parse is reported in error with its
// number and the list is left as it was.
bool read_cheat_list(std::string_view text, std::vector<CheatEntry>& list, std::string& error);
// The enabled cheats of a list, for Machine::set_cheats.
std::vector<Cheat> enabled_cheats(std::span<const CheatEntry> list);

// The cheat search: finds the bytes of internal RAM and save RAM that
// changed as a game's value changed, narrowing the candidates step by step.
// Addresses are those a RAM cheat takes (0x00000-0x0FFFF internal RAM,
// 0x10000 + offset for the first 64 KB of save RAM).
class CheatSearch {
public:
    enum class Compare { same, changed, increased, decreased, equals };

    struct Candidate {
        uint32_t address;
        uint8_t previous;
        uint8_t current;
    };

    // Every byte becomes a candidate; memory is remembered as it is now.
    void start(std::span<const uint8_t> ram, std::span<const uint8_t> save);
    // Keeps the candidates whose byte now compares with the one remembered
    // at the last step (or, for `equals`, with value), and remembers memory.
    void narrow(Compare compare, std::span<const uint8_t> ram, std::span<const uint8_t> save, uint8_t value = 0);
    bool started() const { return started_; }
    size_t count() const { return candidates_.size(); }
    // The first `limit` candidates, in address order.
    std::vector<Candidate> candidates(size_t limit) const;

private:
    uint8_t byte_at(uint32_t address, std::span<const uint8_t> ram, std::span<const uint8_t> save) const;

    bool started_ = false;
    std::vector<uint32_t> candidates_;
    std::vector<uint8_t> previous_;  // the remembered byte of each candidate
    std::vector<uint8_t> before_;    // what the last step remembered, for candidates()
};

}  // namespace volarion::host
