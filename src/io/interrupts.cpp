#include "io/interrupts.h"

#include <array>

#include "io/port_map.h"
#include "io/port_table.h"
#include "io/serial.h"

namespace volarion::io {

namespace {

// The interrupt controller's ports as the consoles read them back
// (WSHWTest): the vector base keeps bits 3-7, the latch (0xB4) ignores
// writes, the acknowledge port reads 0, 0xB7 keeps bit 4 (NMI on low
// battery). All start at 0.
constexpr std::array<PortEntry, 5> kInterruptPorts = {{
    {0xB0, 0x00F8, 0x00F8, 0x00F8, 0x00, 0x00},
    {0xB2, kAll, kAll, kAll, 0x00, 0x00},
    {0xB4, kAll, kAll, kAll, 0x00, 0x00},
    {0xB6, kAbsent, kAbsent, kAbsent, 0x00, 0x00},
    {0xB7, 0x0010, 0x0010, 0x0010, 0x00, 0x00},
}};

}  // namespace

std::span<const PortEntry> interrupt_port_table() { return kInterruptPorts; }

uint8_t irq_port_read(const core::Core& hw, uint32_t port) {
    switch (port) {
        case kPortIrqBase: return hw.irq.base;
        case kPortIrqEnable: return hw.irq.enable;
        case kPortIrqStatus: return hw.irq.latched;
        case kPortNmiControl: return hw.irq.nmi;
        default: return 0;  // the acknowledge port
    }
}

void irq_port_write(core::Core& hw, uint32_t port, uint8_t value) {
    InterruptController& irq = hw.irq;
    switch (port) {
        case kPortIrqBase: irq.base = value; break;
        case kPortIrqEnable:
            irq.enable = value;
            serial_assert_request(hw);
            // A request the new mask lets through is seen before the next
            // instruction.
            core::end_budget(hw);
            break;
        case kPortIrqAck:
            // An acknowledge clears the latched requests it names; a level
            // that stays asserted (the serial send buffer, empty) is latched
            // again at once.
            irq.latched &= static_cast<uint8_t>(~value);
            serial_assert_request(hw);
            break;
        case kPortNmiControl: irq.nmi = value; break;
        default: break;  // the latch (0xB4) is read only
    }
}

}  // namespace volarion::io
