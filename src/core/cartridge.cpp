#include "core/core.h"
#include "core/cartridge.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <system_error>

#include "volarion/files.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/banks.h"
#include "io/display_timing.h"
#include "io/eeprom.h"
#include "io/port_map.h"
#include "io/ports.h"
#include "io/system.h"
#include "sound/sound.h"
#include "io/lcd.h"

#include <sys/stat.h>
#include <unistd.h>

namespace volarion::core {


namespace {

// The footer's ROM size codes, those of real cartridges: 0x00 1 Mbit up to
// 0x09 128 Mbit, in 64 KB blocks. The ROM loaded is the file's, whatever
// size the footer declares; an unknown code still marks a broken footer.
struct RomSize {
    uint8_t code;
    int32_t blocks;
};
constexpr RomSize kRomSizes[] = {{0x00, 2},  {0x01, 4},  {0x02, 8},   {0x03, 16},  {0x04, 32},
                                 {0x05, 48}, {0x06, 64}, {0x07, 96}, {0x08, 128}, {0x09, 256}};

// Entries of the ROM bank table that ports 0xC0, 0xC2 and 0xC3 reach.
constexpr int32_t kRomTableEntries = 256;

// The file's whole 64 KB banks, in one block; the ROM bank table points into it.

struct SaveType {
    uint8_t code;
    int32_t banks;
    int32_t size;
    uint32_t eeprom;
};
// SRAM of more than 64 KB is several 64 KB blocks, which port 0xC1 selects
// for bank 1. An EEPROM's bytes are the first bytes of block 0.
constexpr SaveType kSaveTypes[] = {
    {0x01, 1, 8192, 0},   {0x02, 1, 32768, 0},  {0x03, 2, 131072, 0}, {0x04, 4, 262144, 0},
    {0x05, 8, 524288, 0}, {0x10, 1, 128, 1},    {0x20, 1, 2048, 1},   {0x50, 1, 1024, 1},
};

bool is_allocated(core::Core& hw, const uint8_t* block) { return block != nullptr && block != hw.mem.unmapped_bank; }

// Frees every ROM and save block and points the tables back at the
// unmapped block.
void release_blocks(core::Core& hw) {
    for (auto& block : hw.banks.rom_banks) block = hw.mem.unmapped_bank;
    delete[] hw.banks.rom_image;
    hw.banks.rom_image = nullptr;
    // The save blocks are one allocation, which block 0 starts.
    if (is_allocated(hw, hw.banks.sram_banks[0])) delete[] hw.banks.sram_banks[0];
    for (auto& block : hw.banks.sram_banks) block = hw.mem.unmapped_bank;
    // Nothing may read a freed block through the bank table or the EEPROM.
    for (int bank = 1; bank < 16; ++bank) hw.mem.bank_base[bank] = hw.mem.unmapped_bank;
    hw.eeprom.cart.data = nullptr;
}

// With no save blocks left there is nothing to write: a later save must not
// replace a good save file with the unmapped block's 0xFF bytes.
void forget_save_memory(core::Core& hw) {
    hw.cart.save_path.clear();
    hw.banks.sram_bank_count = 0;
    hw.banks.sram_size = 0;
    hw.eeprom.cart_present = 0;
}

int fail(core::Core& hw, std::string why) {
    hw.cart.load_error = std::move(why);
    release_blocks(hw);
    forget_save_memory(hw);
    return -1;
}

}  // namespace

// The cartridge's name with its extension replaced by ".sv1" (".sv1"
// appended when it has none), in the cartridge's folder. A cartridge whose
// own name ends in ".sv1" must never be overwritten by its save memory.
std::string save_file_for(const std::string& path) {
    std::filesystem::path save = path;
    save.replace_extension(".sv1");
    if (save.string() == path || std::filesystem::path(path).filename().empty()) return path + ".sv1";
    return save.string();
}

namespace {

// The name earlier versions gave the save: the last three characters of the
// cartridge path replaced by "sv1" ("game.ws" gave "gamesv1"). Read when
// only it exists, but only where that name stays in the cartridge's folder
// and is neither the cartridge nor the new name; empty otherwise.
std::string old_save_path(const std::string& path, const std::string& save) {
    if (path.size() < 3) return {};
    std::string old = path;
    old.replace(old.size() - 3, 3, "sv1");
    namespace fs = std::filesystem;
    if (old == path || old == save || fs::path(old).parent_path() != fs::path(path).parent_path() ||
        fs::path(old).filename().empty())
        return {};
    return old;
}

size_t save_bytes_per_block(core::Core& hw) { return static_cast<size_t>(hw.banks.sram_size < 65536 ? hw.banks.sram_size : 65536); }

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

// Reads the save file into the save blocks. A missing file leaves them zero;
// a file that exists but cannot be read fails the load, so its good save
// is never replaced by blank save memory at exit.
int read_save_file(core::Core& hw, const std::string& cartridge) {
    const size_t bytes = save_bytes_per_block(hw);
    const size_t total = bytes * static_cast<size_t>(hw.banks.sram_bank_count);
    std::string name = hw.cart.save_path;
    std::string why;
    bool missing = false;
    File save;
    save.f = open_regular_file(name, why, missing);
    if (!save.f && missing) {
        const std::string old = old_save_path(cartridge, hw.cart.save_path);
        if (!old.empty()) {
            save.f = open_regular_file(old, why, missing);
            if (save.f) {
                name = old;
                hw.cart.load_warnings.push_back("save file " + old + " has the old name: it is read, and the save is "
                                        "written as " + hw.cart.save_path + " from now on (the old file is left as it is)");
            }
        }
    }
    if (!save.f) {
        if (missing) return 0;  // no save yet: the save memory starts as zero bytes
        return fail(hw, "save file " + name + ": " + why);
    }
    for (int32_t j = 0; j < hw.banks.sram_bank_count; ++j) {
        if (std::fread(hw.banks.sram_banks[j], 1, bytes, save.f) != bytes) {
            if (std::ferror(save.f)) return fail(hw, "save file " + name + ": cannot read: " + std::strerror(errno));
            char why_short[64];
            std::snprintf(why_short, sizeof why_short, " is shorter than %zu bytes", total);
            return fail(hw, "save file " + name + why_short);
        }
    }
    if (std::fgetc(save.f) != EOF) {
        char note[96];
        std::snprintf(note, sizeof note, " is longer than the %zu bytes of save memory: its first %zu bytes are used",
                      total, total);
        hw.cart.load_warnings.push_back("save file " + name + note +
                                (name == hw.cart.save_path ? ", and the whole file is kept as a .bak file beside it when "
                                                     "the save is written"
                                                   : ""));
    }
    return 0;
}

// Before a save file longer than the save memory is replaced, the whole of
// it is kept beside it as NAME.bak (NAME.bak2 and so on when that exists),
// under a second link to the same data, so the replacement loses nothing.
bool keep_long_save(const std::string& save_path, const std::string& target, size_t new_size, std::string& note,
                    std::string& error) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) <= new_size)
        return true;
    for (int n = 1; n < 100; ++n) {
        const std::string backup = target + ".bak" + (n == 1 ? std::string() : std::to_string(n));
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(backup, ec))) continue;
        if (::link(target.c_str(), backup.c_str()) != 0) {
            std::filesystem::copy_file(target, backup, ec);
            if (ec) {
                error = save_path + ": cannot keep the longer save file as " + backup + ": " + ec.message() +
                        "; the save file is not replaced";
                return false;
            }
        }
        note = "the save file " + save_path + " was longer than the save memory: the whole old file is kept as " +
               backup;
        return true;
    }
    error = save_path + ": " + target + ".bak to .bak99 all exist; the longer save file is not replaced";
    return false;
}

}  // namespace

namespace {

// Reads a whole regular file.
bool read_whole_file(const char* path, std::vector<uint8_t>& out, std::string& why) {
    File file;
    bool missing = false;
    file.f = open_regular_file(path, why, missing);
    if (!file.f) return false;
    out.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.f)) > 0) out.insert(out.end(), buffer, buffer + n);
    if (std::ferror(file.f)) {
        why = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int load_cartridge(core::Core& hw, const char* path) {
    std::vector<uint8_t> image;
    std::string why;
    if (!read_whole_file(path, image, why)) {
        hw.cart.load_error.clear();
        hw.cart.load_warnings.clear();
        return fail(hw, why);
    }
    return load_cartridge(hw, image, path);
}

int load_cartridge(core::Core& hw, std::span<const uint8_t> image, const char* save_beside) {
    hw.cart.load_error.clear();
    hw.cart.load_warnings.clear();
    hw.cart.save_path = save_beside ? save_file_for(save_beside) : std::string();

    release_blocks(hw);
    std::memset(hw.mem.internal_ram, 0, sizeof hw.mem.internal_ram);
    std::memset(hw.mem.unmapped_bank, 0xFF, sizeof hw.mem.unmapped_bank);
    clear_ports(hw);
    hw.banks.rom_bank_count = 0;
    hw.banks.sram_bank_count = 0;
    hw.banks.sram_size = 0;
    hw.eeprom.cart_present = 0;

    // Every cartridge holds at least one whole 64 KB ROM bank, its footer in
    // the last one: a smaller file is no cartridge, whatever its last bytes.
    if (image.size() < kBankSize)
        return fail(hw, "not a cartridge: the file holds " + std::to_string(image.size()) +
                            " bytes, less than one 64 KB ROM bank");
    uint8_t footer[10];
    std::memcpy(footer, image.data() + image.size() - 10, 10);

    bool known_size = false;
    for (const RomSize& row : kRomSizes) known_size = known_size || row.code == footer[4];
    if (!known_size) {
        char why[64];
        std::snprintf(why, sizeof why, "unknown ROM size code 0x%02X in the footer", footer[4]);
        return fail(hw, why);
    }
    bool known_save_type = footer[5] == 0x00;
    for (const SaveType& row : kSaveTypes) {
        if (row.code == footer[5]) {
            hw.banks.sram_bank_count = row.banks;
            hw.banks.sram_size = row.size;
            hw.eeprom.cart_present = row.eeprom;
            known_save_type = true;
            break;
        }
    }
    if (footer[0] == 0x01 && footer[2] == 0x16) {
        hw.banks.sram_bank_count = 1;
        hw.banks.sram_size = 32768;
        hw.eeprom.cart_present = 0;
        known_save_type = true;
    }
    if (!known_save_type) {
        char note[128];
        std::snprintf(note, sizeof note,
                      "unknown save type code 0x%02X in the footer: the game runs without save memory and "
                      "keeps no save",
                      footer[5]);
        hw.cart.load_warnings.emplace_back(note);
    }

    // The ROM is the file's whole 64 KB banks; leading bytes that do not
    // fill a bank (a copier header) are skipped.
    const size_t file_size = image.size();
    const size_t whole_banks = file_size / kBankSize;
    if (whole_banks > static_cast<size_t>(kRomTableEntries)) return fail(hw, "file holds more than the console's 16 MB of ROM");
    hw.banks.rom_bank_count = static_cast<int32_t>(whole_banks);
    const size_t rom_bytes = static_cast<size_t>(hw.banks.rom_bank_count) * kBankSize;
    hw.banks.rom_image = new (std::nothrow) uint8_t[rom_bytes];
    if (!hw.banks.rom_image) return fail(hw, "out of memory");
    std::memcpy(hw.banks.rom_image, image.data() + (file_size - rom_bytes), rom_bytes);
    // The ROM's last bank is entry 255. Below it the ROM repeats with a
    // period of its size rounded up to a power of two, as the cartridge's
    // undecoded address lines mirror it; the part of each period beyond the
    // ROM reads as unmapped.
    const int32_t period = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(hw.banks.rom_bank_count)));
    for (int32_t j = 0; j < kRomTableEntries; ++j) {
        const int32_t from_end = j % period;
        hw.banks.rom_banks[kRomTableEntries - 1 - j] =
            from_end < hw.banks.rom_bank_count ? hw.banks.rom_image + static_cast<size_t>(hw.banks.rom_bank_count - 1 - from_end) * kBankSize
                                      : hw.mem.unmapped_bank;
    }
    // All save blocks in one zeroed allocation: the save memory is then one
    // contiguous run of bytes in the order of the save file.
    if (hw.banks.sram_bank_count > 0) {
        uint8_t* blocks = new (std::nothrow) uint8_t[static_cast<size_t>(hw.banks.sram_bank_count) * kBankSize]();
        if (!blocks) return fail(hw, "out of memory");
        for (int32_t j = 0; j < hw.banks.sram_bank_count; ++j) hw.banks.sram_banks[j] = blocks + static_cast<size_t>(j) * kBankSize;
    }

    if (hw.banks.sram_size == 0 || !save_beside) {
        hw.cart.save_path.clear();
    } else if (read_save_file(hw, save_beside) != 0) {
        return -1;
    }

    hw.lcd.vertical_game = footer[6] & 1;
    hw.system.footer_color = footer[1] != 0;
    hw.system.footer_flags = footer[6];
    reset_machine(hw);
    return 0;
}

void reset_machine(core::Core& hw) {
    const Model model = io::chosen_model(hw.system);
    hw.system.model = model;
    hw.cpu.mono_chip = model == Model::mono ? 1 : 0;
    // The mono console's 16 KB; the rest of its address space reads the
    // open-bus value (see kMonoRamBytes).
    hw.mem.plain_ram_end = model == Model::mono ? kMonoRamBytes : 0xFE00;
    if (model == Model::mono)
        std::memset(hw.mem.internal_ram + kMonoRamBytes, kMonoOpenBus, sizeof hw.mem.internal_ram - kMonoRamBytes);
    hw.eeprom.cart.data = hw.eeprom.cart_present ? hw.banks.sram_banks[0] : nullptr;
    hw.eeprom.cart.write_enabled = 0;
    // The console EEPROM of the model; its contents stay as they were.
    hw.eeprom.console.data = model == Model::mono ? hw.eeprom.console_mono : hw.eeprom.console_color;
    hw.eeprom.console.words = (model == Model::mono ? io::kConsoleEepromMono : io::kConsoleEepromColor) / 2;
    hw.eeprom.console.write_enabled = 0;
    sound::reset(hw, 0);
    io::take_sprite_snapshot(hw);
    std::memset(hw.lcd.palette_shadow, 0, sizeof hw.lcd.palette_shadow);
    std::memset(hw.lcd.color_palette, 0, sizeof hw.lcd.color_palette);
    // Every port as the boot code leaves it (the blocks' tables): the
    // blocks with their own registers start at 0, as their tables say (the
    // bank registers are set below), the port array's ports are stored as
    // they stand; then the ports whose value other state follows are
    // written through their blocks, in ascending order.
    clear_ports(hw);
    for (uint32_t p = 0; p < 0x100; ++p)
        if (io::port_in_array(p)) hw.mem.io_ports[p] = io::startup_value(model, p);
    // What depends on the cartridge and the player: 0xA0 bits 2-3 from the
    // footer's bus width and speed, the headphone sense in 0x91 bit 7 and
    // 0x1A bit 1.
    hw.mem.io_ports[io::kPortSystemControl] |= hw.system.footer_flags & 0x0C;
    io::update_bus_waits(hw);
    if (hw.system.headphones) {
        hw.mem.io_ports[io::kPortSoundOutput] |= 0x80;
        hw.mem.io_ports[io::kPortLcdSense] |= 0x02;
    }
    io::apply_port_mode(hw);
    io::port_write(hw, io::kPortMapBase, hw.mem.io_ports[io::kPortMapBase]);
    for (uint32_t p = io::kPortShadePool; p <= io::kPortMonoPalettesEnd; ++p) io::port_write(hw, p, hw.mem.io_ports[p]);
    io::port_write(hw, io::kPortWaveBase, hw.mem.io_ports[io::kPortWaveBase]);
    for (uint32_t p = io::kPortRomBankBase; p <= io::kPortRomBank3; ++p)
        hw.banks.registers[p - io::kPortRomBankBase] = io::startup_value(model, p);
    io::map_banks(hw, 0);
    // The sound block's counters start from the registers as they now stand.
    sound::reset(hw, 0);
    // The registers as the boot code hands over: SP 0x2000, DS the boot
    // ROM's segment (0xFF00 on the mono console, 0xFE00 on the colour one),
    // the others 0; CS:IP at the reset jump, which takes the cartridge's
    // own start address.
    cpu::cpu_reset(hw);
    clock_reset(hw);
    hw.cpu.regs[cpu::SP] = 0x2000;
    hw.cpu.regs[cpu::DS] = model == Model::mono ? 0xFF00 : 0xFE00;
    if (model == Model::color) std::memcpy(&hw.mem.internal_ram[0x75AC], "A_C1n_c1", 8);
}

SaveResult write_save_file(const std::string& path, const uint8_t* data, size_t size) {
    SaveResult result{true, {}, {}};
    FileReplacement out;
    std::string error;
    bool ok = out.open(path, error);
    if (ok) ok = keep_long_save(path, out.target(), size, result.note, error);
    if (ok) ok = out.write(data, size, error);
    if (ok) ok = out.commit(error);
    if (!ok) result = {false, error + " (the save memory of this run is not written)", result.note};
    return result;
}

SaveResult write_save_memory(core::Core& hw) {
    if (hw.cart.save_path.empty() || hw.banks.sram_bank_count <= 0) return {true, {}, {}};
    // The save blocks are one allocation in save-file order.
    return write_save_file(hw.cart.save_path, hw.banks.sram_banks[0],
                           save_bytes_per_block(hw) * static_cast<size_t>(hw.banks.sram_bank_count));
}

SaveResult save_cartridge_memory(core::Core& hw) {
    const SaveResult result = write_save_memory(hw);
    release_blocks(hw);
    forget_save_memory(hw);
    return result;
}

}  // namespace volarion::core
