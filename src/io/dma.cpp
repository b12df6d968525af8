#include "core/core.h"
#include "io/dma.h"

#include "cpu/cpu.h"
#include "io/port_map.h"

namespace volarion::io {

using namespace core;

namespace {

constexpr uint8_t kDmaStart = 0x80;

// The general DMA moves 16-bit words over the bus while the CPU waits; each
// word costs the CPU this many cycles (an odd count's last byte counts as a
// word). Charging the wait keeps a program that restarts large copies in a
// loop at the same host cost per emulated cycle as any other code.
constexpr int32_t kDmaCyclesPerWord = 2;

void general_dma(core::Core& hw, uint8_t value) {
    uint32_t source = port_address(hw, kPortDmaSource);
    uint32_t dest = port_word(hw, kPortDmaDest);
    const uint32_t count = port_word(hw, kPortDmaLength);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = mem_read_byte(hw, source);
        const uint32_t offset = dest & 0xFFFF;
        hw.mem.internal_ram[offset] = b;
        if ((offset & 0xFE00) == 0xFE00) {
            hw.mem.palette_shadow[offset & 0x1FF] = b;
            update_color(hw, static_cast<int>((offset & 0x1FE) / 2));
        }
        ++source;
        ++dest;
    }
    set_port_address(hw, kPortDmaSource, source);
    set_port_word(hw, kPortDmaDest, dest);
    hw.mem.io_ports[kPortDmaDestBank] = static_cast<uint8_t>(dest >> 16);
    set_port_word(hw, kPortDmaLength, 0);
    hw.mem.io_ports[kPortDmaControl] = value & 0x7F;
    cpu::cpu_stall(hw, static_cast<int32_t>((count + 1) / 2) * kDmaCyclesPerWord);
}

}  // namespace

void general_dma_write(core::Core& hw, uint32_t port, uint8_t value) {
    if (value & kDmaStart)
        general_dma(hw, value);
    else
        hw.mem.io_ports[port] = value;
}

}  // namespace volarion::io
