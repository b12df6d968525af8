// Writes to the console's I/O ports and their side effects.
#pragma once

#include "core/core.h"

#include <cstdint>

#include "core/memory.h"
#include "io/port_map.h"
#include "sound/sound.h"

namespace volarion::io {

// The byte a program reads from a port (0 to 0x10000; 0x10000 reads 0).
inline uint8_t port_read(core::Core& hw, uint32_t port) {
    // The sound block's running registers are brought up to this cycle.
    if (sound::live_port(port)) sound::sync(hw);
    return hw.mem.io_ports[port == kPortIrqStatus ? kPortIrqAck : port];
}

// Stores a byte into the port (or a value derived from it) and performs the
// port's side effect, through the writer of the block the port belongs to.
// Ports of 0x100 and above are ignored.
void port_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
