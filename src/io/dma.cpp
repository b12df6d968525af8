#include "core/core.h"
#include "io/dma.h"

#include "cpu/cpu.h"
#include "io/lcd.h"
#include "io/port_map.h"
#include "io/port_table.h"

#include <array>

namespace volarion::io {

using namespace core;

namespace {

constexpr uint8_t kDmaStart = 0x80;

// The general DMA moves 16-bit words over the bus while the CPU waits; each
// word costs the CPU this many cycles (an odd count's last byte counts as a
// word). Charging the wait keeps a program that restarts large copies in a
// loop at the same host cost per emulated cycle as any other code.
constexpr int32_t kDmaCyclesPerWord = 2;
// A transfer's start costs the CPU 5 more. Both are documented values that
// no test program here measures (unverified); the transfer ends, and the CPU
// goes on, that many cycles after the write that started it.
constexpr int32_t kDmaStartCycles = 5;

void general_dma(core::Core& hw, uint8_t value) {
    uint32_t source = port_address(hw, kPortDmaSource);
    uint32_t dest = port_word(hw, kPortDmaDest);
    const uint32_t count = port_word(hw, kPortDmaLength);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = mem_read_byte(hw, source);
        const uint32_t offset = dest & 0xFFFF;
        hw.mem.internal_ram[offset] = b;
        if ((offset & 0xFE00) == 0xFE00 && colour_palettes(hw)) {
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
    cpu::cpu_stall(hw, kDmaStartCycles + static_cast<int32_t>((count + 1) / 2) * kDmaCyclesPerWord);
}

}  // namespace

void general_dma_write(core::Core& hw, uint32_t port, uint8_t value) {
    if (hw.system.model == Model::mono) return;  // the mono console has no DMA
    if (value & kDmaStart)
        general_dma(hw, value);
    else
        hw.mem.io_ports[port] = value;
}

}  // namespace volarion::io

namespace volarion::io {

namespace {

// The DMA ports (colour console only: the mono console has none and reads
// 0x90; the colour console in mono mode reads 0). Measured by WSHWTest.
// Port 0x48 reads bit 7 while a copy runs, which here is never seen after
// the write; 0x52 likewise reads bit 7 only while the sound DMA has bytes
// left. Everything starts at 0.
constexpr auto kDmaPorts = [] {
    constexpr ReadBack kColor[0x20] = {
        0x00FE, 0x00FF, 0x000F, 0x0000, 0x00FE, 0x00FF, 0x00FE, 0x00FF,  // 0x40-0x47 source, dest, length
        0x00C0, 0x0000, 0x00FF, 0x00FF, 0x000F, 0x0000, 0x00FF, 0x00FF,  // 0x48 control, 0x4A-0x4C sound source
        0x000F, 0x0000, 0x00DF, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x4E-0x50 sound length, 0x52 control
        0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    };
    std::array<PortEntry, 0x20> t{};
    for (uint8_t i = 0; i < 0x20; ++i)
        t[i] = PortEntry{static_cast<uint8_t>(0x40 + i), kAbsentMono, kAbsent, kColor[i], 0x90, 0x00};
    return t;
}();

}  // namespace

std::span<const PortEntry> dma_port_table() { return kDmaPorts; }

}  // namespace volarion::io
