// Addresses and symbol tables from each kind of file: plain text, a NASM
// map and an ELF symbol table (both made by NASM here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/runner.h"
#include "volarion/debug.h"

namespace {

using volarion::debug::Address;
using volarion::debug::parse_address;
using volarion::debug::Symbols;

TEST(DebugAddress, ParsesEachFormAndRefusesBadOnes) {
    struct {
        const char* text;
        Address::Kind kind;
        // Only the field that belongs to kind is compared; the other is filler. rom:3:0100 is bank
        // 3 of 64 KB, 3 * 0x10000 + 0x100 = 0x30100.
        uint32_t linear, rom;
    } ok[] = {
        {"F0100", Address::Kind::linear, 0xF0100, 0},
        {"0xf0100", Address::Kind::linear, 0xF0100, 0},
        {"F000:0100", Address::Kind::segmented, 0xF0100, 0},
        {"FFFF:0010", Address::Kind::segmented, 0x00000, 0},  // wraps at 20 bits
        {"rom:3:0100", Address::Kind::rom, 0, 0x30100},
    };
    for (const auto& c : ok) {
        Address a;
        std::string error;
        ASSERT_TRUE(parse_address(c.text, a, error)) << c.text << ": " << error;
        EXPECT_EQ(a.kind, c.kind) << c.text;
        if (c.kind == Address::Kind::rom)
            EXPECT_EQ(a.rom_offset, c.rom) << c.text;
        else
            EXPECT_EQ(a.linear, c.linear) << c.text;
    }
    // Among these, 100000 needs more than 20 bits, F000:10000 has an offset over 16 bits, G000 is
    // not hexadecimal, and main is a name, which this parser does not look up.
    for (const char* bad : {"", "100000", "G000", "F000:", "F000:10000", "rom:3", "rom:400:0", "12:34:56", "main"}) {
        Address a;
        std::string error;
        EXPECT_FALSE(parse_address(bad, a, error)) << bad;
        EXPECT_NE(error.find("bad address"), std::string::npos) << bad;
    }
    // The way back from an offset to text: 0x30100 splits into bank 3 and a four-digit offset.
    EXPECT_EQ(volarion::debug::to_string(Address{Address::Kind::rom, 0, 0, 0, 0x30100}), "rom:3:0100");
}

// The temporary stream closes at the end of its statement, so the file is complete when NASM or
// load opens it.
std::string write_file(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
}

TEST(DebugSymbols, PlainTextNamesAddressesWithOffsets) {
    Symbols s;
    std::string error;
    // Mixes the three address forms with both comment marks and a blank line; only the four named
    // lines count as symbols.
    ASSERT_TRUE(s.load_text("# the test's symbols\nF0010 main\nF000:0040 helper ; a call\n\nrom:F:0080 table\n0:0200 counter\n",
                            error))
        << error;
    EXPECT_EQ(s.size(), 4u);
    // The second argument is the ROM offset of the address, -1 for none. The nearest symbol at or
    // below gives the name, so 0xF0015 is main plus 5, while 0xF0041 already belongs to helper.
    EXPECT_EQ(s.describe(0xF0010, -1), "main");
    EXPECT_EQ(s.describe(0xF0015, -1), "main+0x5");
    EXPECT_EQ(s.describe(0xF0041, -1), "helper+0x1");
    EXPECT_EQ(s.describe(0x00200, -1), "counter");
    EXPECT_EQ(s.describe(0xF000F, -1), "");  // below every symbol of that 64 KB
    // A ROM symbol names the byte wherever its bank is mapped.
    EXPECT_EQ(s.describe(0x20084, 0xF0084), "table+0x4");
    ASSERT_NE(s.find("helper"), nullptr);
    EXPECT_EQ(s.find("helper")->address.linear, 0xF0040u);

    // A missing name, an unreadable address and a name of two words. Each gets a fresh table, and
    // the error must give the line.
    for (const char* bad : {"F0010\n", "XYZ main\n", "F0010 two words\n"}) {
        Symbols t;
        EXPECT_FALSE(t.load_text(bad, error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

// Returns the status of the shell command, 0 when NASM succeeded.
int run_nasm(const std::string& args) { return std::system((std::string(VOLARION_NASM_PATH) + " " + args).c_str()); }

TEST(DebugSymbols, NasmMapAndElfFiles) {
    const std::string dir = volarion::test::temp_dir("symbols");
    // The map directive makes NASM write the map while it assembles. Two nops put loop_top at 2,
    // the short jump takes 2 bytes and the filler 0x20, so data_word lies at 0x24. With the base
    // 0x30000 given to load that becomes 0x30024.
    write_file(dir, "prog.asm",
               "[map all " + dir + "/prog.map]\nbits 16\norg 0\nstart: nop\nnop\nloop_top: jmp loop_top\n"
               "times 0x20 db 0\ndata_word: dw 0\n");
    ASSERT_EQ(run_nasm("-f bin -o " + dir + "/prog.bin " + dir + "/prog.asm"), 0);
    Symbols map;
    std::string error;
    // A one-bank program: the map's offsets lie in the image's last bank.
    ASSERT_TRUE(map.load(dir + "/prog.map", 0x30000, error)) << error;
    ASSERT_NE(map.find("loop_top"), nullptr);
    EXPECT_EQ(map.find("loop_top")->address.kind, Address::Kind::rom);
    EXPECT_EQ(map.find("loop_top")->address.rom_offset, 0x30002u);
    EXPECT_EQ(map.find("data_word")->address.rom_offset, 0x30024u);
    EXPECT_EQ(map.describe(0xF0003, 0x30003), "loop_top+0x1");

    // Three one-byte nops put second at 3. It is not declared global, so finding it shows that
    // local symbols are read too.
    write_file(dir, "obj.asm", "bits 16\nsection .text\nglobal entry\nentry: nop\nnop\nnop\nsecond: ret\n");
    ASSERT_EQ(run_nasm("-f elf32 -o " + dir + "/obj.o " + dir + "/obj.asm"), 0);
    Symbols elf;
    ASSERT_TRUE(elf.load(dir + "/obj.o", 0, error)) << error;
    ASSERT_NE(elf.find("second"), nullptr);
    // Unlike the map's symbols, these are checked as linear addresses, here with a base of 0.
    EXPECT_EQ(elf.find("second")->address.linear, 3u);
    EXPECT_EQ(elf.describe(0x00004, -1), "second+0x1");

    // Files that are none of the three, or missing, are refused by name.
    Symbols bad;
    // The raw program made above is neither text, map nor ELF; the last case passes the directory
    // itself.
    EXPECT_FALSE(bad.load(dir + "/prog.bin", 0, error));
    EXPECT_NE(error.find("prog.bin"), std::string::npos) << error;
    EXPECT_FALSE(bad.load(dir + "/missing.sym", 0, error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
    EXPECT_FALSE(bad.load(dir, 0, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
