// The LCD's port side effects: the map bases, the shade pool and, in the
// monochrome display mode (port 0x60 bit 7 clear, always on the mono
// console), the sixteen four-shade palettes, which rebuild the host colours
// they feed.
#pragma once

#include "core/core.h"

#include <cstdint>

namespace volarion::io {

void map_base_write(core::Core& hw, uint32_t port, uint8_t value);      // 0x07
void shade_pool_write(core::Core& hw, uint32_t port, uint8_t value);    // 0x1C-0x1F
void mono_palette_write(core::Core& hw, uint32_t port, uint8_t value);  // 0x20-0x3F
// 0x60: the colour console's display mode; the read masks and the
// palettes in use follow bit 7.
void display_mode_write(core::Core& hw, uint32_t port, uint8_t value);

// Whether the colour console's palettes are in use (port 0x60 bit 7): then
// the sixteen palettes are palette RAM (internal RAM 0xFE00-0xFFFF);
// otherwise (and always on the mono console) the mono palettes' ports
// through the shade pool.
bool colour_palettes(const core::Core& hw);
// Rebuilds the palettes in use and the shade pool (palette_shadow,
// shade_pool, color_palette) from the ports and palette RAM: at a change of
// display mode and after a state is loaded, since all three follow from
// the console's registers and memory alone.
void rebuild_palettes(core::Core& hw);

}  // namespace volarion::io
