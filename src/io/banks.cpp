#include "core/core.h"
#include "io/banks.h"

#include "cpu/cpu.h"
#include "io/port_map.h"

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
