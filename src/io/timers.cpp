#include "core/core.h"
#include "io/timers.h"

#include "io/interrupts.h"
#include "io/port_map.h"

namespace volarion::io {


namespace {

constexpr uint8_t kLineTimerOn = 0x01;
constexpr uint8_t kLineTimerRepeat = 0x02;
constexpr uint8_t kFrameTimerOn = 0x04;
constexpr uint8_t kFrameTimerRepeat = 0x08;

}  // namespace

void timer_control_write(core::Core& hw, uint32_t, uint8_t value) {
    const bool line = value & kLineTimerOn, frame = value & kFrameTimerOn;
    hw.mem.io_ports[kPortLineTimer] = line ? hw.mem.io_ports[kPortLineTimerReload] : 0;
    hw.mem.io_ports[kPortLineTimer + 1] = line ? hw.mem.io_ports[kPortLineTimerReload + 1] : 0;
    hw.mem.io_ports[kPortFrameTimer] = frame ? hw.mem.io_ports[kPortFrameTimerReload] : 0;
    hw.mem.io_ports[kPortFrameTimer + 1] = frame ? hw.mem.io_ports[kPortFrameTimerReload + 1] : 0;
    hw.mem.io_ports[kPortTimerControl] = value;
}

void timer_reload_write(core::Core& hw, uint32_t port, uint8_t value) {
    // A reload value also shows in its counter at once.
    hw.mem.io_ports[port + 4] = value;
    hw.mem.io_ports[port] = value;
}

void timers_line_tick(core::Core& hw, bool vblank) {
    const uint8_t control = hw.mem.io_ports[kPortTimerControl];
    const uint16_t reload = port_word(hw, kPortLineTimerReload);
    uint16_t counter = port_word(hw, kPortLineTimer);
    if ((control & kLineTimerOn) && counter != 0) {
        if (--counter == 0) {
            if (control & kLineTimerRepeat) counter = reload;
            request_interrupt(hw, kIrqLineTimer);
        }
        set_port_word(hw, kPortLineTimer, counter);
    } else if (reload == 1) {
        request_interrupt(hw, kIrqLineTimer);
    }

    if (!vblank) return;
    uint16_t frame_counter = port_word(hw, kPortFrameTimer);
    if ((control & kFrameTimerOn) && frame_counter != 0) {
        if (--frame_counter == 0) {
            if (control & kFrameTimerRepeat) frame_counter = port_word(hw, kPortFrameTimerReload);
            request_interrupt(hw, kIrqFrameTimer);
        }
        set_port_word(hw, kPortFrameTimer, frame_counter);
    }
}

}  // namespace volarion::io
