// Turbo: a held button pressed and released at a rate (presses per second)
// while its turbo is engaged (a held modifier, or a second key for the
// button). Timed in emulated frames, so a rate is the same at any speed.
#pragma once

#include <array>
#include <cstdint>

namespace volarion::host {

class Turbo {
public:
    // The rate of one button (a button:: bit; 0 turns its turbo off: the
    // button is then simply held).
    void set_rate(uint32_t button, int presses_per_second);
    int rate(uint32_t button) const;

    // The buttons the console sees this frame: `held` as they are, and the
    // buttons in `turbo` (held with their turbo engaged) pressed for the
    // first half of each period and released for the second. A button's
    // period starts with a press when its turbo is engaged. Call once per
    // emulated frame.
    uint32_t next_frame(uint32_t held, uint32_t turbo);

private:
    std::array<int, 12> rate_{};
    std::array<uint32_t, 12> frame_{};  // frames since the button's turbo was engaged
};

}  // namespace volarion::host
