// The LCD's port side effects: the map bases, the shade pool and, in the
// monochrome display mode (port 0x60 bit 7 clear, always on the mono
// console), the sixteen four-shade palettes, which rebuild the host colours
// they feed.
#pragma once

#include "core/core.h"

#include <cstdint>

namespace volarion::io {

// What the display derives from the ports, palette RAM and the cartridge's
// footer; never saved (rebuilt after a state is loaded, see rebuild_palettes
// and map_base_write; vertical_game is the cartridge's).
struct Lcd {
    // The palettes in use: bytes 0-511 are palette RAM (internal RAM
    // 0xFE00-0xFFFF) in the colour display mode, the mono palettes' shades
    // otherwise; bytes 512-527 hold the eight shade-pool colours in the same
    // two-byte form.
    uint8_t palette_shadow[528] = {};
    // Host colours: palette p colour c at 16p + c, shade pool at 256-263.
    uint16_t color_palette[264] = {};
    uint8_t shade_pool[8] = {};  // the shades ports 0x1C-0x1F choose
    // Offsets in internal RAM of the two screens' maps (port 0x07).
    uint32_t screen1_map = 0;
    uint32_t screen2_map = 0;
    // The cartridge's footer says the game is held upright.
    int32_t vertical_game = 1;
};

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
