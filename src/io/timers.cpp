#include "io/timers.h"

#include "io/interrupts.h"
#include "io/port_map.h"

namespace volarion::io {

using core::io_ports;

namespace {

constexpr uint8_t kLineTimerOn = 0x01;
constexpr uint8_t kLineTimerRepeat = 0x02;
constexpr uint8_t kFrameTimerOn = 0x04;
constexpr uint8_t kFrameTimerRepeat = 0x08;

}  // namespace

void timer_control_write(core::Core&, uint32_t, uint8_t value) {
    const bool line = value & kLineTimerOn, frame = value & kFrameTimerOn;
    io_ports[kPortLineTimer] = line ? io_ports[kPortLineTimerReload] : 0;
    io_ports[kPortLineTimer + 1] = line ? io_ports[kPortLineTimerReload + 1] : 0;
    io_ports[kPortFrameTimer] = frame ? io_ports[kPortFrameTimerReload] : 0;
    io_ports[kPortFrameTimer + 1] = frame ? io_ports[kPortFrameTimerReload + 1] : 0;
    io_ports[kPortTimerControl] = value;
}

void timer_reload_write(core::Core&, uint32_t port, uint8_t value) {
    // A reload value also shows in its counter at once.
    io_ports[port + 4] = value;
    io_ports[port] = value;
}

void timers_line_tick(bool vblank) {
    const uint8_t control = io_ports[kPortTimerControl];
    const uint16_t reload = port_word(kPortLineTimerReload);
    uint16_t counter = port_word(kPortLineTimer);
    if ((control & kLineTimerOn) && counter != 0) {
        if (--counter == 0) {
            if (control & kLineTimerRepeat) counter = reload;
            request_interrupt(kIrqLineTimer);
        }
        set_port_word(kPortLineTimer, counter);
    } else if (reload == 1) {
        request_interrupt(kIrqLineTimer);
    }

    if (!vblank) return;
    uint16_t frame_counter = port_word(kPortFrameTimer);
    if ((control & kFrameTimerOn) && frame_counter != 0) {
        if (--frame_counter == 0) {
            if (control & kFrameTimerRepeat) frame_counter = port_word(kPortFrameTimerReload);
            request_interrupt(kIrqFrameTimer);
        }
        set_port_word(kPortFrameTimer, frame_counter);
    }
}

}  // namespace volarion::io
