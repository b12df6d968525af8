#include "io/dma.h"

#include "core/core.h"
#include "core/memory.h"

#include "cpu/cpu.h"
#include "io/lcd.h"
#include "io/port_map.h"
#include "io/port_table.h"
#include "io/system.h"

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

// The general DMA cannot read the cartridge's save RAM (bank 1), nor its ROM
// while port 0xA0 sets it slow: such a source stops the transfer (the
// hardware notes). How it stops is not measured; Volarion copies nothing,
// leaves source, destination and length as written, clears the start bit
// (the transfer is over at once) and does not stall the CPU (unverified).
bool source_stops_transfer(const core::Core& hw, uint32_t source) {
    const uint32_t bank = (source >> 16) & 0xF;
    return bank == 1 || (bank >= 2 && slow_rom(hw));
}

void general_dma(core::Core& hw, uint8_t value) {
    GeneralDma& dma = hw.dma;
    if (source_stops_transfer(hw, dma.source)) {
        report_dma(hw, {DmaTransfer::Kind::general, true, dma.source & 0xFFFFF, dma.dest, dma.length, 0, 0, now(hw)});
        dma.control = value & 0x7F;
        return;
    }
    uint32_t source = dma.source;
    uint32_t dest = dma.dest;
    const uint32_t count = dma.length;
    const uint32_t dma_start_source = source, dma_start_dest = dest;
    Lcd& lcd = hw.lcd;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = peek_byte(hw, source);
        const uint32_t offset = dest & 0xFFFF;
        hw.mem.internal_ram[offset] = b;
        if ((offset & 0xFE00) == 0xFE00 && colour_palettes(hw)) {
            lcd.palette_shadow[offset & 0x1FF] = b;
            update_color(hw, static_cast<int>((offset & 0x1FE) / 2));
        }
        ++source;
        ++dest;
    }
    dma.source = source & 0xFFFFFF;
    dma.dest = static_cast<uint16_t>(dest);
    dma.dest_bank = static_cast<uint8_t>(dest >> 16);
    dma.length = 0;
    dma.control = value & 0x7F;
    const int32_t wait = kDmaStartCycles + static_cast<int32_t>((count + 1) / 2) * kDmaCyclesPerWord;
    report_dma(hw, {DmaTransfer::Kind::general, false, dma_start_source & 0xFFFFF, dma_start_dest, count, 0, wait, now(hw)});
    cpu::cpu_stall(hw, wait);
}

// The byte of a register of several ports that `port` names, its first
// port at `first`.
uint8_t byte_of(uint32_t reg, uint32_t port, uint32_t first) { return static_cast<uint8_t>(reg >> (8 * (port - first))); }
template <class T>
void set_byte(T& reg, uint32_t port, uint32_t first, uint8_t value) {
    const uint32_t shift = 8 * (port - first);
    reg = static_cast<T>((reg & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift));
}

}  // namespace

uint8_t general_dma_read(const core::Core& hw, uint32_t port) {
    const GeneralDma& dma = hw.dma;
    switch (port) {
        case kPortDmaSource:
        case kPortDmaSource + 1:
        case kPortDmaSource + 2: return byte_of(dma.source, port, kPortDmaSource);
        case kPortDmaDestBank: return dma.dest_bank;
        case kPortDmaDest:
        case kPortDmaDest + 1: return byte_of(dma.dest, port, kPortDmaDest);
        case kPortDmaLength:
        case kPortDmaLength + 1: return byte_of(dma.length, port, kPortDmaLength);
        default: return dma.control;
    }
}

void general_dma_write(core::Core& hw, uint32_t port, uint8_t value) {
    GeneralDma& dma = hw.dma;
    switch (port) {
        case kPortDmaSource:
        case kPortDmaSource + 1:
        case kPortDmaSource + 2: set_byte(dma.source, port, kPortDmaSource, value); break;
        case kPortDmaDestBank: dma.dest_bank = value; break;
        case kPortDmaDest:
        case kPortDmaDest + 1: set_byte(dma.dest, port, kPortDmaDest, value); break;
        case kPortDmaLength:
        case kPortDmaLength + 1: set_byte(dma.length, port, kPortDmaLength, value); break;
        default:
            if (hw.system.model == Model::mono) return;  // the mono console has no DMA
            if (value & kDmaStart)
                general_dma(hw, value);
            else
                dma.control = value;
            break;
    }
}

}  // namespace volarion::io

namespace volarion::io {

namespace {

// The general DMA's ports 0x40-0x49 and the absent ports after sound
// DMA's, 0x53-0x5F (colour console only: the mono console has none and
// reads 0x90; the colour console in mono mode reads 0). Measured by
// WSHWTest. Port 0x48 reads bit 7 while a copy runs, which here is never
// seen after the write. Everything starts at 0.
constexpr auto kDmaPorts = [] {
    constexpr ReadBack kColor[10] = {
        0x00FE, 0x00FF, 0x000F, 0x0000, 0x00FE, 0x00FF, 0x00FE, 0x00FF,  // 0x40-0x47 source, dest, length
        0x00C0, 0x0000,                                                  // 0x48 control, 0x49
    };
    std::array<PortEntry, 10 + 13> t{};
    for (uint8_t i = 0; i < 10; ++i)
        t[i] = PortEntry{static_cast<uint8_t>(0x40 + i), kAbsentMono, kAbsent, kColor[i], 0x90, 0x00};
    for (uint8_t i = 0; i < 13; ++i) t[10 + i] = PortEntry{static_cast<uint8_t>(0x53 + i), kAbsentMono, kAbsent, kAbsent, 0x90, 0x00};
    return t;
}();

}  // namespace

std::span<const PortEntry> dma_port_table() { return kDmaPorts; }

}  // namespace volarion::io
