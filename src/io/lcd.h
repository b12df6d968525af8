// The LCD's port side effects: the map bases and, on the monochrome console
// (display mode bit 7 clear), the shade pool and the sixteen four-shade
// palettes, which rebuild the host colours they feed.
#pragma once

#include "core/core.h"

#include <cstdint>

namespace volarion::io {

void map_base_write(core::Core& hw, uint32_t port, uint8_t value);      // 0x07
void shade_pool_write(core::Core& hw, uint32_t port, uint8_t value);    // 0x1C-0x1F
void mono_palette_write(core::Core& hw, uint32_t port, uint8_t value);  // 0x20-0x3F
// 0x60: the colour console's display mode; the read masks follow bit 7.
void display_mode_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
