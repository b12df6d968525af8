// The two countdown timers: the line timer counts displayed lines, the frame
// timer counts frames (at the vertical blank). Each raises its interrupt when
// it reaches 0 and then stops, or reloads in repeat mode.
#pragma once

#include "core/core.h"

#include <cstdint>

namespace volarion::io {

// Port writes: 0xA2 control (loads the counters), 0xA4-0xA7 reload values.
void timer_control_write(core::Core& hw, uint32_t port, uint8_t value);
void timer_reload_write(core::Core& hw, uint32_t port, uint8_t value);

// Once per line; `vblank` on the line the vertical blank starts.
void timers_line_tick(core::Core& hw, bool vblank);

}  // namespace volarion::io
