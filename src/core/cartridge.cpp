#include "core/cartridge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/ports.h"
#include "sound/sound.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace volarion::core {

std::string save_path;
std::string load_error;

namespace {

struct RomSize {
    uint8_t code;
    int32_t blocks;
};
constexpr RomSize kRomSizes[] = {{0x01, 8}, {0x02, 8}, {0x03, 16}, {0x04, 32}, {0x06, 64}, {0x08, 128}, {0x09, 256}};

struct SaveType {
    uint8_t code;
    int32_t banks;
    int32_t size;
    uint32_t eeprom;
};
constexpr SaveType kSaveTypes[] = {{0x01, 1, 8192, 0}, {0x02, 1, 32768, 0}, {0x10, 1, 128, 1}, {0x20, 1, 2048, 1}};

// Start-up values of ports 0x1C-0x3F, loaded in ascending order.
constexpr uint8_t kStartupPalettePorts[0x40 - 0x1C] = {
    0x99, 0xFD, 0xB7, 0xDF,                                      // 0x1C-0x1F
    0x30, 0x57, 0x75, 0x76, 0x15, 0x73, 0x77, 0x77,              // 0x20-0x27
    0x20, 0x75, 0x50, 0x36, 0x70, 0x67, 0x50, 0x77,              // 0x28-0x2F
    0x57, 0x54, 0x75, 0x77, 0x75, 0x17, 0x37, 0x73,              // 0x30-0x37
    0x50, 0x57, 0x60, 0x77, 0x70, 0x77, 0x10, 0x73,              // 0x38-0x3F
};

bool is_allocated(const uint8_t* block) { return block != nullptr && block != unmapped_bank; }

// Frees every ROM and save block and points the tables back at the
// unmapped block.
void release_blocks() {
    for (auto& block : rom_banks) {
        if (is_allocated(block)) delete[] block;
        block = unmapped_bank;
    }
    for (auto& block : sram_banks) {
        if (is_allocated(block)) delete[] block;
        block = unmapped_bank;
    }
    // Nothing may read a freed block through the bank table or the EEPROM.
    for (int bank = 1; bank < 16; ++bank) bank_base[bank] = unmapped_bank;
    cart_eeprom.data = nullptr;
}

// With no save blocks left there is nothing to write: a later save must not
// replace a good save file with the unmapped block's 0xFF bytes.
void forget_save_memory() {
    save_path.clear();
    sram_bank_count = 0;
    sram_size = 0;
    cart_has_eeprom = 0;
}

int fail(std::string why) {
    load_error = std::move(why);
    release_blocks();
    forget_save_memory();
    return -1;
}

std::string make_save_path(const std::string& path) {
    std::string result = path;
    if (result.size() >= 3)
        result.replace(result.size() - 3, 3, "sv1");
    else
        result += "sv1";
    // A cartridge whose own name ends in "sv1" must never be overwritten by
    // its save memory.
    if (result == path) result += ".sv1";
    return result;
}

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

}  // namespace

int load_cartridge(const char* path) {
    load_error.clear();
    save_path = make_save_path(path);

    release_blocks();
    std::memset(internal_ram, 0, sizeof internal_ram);
    std::memset(unmapped_bank, 0xFF, sizeof unmapped_bank);
    std::memset(io_ports, 0, sizeof io_ports);
    rom_bank_count = 0;
    sram_bank_count = 0;
    sram_size = 0;
    cart_has_eeprom = 0;

    File file;
    file.f = std::fopen(path, "rb");
    if (!file.f) return fail(std::strerror(errno));
    uint8_t footer[10];
    if (std::fseek(file.f, -10, SEEK_END) != 0 || std::fread(footer, 1, 10, file.f) != 10)
        return fail("file is too short to hold a cartridge footer");

    for (const RomSize& row : kRomSizes) {
        if (row.code == footer[4]) {
            rom_bank_count = row.blocks;
            break;
        }
    }
    if (rom_bank_count == 0) {
        char why[64];
        std::snprintf(why, sizeof why, "unknown ROM size code 0x%02X in the footer", footer[4]);
        return fail(why);
    }
    for (const SaveType& row : kSaveTypes) {
        if (row.code == footer[5]) {
            sram_bank_count = row.banks;
            sram_size = row.size;
            cart_has_eeprom = row.eeprom;
            break;
        }
    }
    if (footer[0] == 0x01 && footer[2] == 0x16) {
        sram_bank_count = 1;
        sram_size = 32768;
        cart_has_eeprom = 0;
    }

    for (int32_t i = rom_bank_count - 1; i >= 0; --i) {
        const long offset = static_cast<long>(i - rom_bank_count) * static_cast<long>(kBankSize);
        uint8_t* block = new (std::nothrow) uint8_t[kBankSize];
        if (!block) return fail("out of memory");
        rom_banks[256 - rom_bank_count + i] = block;
        if (std::fseek(file.f, offset, SEEK_END) != 0 || std::fread(block, 1, kBankSize, file.f) != kBankSize) {
            char why[96];
            std::snprintf(why, sizeof why, "file is shorter than the %d KB of ROM its footer declares",
                          rom_bank_count * 64);
            return fail(why);
        }
    }
    std::fclose(file.f);
    file.f = nullptr;

    for (int32_t j = 0; j < sram_bank_count; ++j) {
        uint8_t* block = new (std::nothrow) uint8_t[kBankSize]();
        if (!block) return fail("out of memory");
        sram_banks[j] = block;
    }

    if (sram_size == 0) {
        save_path.clear();
    } else {
        File save;
        save.f = std::fopen(save_path.c_str(), "rb");
        if (save.f) {
            const size_t bytes = static_cast<size_t>(sram_size < 65536 ? sram_size : 65536);
            for (int32_t j = 0; j < sram_bank_count; ++j) {
                if (std::fread(sram_banks[j], 1, bytes, save.f) != bytes) {
                    char why[96];
                    std::snprintf(why, sizeof why, "save file %s is shorter than %d bytes", save_path.c_str(),
                                  sram_size);
                    return fail(why);
                }
            }
        }
    }

    vertical_game = footer[6] & 1;
    reset_machine();
    return 0;
}

void reset_machine() {
    bank_base[0] = internal_ram;
    bank_base[1] = cart_has_eeprom ? unmapped_bank : sram_banks[0];
    cart_eeprom.data = cart_has_eeprom ? sram_banks[0] : nullptr;
    cart_eeprom.write_enabled = 0;
    take_sprite_snapshot();
    io::port_write(0x07, 0x00);
    io::port_write(0x14, 0x01);
    std::memset(palette_shadow, 0, sizeof palette_shadow);
    std::memset(color_palette, 0, sizeof color_palette);
    for (uint32_t p = 0x1C; p < 0x40; ++p) io::port_write(p, kStartupPalettePorts[p - 0x1C]);
    io::port_write(0x01, 0x00);
    io::port_write(0x8F, 0x03);
    io::port_write(0x91, 0x80);
    io::port_write(0xA0, 0x02);
    io::port_write(0xB3, 0x04);
    io_ports[0xC0] = 0x0F;
    for (int k = 0; k < 12; ++k) bank_base[4 + k] = rom_banks[0xF4 + k];
    io::port_write(0xC2, 0xFF);
    io::port_write(0xC3, 0xFF);
    wave_base = kNoWaveArea;
    for (int c = 0; c < 6; ++c) sound::channel_reset(c);
    cpu::cpu_reset();
    cpu::cpu_set_reg(6, 0x2000);
    std::memcpy(&internal_ram[0x75AC], "A_C1n_c1", 8);
}

SaveResult write_save_memory() {
    SaveResult result{true, {}};
    if (!save_path.empty() && sram_bank_count > 0) {
        const size_t bytes = static_cast<size_t>(sram_size < 65536 ? sram_size : 65536);
        // Write beside the old save and rename over it only when complete, so
        // a failure part-way never replaces a good save with a damaged one.
        const std::string temp = save_path + ".tmp";
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) {
            result = {false, save_path + ": cannot write the save file: " + std::strerror(errno)};
        } else {
            bool ok = true;
            for (int32_t j = 0; j < sram_bank_count && ok; ++j) ok = std::fwrite(sram_banks[j], 1, bytes, f) == bytes;
            ok = std::fflush(f) == 0 && ok;
#if defined(__unix__) || defined(__APPLE__)
            ok = ok && fsync(fileno(f)) == 0;
#endif
            const int saved_errno = errno;
            ok = std::fclose(f) == 0 && ok;
            std::error_code ec;
            if (ok) std::filesystem::rename(temp, save_path, ec);
            if (!ok || ec) {
                std::remove(temp.c_str());
                result = {false, save_path + ": cannot write the save file: " +
                                     (ec ? ec.message() : std::string(std::strerror(saved_errno)))};
            }
        }
    }
    return result;
}

SaveResult save_cartridge_memory() {
    const SaveResult result = write_save_memory();
    release_blocks();
    forget_save_memory();
    return result;
}

}  // namespace volarion::core
