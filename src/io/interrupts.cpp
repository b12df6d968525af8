#include "io/interrupts.h"

#include <bit>

#include "io/port_map.h"

namespace volarion::io {

using core::io_ports;

void request_interrupt(uint8_t irq) {
    if (io_ports[kPortIrqEnable] & irq) io_ports[kPortIrqAck] |= irq;
}

uint8_t pending_interrupts() { return io_ports[kPortIrqAck]; }

uint32_t interrupt_vector_address(uint8_t pending) {
    const int level = std::bit_width(pending) - 1;
    return (static_cast<uint32_t>(io_ports[kPortIrqBase]) + level) * 4;
}

void irq_status_write(uint32_t, uint8_t) {}  // reads show the latch

void irq_ack_write(uint32_t, uint8_t value) { io_ports[kPortIrqAck] &= static_cast<uint8_t>(~value); }

}  // namespace volarion::io
