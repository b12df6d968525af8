#include "io/keypad.h"

#include "core/core.h"

#include "io/interrupts.h"
#include <array>

#include "io/port_map.h"
#include "io/port_table.h"

namespace volarion::io {


namespace {

void latch_buttons(core::Core& hw, uint32_t held) {
    const uint8_t select = hw.keypad.port & 0xF0;
    uint8_t buttons = 0;
    if (select & 0x40) buttons |= (held >> 8) & 0x0F;
    if (select & 0x20) buttons |= (held >> 4) & 0x0F;
    if (select & 0x10) buttons |= held & 0x0F;
    hw.keypad.port = static_cast<uint8_t>(select | buttons);
}

}  // namespace

namespace {

// Port 0xB5 reads its row selection (bits 4-6) and the selected buttons
// (bits 0-3); bit 7 reads 0 (WSHWTest). It starts at 0.
constexpr std::array<PortEntry, 1> kKeypadPorts = {{{0xB5, 0x007F, 0x007F, 0x007F, 0x00, 0x00}}};

}  // namespace

std::span<const PortEntry> keypad_port_table() { return kKeypadPorts; }

uint8_t keypad_read(const core::Core& hw, uint32_t) { return hw.keypad.port; }

void keypad_write(core::Core& hw, uint32_t, uint8_t value) {
    hw.keypad.port = value & 0xF0;
    latch_keypad(hw);
}

void latch_keypad(core::Core& hw) { latch_buttons(hw, hw.keypad.key_state.load(std::memory_order_relaxed)); }

void keypad_tick(core::Core& hw) {
    // One read of key_state serves the latch and the press test, so both
    // see the same buttons even while the window thread changes them.
    const uint32_t held = hw.keypad.key_state.load(std::memory_order_relaxed);
    latch_buttons(hw, held);
    const uint32_t old = hw.keypad.prev_key_state;
    hw.keypad.prev_key_state = held;
    if (held & ~old) request_interrupt(hw, kIrqKey);  // a button went down
}

}  // namespace volarion::io
