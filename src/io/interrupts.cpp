#include "core/core.h"
#include "io/interrupts.h"

#include <array>

#include "io/port_map.h"
#include "io/serial.h"
#include "io/port_table.h"

namespace volarion::io {


void irq_status_write(core::Core&, uint32_t, uint8_t) {}  // reads show the latch

// An acknowledge clears the latched requests it names; a level that stays
// asserted (the serial send buffer, empty) is latched again at once.
void irq_ack_write(core::Core& hw, uint32_t, uint8_t value) {
    hw.mem.io_ports[kPortIrqStatus] &= static_cast<uint8_t>(~value);
    serial_assert_request(hw);
}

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

void irq_enable_write(core::Core& hw, uint32_t, uint8_t value) {
    hw.mem.io_ports[kPortIrqEnable] = value;
    serial_assert_request(hw);
    // A request the new mask lets through is seen before the next instruction.
    core::end_budget(hw);
}

}  // namespace volarion::io
