// The serial port's registers as a program sees them with nothing plugged
// in: 0xB1 is the byte received (a write sends a byte and does not change
// what reads), 0xB3 the status: bit 7 enables the port, bit 6 selects the
// rate, bit 2 (the send buffer is empty) reads 1 while the port is enabled.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}

namespace volarion::io {

void serial_data_write(core::Core& hw, uint32_t port, uint8_t value);    // 0xB1
void serial_status_write(core::Core& hw, uint32_t port, uint8_t value);  // 0xB3

}  // namespace volarion::io
