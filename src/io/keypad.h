// The keypad: port 0xB5 selects button groups in bits 4-6 and reads the
// selected buttons in bits 0-3; pressing a button raises the key interrupt.
#pragma once

#include <atomic>
#include <cstdint>

namespace volarion::core {

struct Core;

struct KeypadState {
    // The console buttons as the front end holds them (button:: bits): bits
    // 0-3 read when port 0xB5 bit 4 is set, 4-7 with bit 5, 8-11 with bit 6
    // (bit 8 is no button and stays 0).
    std::atomic<uint32_t> key_state{0};
    // The buttons as the keypad last saw them at its once-a-frame scan.
    uint32_t prev_key_state = 0;
};

}  // namespace volarion::core

namespace volarion::io {

// Port 0xB5 write: keeps the group selection and latches the buttons.
void keypad_write(core::Core& hw, uint32_t port, uint8_t value);
// Ports 0xB5 bits 0-3 from the groups selected in its bits 4-6.
void latch_keypad(core::Core& hw);
// The once-a-frame scan (at line 144, where the console raises it too):
// latches, and raises the key interrupt when a button was pressed since the
// last scan.
void keypad_tick(core::Core& hw);

}  // namespace volarion::io
