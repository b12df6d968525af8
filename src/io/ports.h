// Writes to the console's I/O ports and their side effects.
#pragma once

#include <cstdint>

namespace volarion::io {

// Stores a byte into the port (or a value derived from it) and performs the
// port's side effect. Ports of 0x100 and above are ignored.
void port_write(uint32_t port, uint8_t value);

}  // namespace volarion::io
