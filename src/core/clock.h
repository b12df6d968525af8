// The machine's time: one counter of CPU cycles at 3.072 MHz since power-on,
// and the events due on it. The CPU runs instruction by instruction against
// a budget that ends at the nearest event; an instruction that ends past it
// is never cut short, its overrun stays on the counter and the event simply
// happens that much late, as on the chip.
#pragma once

#include <cstdint>

namespace volarion::core {

// The kinds of events. Each is due at one cycle (or never); handling one
// reschedules it from the cycle it was due at, so no overrun accumulates.
enum EventKind : int {
    kEventLine = 0,      // a line ends: line counter, timers, VBlank, line compare, frame end
    kEventDisplayLatch,  // the display takes the line's registers
    kEventSound,         // the sound block's step of the line
    kEventSerial,        // the serial send buffer has shifted its byte out
    kEventSoundDma,      // sound DMA's next transfer (or never)
    kEventCount,
};

inline constexpr uint64_t kNever = UINT64_MAX;

struct Clock {
    // The cycle at which the CPU's current budget runs out. While the CPU
    // runs, the cycle counter is budget_end - cpu.cycles_left (cycles_left
    // goes negative when an instruction runs past the budget); between runs
    // cycles_left is 0 and the counter is budget_end.
    uint64_t budget_end = 0;
    uint64_t due[kEventCount] = {};
    // The earliest of due[].
    uint64_t next_due = 0;
    // run_frame stops at the frame's end, or at this cycle at the latest.
    uint64_t stop_at = 0;
    bool frame_ended = false;
};

// Sets an event's cycle and recomputes the nearest one.
inline void schedule(Clock& clock, EventKind kind, uint64_t at) {
    clock.due[kind] = at;
    uint64_t next = clock.due[0];
    for (int k = 1; k < kEventCount; ++k)
        if (clock.due[k] < next) next = clock.due[k];
    clock.next_due = next;
}

}  // namespace volarion::core
