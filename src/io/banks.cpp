#include "io/banks.h"

#include "core/core.h"
#include "io/eeprom.h"

#include "cpu/cpu.h"
#include "io/port_map.h"
#include "io/port_table.h"

#include <array>

namespace volarion::io {

using namespace core;

namespace {

// Code at CS 0x4000 and above runs from banks 4-15.
constexpr uint32_t kFirstSwitchedSegment = 0x4000;
constexpr int kRegCs = 12;


}  // namespace

uint8_t bank_port_read(const core::Core& hw, uint32_t port) { return hw.banks.registers[port - kPortRomBankBase]; }

void bank_port_write(core::Core& hw, uint32_t port, uint8_t value) {
    Banks& b = hw.banks;
    switch (port) {
        case kPortRomBankBase:
            // Code running in banks 4-15 executes one more instruction under
            // the old mapping before the banks move. When that instruction
            // writes port 0xC0 itself, it does not step again: a run of such
            // writes would otherwise nest one call per instruction and never
            // end once IP wraps.
            if (cpu::cpu_get_reg(hw, kRegCs) >= kFirstSwitchedSegment && !b.bank_switch_step) {
                b.bank_switch_step = true;
                cpu::cpu_step(hw);
                b.bank_switch_step = false;
            }
            for (int k = 4; k < 16; ++k) hw.mem.bank_base[k] = b.rom_banks[(value & 0x0F) * 16 + k];
            break;
        case kPortSramBank:
            if (value < b.sram_bank_count) hw.mem.bank_base[1] = b.sram_banks[value];
            break;
        default: hw.mem.bank_base[port - kPortRomBankBase] = b.rom_banks[value]; break;
    }
    b.registers[port - kPortRomBankBase] = value;
}

void map_banks(core::Core& hw, int32_t sram_block) {
    const Banks& b = hw.banks;
    Memory& mem = hw.mem;
    mem.bank_base[0] = mem.internal_ram;
    mem.bank_base[1] = hw.eeprom.cart_present ? mem.unmapped_bank : b.sram_banks[sram_block];
    mem.bank_base[2] = b.rom_banks[b.registers[kPortRomBank2 - kPortRomBankBase]];
    mem.bank_base[3] = b.rom_banks[b.registers[kPortRomBank3 - kPortRomBankBase]];
    for (int k = 4; k < 16; ++k) mem.bank_base[k] = b.rom_banks[(b.registers[0] & 0x0F) * 16 + k];
}

int32_t sram_block_of(const core::Core& hw) {
    for (int32_t j = 0; j < hw.banks.sram_bank_count; ++j)
        if (hw.mem.bank_base[1] == hw.banks.sram_banks[j]) return j;
    return 0;
}

}  // namespace volarion::io

namespace volarion::io {

namespace {

// The cartridge's ports 0xC0-0xFF belong to the cartridge, not the console,
// and no public test program measures them: these masks are chosen for the
// cartridges Volarion runs (bank registers, EEPROM and clock ports up to
// 0xCB) and are unverified. Those ports read back every bit written; the
// ports above 0xCB read as the console's absent ports do (0x90 on the mono
// console, 0 on the colour one). 0xC0 starts at 0x0F, 0xC2 and 0xC3 at 0xFF
// (the last banks, as at power-on), the rest at 0.
constexpr auto kCartridgePorts = [] {
    std::array<PortEntry, 0x40> t{};
    for (uint8_t i = 0; i < 0x40; ++i) {
        const uint8_t p = static_cast<uint8_t>(0xC0 + i);
        const uint8_t start = p == 0xC0 ? 0x0F : (p == 0xC2 || p == 0xC3) ? 0xFF : 0x00;
        t[i] = p <= 0xCB ? PortEntry{p, kAll, kAll, kAll, start, start} : PortEntry{p, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00};
    }
    return t;
}();

}  // namespace

std::span<const PortEntry> bank_port_table() { return kCartridgePorts; }

}  // namespace volarion::io
