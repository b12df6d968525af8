#include "core/core.h"
#include "io/interrupts.h"

#include "io/port_map.h"

namespace volarion::io {


void irq_status_write(core::Core&, uint32_t, uint8_t) {}  // reads show the latch

void irq_ack_write(core::Core& hw, uint32_t, uint8_t value) { hw.mem.io_ports[kPortIrqAck] &= static_cast<uint8_t>(~value); }

void irq_enable_write(core::Core& hw, uint32_t, uint8_t value) {
    hw.mem.io_ports[kPortIrqEnable] = value;
    // A request the new mask lets through is seen before the next instruction.
    core::end_budget(hw);
}

}  // namespace volarion::io
