#include "core/core.h"
#include "io/serial.h"

#include "core/clock.h"
#include "io/interrupts.h"
#include "io/port_map.h"

namespace volarion::io {

namespace {

uint8_t& status(core::Core& hw) { return hw.mem.io_ports[kPortSerialStatus]; }

}  // namespace

void serial_assert_request(core::Core& hw) {
    const uint8_t s = status(hw);
    if ((s & kSerialEnable) && (s & kSerialSendEmpty)) request_interrupt(hw, kIrqSerialSend);
}

void serial_data_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.io_ports[port] = value;
    if (!(status(hw) & kSerialEnable)) return;
    // A byte written while one is shifting out replaces it in the buffer; the
    // buffer empties a byte's time after the last write.
    status(hw) &= static_cast<uint8_t>(~kSerialSendEmpty);
    const uint64_t byte = (status(hw) & kSerialFast) ? kSerialByteCyclesFast : kSerialByteCyclesSlow;
    core::schedule(hw.clock, core::kEventSerial, core::now(hw) + byte);
    // The event may fall before the CPU's budget ends.
    core::end_budget(hw);
}

void serial_status_write(core::Core& hw, uint32_t, uint8_t value) {
    // Switched off, the port drops a byte it was sending: the buffer reads
    // empty (not measured).
    if (!(value & kSerialEnable)) {
        status(hw) |= kSerialSendEmpty;
        core::schedule(hw.clock, core::kEventSerial, core::kNever);
    }
    status(hw) = static_cast<uint8_t>((value & (kSerialEnable | kSerialFast)) | (status(hw) & kSerialSendEmpty));
    serial_assert_request(hw);
    core::end_budget(hw);
}

void serial_event(core::Core& hw) {
    core::schedule(hw.clock, core::kEventSerial, core::kNever);
    status(hw) |= kSerialSendEmpty;
    serial_assert_request(hw);
}

}  // namespace volarion::io
