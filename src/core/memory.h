// The console's 20-bit address space, internal RAM, cartridge ROM and save
// blocks, the I/O port array, palette RAM with its host-colour table and the
// monochrome shade tables.
#pragma once

#include <cstdint>
#include <cstring>

namespace volarion::core {

inline constexpr uint32_t kBankSize = 0x10000;

// Pointer to the 64 KB block each of the 16 banks reads from.
extern uint8_t* bank_base[16];

using BankWrite = void (*)(uint32_t linear, uint8_t value);
// Write rule of each bank: internal RAM, save RAM, ignored (ROM).
extern const BankWrite bank_write[16];

extern uint8_t internal_ram[kBankSize];
extern uint8_t* rom_banks[1024];
extern int32_t rom_bank_count;
extern uint8_t* sram_banks[1024];
extern int32_t sram_bank_count;
extern int32_t sram_size;
// Stands for every unmapped ROM or save bank; reads 0xFF.
extern uint8_t unmapped_bank[kBankSize];

// Every I/O port, indexed by the full 16-bit port number. One extra byte at
// 0x10000 so that a word read at port 0xFFFF takes 0 for its high byte.
extern uint8_t io_ports[0x10001];

// Bytes 0-511 mirror palette RAM (internal RAM 0xFE00-0xFFFF); bytes
// 512-527 hold the eight shade-pool colours in the same two-byte form.
extern uint8_t palette_shadow[528];
// Host colours: palette p colour c at 16p + c, shade pool at 256-263.
extern uint16_t color_palette[264];
extern const uint8_t shade_table[16];
extern uint8_t shade_pool[8];

inline constexpr int32_t kNoWaveArea = -1;
// Offset in internal RAM of the 64-byte sound wave area, or kNoWaveArea.
extern int32_t wave_base;
extern uint32_t screen1_map;
extern uint32_t screen2_map;

struct EepromState {
    uint8_t* data;           // 16-bit words, low byte first; null when absent
    uint32_t write_enabled;  // set and cleared by the enable/disable commands
};
extern EepromState cart_eeprom;
extern EepromState internal_eeprom;
extern uint32_t cart_has_eeprom;
extern int32_t vertical_game;

// Console colour (blue bits 0-3 and green 4-7 of low, red 0-3 of high) to
// RGB565, each 4-bit component in the top bits of its field.
constexpr uint16_t palette_to_rgb565(uint8_t low, uint8_t high) {
    return static_cast<uint16_t>(((high & 0x0F) << 12) | ((low & 0xF0) << 3) | ((low & 0x0F) << 1));
}
void update_color(int index);

void write_internal_ram(uint32_t linear, uint8_t value);
void write_save_bank(uint32_t linear, uint8_t value);
void write_ignored(uint32_t linear, uint8_t value);

inline uint8_t mem_read_byte(uint32_t linear) {
    return bank_base[(linear >> 16) & 0xF][linear & 0xFFFF];
}

inline uint16_t mem_read_word(uint32_t linear) {
    // Below the last byte of a bank both bytes come from one block: one
    // lookup and one load, low byte first.
    if ((linear & 0xFFFF) != 0xFFFF) {
        const uint8_t* p = bank_base[(linear >> 16) & 0xF] + (linear & 0xFFFF);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    return static_cast<uint16_t>(mem_read_byte(linear) | (mem_read_byte(linear + 1) << 8));
}

// True when the len bytes from linear on lie in internal RAM below palette
// RAM and outside the sound wave area: a store there has nothing to do but
// write the RAM, so it may skip the hooks of write_internal_ram.
inline bool plain_ram_block(uint32_t linear, uint32_t len) {
    const uint32_t offset = linear & 0xFFFF;
    const uint32_t wave = static_cast<uint32_t>(wave_base);
    return (linear & 0xF0000) == 0 && offset + len <= 0xFE00 && ((offset - wave) & 0xFFFF) >= 64 &&
           ((wave - offset) & 0xFFFF) >= len;
}

inline void mem_write_byte(uint32_t linear, uint8_t value) {
    const uint32_t bank = (linear >> 16) & 0xF;
    if (bank == 0) {
        const uint32_t offset = linear & 0xFFFF;
        if (offset < 0xFE00 && ((offset - static_cast<uint32_t>(wave_base)) & 0xFFFF) >= 64)
            internal_ram[offset] = value;  // no palette byte, no wave byte
        else
            write_internal_ram(linear, value);
    } else if (bank == 1) {
        write_save_bank(linear, value);
    }
    // Banks 2-15 are ROM: the write is dropped.
}

inline void mem_write_word(uint32_t linear, uint16_t value) {
    if (plain_ram_block(linear, 2)) {
        // Both bytes, low byte first, in one store.
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        std::memcpy(internal_ram + (linear & 0xFFFF), bytes, 2);
        return;
    }
    mem_write_byte(linear, static_cast<uint8_t>(value));
    mem_write_byte(linear + 1, static_cast<uint8_t>(value >> 8));
}

}  // namespace volarion::core
