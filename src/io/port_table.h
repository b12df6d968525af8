// How each console reads its I/O ports back, and what its boot code leaves in
// them. Every block keeps a table of PortEntry rows for its own ports, in its
// own file; ports.cpp gathers them into one read mask per console and mode.
#pragma once

#include <cstdint>
#include <span>

#include "volarion/machine.h"

namespace volarion::io {

// A port's read-back in the form the console's own tests measure it: the
// high byte is what a read gives after writing 0x00 (the bits that always
// read 1), the low byte what it gives after writing 0xFF. A read returns
// (stored & low) | high: bits outside both read 0.
using ReadBack = uint16_t;
inline constexpr ReadBack kAbsentMono = 0x9090;  // a port the mono console has not: reads 0x90
inline constexpr ReadBack kAbsent = 0x0000;      // a port that reads 0 whatever was written
inline constexpr ReadBack kAll = 0x00FF;         // every bit reads back

struct PortEntry {
    uint8_t port;
    ReadBack mono;        // the mono console
    ReadBack color_mono;  // the colour console in mono mode (port 0x60 bit 7 clear)
    ReadBack color;       // the colour console in colour mode
    uint8_t start_mono;   // the value the boot code leaves, mono console
    uint8_t start_color;  // the same, colour console
};

// The read mask of one port in one mode, as port_read applies it.
struct PortMask {
    uint8_t keep;  // bits that read what was stored
    uint8_t set;   // bits that read 1
};
constexpr PortMask to_mask(ReadBack r) {
    return PortMask{static_cast<uint8_t>(r & 0xFF & ~(r >> 8)), static_cast<uint8_t>(r >> 8)};
}

// The three modes a program can see: the mono console, and the colour
// console in its mono and colour modes.
enum class PortMode : uint8_t { mono, color_mono, color };
inline constexpr int kPortModes = 3;

// Each block's rows (defined in the block's file).
std::span<const PortEntry> lcd_port_table();
std::span<const PortEntry> dma_port_table();
std::span<const PortEntry> sound_dma_port_table();
std::span<const PortEntry> sound_port_table();
std::span<const PortEntry> system_port_table();
std::span<const PortEntry> timer_port_table();
std::span<const PortEntry> interrupt_port_table();
std::span<const PortEntry> keypad_port_table();
std::span<const PortEntry> serial_port_table();
std::span<const PortEntry> eeprom_port_table();
std::span<const PortEntry> bank_port_table();

}  // namespace volarion::io
