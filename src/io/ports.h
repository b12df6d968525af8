// Reads and writes of the console's I/O ports. A write goes to the handler
// of the block the port belongs to; a read returns the stored byte through
// the read mask of the running console and mode (the blocks' PortEntry
// tables).
#pragma once

#include "core/core.h"

#include <cstdint>

#include "core/memory.h"
#include "io/port_map.h"
#include "io/port_table.h"
#include "sound/sound.h"

namespace volarion::io {

// The byte a program reads from a port (0 to 0x10000; ports from 0x100 up
// read 0).
inline uint8_t port_read(core::Core& hw, uint32_t port) {
    if (port >= 0x100) return 0;
    // The sound block's running registers are brought up to this cycle.
    if (sound::live_port(port)) sound::sync(hw);
    const PortMask m = hw.system.read_masks[port];
    return static_cast<uint8_t>((hw.mem.io_ports[port] & m.keep) | m.set);
}

// Stores a byte into the port (or a value derived from it) and performs the
// port's side effect, through the writer of the block the port belongs to.
// Ports of 0x100 and above are ignored.
void port_write(core::Core& hw, uint32_t port, uint8_t value);

// The read masks of every port 0x00-0xFF in one mode, gathered from the
// blocks' tables.
const PortMask* read_masks_for(PortMode mode);
// The value the boot code leaves in a port (0x00-0xFF).
uint8_t startup_value(Model model, uint32_t port);

}  // namespace volarion::io
