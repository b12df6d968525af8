#include "io/interrupts.h"

#include "io/port_map.h"

namespace volarion::io {

using core::io_ports;

void irq_status_write(core::Core&, uint32_t, uint8_t) {}  // reads show the latch

void irq_ack_write(core::Core&, uint32_t, uint8_t value) { io_ports[kPortIrqAck] &= static_cast<uint8_t>(~value); }

}  // namespace volarion::io
