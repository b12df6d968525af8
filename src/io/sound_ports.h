// The sound ports' side effects on the channels (when sound is on):
// frequencies, volumes, sweep, noise mode, channel switches and the wave
// table address.
#pragma once

#include "core/core.h"

#include <cstdint>

namespace volarion::io {

// 0x81, 0x83, 0x85, 0x87 (frequency high bytes), 0x88-0x8E, 0x90.
void sound_port_write(core::Core& hw, uint32_t port, uint8_t value);
// 0x8F.
void wave_base_write(core::Core& hw, uint32_t port, uint8_t value);
// 0x91: bits 0-3 as written, bit 7 the headphone sense.
void sound_output_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
