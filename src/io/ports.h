// Writes to the console's I/O ports and their side effects.
#pragma once

#include <cstdint>

#include "core/memory.h"

namespace volarion::io {

// The interrupt controller's status port, read-only: the requests that are
// latched, which are the bits of the acknowledge port's latch.
inline constexpr uint32_t kPortIrqStatus = 0xB4;
// Acknowledge port: writing 1 bits clears those latched requests. The latch
// itself is kept in this port's byte.
inline constexpr uint32_t kPortIrqAck = 0xB6;

// The byte a program reads from a port (0 to 0x10000; 0x10000 reads 0).
inline uint8_t port_read(uint32_t port) {
    return core::io_ports[port == kPortIrqStatus ? kPortIrqAck : port];
}

// Stores a byte into the port (or a value derived from it) and performs the
// port's side effect. Ports of 0x100 and above are ignored.
void port_write(uint32_t port, uint8_t value);

}  // namespace volarion::io
