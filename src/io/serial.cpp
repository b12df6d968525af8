#include "core/core.h"
#include "io/serial.h"

#include <array>

#include "io/port_spec.h"

namespace volarion::io {

namespace {

constexpr uint8_t kSerialEnable = 0x80;
constexpr uint8_t kSerialRate = 0x40;
constexpr uint8_t kSendEmpty = 0x04;

// 0xB1 reads the last byte received (none here: 0); 0xB3 reads bits 7, 6
// and 2 (WSHWTest: 0x00 after writing 0x00, 0xC4 after 0xFF). Both start
// at 0 (the start-up tables give 0xB1 as varying).
constexpr std::array<PortSpec, 2> kSerialPorts = {{
    {0xB1, kAll, kAll, kAll, 0x00, 0x00},
    {0xB3, 0x00C4, 0x00C4, 0x00C4, 0x00, 0x00},
}};

}  // namespace

std::span<const PortSpec> serial_port_specs() { return kSerialPorts; }

void serial_data_write(core::Core&, uint32_t, uint8_t) {}

void serial_status_write(core::Core& hw, uint32_t port, uint8_t value) {
    // Nothing is ever being sent, so the send buffer is empty whenever the
    // port is on.
    hw.mem.io_ports[port] =
        static_cast<uint8_t>((value & (kSerialEnable | kSerialRate)) | ((value & kSerialEnable) ? kSendEmpty : 0));
}

}  // namespace volarion::io
