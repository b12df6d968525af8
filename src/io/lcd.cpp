#include "core/core.h"
#include "io/lcd.h"

#include "io/port_map.h"
#include "io/port_table.h"
#include "io/system.h"

#include <array>
#include <cstring>

namespace volarion::io {

using namespace core;

namespace {

constexpr uint8_t kColourMode = 0x80;  // display mode bit 7
constexpr uint32_t kMapBytes = 2048;


// Both bytes of a palette_shadow colour set to one grey shade.
void set_shade(core::Core& hw, int color_index, uint8_t shade) {
    hw.lcd.palette_shadow[2 * color_index] = shade;
    hw.lcd.palette_shadow[2 * color_index + 1] = shade;
    update_color(hw, color_index);
}

void rebuild_mono_palette_port(core::Core& hw, uint32_t port, uint8_t value) {
    const int p = static_cast<int>(port - kPortMonoPalettes) >> 1;
    const int c = 2 * static_cast<int>(port & 1);
    set_shade(hw, 16 * p + c, hw.lcd.shade_pool[value & 7]);
    set_shade(hw, 16 * p + c + 1, hw.lcd.shade_pool[(value >> 4) & 7]);
}

}  // namespace

void map_base_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.lcd.screen1_map = (value & 0x0Fu) * kMapBytes;
    hw.lcd.screen2_map = (value >> 4) * kMapBytes;
    hw.mem.io_ports[port] = value;
}

bool colour_palettes(const core::Core& hw) { return (hw.mem.io_ports[kPortDisplayMode] & kColourMode) != 0; }

namespace {

// The two shades of shade-pool port `port` (each nibble a shade, 0 the
// lightest), in the pool and as host colours 256-263.
void set_pool_port(core::Core& hw, uint32_t port) {
    const uint8_t value = hw.mem.io_ports[port];
    const int k = static_cast<int>(port - kPortShadePool);
    const uint8_t a = shade_table[value & 0x0F];
    const uint8_t b = shade_table[value >> 4];
    hw.lcd.shade_pool[2 * k] = a;
    hw.lcd.shade_pool[2 * k + 1] = b;
    set_shade(hw, 256 + 2 * k, a);
    set_shade(hw, 257 + 2 * k, b);
}

}  // namespace

void shade_pool_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.io_ports[port] = value;
    set_pool_port(hw, port);
    if (colour_palettes(hw)) return;
    for (uint32_t q = kPortMonoPalettes; q <= kPortMonoPalettesEnd; ++q) rebuild_mono_palette_port(hw, q, hw.mem.io_ports[q]);
}

void mono_palette_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.io_ports[port] = value;
    if (!colour_palettes(hw)) rebuild_mono_palette_port(hw, port, value);
}

void rebuild_palettes(core::Core& hw) {
    for (uint32_t p = kPortShadePool; p < kPortMonoPalettes; ++p) set_pool_port(hw, p);
    if (colour_palettes(hw)) {
        std::memcpy(hw.lcd.palette_shadow, &hw.mem.internal_ram[0xFE00], 512);
        for (int i = 0; i < 256; ++i) update_color(hw, i);
    } else {
        for (uint32_t q = kPortMonoPalettes; q <= kPortMonoPalettesEnd; ++q) rebuild_mono_palette_port(hw, q, hw.mem.io_ports[q]);
    }
}

}  // namespace volarion::io

namespace volarion::io {

namespace {

// Ports 0x20-0x3F: the sixteen mono palettes. Palettes 4-7 and 12-15 have
// no colour 0 (it is transparent), so the low half of their first port
// reads 0.
constexpr ReadBack palette_read_back(uint32_t port) {
    const uint32_t palette = (port - kPortMonoPalettes) / 2;
    return ((palette & 4) && (port & 1) == 0) ? 0x0070 : 0x0077;
}

// Start-up values of the shade pool and the mono palettes (0x1C-0x3F): the
// boot code leaves values that vary from console to console; these are one
// console's, kept for both models.
constexpr uint8_t kStartupPalettePorts[0x40 - 0x1C] = {
    0x99, 0xFD, 0xB7, 0xDF,                                      // 0x1C-0x1F
    0x30, 0x57, 0x75, 0x76, 0x15, 0x73, 0x77, 0x77,              // 0x20-0x27
    0x20, 0x75, 0x50, 0x36, 0x70, 0x67, 0x50, 0x77,              // 0x28-0x2F
    0x57, 0x54, 0x75, 0x77, 0x75, 0x17, 0x37, 0x73,              // 0x30-0x37
    0x50, 0x57, 0x60, 0x77, 0x70, 0x77, 0x10, 0x73,              // 0x38-0x3F
};

// The LCD's ports as each console reads them back (measured on the
// consoles by the public hardware test program WSHWTest) and as its boot
// code leaves them (that program's start-up tables; values that vary from
// one start to the next are given as 0 here). The LCD starts off (port
// 0x14 = 0): a cartridge lights it itself.
constexpr auto kLcdPorts = [] {
    std::array<PortEntry, 0x40 + 4 + 16> t{};
    size_t n = 0;
    auto add = [&](uint8_t port, ReadBack mono, ReadBack color_mono, ReadBack color, uint8_t start_mono,
                   uint8_t start_color) { t[n++] = PortEntry{port, mono, color_mono, color, start_mono, start_color}; };
    add(0x00, 0x003F, 0x003F, 0x003F, 0x00, 0x00);  // display control
    add(0x01, 0x0007, 0x0007, 0x00FF, 0x00, 0x00);  // back colour: 3 bits mono, 8 bits colour
    // The line counter (read only) starts at 1, as measured: the boot code
    // hands over to the cartridge during line 1, so the first frame a
    // cartridge sees is a line short (its line 0 passed with the LCD off,
    // and it is not shown). Where in line 1 the hand-over falls is not
    // measured: the machine starts at the line's beginning.
    add(0x02, kAll, kAll, kAll, 0x01, 0x01);
    add(0x03, kAll, kAll, kAll, 0x40, 0x00);        // line compare
    add(0x04, 0x001F, 0x001F, 0x003F, 0x00, 0x00);  // sprite table base
    add(0x05, 0x007F, 0x007F, 0x007F, 0x00, 0x00);  // first sprite
    add(0x06, kAll, kAll, kAll, 0x00, 0x00);        // sprite count
    add(0x07, 0x0077, 0x0077, 0x00FF, 0x00, 0x00);  // map bases
    constexpr uint8_t kWindowStartMono[8] = {0x10, 0x60, 0x00, 0x00, 0x8A, 0x00, 0x10, 0x04};
    for (uint8_t p = 0x08; p <= 0x0F; ++p) add(p, kAll, kAll, kAll, kWindowStartMono[p - 0x08], 0x00);
    // Scroll: 0x10-0x12 vary from start to start; 0x13 (screen 2's Y) reads
    // 0x07 or 0x87 on the colour console (its table marks this with a
    // question mark: unverified), 0x07 taken.
    for (uint8_t p = 0x10; p <= 0x13; ++p) add(p, kAll, kAll, kAll, 0x00, p == 0x13 ? 0x07 : 0x00);
    add(0x14, 0x00F1, 0x0001, 0x0001, 0x00, 0x00);  // LCD control: bit 0 lights the LCD
    add(0x15, 0x003F, 0x003F, 0x003F, 0x00, 0x00);  // LCD segments
    add(0x16, kAll, kAll, kAll, 0x9C, 0x9E);        // last line of the frame
    add(0x17, kAll, kAll, kAll, 0x92, 0x9B);        // line the LCD's timing restarts (unused here)
    add(0x18, kAll, kAll, kAll, 0x90, 0x00);        // not tested by WSHWTest; kept as written
    add(0x19, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00);
    // 0x1A: the cartridge and headphone sense, read only: bit 5 a working
    // cartridge, bit 1 headphones (set at reset from the headphone setting;
    // which bit means which is unverified). Both consoles' start-up tables
    // give it 0x00, 0x20 or 0x22 (the mono console's absent ports read 0x90
    // there), so the mono console has it too; its write mask is not
    // measured on the mono console (taken as the colour console's).
    add(0x1A, kAll, kAll, kAll, 0x20, 0x20);
    add(0x1B, kAbsent, kAbsent, kAbsent, 0x00, 0x00);
    for (uint8_t p = 0x1C; p <= 0x1F; ++p) add(p, kAll, kAll, kAll, kStartupPalettePorts[p - 0x1C], kStartupPalettePorts[p - 0x1C]);
    for (uint8_t p = 0x20; p <= 0x3F; ++p) {
        const ReadBack r = palette_read_back(p);
        add(p, r, r, r, kStartupPalettePorts[p - 0x1C], kStartupPalettePorts[p - 0x1C]);
    }
    // 0x60 display mode (colour console only; start-up 0x0A, measured);
    // 0x61-0x63 and 0x70-0x7F: the SwanCrystal's LCD ports, absent here.
    add(0x60, kAbsentMono, kAll, kAll, 0x90, 0x0A);
    for (uint8_t p = 0x61; p <= 0x63; ++p) add(p, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00);
    for (uint8_t p = 0x70; p <= 0x7F; ++p) add(p, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00);
    if (n != t.size()) throw "every row of the table is filled";  // a compile-time check
    return t;
}();

}  // namespace

std::span<const PortEntry> lcd_port_table() { return kLcdPorts; }

}  // namespace volarion::io

namespace volarion::io {

void display_mode_write(core::Core& hw, uint32_t port, uint8_t value) {
    // The mono console has no display modes: the port keeps 0 (and reads
    // 0x90 through its mask).
    const bool was_colour = colour_palettes(hw);
    hw.mem.io_ports[port] = hw.system.model == Model::mono ? 0 : value;
    apply_port_mode(hw);
    if (colour_palettes(hw) != was_colour) rebuild_palettes(hw);
}

}  // namespace volarion::io
