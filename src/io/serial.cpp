#include "core/core.h"
#include "io/serial.h"

#include <array>

#include "core/clock.h"
#include "io/interrupts.h"
#include "io/port_map.h"

namespace volarion::io {

namespace {

// 0xB1 reads the last byte received (none here: 0); 0xB3 reads bits 7, 6
// and 2 (WSHWTest: 0x00 after writing 0x00, 0xC4 after 0xFF). Both start
// at 0 (the start-up tables give 0xB1 as varying).
constexpr std::array<PortEntry, 2> kSerialPorts = {{
    {0xB1, kAll, kAll, kAll, 0x00, 0x00},
    {0xB3, 0x00C4, 0x00C4, 0x00C4, 0x00, 0x00},
}};

uint8_t& status(core::Core& hw) { return hw.serial.status; }
bool sending(const core::Core& hw) { return hw.clock.due[core::kEventSerial] != core::kNever; }

}  // namespace

std::span<const PortEntry> serial_port_table() { return kSerialPorts; }

uint8_t serial_read(const core::Core& hw, uint32_t port) { return port == kPortSerialStatus ? hw.serial.status : 0; }

void serial_assert_request(core::Core& hw) {
    if (status(hw) & kSerialSendEmpty) request_interrupt(hw, kIrqSerialSend);
}

void serial_data_write(core::Core& hw, uint32_t, uint8_t) {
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
    // Switched off, the port drops a byte it was sending (not measured).
    if (!(value & kSerialEnable)) core::schedule(hw.clock, core::kEventSerial, core::kNever);
    const bool empty = (value & kSerialEnable) && !sending(hw);
    status(hw) = static_cast<uint8_t>((value & (kSerialEnable | kSerialFast)) | (empty ? kSerialSendEmpty : 0));
    serial_assert_request(hw);
    core::end_budget(hw);
}

void serial_event(core::Core& hw) {
    core::schedule(hw.clock, core::kEventSerial, core::kNever);
    if (status(hw) & kSerialEnable) status(hw) |= kSerialSendEmpty;
    serial_assert_request(hw);
}

}  // namespace volarion::io
