// The two countdown timers: the line timer counts displayed lines, the frame
// timer counts frames (at the vertical blank). As the console runs them:
// a count always goes down (from a counter that is not 0), and reaching 0
// raises the timer's interrupt; the on bit only lets the counted value be
// written back; a count reaching 0 fetches the reload value when the repeat
// bit is set; writing a reload value sets its counter at once, and turning
// a timer on or off does not reload it.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}

namespace volarion::io {

// One count of one timer.
struct TimerCount {
    uint16_t counter;  // the counter after the count
    bool fired;        // the count reached 0: the timer's interrupt is raised
};
constexpr TimerCount timer_count(uint16_t counter, uint16_t reload, bool on, bool repeat) {
    if (counter == 0) return {0, false};
    uint16_t next = static_cast<uint16_t>(counter - 1);
    const bool fired = next == 0;
    if (fired && repeat) next = reload;
    return {on ? next : counter, fired};
}

// Port writes: 0xA2 control (on and repeat bits), 0xA4-0xA7 reload values.
void timer_control_write(core::Core& hw, uint32_t port, uint8_t value);
void timer_reload_write(core::Core& hw, uint32_t port, uint8_t value);

// Once per line; `vblank` on the line the vertical blank starts.
void timers_line_tick(core::Core& hw, bool vblank);

}  // namespace volarion::io
