// The console's 20-bit address space, internal RAM, cartridge ROM and save
// blocks, the I/O port array, palette RAM with its host-colour table and the
// monochrome shade tables.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/core.h"
#include "volarion/machine.h"

namespace volarion::core {

using BankWrite = void (*)(Core& hw, uint32_t linear, uint8_t value);
// Write rule of each bank: internal RAM, save RAM, ignored (ROM).
extern const BankWrite bank_write[16];
extern const uint8_t shade_table[16];

// Console colour (blue bits 0-3 and green 4-7 of low, red 0-3 of high) to
// RGB565, each 4-bit component widened to its field (rgb565_from_rgb444).
constexpr uint16_t palette_to_rgb565(uint8_t low, uint8_t high) {
    return rgb565_from_rgb444(high & 0x0Fu, (low >> 4) & 0x0Fu, low & 0x0Fu);
}
void update_color(core::Core& hw, int index);

void write_internal_ram(core::Core& hw, uint32_t linear, uint8_t value);
void write_save_bank(core::Core& hw, uint32_t linear, uint8_t value);
void write_ignored(Core& hw, uint32_t linear, uint8_t value);

// The bus waits of an access of a byte or a word to `bank` (Memory's
// byte_wait and word_wait), run up for the CPU to count.
inline void bus_wait(core::Core& hw, const uint8_t* waits, uint32_t bank) {
    if (const uint8_t w = waits[bank]) [[unlikely]]
        hw.mem.pending_wait += w;
}

// A byte as the bus reads it, with no bus cycle of the CPU's: for code
// fetch (which counts its own waits), DMA and the debugger.
inline uint8_t peek_byte(const core::Core& hw, uint32_t linear) { return hw.mem.bank_base[(linear >> 16) & 0xF][linear & 0xFFFF]; }

inline uint8_t mem_read_byte(core::Core& hw, uint32_t linear) {
    const uint32_t bank = (linear >> 16) & 0xF;
    bus_wait(hw, hw.mem.byte_wait, bank);
    return hw.mem.bank_base[bank][linear & 0xFFFF];
}

inline uint16_t mem_read_word(core::Core& hw, uint32_t linear) {
    // Below the last byte of a bank both bytes come from one block: one
    // lookup and one load, low byte first.
    if ((linear & 0xFFFF) != 0xFFFF) {
        const uint32_t bank = (linear >> 16) & 0xF;
        bus_wait(hw, hw.mem.word_wait, bank);
        const uint8_t* p = hw.mem.bank_base[bank] + (linear & 0xFFFF);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    return static_cast<uint16_t>(mem_read_byte(hw, linear) | (mem_read_byte(hw, linear + 1) << 8));
}

// True when the len bytes from linear on lie in internal RAM below palette
// RAM (or, on the mono console, within its 16 KB) and outside the sound wave area: a store there has nothing to do but
// write the RAM, so it may skip the hooks of write_internal_ram. Addresses
// from 0x100000 up, which wrap into internal RAM, take the general path.
inline bool plain_ram_block(core::Core& hw, uint32_t linear, uint32_t len) {
    // One of the len bytes lies in the 64-byte wave area exactly when the
    // distance of the last byte from the area's start, modulo 64 KB, is
    // below 63 + len.
    const uint32_t wave = static_cast<uint32_t>(hw.wave_area.base);
    // The bound is never above 0xFE00 (which the compiler is told, so that
    // the stores the callers make stay within internal RAM).
    const uint32_t end = hw.mem.plain_ram_end < 0xFE00 ? hw.mem.plain_ram_end : 0xFE00;
    return linear + len <= end && ((linear - wave + len - 1) & 0xFFFF) >= 63 + len;
}

// A store of one byte outside plain RAM, without its bus waits.
inline void store_byte(core::Core& hw, uint32_t linear, uint8_t value) {
    const uint32_t bank = (linear >> 16) & 0xF;
    if (bank == 0) {
        // Above the mono console's 16 KB a store goes nowhere (as
        // write_internal_ram says): dropped here without the call.
        if ((linear & 0xFFFF) >= kMonoRamBytes && hw.system.model == Model::mono) return;
        write_internal_ram(hw, linear, value);
    }
    else if (bank == 1)
        write_save_bank(hw, linear, value);
    // Banks 2-15 are ROM: the write is dropped (its bus cycle is made).
}

inline void mem_write_byte(core::Core& hw, uint32_t linear, uint8_t value) {
    if (plain_ram_block(hw, linear, 1)) {
        hw.mem.internal_ram[linear] = value;
        return;
    }
    bus_wait(hw, hw.mem.byte_wait, (linear >> 16) & 0xF);
    store_byte(hw, linear, value);
}

inline void mem_write_word(core::Core& hw, uint32_t linear, uint16_t value) {
    if (plain_ram_block(hw, linear, 2)) {
        // Both bytes, low byte first, in one store.
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        std::memcpy(hw.mem.internal_ram + linear, bytes, 2);
        return;
    }
    bus_wait(hw, hw.mem.word_wait, (linear >> 16) & 0xF);
    store_byte(hw, linear, static_cast<uint8_t>(value));
    store_byte(hw, linear + 1, static_cast<uint8_t>(value >> 8));
}

}  // namespace volarion::core
