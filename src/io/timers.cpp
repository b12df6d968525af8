#include "io/timers.h"

#include <array>

#include "core/core.h"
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

// The byte of a 16-bit register a port names (even: low, odd: high).
uint8_t byte_of(uint16_t reg, uint32_t port) { return static_cast<uint8_t>(port & 1 ? reg >> 8 : reg); }
void set_byte(uint16_t& reg, uint32_t port, uint8_t value) {
    reg = port & 1 ? static_cast<uint16_t>((reg & 0x00FF) | (value << 8)) : static_cast<uint16_t>((reg & 0xFF00) | value);
}

void count(core::Core& hw, uint16_t& counter, uint16_t reload, bool on, bool repeat, uint8_t irq) {
    const TimerCount c = timer_count(counter, reload, on, repeat);
    counter = c.counter;
    if (c.fired) request_interrupt(hw, irq);
}

}  // namespace

std::span<const PortEntry> timer_port_table() { return kTimerPorts; }

uint8_t timer_port_read(const core::Core& hw, uint32_t port) {
    const Timers& t = hw.timers;
    switch (port) {
        case kPortTimerControl: return t.control;
        case kPortTimerControlHigh: return t.control_high;
        case kPortLineTimerReload:
        case kPortLineTimerReload + 1: return byte_of(t.line_reload, port);
        case kPortFrameTimerReload:
        case kPortFrameTimerReload + 1: return byte_of(t.frame_reload, port);
        case kPortLineTimer:
        case kPortLineTimer + 1: return byte_of(t.line_count, port);
        case kPortFrameTimer:
        case kPortFrameTimer + 1: return byte_of(t.frame_count, port);
        default: return 0;
    }
}

void timer_port_write(core::Core& hw, uint32_t port, uint8_t value) {
    Timers& t = hw.timers;
    switch (port) {
        case kPortTimerControl: t.control = value; break;
        case kPortTimerControlHigh: t.control_high = value; break;
        // A reload value also sets its counter at once.
        case kPortLineTimerReload:
        case kPortLineTimerReload + 1:
            set_byte(t.line_reload, port, value);
            set_byte(t.line_count, port, value);
            break;
        case kPortFrameTimerReload:
        case kPortFrameTimerReload + 1:
            set_byte(t.frame_reload, port, value);
            set_byte(t.frame_count, port, value);
            break;
        default: break;  // the counters are read only
    }
}

void timers_line_tick(core::Core& hw, bool vblank) {
    Timers& t = hw.timers;
    count(hw, t.line_count, t.line_reload, t.control & kLineTimerOn, t.control & kLineTimerRepeat, kIrqLineTimer);
    if (vblank)
        count(hw, t.frame_count, t.frame_reload, t.control & kFrameTimerOn, t.control & kFrameTimerRepeat, kIrqFrameTimer);
}

}  // namespace volarion::io
