// Reads and writes of the console's I/O ports. The port table only
// dispatches: a write goes to the writer of the block the port belongs to;
// a read takes what the block holds for the port and applies the read mask
// of the running console and mode (the blocks' PortEntry tables). Ports no
// block keeps in its own struct (the LCD's, the sound block's, the system
// and serial ports) are held in the port array (Memory::io_ports).
#pragma once

#include <cstdint>

#include "io/port_table.h"
#include "volarion/machine.h"

namespace volarion::core {
struct Core;
}

namespace volarion::io {

// The byte a program reads from a port (0 to 0x10000; ports from 0x100 up
// read 0). The sound block's running registers are first brought up to
// the cycle counter.
uint8_t port_read(core::Core& hw, uint32_t port);
// The same without running the sound block: what a program would read if
// the block had been brought up to date (a look that changes nothing).
uint8_t port_peek(const core::Core& hw, uint32_t port);

// Stores a byte into the port (or a value derived from it) and performs the
// port's side effect, through the writer of the block the port belongs to.
// Ports of 0x100 and above are ignored.
void port_write(core::Core& hw, uint32_t port, uint8_t value);

// True when the port's byte is held in the port array (and saved with it);
// false for the ports of the blocks with their own structs.
bool port_in_array(uint32_t port);

// The read masks of every port 0x00-0xFF in one mode, gathered from the
// blocks' tables.
const PortMask* read_masks_for(PortMode mode);
// The value the boot code leaves in a port (0x00-0xFF).
uint8_t startup_value(Model model, uint32_t port);

}  // namespace volarion::io
