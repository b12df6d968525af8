#include "core/core.h"
#include "io/timers.h"

#include <array>

#include "io/interrupts.h"
#include "io/port_map.h"
#include "io/port_table.h"

namespace volarion::io {

namespace {

constexpr uint8_t kLineTimerOn = 0x01;
constexpr uint8_t kLineTimerRepeat = 0x02;
constexpr uint8_t kFrameTimerOn = 0x04;
constexpr uint8_t kFrameTimerRepeat = 0x08;

// The timer ports as the consoles read them back (WSHWTest): 0xA2 and 0xA3
// keep four bits, the reload values every bit; the counters (0xA8-0xAB) are
// read only; 0xAC-0xAF are absent (0x90 on the mono console). All start at
// 0.
constexpr auto kTimerPorts = [] {
    std::array<PortEntry, 14> t{};
    t[0] = {0xA2, 0x000F, 0x000F, 0x000F, 0x00, 0x00};
    t[1] = {0xA3, 0x000F, 0x000F, 0x000F, 0x00, 0x00};
    for (uint8_t i = 0; i < 8; ++i) t[2 + i] = {static_cast<uint8_t>(0xA4 + i), kAll, kAll, kAll, 0x00, 0x00};
    for (uint8_t i = 0; i < 4; ++i) t[10 + i] = {static_cast<uint8_t>(0xAC + i), kAbsentMono, kAbsent, kAbsent, 0x90, 0x00};
    return t;
}();

void count(core::Core& hw, uint32_t counter_port, uint32_t reload_port, bool on, bool repeat, uint8_t irq) {
    const TimerCount c = timer_count(port_word(hw, counter_port), port_word(hw, reload_port), on, repeat);
    set_port_word(hw, counter_port, c.counter);
    if (c.fired) request_interrupt(hw, irq);
}

}  // namespace

std::span<const PortEntry> timer_port_table() { return kTimerPorts; }

void timer_control_write(core::Core& hw, uint32_t port, uint8_t value) { hw.mem.io_ports[port] = value; }

void timer_reload_write(core::Core& hw, uint32_t port, uint8_t value) {
    // A reload value also sets its counter at once.
    hw.mem.io_ports[port + 4] = value;
    hw.mem.io_ports[port] = value;
}

void timers_line_tick(core::Core& hw, bool vblank) {
    const uint8_t control = hw.mem.io_ports[kPortTimerControl];
    count(hw, kPortLineTimer, kPortLineTimerReload, control & kLineTimerOn, control & kLineTimerRepeat, kIrqLineTimer);
    if (vblank)
        count(hw, kPortFrameTimer, kPortFrameTimerReload, control & kFrameTimerOn, control & kFrameTimerRepeat, kIrqFrameTimer);
}

}  // namespace volarion::io
