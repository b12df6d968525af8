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

struct Timers {
    uint8_t control = 0;       // port 0xA2: line timer on (bit 0), repeat (1); frame timer on (2), repeat (3)
    uint8_t control_high = 0;  // port 0xA3: keeps bits 0-3, no known function
    uint16_t line_reload = 0;  // ports 0xA4-0xA5
    uint16_t frame_reload = 0; // ports 0xA6-0xA7
    uint16_t line_count = 0;   // ports 0xA8-0xA9, read only
    uint16_t frame_count = 0;  // ports 0xAA-0xAB, read only

    template <class Io>
    void serialize(Io& io) {
        // Any value is a count or a setting (the read masks leave out the
        // control ports' upper bits).
        io(control);
        io(control_high);
        io(line_reload);
        io(frame_reload);
        io(line_count);
        io(frame_count);
    }
};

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

// Ports 0xA2-0xAB: what each holds (the read mask applies on top), and the
// writes: 0xA2 and 0xA3 control, 0xA4-0xA7 the reload values (each also
// sets its counter), the counters read only.
uint8_t timer_port_read(const core::Core& hw, uint32_t port);
void timer_port_write(core::Core& hw, uint32_t port, uint8_t value);

// Once per line; `vblank` on the line the vertical blank starts.
void timers_line_tick(core::Core& hw, bool vblank);

}  // namespace volarion::io
