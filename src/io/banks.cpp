#include "core/core.h"
#include "io/banks.h"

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

void rom_bank_base_write(core::Core& hw, uint32_t, uint8_t value) {
    // Code running in banks 4-15 executes one more instruction under the
    // old mapping before the banks move. When that instruction writes port
    // 0xC0 itself, it does not step again: a run of such writes would
    // otherwise nest one call per instruction and never end once IP wraps.
    if (cpu::cpu_get_reg(hw, kRegCs) >= kFirstSwitchedSegment && !hw.mem.bank_switch_step) {
        hw.mem.bank_switch_step = true;
        cpu::cpu_step(hw);
        hw.mem.bank_switch_step = false;
    }
    for (int k = 4; k < 16; ++k) hw.mem.bank_base[k] = hw.mem.rom_banks[(value & 0x0F) * 16 + k];
    hw.mem.io_ports[kPortRomBankBase] = value;
}

void sram_bank_write(core::Core& hw, uint32_t port, uint8_t value) {
    if (value < hw.mem.sram_bank_count) hw.mem.bank_base[1] = hw.mem.sram_banks[value];
    hw.mem.io_ports[port] = value;
}

void rom_bank_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.bank_base[port - kPortRomBankBase] = hw.mem.rom_banks[value];
    hw.mem.io_ports[port] = value;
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
