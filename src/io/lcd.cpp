#include "io/lcd.h"

#include "io/port_map.h"

namespace volarion::io {

using namespace core;

namespace {

constexpr uint8_t kColourMode = 0x80;  // display mode bit 7
constexpr uint32_t kMapBytes = 2048;

bool colour_mode() { return (io_ports[kPortDisplayMode] & kColourMode) != 0; }

// Both bytes of a palette_shadow colour set to one grey shade.
void set_shade(int color_index, uint8_t shade) {
    palette_shadow[2 * color_index] = shade;
    palette_shadow[2 * color_index + 1] = shade;
    update_color(color_index);
}

void rebuild_mono_palette_port(uint32_t port, uint8_t value) {
    const int p = static_cast<int>(port - kPortMonoPalettes) >> 1;
    const int c = 2 * static_cast<int>(port & 1);
    set_shade(16 * p + c, shade_pool[value & 7]);
    set_shade(16 * p + c + 1, shade_pool[(value >> 4) & 7]);
}

}  // namespace

void map_base_write(core::Core&, uint32_t port, uint8_t value) {
    screen1_map = (value & 0x0Fu) * kMapBytes;
    screen2_map = (value >> 4) * kMapBytes;
    io_ports[port] = value;
}

void shade_pool_write(core::Core&, uint32_t port, uint8_t value) {
    io_ports[port] = value;
    if (colour_mode()) return;
    const int k = static_cast<int>(port - kPortShadePool);
    const uint8_t a = shade_table[value & 0x0F];
    const uint8_t b = shade_table[value >> 4];
    shade_pool[2 * k] = a;
    shade_pool[2 * k + 1] = b;
    set_shade(256 + 2 * k, a);
    set_shade(257 + 2 * k, b);
    for (uint32_t q = kPortMonoPalettes; q <= kPortMonoPalettesEnd; ++q) rebuild_mono_palette_port(q, io_ports[q]);
}

void mono_palette_write(core::Core&, uint32_t port, uint8_t value) {
    io_ports[port] = value;
    if (!colour_mode()) rebuild_mono_palette_port(port, value);
}

}  // namespace volarion::io
