// The interrupt controller: eight request lines latched in port 0xB6 when
// enabled in port 0xB2, acknowledged by writing 1 bits to port 0xB6; the
// highest latched request is offered to the CPU at vector port 0xB0 + n.
#pragma once

#include <cstdint>

namespace volarion::io {

enum Irq : uint8_t {
    kIrqKey = 1 << 1,
    kIrqLineCompare = 1 << 4,
    kIrqFrameTimer = 1 << 5,
    kIrqVblank = 1 << 6,
    kIrqLineTimer = 1 << 7,
};

// Latches a request when its line is enabled.
void request_interrupt(uint8_t irq);
// The latched requests.
uint8_t pending_interrupts();
// Address in the vector table of the highest latched request (of a
// non-zero pending set).
uint32_t interrupt_vector_address(uint8_t pending);

// Port writes: 0xB4 is read-only; 0xB6 acknowledges.
void irq_status_write(uint32_t port, uint8_t value);
void irq_ack_write(uint32_t port, uint8_t value);

}  // namespace volarion::io
