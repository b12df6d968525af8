// The keypad: port 0xB5 selects button groups in bits 4-6 and reads the
// selected buttons in bits 0-3; pressing a button raises the key interrupt.
#pragma once

#include <atomic>
#include <cstdint>

namespace volarion::core {
struct Core;
}

namespace volarion::io {

struct Keypad {
    // The console buttons as the front end holds them (button:: bits): bits
    // 0-3 read when port 0xB5 bit 4 is set, 4-7 with bit 5, 8-11 with bit 6
    // (bit 8 is no button and stays 0).
    std::atomic<uint32_t> key_state{0};
    // The buttons as the keypad last saw them at its once-a-frame scan.
    uint32_t prev_key_state = 0;
    // Port 0xB5: the group selection (bits 4-7 as written) and the buttons
    // latched from it (bits 0-3).
    uint8_t port = 0;

    template <class Io>
    void serialize(Io& io) {
        io(port);
        io(prev_key_state);
        io.check(prev_key_state <= 0x0FFF, "keypad: prev_key_state");
        io(key_state);
        io.check(key_state.load(std::memory_order_relaxed) <= 0x0FFF, "keypad: key_state");
    }
};

// Port 0xB5: what it holds (the read mask applies on top), and the write,
// which keeps the group selection and latches the buttons.
uint8_t keypad_read(const core::Core& hw, uint32_t port);
void keypad_write(core::Core& hw, uint32_t port, uint8_t value);
// Ports 0xB5 bits 0-3 from the groups selected in its bits 4-6.
void latch_keypad(core::Core& hw);
// The once-a-frame scan (at line 144, where the console raises it too):
// latches, and raises the key interrupt when a button was pressed since the
// last scan.
void keypad_tick(core::Core& hw);

}  // namespace volarion::io
