// The keypad: port 0xB5 selects button groups in bits 4-6 and reads the
// selected buttons in bits 0-3; releasing a button raises the key interrupt.
#pragma once

#include "core/core.h"

#include <atomic>
#include <cstdint>

namespace volarion::core {

// The twelve console buttons as the front end holds them: bits 0-3 read
// when port 0xB5 bit 4 is set, 4-7 with bit 5, 8-11 with bit 6. Written by
// the window thread, read here.
extern std::atomic<uint32_t> key_state;
// The buttons as the keypad last saw them at its once-a-frame scan.
extern uint32_t prev_key_state;

}  // namespace volarion::core

namespace volarion::io {

// Port 0xB5 write: keeps the group selection and latches the buttons.
void keypad_write(core::Core& hw, uint32_t port, uint8_t value);
// Ports 0xB5 bits 0-3 from the groups selected in its bits 4-6.
void latch_keypad();
// The once-a-frame scan: latches, and raises the key interrupt when a
// button was released since the last scan.
void keypad_tick();

}  // namespace volarion::io
