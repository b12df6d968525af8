// The serial port (ports 0xB1 data, 0xB3 status and control) with nothing
// connected: a byte written to the send buffer shifts out at the selected
// rate, then the buffer reads empty again and raises the send interrupt;
// no byte is ever received, so 0xB1 reads 0.
#pragma once

#include <cstdint>
#include <span>

#include "io/port_table.h"

namespace volarion::core {
struct Core;
}

namespace volarion::io {

// Port 0xB3: bit 7 enables the port, bit 6 selects 38400 baud (else 9600);
// bit 2 reads 1 while the port is enabled and its send buffer empty; bits 1
// and 0 (overrun, byte received) read 0 here.
inline constexpr uint8_t kSerialEnable = 0x80;
inline constexpr uint8_t kSerialFast = 0x40;
inline constexpr uint8_t kSerialSendEmpty = 0x04;
// A byte on the line is a start bit, 8 data bits and a stop bit: at 9600
// baud 3200 CPU cycles, at 38400 800. Documented framing, not measured by
// the test programs here.
inline constexpr uint64_t kSerialByteCyclesSlow = 3'072'000ull * 10 / 9600;
inline constexpr uint64_t kSerialByteCyclesFast = 3'072'000ull * 10 / 38400;

struct Serial {
    // Port 0xB3 as it reads: bits 7 and 6 as written, bit 2 the send buffer
    // empty. When the byte being sent has shifted out is the clock's
    // kEventSerial.
    uint8_t status = 0;

    template <class Io>
    void serialize(Io& io) {
        io(status);
        io.check((status & ~(kSerialEnable | kSerialFast | kSerialSendEmpty)) == 0, "serial: status");
    }
};

// Ports 0xB1 (no byte is ever received: 0) and 0xB3: what each holds (the
// read mask applies on top), and the writes.
uint8_t serial_read(const core::Core& hw, uint32_t port);
void serial_data_write(core::Core& hw, uint32_t port, uint8_t value);    // 0xB1
void serial_status_write(core::Core& hw, uint32_t port, uint8_t value);  // 0xB3
// The send buffer has shifted its byte out (kEventSerial).
void serial_event(core::Core& hw);
// The send interrupt is a level: requested while the port is enabled, its
// buffer empty and the request enabled in port 0xB2; an acknowledge does
// not clear it while it stays asserted (WSHWTest's README, interrupt
// manager). Latches it when asserted.
void serial_assert_request(core::Core& hw);

std::span<const PortEntry> serial_port_table();

}  // namespace volarion::io
