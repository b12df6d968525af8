// The interrupt controller: eight request lines latched when enabled in
// port 0xB2 (the latch reads at port 0xB4), acknowledged by writing 1 bits
// to port 0xB6; the highest latched request is offered to the CPU at vector
// port 0xB0 + n.
#pragma once

#include <bit>
#include <cstdint>

#include "core/core.h"

namespace volarion::io {

enum Irq : uint8_t {
    kIrqSerialSend = 1 << 0,
    kIrqKey = 1 << 1,
    kIrqLineCompare = 1 << 4,
    kIrqFrameTimer = 1 << 5,
    kIrqVblank = 1 << 6,
    kIrqLineTimer = 1 << 7,
};

struct InterruptController {
    uint8_t base = 0;     // port 0xB0: the vector of request 0 (bits 3-7)
    uint8_t enable = 0;   // port 0xB2: the requests that may be latched
    uint8_t latched = 0;  // port 0xB4: the requests latched, read only
    uint8_t nmi = 0;      // port 0xB7: bit 4 the low-battery NMI (kept, never raised here)

    template <class Io>
    void serialize(Io& io) {
        // Any byte is a value of each: the read masks leave out what a
        // program cannot see, and a latched request whose line is no longer
        // enabled stays latched until acknowledged.
        io(base);
        io(enable);
        io(latched);
        io(nmi);
    }
};

// Latches a request when its line is enabled.
inline void request_interrupt(core::Core& hw, uint8_t irq) {
    if (hw.irq.enable & irq) hw.irq.latched |= irq;
}
// The latched requests.
inline uint8_t pending_interrupts(const core::Core& hw) { return hw.irq.latched; }
// Address in the vector table of the highest latched request (of a
// non-zero pending set).
inline uint32_t interrupt_vector_address(const core::Core& hw, uint8_t pending) {
    const int level = std::bit_width(pending) - 1;
    return (static_cast<uint32_t>(hw.irq.base) + level) * 4;
}

// Ports 0xB0-0xB7 of the controller: what each holds (the read mask of
// the port applies on top), and the writes: 0xB4 is read only, 0xB6
// acknowledges (and reads 0).
uint8_t irq_port_read(const core::Core& hw, uint32_t port);
void irq_port_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
