#include "io/keypad.h"

#include "io/interrupts.h"
#include "io/port_map.h"

namespace volarion::core {

std::atomic<uint32_t> key_state{0};
uint32_t prev_key_state = 0;

}  // namespace volarion::core

namespace volarion::io {

using core::io_ports;

namespace {

void latch_buttons(uint32_t held) {
    const uint8_t select = io_ports[kPortKeypad] & 0xF0;
    uint8_t buttons = 0;
    if (select & 0x40) buttons |= (held >> 8) & 0x0F;
    if (select & 0x20) buttons |= (held >> 4) & 0x0F;
    if (select & 0x10) buttons |= held & 0x0F;
    io_ports[kPortKeypad] = static_cast<uint8_t>(select | buttons);
}

}  // namespace

void keypad_write(core::Core&, uint32_t, uint8_t value) {
    io_ports[kPortKeypad] = value & 0xF0;
    latch_keypad();
}

void latch_keypad() { latch_buttons(core::key_state.load(std::memory_order_relaxed)); }

void keypad_tick() {
    // One read of key_state serves the latch and the release test, so both
    // see the same buttons even while the window thread changes them.
    const uint32_t held = core::key_state.load(std::memory_order_relaxed);
    latch_buttons(held);
    const uint32_t old = core::prev_key_state;
    core::prev_key_state = held;
    if (old & ~held) request_interrupt(kIrqKey);
}

}  // namespace volarion::io
