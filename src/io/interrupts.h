// The interrupt controller: eight request lines latched when enabled in
// port 0xB2 (the latch reads at port 0xB4), acknowledged by writing 1 bits
// to port 0xB6; the highest latched request is offered to the CPU at vector
// port 0xB0 + n.
#pragma once

#include "core/core.h"

#include <bit>
#include <cstdint>

#include "io/port_map.h"

namespace volarion::io {

enum Irq : uint8_t {
    kIrqSerialSend = 1 << 0,
    kIrqKey = 1 << 1,
    kIrqLineCompare = 1 << 4,
    kIrqFrameTimer = 1 << 5,
    kIrqVblank = 1 << 6,
    kIrqLineTimer = 1 << 7,
};

// Latches a request when its line is enabled.
inline void request_interrupt(core::Core& hw, uint8_t irq) {
    if (hw.mem.io_ports[kPortIrqEnable] & irq) hw.mem.io_ports[kPortIrqStatus] |= irq;
}
// The latched requests.
inline uint8_t pending_interrupts(core::Core& hw) { return hw.mem.io_ports[kPortIrqStatus]; }
// Address in the vector table of the highest latched request (of a
// non-zero pending set).
inline uint32_t interrupt_vector_address(core::Core& hw, uint8_t pending) {
    const int level = std::bit_width(pending) - 1;
    return (static_cast<uint32_t>(hw.mem.io_ports[kPortIrqBase]) + level) * 4;
}

// Port writes: 0xB4 is read-only; 0xB6 acknowledges (and reads 0).
void irq_status_write(core::Core& hw, uint32_t port, uint8_t value);
void irq_ack_write(core::Core& hw, uint32_t port, uint8_t value);
void irq_enable_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
