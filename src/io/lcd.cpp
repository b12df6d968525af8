#include "core/core.h"
#include "io/lcd.h"

#include "io/port_map.h"

namespace volarion::io {

using namespace core;

namespace {

constexpr uint8_t kColourMode = 0x80;  // display mode bit 7
constexpr uint32_t kMapBytes = 2048;

bool colour_mode(core::Core& hw) { return (hw.mem.io_ports[kPortDisplayMode] & kColourMode) != 0; }

// Both bytes of a palette_shadow colour set to one grey shade.
void set_shade(core::Core& hw, int color_index, uint8_t shade) {
    hw.mem.palette_shadow[2 * color_index] = shade;
    hw.mem.palette_shadow[2 * color_index + 1] = shade;
    update_color(hw, color_index);
}

void rebuild_mono_palette_port(core::Core& hw, uint32_t port, uint8_t value) {
    const int p = static_cast<int>(port - kPortMonoPalettes) >> 1;
    const int c = 2 * static_cast<int>(port & 1);
    set_shade(hw, 16 * p + c, hw.mem.shade_pool[value & 7]);
    set_shade(hw, 16 * p + c + 1, hw.mem.shade_pool[(value >> 4) & 7]);
}

}  // namespace

void map_base_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.screen1_map = (value & 0x0Fu) * kMapBytes;
    hw.mem.screen2_map = (value >> 4) * kMapBytes;
    hw.mem.io_ports[port] = value;
}

void shade_pool_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.io_ports[port] = value;
    if (colour_mode(hw)) return;
    const int k = static_cast<int>(port - kPortShadePool);
    const uint8_t a = shade_table[value & 0x0F];
    const uint8_t b = shade_table[value >> 4];
    hw.mem.shade_pool[2 * k] = a;
    hw.mem.shade_pool[2 * k + 1] = b;
    set_shade(hw, 256 + 2 * k, a);
    set_shade(hw, 257 + 2 * k, b);
    for (uint32_t q = kPortMonoPalettes; q <= kPortMonoPalettesEnd; ++q) rebuild_mono_palette_port(hw, q, hw.mem.io_ports[q]);
}

void mono_palette_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.io_ports[port] = value;
    if (!colour_mode(hw)) rebuild_mono_palette_port(hw, port, value);
}

}  // namespace volarion::io
