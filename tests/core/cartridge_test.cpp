#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "support/test_core.h"
#include "core/cart_fixture.h"
#include "core/cartridge.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/eeprom.h"
#include "io/ports.h"
#include "support/runner.h"
#include "io/lcd.h"
#include "sound/sound.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace volarion;
using namespace volarion::core;
using volarion::testing::CartLayout;
using volarion::testing::kBlock;
using volarion::testing::read_file;
using volarion::testing::rom_pattern;
using volarion::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Temporary files of a replacement left anywhere under the folder.
int temporaries_in(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.path().extension() == ".tmp";
    return n;
}

class CartridgeTest : public volarion::testing::CartTest {
protected:
    static bool no_blocks_allocated() {
        for (int e = 0; e < 1024; ++e)
            if (hw.banks.rom_banks[e] != hw.mem.unmapped_bank || hw.banks.sram_banks[e] != hw.mem.unmapped_bank) return false;
        return true;
    }
    // Loading must fail with a reason and leave nothing allocated.
    void expect_load_fails(const std::string& path) {
        EXPECT_EQ(load_cartridge(hw, path.c_str()), -1);
        EXPECT_FALSE(hw.cart.load_error.empty());
        EXPECT_TRUE(no_blocks_allocated());
    }
};

// Every size code of real cartridges loads, whatever the file holds: the
// ROM is the file's whole banks, its last bank at entry 255, repeated below
// with a period of its size rounded up to a power of two.
TEST_F(CartridgeTest, RomSizeCodesAndMirrors) {
    struct Case {
        uint8_t code;
        size_t file_blocks;  // 0: as many as the code declares
        int32_t blocks;
        int32_t period;
    };
    const Case cases[] = {
        {0x00, 0, 2, 2},    {0x01, 0, 4, 4},    {0x02, 0, 8, 8},   {0x03, 0, 16, 16},  {0x04, 0, 32, 32},
        {0x05, 0, 48, 64},  {0x06, 0, 64, 64},  {0x07, 0, 96, 128}, {0x09, 0, 256, 256},
        {0x02, 16, 16, 16},  // larger than declared
        {0x03, 6, 6, 8},     // smaller than declared
        {0x04, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << +c.code << ", " << c.blocks << " blocks");
        load({.rom_code = c.code, .rom_blocks = c.file_blocks});
        EXPECT_EQ(hw.banks.rom_bank_count, c.blocks);
        for (int e = 0; e < 256; ++e) {
            const int in_period = (255 - e) % c.period;
            if (in_period >= c.blocks) {
                EXPECT_EQ(hw.banks.rom_banks[e], hw.mem.unmapped_bank) << "entry " << e;
                continue;
            }
            ASSERT_NE(hw.banks.rom_banks[e], hw.mem.unmapped_bank) << "entry " << e;
            const size_t block = static_cast<size_t>(c.blocks - 1 - in_period);
            EXPECT_EQ(hw.banks.rom_banks[e][0x10], rom_pattern(block, 0x10)) << "entry " << e;
            EXPECT_EQ(hw.banks.rom_banks[e][0xFF00], rom_pattern(block, 0xFF00)) << "entry " << e;
        }
        EXPECT_EQ(hw.banks.rom_banks[256], hw.mem.unmapped_bank);
    }
}

TEST_F(CartridgeTest, UnknownRomSizeCodesFail) {
    for (uint8_t code : {0x0A, 0x10, 0xFF}) expect_load_fails(write_cart({.rom_code = code}, "bad.ws"));
}

// A file too small for one ROM bank is refused as no cartridge at all,
// before its last bytes are read as a footer.
TEST_F(CartridgeTest, ATinyJunkFileIsNotACartridge) {
    for (size_t size : {size_t{0}, size_t{9}, size_t{15}, size_t{65535}}) {
        write_file(file("junk.ws"), std::vector<uint8_t>(size, 0xB3));
        ASSERT_NE(load_cartridge(hw, file("junk.ws").string().c_str()), 0) << size;
        EXPECT_EQ(hw.cart.load_error,
                  "not a cartridge: the file holds " + std::to_string(size) + " bytes, less than one 64 KB ROM bank");
    }
}

TEST_F(CartridgeTest, ShortOrMissingFilesFail) {
    write_file(file("tiny.ws"), std::vector<uint8_t>(9, 0x02));
    expect_load_fails(file("tiny.ws").string());
    expect_load_fails(file("none.ws").string());
    write_file(file("empty.ws"), {});
    expect_load_fails(file("empty.ws").string());
    // Under one bank: no ROM at all.
    std::vector<uint8_t> rom = volarion::testing::make_rom({.rom_code = 0x00, .rom_blocks = 1});
    rom.erase(rom.begin());
    write_file(file("short.ws"), rom);
    expect_load_fails(file("short.ws").string());
}

TEST_F(CartridgeTest, FileOneByteShortLosesItsPartialFirstBank) {
    std::vector<uint8_t> rom = volarion::testing::make_rom({.rom_code = 0x02});
    rom.erase(rom.begin());
    write_file(file("short.ws"), rom);
    ASSERT_EQ(load_cartridge(hw, file("short.ws").string().c_str()), 0) << hw.cart.load_error;
    EXPECT_EQ(hw.banks.rom_bank_count, 7);
    EXPECT_EQ(hw.banks.rom_banks[255][0x10], rom_pattern(7, 0x10));
    EXPECT_EQ(hw.banks.rom_banks[249][0x10], rom_pattern(1, 0x10));
    EXPECT_EQ(hw.banks.rom_banks[248], hw.mem.unmapped_bank);
}

// Cartridges whose image is larger or smaller than their footer declares
// read their bank table from the CPU: the first byte of each entry through
// port 0xC2, and bank 4 as reset maps it (entry 0xF4). Bytes: the bank's
// number in the file, 0xFA for the code bank, 0xFF for an unmapped entry.
TEST(CartridgeImages, LargerOrSmallerThanDeclaredMapAsOnTheConsole) {
    struct Case {
        const char* rom;
        uint8_t entries[11];  // FF FE FA F9 F8 F4 F0 EF E8 80 00
        uint8_t bank4;
    };
    const Case cases[] = {
        {"cart_banks_large", {0xFA, 14, 10, 9, 8, 4, 0, 0xFA, 8, 0, 0}, 4},
        {"cart_banks_small", {0xFA, 4, 0, 0xFF, 0xFF, 2, 0xFF, 0xFA, 0xFF, 0xFF, 0xFF}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        const auto r = volarion::test::run_runner({volarion::test::test_rom(c.rom), "--frames", "1"});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.dump.ram.size(), 0x10000u);
        constexpr uint32_t kResults = 0x3000;
        EXPECT_EQ(r.dump.ram_word(kResults + 0x22), 0x0D0E);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(r.dump.ram[kResults + i], c.entries[i]) << "probe " << i;
        EXPECT_EQ(r.dump.ram[kResults + 0x20], c.bank4);
    }
}

TEST_F(CartridgeTest, LeadingBytesBeforeTheRomAreIgnored) {
    load({.rom_code = 0x03, .leading = 512});
    EXPECT_EQ(hw.banks.rom_bank_count, 16);
    EXPECT_EQ(hw.banks.rom_banks[0xF0][0], rom_pattern(0, 0));
    EXPECT_EQ(hw.banks.rom_banks[0xF0][0xFFFF], rom_pattern(0, 0xFFFF));
    EXPECT_EQ(hw.banks.rom_banks[0xF8][0x1234], rom_pattern(8, 0x1234));
}

TEST_F(CartridgeTest, SaveTypeCodes) {
    struct Case {
        uint8_t save_code, byte0, byte2;
        int32_t banks, size;
        uint32_t eeprom;
    };
    const Case cases[] = {
        {0x00, 0, 0, 0, 0, 0},        {0x01, 0, 0, 1, 8192, 0},   {0x02, 0, 0, 1, 32768, 0},
        {0x10, 0, 0, 1, 128, 1},      {0x20, 0, 0, 1, 2048, 1},   {0x03, 0, 0, 2, 131072, 0},
        {0x04, 0, 0, 4, 262144, 0},   {0x05, 0, 0, 8, 524288, 0}, {0x50, 0, 0, 1, 1024, 1},
        {0x06, 0, 0, 0, 0, 0},        {0xFF, 0, 0, 0, 0, 0},        // unknown: no save memory, said once
        {0x07, 0x01, 0x16, 1, 32768, 0},                            // unknown code, but the special cartridge
        {0x10, 0x01, 0x16, 1, 32768, 0},  // the one special cartridge
        {0x00, 0x01, 0x16, 1, 32768, 0}, {0x10, 0x01, 0x15, 1, 128, 1}, {0x10, 0x02, 0x16, 1, 128, 1},
    };
    for (const Case& c : cases) {
        load({.rom_code = 0x02, .save_code = c.save_code, .byte0 = c.byte0, .byte2 = c.byte2});
        SCOPED_TRACE(::testing::Message() << std::hex << +c.save_code << " " << +c.byte0 << " " << +c.byte2);
        EXPECT_EQ(hw.banks.sram_bank_count, c.banks);
        EXPECT_EQ(hw.banks.sram_size, c.size);
        EXPECT_EQ(hw.eeprom.cart_present, c.eeprom);
        EXPECT_EQ(hw.cart.save_path.empty(), c.size == 0);
        const bool unknown = c.size == 0 && c.save_code != 0x00;
        ASSERT_EQ(hw.cart.load_warnings.size(), unknown ? 1u : 0u);
        if (unknown) {
            EXPECT_NE(hw.cart.load_warnings[0].find("unknown save type code"), std::string::npos);
        }
        if (c.banks == 0) {
            EXPECT_EQ(hw.banks.sram_banks[0], hw.mem.unmapped_bank);
            EXPECT_EQ(hw.mem.bank_base[1], hw.mem.unmapped_bank);
            EXPECT_EQ(hw.eeprom.cart.data, nullptr);
        } else if (c.eeprom) {
            EXPECT_EQ(hw.mem.bank_base[1], hw.mem.unmapped_bank);  // the EEPROM is not in bank 1
            EXPECT_EQ(hw.eeprom.cart.data, hw.banks.sram_banks[0]);
        } else {
            EXPECT_EQ(hw.mem.bank_base[1], hw.banks.sram_banks[0]);
            EXPECT_EQ(hw.eeprom.cart.data, nullptr);
        }
        if (c.banks >= 1) {
            // Save memory starts as zero bytes when there is no save file.
            EXPECT_EQ(hw.banks.sram_banks[0][0], 0);
            EXPECT_EQ(hw.banks.sram_banks[0][0xFFFF], 0);
        }
        save_cartridge_memory(hw);
        fs::remove(file("game.sv1"));
    }
}

TEST_F(CartridgeTest, OrientationFromFooterBit0) {
    for (uint8_t byte6 : {0x00, 0x04, 0x01, 0x05, 0xFE}) {
        load({.byte6 = byte6});
        EXPECT_EQ(hw.lcd.vertical_game, byte6 & 1) << +byte6;
    }
}

TEST_F(CartridgeTest, SaveFileName) {
    struct Case {
        const char* cart;
        const char* save;
    };
    // The extension replaced by .sv1, or .sv1 appended, always in the
    // cartridge's folder.
    const Case cases[] = {
        {"game.wsc", "game.sv1"},
        {"game.ws", "game.sv1"},
        {"x.ws", "x.sv1"},
        {"ab", "ab.sv1"},
        {"sub/ab", "sub/ab.sv1"},
        {"sub.d/game", "sub.d/game.sv1"},
        {"game.sv1", "game.sv1.sv1"},  // never the cartridge itself
    };
    fs::create_directory(file("sub"));
    fs::create_directory(file("sub.d"));
    for (const Case& c : cases) {
        const std::string path = load({.save_code = 0x01}, c.cart);
        EXPECT_EQ(hw.cart.save_path, file(c.save).string()) << c.cart;
        save_cartridge_memory(hw);
        EXPECT_TRUE(fs::exists(file(c.save))) << c.save;
        EXPECT_EQ(fs::file_size(path), 8 * kBlock) << "cartridge overwritten: " << c.cart;
        fs::remove(file(c.save));
    }
    // The old rule's names, "subsv1" for sub/ab outside its folder among
    // them, were never written.
    for (const char* old_name : {"gamesv1", "xsv1", "absv1", "subsv1", "sub.d/gsv1"})
        EXPECT_FALSE(fs::exists(file(old_name))) << old_name;
}

TEST_F(CartridgeTest, SaveUnderTheOldNameIsReadAndTheNewNameWritten) {
    const std::vector<uint8_t> old_save(8192, 0x3C);
    write_file(file("gamesv1"), old_save);
    load({.save_code = 0x01}, "game.ws");
    EXPECT_EQ(mem_read_byte(hw, 0x10000 + 4000), 0x3C);
    ASSERT_EQ(hw.cart.load_warnings.size(), 1u);
    EXPECT_NE(hw.cart.load_warnings[0].find("gamesv1"), std::string::npos) << hw.cart.load_warnings[0];
    mem_write_byte(hw, 0x10000, 0x11);
    ASSERT_TRUE(save_cartridge_memory(hw).ok);
    EXPECT_EQ(read_file(file("gamesv1")), old_save);  // left as it was
    EXPECT_EQ(read_file(file("game.sv1")).at(0), 0x11);
    // From then on the new name is read.
    load({.save_code = 0x01}, "game.ws");
    EXPECT_EQ(mem_read_byte(hw, 0x10000), 0x11);
    EXPECT_TRUE(hw.cart.load_warnings.empty());
}

TEST_F(CartridgeTest, OldNameOutsideTheCartridgesFolderIsNeverRead) {
    // "sub/ab" under the old rule named "subsv1" in the parent folder.
    fs::create_directory(file("sub"));
    const std::vector<uint8_t> other(8192, 0x77);
    write_file(file("subsv1"), other);
    load({.save_code = 0x01}, "sub/ab");
    EXPECT_EQ(mem_read_byte(hw, 0x10000 + 10), 0x00);
    mem_write_byte(hw, 0x10000 + 10, 0x01);
    ASSERT_TRUE(save_cartridge_memory(hw).ok);
    EXPECT_EQ(read_file(file("subsv1")), other);
    EXPECT_EQ(read_file(file("sub/ab.sv1")).at(10), 0x01);
}

TEST_F(CartridgeTest, LargeSramFollowsPortC1OverItsBlocksAndSavesThemAll) {
    load({.save_code = 0x05});
    for (uint8_t block = 0; block < 8; ++block) {
        io::port_write(hw, 0xC1, block);
        mem_write_byte(hw, 0x10000 + 0x1234, static_cast<uint8_t>(0xA0 + block));
        mem_write_byte(hw, 0x1FFFF, block);
    }
    const SaveResult saved = save_cartridge_memory(hw);
    ASSERT_TRUE(saved.ok) << saved.error;
    const std::vector<uint8_t> file_bytes = read_file(file("game.sv1"));
    ASSERT_EQ(file_bytes.size(), 8 * kBlock);
    for (size_t block = 0; block < 8; ++block) {
        EXPECT_EQ(file_bytes[block * kBlock + 0x1234], 0xA0 + block) << block;
        EXPECT_EQ(file_bytes[block * kBlock + 0xFFFF], block) << block;
    }
    load({.save_code = 0x05});
    for (uint8_t block : {7, 2, 5}) {
        io::port_write(hw, 0xC1, block);
        EXPECT_EQ(mem_read_byte(hw, 0x10000 + 0x1234), 0xA0 + block) << +block;
    }
}

TEST_F(CartridgeTest, CartridgeThatIsNoRegularFileFailsWithItsReason) {
    fs::create_directory(file("dir.ws"));
    expect_load_fails(file("dir.ws").string());
    EXPECT_EQ(hw.cart.load_error, "is a directory");
    ASSERT_EQ(::mkfifo(file("fifo.ws").c_str(), 0600), 0);
    expect_load_fails(file("fifo.ws").string());  // returns at once, no writer needed
    EXPECT_EQ(hw.cart.load_error, "is not a regular file");
}

// A save file that exists but cannot be read fails the load with its
// reason, and the save that follows (Reset, Close) leaves it alone.
TEST_F(CartridgeTest, SaveThatCannotBeReadFailsTheLoadAndIsNeverReplaced) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& save);
        const char* reason;
    };
    const Case cases[] = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, "is a directory"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is not a regular file"},
        {"short", [](const fs::path& p) { write_file(p, std::vector<uint8_t>(100, 0x33)); }, "is shorter than 8192 bytes"},
        {"unreadable",
         [](const fs::path& p) {
             write_file(p, std::vector<uint8_t>(8192, 0x33));
             fs::permissions(p, fs::perms::none);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Permission bits do not keep the superuser out.
        if (std::string(c.name) == "unreadable" && ::geteuid() == 0) continue;
        const fs::path save = file("game.sv1");
        c.make(save);
        const auto before = fs::status(save).type();
        expect_load_fails(write_cart({.save_code = 0x01}));
        EXPECT_NE(hw.cart.load_error.find("save file " + save.string()), std::string::npos) << hw.cart.load_error;
        EXPECT_NE(hw.cart.load_error.find(c.reason), std::string::npos) << hw.cart.load_error;
        EXPECT_TRUE(save_cartridge_memory(hw).ok);
        EXPECT_EQ(fs::status(save).type(), before);
        EXPECT_EQ(temporaries_in(dir_.path()), 0);
        fs::permissions(save, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(save);
    }
}

TEST_F(CartridgeTest, LongerSaveIsKeptAsBakBeforeItIsReplaced) {
    std::vector<uint8_t> long_save(8192 + 300);
    for (size_t i = 0; i < long_save.size(); ++i) long_save[i] = static_cast<uint8_t>(i * 13);
    for (const char* backup : {"game.sv1.bak", "game.sv1.bak2"}) {
        SCOPED_TRACE(backup);
        write_file(file("game.sv1"), long_save);
        load({.save_code = 0x01});
        EXPECT_EQ(mem_read_byte(hw, 0x10000 + 8191), long_save[8191]);
        ASSERT_EQ(hw.cart.load_warnings.size(), 1u);
        EXPECT_NE(hw.cart.load_warnings[0].find("longer"), std::string::npos) << hw.cart.load_warnings[0];
        const SaveResult saved = save_cartridge_memory(hw);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_NE(saved.note.find(file(backup).string()), std::string::npos) << saved.note;
        EXPECT_EQ(read_file(file(backup)), long_save);
        EXPECT_EQ(read_file(file("game.sv1")), std::vector<uint8_t>(long_save.begin(), long_save.begin() + 8192));
    }
    // A save of the right length is replaced without a copy.
    load({.save_code = 0x01});
    EXPECT_TRUE(hw.cart.load_warnings.empty());
    const SaveResult saved = save_cartridge_memory(hw);
    EXPECT_TRUE(saved.note.empty()) << saved.note;
    EXPECT_FALSE(fs::exists(file("game.sv1.bak3")));
}

TEST_F(CartridgeTest, SymlinkedSaveIsWrittenThroughTheLinkWithItsMode) {
    fs::create_directory(file("saves"));
    write_file(file("saves/real.sv1"), std::vector<uint8_t>(8192, 0x01));
    fs::permissions(file("saves/real.sv1"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("saves/real.sv1", file("game.sv1"));
    load({.save_code = 0x01});
    EXPECT_EQ(mem_read_byte(hw, 0x10000 + 5), 0x01);
    mem_write_byte(hw, 0x10000 + 5, 0x02);
    const SaveResult saved = save_cartridge_memory(hw);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file("game.sv1"))));
    EXPECT_EQ(read_file(file("saves/real.sv1")).at(5), 0x02);
    EXPECT_EQ(fs::status(file("saves/real.sv1")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(temporaries_in(dir_.path()), 0);
}

TEST_F(CartridgeTest, ReadOnlySaveIsReadButNeverReplaced) {
    const std::vector<uint8_t> kept(8192, 0x5E);
    write_file(file("game.sv1"), kept);
    fs::permissions(file("game.sv1"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    load({.save_code = 0x01});
    EXPECT_EQ(mem_read_byte(hw, 0x10000 + 7), 0x5E);
    mem_write_byte(hw, 0x10000 + 7, 0x00);
    const SaveResult saved = save_cartridge_memory(hw);
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("read-only"), std::string::npos) << saved.error;
    EXPECT_EQ(read_file(file("game.sv1")), kept);
    EXPECT_EQ(fs::status(file("game.sv1")).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(temporaries_in(dir_.path()), 0);
}

TEST_F(CartridgeTest, SaveFileIsLoadedIntoSaveMemory) {
    std::vector<uint8_t> save(8192);
    for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<uint8_t>(i ^ 0x5A);
    write_file(file("game.sv1"), save);
    load({.save_code = 0x01});
    EXPECT_EQ(std::memcmp(hw.banks.sram_banks[0], save.data(), save.size()), 0);
    EXPECT_EQ(hw.banks.sram_banks[0][8192], 0);
    EXPECT_EQ(mem_read_byte(hw, 0x10000 + 100), save[100]);
}

TEST_F(CartridgeTest, ShortSaveFileFailsAndIsLeftAlone) {
    write_file(file("game.sv1"), std::vector<uint8_t>(100, 0x33));
    expect_load_fails(write_cart({.save_code = 0x01}));
    // A save after the failed load must not touch the file.
    EXPECT_TRUE(save_cartridge_memory(hw).ok);
    EXPECT_EQ(read_file(file("game.sv1")), std::vector<uint8_t>(100, 0x33));
}

TEST_F(CartridgeTest, SaveRoundTrip) {
    const std::string path = load({.save_code = 0x02});
    for (uint32_t i = 0; i < 32768; i += 97) mem_write_byte(hw, 0x10000 + i, static_cast<uint8_t>(i / 97 + 1));
    mem_write_byte(hw, 0x10000 + 40000, 0xEE);  // beyond sram_size: not saved
    const SaveResult result = save_cartridge_memory(hw);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(no_blocks_allocated());
    EXPECT_EQ(fs::file_size(file("game.sv1")), 32768u);
    EXPECT_EQ(temporaries_in(dir_.path()), 0);

    ASSERT_EQ(load_cartridge(hw, path.c_str()), 0) << hw.cart.load_error;
    for (uint32_t i = 0; i < 32768; i += 97) ASSERT_EQ(mem_read_byte(hw, 0x10000 + i), static_cast<uint8_t>(i / 97 + 1)) << i;
    EXPECT_EQ(mem_read_byte(hw, 0x10000 + 40000), 0x00);
}

TEST_F(CartridgeTest, EepromSaveIsItsBytes) {
    load({.save_code = 0x10});
    for (int i = 0; i < 128; ++i) hw.eeprom.cart.data[i] = static_cast<uint8_t>(200 - i);
    hw.eeprom.cart.data[128] = 0x99;
    EXPECT_TRUE(save_cartridge_memory(hw).ok);
    const std::vector<uint8_t> saved = read_file(file("game.sv1"));
    ASSERT_EQ(saved.size(), 128u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(saved[i], 200 - i);
}

TEST_F(CartridgeTest, NoSaveMemoryNoSaveFile) {
    load({.save_code = 0x00});
    EXPECT_TRUE(save_cartridge_memory(hw).ok);
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string(), "game.wsc");
}

TEST_F(CartridgeTest, SaveThatCannotBeWrittenIsReportedAndKeepsTheOldSave) {
    const std::vector<uint8_t> old_save(8192, 0x42);
    write_file(file("game.sv1"), old_save);
    load({.save_code = 0x01});
    mem_write_byte(hw, 0x10000, 0x00);
    // Made read-only by its owner: it is not replaced.
    fs::permissions(file("game.sv1"), fs::perms::owner_read | fs::perms::group_read);
    const SaveResult result = save_cartridge_memory(hw);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(read_file(file("game.sv1")), old_save);
    EXPECT_TRUE(no_blocks_allocated());
    // A second save has nothing left to write and must not write 0xFF bytes.
    fs::permissions(file("game.sv1"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(save_cartridge_memory(hw).ok);
    EXPECT_EQ(read_file(file("game.sv1")), old_save);
}

TEST_F(CartridgeTest, SaveThatCannotReplaceTheOldFileIsReported) {
    load({.save_code = 0x01});
    fs::create_directory(file("game.sv1"));  // the rename over it fails
    const SaveResult result = save_cartridge_memory(hw);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(temporaries_in(dir_.path()), 0);
    EXPECT_TRUE(fs::is_directory(file("game.sv1")));
}

TEST_F(CartridgeTest, FailedLoadAfterAGoodOneLeavesTheSaveFileAlone) {
    std::vector<uint8_t> save(8192, 0x17);
    write_file(file("game.sv1"), save);
    load({.save_code = 0x01});
    ASSERT_TRUE(save_cartridge_memory(hw).ok);
    // The same cartridge cut to under one bank: the load fails after it has
    // parsed the footer, and the save that follows (Reset, Close) writes
    // nothing.
    std::vector<uint8_t> rom = volarion::testing::make_rom({.save_code = 0x01});
    rom.erase(rom.begin(), rom.end() - 0x8000);
    write_file(file("game.wsc"), rom);
    expect_load_fails(file("game.wsc").string());
    EXPECT_TRUE(save_cartridge_memory(hw).ok);
    EXPECT_EQ(read_file(file("game.sv1")), save);
}

TEST_F(CartridgeTest, StateAfterReset) {
    // Dirty the state a previous run could leave behind.
    load({.rom_code = 0x02});
    hw.mem.io_ports[0x55] = 0x66;
    hw.mem.internal_ram[0x4000] = 0x12;
    hw.lcd.palette_shadow[10] = 0x77;
    hw.lcd.color_palette[100] = 0x1234;
    save_cartridge_memory(hw);

    // The start-up state of each console as its boot code leaves it (the
    // start-up tables measured on the consoles with WSHWTest; values that
    // vary from start to start read 0 here), as a program reads it. The
    // footer's byte 6 = 0x0C asks for a 16-bit ROM bus and a wait state,
    // which port 0xA0 bits 2-3 show.
    struct PortValue {
        uint8_t port, value;
    };
    const std::vector<PortValue> palettes = {
        {0x1C, 0x99}, {0x1D, 0xFD}, {0x1E, 0xB7}, {0x1F, 0xDF}, {0x20, 0x30}, {0x21, 0x57},
        {0x22, 0x75}, {0x23, 0x76}, {0x24, 0x15}, {0x25, 0x73}, {0x26, 0x77}, {0x27, 0x77}, {0x28, 0x20},
        {0x29, 0x75}, {0x2A, 0x50}, {0x2B, 0x36}, {0x2C, 0x70}, {0x2D, 0x67}, {0x2E, 0x50}, {0x2F, 0x77},
        {0x30, 0x57}, {0x31, 0x54}, {0x32, 0x75}, {0x33, 0x77}, {0x34, 0x75}, {0x35, 0x17}, {0x36, 0x37},
        {0x37, 0x73}, {0x38, 0x50}, {0x39, 0x57}, {0x3A, 0x60}, {0x3B, 0x77}, {0x3C, 0x70}, {0x3D, 0x77},
        {0x3E, 0x10}, {0x3F, 0x73}, {0x8F, 0x03}, {0x91, 0x80}, {0xC0, 0x0F}, {0xC2, 0xFF}, {0xC3, 0xFF},
    };
    struct ModelCase {
        ModelChoice choice;
        uint16_t ds;
        std::vector<PortValue> listed;
        std::vector<std::pair<int, int>> absent;  // port ranges that read 0x90
    };
    const ModelCase models[] = {
        {ModelChoice::mono,
         0xFF00,
         {{0x02, 0x01}, {0x03, 0x40}, {0x08, 0x10}, {0x09, 0x60}, {0x0C, 0x8A}, {0x0E, 0x10}, {0x0F, 0x04}, {0x16, 0x9C},
          {0x17, 0x92}, {0x18, 0x90}, {0x1A, 0x22}, {0xA0, 0x0C}},
         {{0x19, 0x19}, {0x40, 0x7F}, {0x9E, 0x9F}, {0xA1, 0xA1}, {0xAC, 0xAF}, {0xB8, 0xB9}, {0xCC, 0xFF}}},
        {ModelChoice::color,
         0xFE00,
         {{0x02, 0x01}, {0x13, 0x07}, {0x16, 0x9E}, {0x17, 0x9B}, {0x1A, 0x22}, {0x60, 0x0A}, {0x6B, 0x0F}, {0xA0, 0x0E}},
         {}},
    };
    for (const ModelCase& m : models) {
        SCOPED_TRACE(m.choice == ModelChoice::mono ? "mono" : "color");
        hw.system.choice = m.choice;
        load({.rom_code = 0x02, .byte6 = 0x0C});
        EXPECT_EQ(cpu::cpu_get_reg(hw, 12), 0xFFFFu);  // CS
        EXPECT_EQ(cpu::cpu_get_reg(hw, 1), 0x0000u);   // IP
        EXPECT_EQ(cpu::cpu_get_reg(hw, 6), 0x2000u);   // SP
        EXPECT_EQ(cpu::cpu_get_reg(hw, 14), m.ds);     // DS: the boot ROM's segment
        EXPECT_EQ(hw.cpu.mono_chip, m.choice == ModelChoice::mono ? 1 : 0);
        uint8_t expected[0x100] = {};
        for (const auto& [first, last] : m.absent)
            for (int p = first; p <= last; ++p) expected[p] = 0x90;
        for (const PortValue& p : palettes) expected[p.port] = p.value;
        for (const PortValue& p : m.listed) expected[p.port] = p.value;
        for (int port = 0; port < 0x100; ++port)
            EXPECT_EQ(io::port_read(hw, static_cast<uint32_t>(port)), expected[port]) << std::hex << port;
        save_cartridge_memory(hw);
    }
    hw.system.choice = ModelChoice::color;
    load({.rom_code = 0x02});

    EXPECT_EQ(hw.wave_area.base, 3 * 64);  // port 0x8F
    EXPECT_EQ(std::memcmp(&hw.mem.internal_ram[0x75AC], "A_C1n_c1", 8), 0);
    EXPECT_EQ(hw.mem.internal_ram[0x4000], 0);
    EXPECT_EQ(hw.mem.internal_ram[0x75AB], 0);
    EXPECT_EQ(hw.mem.internal_ram[0x75B4], 0);
    EXPECT_EQ(hw.display.sprite_count, 0);
    EXPECT_EQ(hw.lcd.screen1_map, 0u);
    EXPECT_EQ(hw.lcd.screen2_map, 0u);
    EXPECT_EQ(hw.eeprom.cart.write_enabled, 0u);

    // Palette RAM shadow is cleared; the start-up ports rebuild the shade
    // pool and colours 0-3 of the sixteen monochrome palettes only.
    EXPECT_EQ(hw.lcd.palette_shadow[10], 0);
    EXPECT_EQ(hw.lcd.color_palette[100], 0);
    const uint8_t pool[8] = {0x66, 0x66, 0x22, 0x00, 0x88, 0x44, 0x00, 0x22};
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(hw.lcd.shade_pool[s], pool[s]) << s;
        EXPECT_EQ(hw.lcd.color_palette[256 + s], palette_to_rgb565(pool[s], pool[s])) << s;
    }
    // Port 0x20 = 0x30: palette 0 colours 0 and 1 are pool shades 0 and 3.
    EXPECT_EQ(hw.lcd.color_palette[0], palette_to_rgb565(0x66, 0x66));
    EXPECT_EQ(hw.lcd.color_palette[1], 0x0000);
    // Port 0x25 = 0x73: palette 2 colours 2 and 3 are pool shades 3 and 7.
    EXPECT_EQ(hw.lcd.color_palette[16 * 2 + 2], palette_to_rgb565(0x00, 0x00));
    EXPECT_EQ(hw.lcd.color_palette[16 * 2 + 3], palette_to_rgb565(0x22, 0x22));
    for (int p = 0; p < 16; ++p)
        for (int c = 4; c < 16; ++c) EXPECT_EQ(hw.lcd.color_palette[16 * p + c], 0) << p << ":" << c;

    // Banks: RAM, no save memory, last block in 2 and 3, port 0xC0 = 0x0F.
    EXPECT_EQ(hw.mem.bank_base[0], hw.mem.internal_ram);
    EXPECT_EQ(hw.mem.bank_base[1], hw.mem.unmapped_bank);
    EXPECT_EQ(hw.mem.bank_base[2], hw.banks.rom_banks[255]);
    EXPECT_EQ(hw.mem.bank_base[3], hw.banks.rom_banks[255]);
    for (int k = 4; k < 16; ++k) EXPECT_EQ(hw.mem.bank_base[k], hw.banks.rom_banks[0xF0 + k]) << k;
}

TEST_F(CartridgeTest, FirstInstructionIsFetchedFromTheLastBlock) {
    load({.rom_code = 0x02});
    const uint32_t linear = cpu::cpu_get_reg(hw, 12) * 16 + cpu::cpu_get_reg(hw, 1);
    EXPECT_EQ(linear, 0xFFFF0u);
    EXPECT_EQ(mem_read_byte(hw, linear), rom_pattern(7, 0xFFF0));
}

}  // namespace
