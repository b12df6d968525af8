#include "core/core.h"
#include "io/interrupts.h"

#include "io/port_map.h"
#include "io/serial.h"

namespace volarion::io {


void irq_status_write(core::Core&, uint32_t, uint8_t) {}  // reads show the latch

// An acknowledge clears the latched requests it names; a level that stays
// asserted (the serial send buffer, empty) is latched again at once.
void irq_ack_write(core::Core& hw, uint32_t, uint8_t value) {
    hw.mem.io_ports[kPortIrqAck] &= static_cast<uint8_t>(~value);
    serial_assert_request(hw);
}

void irq_enable_write(core::Core& hw, uint32_t, uint8_t value) {
    hw.mem.io_ports[kPortIrqEnable] = value;
    serial_assert_request(hw);
    // A request the new mask lets through is seen before the next instruction.
    core::end_budget(hw);
}

}  // namespace volarion::io
