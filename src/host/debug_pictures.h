// Pictures and tables of the display's memory for the app's debugger
// windows: the tile banks in any palette, the palettes, the two screens'
// maps and the sprite table. They are made from a copy of internal RAM and
// of the I/O ports (as the debugger peeks them), never from a running
// machine, so the window thread draws them from the copy the emulation
// thread makes between frames. Pixels are XRGB8888 (0xFFRRGGBB).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "volarion/machine.h"

namespace volarion::host {

// What the pictures are made from.
struct DisplayMemory {
    Model model = Model::color;
    std::span<const uint8_t> ram;    // internal RAM as the colour console has it: 64 KB
    std::span<const uint8_t> ports;  // the I/O ports 0x00-0xFF
};

// The tile formats of port 0x60: bit 6 four bits a pixel, bit 5 packed.
enum class TileFormat : uint8_t { planar2, packed2, planar4, packed4 };
const char* to_string(TileFormat f);
// The colour console in colour mode (port 0x60 bit 7); the mono console
// and the colour one in mono mode take their colours from the shade ports.
bool colour_mode(const DisplayMemory& m);
// The format the display draws in now: port 0x60 bits 6 and 5 in colour
// mode, 2-bit planar otherwise.
TileFormat display_format(const DisplayMemory& m);
// Tile banks: 512 tiles each. A 2-bit tile is 16 bytes (bank 0 at 0x2000,
// bank 1 at 0x4000), a 4-bit tile 32 (bank 0 at 0x4000, bank 1 at 0x8000).
inline constexpr int kTilesPerBank = 512;
uint32_t tile_address(TileFormat f, int bank, int tile);
// The colour index (0-3 or 0-15) of pixel (x, y) of a tile, unmirrored.
int tile_pixel(const DisplayMemory& m, TileFormat f, int bank, int tile, int x, int y);

// The sixteen colours of a palette: in colour mode the words at
// 0xFE00 + 32 * palette (0x0RGB); otherwise its four shades (ports 0x20 +
// 2 * palette and the shade pool, ports 0x1C-0x1F) as greys, entries 4-15 black.
std::array<uint32_t, 16> palette_colours(const DisplayMemory& m, int palette);
// The background colour of port 0x01: a palette entry in colour mode, a
// shade of the pool otherwise.
uint32_t background_colour(const DisplayMemory& m);

// A bank's 512 tiles, 32 a row: a 256 x 128 picture, in one palette.
inline constexpr int kTileSheetWidth = 256, kTileSheetHeight = 128;
void draw_tile_sheet(const DisplayMemory& m, TileFormat f, int bank, int palette, std::span<uint32_t> out);

// A screen's map (0: screen 1, 1: screen 2, port 0x07 gives where it lies)
// as the display draws it, 32 x 32 tiles: a 256 x 256 picture. Pixels that
// are transparent show the background colour. With outline set, the
// 224 x 144 part the scroll registers (ports 0x10-0x13) show is framed.
inline constexpr int kMapSize = 256;
uint32_t map_address(const DisplayMemory& m, int screen);
void draw_map(const DisplayMemory& m, int screen, bool outline, std::span<uint32_t> out);
inline constexpr uint32_t kOutlineColour = 0xFFFF2020;

// One entry of the sprite table (port 0x04 gives where it lies), with
// whether the display draws it and, when not, why. Drawn is judged from the
// table as it stands: the display copies the entries it shows once a frame.
struct SpriteEntry {
    int index = 0;       // in the table, 0-127
    int x = 0, y = 0;    // bytes 249-255 stand for -7..-1
    int tile = 0;
    int palette = 8;     // 8-15
    bool mirror_x = false, mirror_y = false;
    bool over_screen2 = false;    // attribute bit 13
    bool outside_window = false;  // attribute bit 12: drawn outside the sprite window, not inside
    bool shown = false;           // among the entries ports 0x05 and 0x06 choose
    bool drawn = false;
    std::string why;              // when not drawn
};
inline constexpr int kSpriteTableEntries = 128;
std::vector<SpriteEntry> sprite_table(const DisplayMemory& m);

}  // namespace volarion::host
