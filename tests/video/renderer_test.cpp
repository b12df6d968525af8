// Golden pixels for small hand-built machine states: tile formats and
// mirroring, transparency, the screen-2 window, sprites (order, priority,
// window, negative coordinates), scrolling with map wrap, the background
// colour and a frame cut short by the display switching off.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <ostream>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/test_core.h"
#include "core/memory.h"
#include "io/display_timing.h"
#include "core/scheduler.h"
#include "video/renderer.h"
#include "io/lcd.h"

namespace volarion::video {
namespace {

using Row = std::array<uint8_t, 8>;

// The values index kPort60, so both lists must keep the same order.
enum Format { kPlanar2, kPacked2, kPlanar4, kPacked4 };

// Bit 0x40 selects 4-bit pixels and 0x20 packed ones. With the top three bits all clear, as for
// kPlanar2, the background comes from the shade pool instead of the palette.
constexpr uint8_t kPort60[] = {0x00, 0x20, 0xC0, 0xE0};

// Distinct host colours: palette p colour c, and shade-pool shade k.
constexpr uint16_t C(int p, int c) { return static_cast<uint16_t>(0x1000 + p * 16 + c); }
// Pool shades, palette colours (0x1000 to 0x10FF), the 0xDEAD fill and the black of a switched-off
// line are all different values, so a wrong pixel tells where it came from.
constexpr uint16_t Pool(int k) { return static_cast<uint16_t>(0xF800 + k); }

// A map is 32 by 32 entries of two bytes, 0x800 in all. The two maps therefore sit back to back
// and end at 0x2000, where the 2-bit tiles begin.
constexpr uint32_t kMap1 = 0x1000;
constexpr uint32_t kMap2 = 0x1800;
// Colour 0 is left out in 2-bit modes only when bit 2 of the palette number is set, and 4 is the
// lowest such palette.
constexpr uint16_t kEmptyEntry = 4 << 9;  // tile 0 (blank) in palette 4: all transparent

// Encodes one tile row of colour indices in the given format.
void put_row(Format f, uint32_t tile_addr, int row, const Row& idx) {
    // Eight pixels take four bytes at 4 bits each and two bytes at 2 bits.
    const bool four = f == kPlanar4 || f == kPacked4;
    uint8_t* p = &hw.mem.internal_ram[tile_addr + row * (four ? 4 : 2)];
    // The pixels are ORed in below, so old bits must go first. Writing index 2 over an old 1 would
    // otherwise leave 3.
    std::memset(p, 0, four ? 4 : 2);
    for (int x = 0; x < 8; ++x) {
        const int v = idx[x];
        switch (f) {
            case kPlanar2:
            case kPlanar4:
                // Byte k collects bit k of all eight pixels, the leftmost in bit 7. The row
                // 1,2,3,0,0,1,1,2 becomes 0xA6 for plane 0 and 0x61 for plane 1.
                for (int k = 0; k < (four ? 4 : 2); ++k)
                    if (v & (1 << k)) p[k] |= static_cast<uint8_t>(0x80 >> x);
                break;
            case kPacked2:
                // Four pixels to a byte, the leftmost in the top two bits: 1,2,3,0 becomes 0x6C.
                p[x / 4] |= static_cast<uint8_t>(v << (6 - 2 * (x % 4)));
                break;
            case kPacked4:
                // Two pixels to a byte, the left one in the high half: 5,9 becomes 0x59.
                p[x / 2] |= static_cast<uint8_t>((x % 2) ? v : v << 4);
                break;
        }
    }
}

// A 2-bit tile takes 8 rows of two bytes, so tile 300 starts at 0x32C0.
uint32_t tile2(int tile) { return 0x2000 + tile * 16; }
// A 4-bit tile takes 32 bytes. Tile 511 of bank 0 starts at 0x7FE0 and ends just below bank 1.
uint32_t tile4(int tile, int bank = 0) { return (bank ? 0x8000 : 0x4000) + tile * 32; }

// Entries are stored low byte first, 64 bytes to a map row. Bits 0 to 8 give the tile, 9 to 12 the
// palette, 13 the bank of 4-bit tiles, 14 the horizontal and 15 the vertical mirroring. Columns
// must stay below 32, since column 32 would land in the next row.
void set_entry(uint32_t map, int col, int row, uint16_t entry) {
    hw.mem.internal_ram[map + row * 64 + col * 2] = static_cast<uint8_t>(entry);
    hw.mem.internal_ram[map + row * 64 + col * 2 + 1] = static_cast<uint8_t>(entry >> 8);
}

// A port value on every line's snapshot.
void all_lines(int port, uint8_t value) {
    // This overwrites the port on all lines, so a case that wants one line to differ must change
    // that line afterwards.
    for (auto& s : hw.display.line_snapshot) s[port] = value;
}

// Y comes before X, as in the table. Bits 0 to 8 of attr give the tile and 9 to 11 a palette
// counted from 8, so 1 << 9 shows as C(9, ...). Bit 12 picks the side of the sprite window, 13 is
// priority, 14 and 15 mirror. The caller must also set sprite_count above i, or the sprite is not
// drawn.
void set_sprite(int i, uint16_t attr, uint8_t y, uint8_t x) {
    hw.display.sprite_snapshot[i][0] = static_cast<uint8_t>(attr);
    hw.display.sprite_snapshot[i][1] = static_cast<uint8_t>(attr >> 8);
    hw.display.sprite_snapshot[i][2] = y;
    hw.display.sprite_snapshot[i][3] = x;
}

struct Check {
    int x, line;
    uint16_t expected;
};

// The setup is stored as a function because the table is built when the tests are registered,
// while the machine state may only be written after SetUp has cleared it.
struct Case {
    std::string name;
    std::function<void()> setup;
    std::vector<Check> checks;
};

// GoogleTest finds this overload by its name and prints the case name for the parameter instead of
// its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Row patterns used below, asymmetric so that mirroring shows.
constexpr Row kRow2{1, 2, 3, 0, 0, 1, 1, 2};
constexpr Row kRow4{0, 1, 5, 9, 15, 14, 0, 7};

// Expects eight neighbouring pixels, one full tile row, starting at column x0.
std::vector<Check> row_checks(int line, int x0, const std::array<uint16_t, 8>& colours) {
    std::vector<Check> out;
    for (int i = 0; i < 8; ++i) out.push_back({x0 + i, line, colours[i]});
    return out;
}

// Background colour byte 0x05 on every line: in colour modes entry 5, in
// monochrome mode pool shade 5.
constexpr uint16_t kBg = C(0, 5);

// Each setup starts from the state SetUp leaves: blank maps, screen 1 alone switched on and
// background byte 5. It writes only what differs from that.
std::vector<Case> cases() {
    std::vector<Case> v;

    // Palette 1 has bit 2 clear, so the pixels of index 0 are drawn as C(1, 0) and no background
    // shows through.
    v.push_back({"planar2",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPlanar2];
                     put_row(kPlanar2, tile2(1), 0, kRow2);
                     set_entry(kMap1, 0, 0, 1 | (1 << 9));
                 },
                 row_checks(0, 0, {C(1, 1), C(1, 2), C(1, 3), C(1, 0), C(1, 0), C(1, 1), C(1, 1), C(1, 2)})});
    // Map column 1 starts at x = 8. The row is read backwards there, as 2,1,1,0,0,3,2,1.
    v.push_back({"planar2 mirrored horizontally",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPlanar2];
                     put_row(kPlanar2, tile2(1), 3, kRow2);
                     set_entry(kMap1, 1, 0, 1 | (3 << 9) | 0x4000);
                 },
                 row_checks(3, 8, {C(3, 2), C(3, 1), C(3, 1), C(3, 0), C(3, 0), C(3, 3), C(3, 2), C(3, 1)})});
    // Tile 300 needs bit 8 of the tile number, which lies in the high byte of the entry beside the
    // palette.
    v.push_back({"packed2",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPacked2];
                     put_row(kPacked2, tile2(300), 2, kRow2);
                     set_entry(kMap1, 0, 0, 300 | (2 << 9));
                 },
                 row_checks(2, 0, {C(2, 1), C(2, 2), C(2, 3), C(2, 0), C(2, 0), C(2, 1), C(2, 1), C(2, 2)})});
    v.push_back({"packed2 mirrored vertically",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPacked2];
                     put_row(kPacked2, tile2(1), 7, kRow2);
                     put_row(kPacked2, tile2(1), 0, Row{3, 3, 3, 3, 3, 3, 3, 3});
                     set_entry(kMap1, 0, 0, 1 | (1 << 9) | 0x8000);
                 },
                 row_checks(0, 0, {C(1, 1), C(1, 2), C(1, 3), C(1, 0), C(1, 0), C(1, 1), C(1, 1), C(1, 2)})});
    // In 4-bit modes index 0 lets the background through whatever the palette, hence kBg at pixels
    // 0 and 6.
    v.push_back({"planar4 bank 0",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPlanar4];
                     put_row(kPlanar4, tile4(2), 1, kRow4);
                     set_entry(kMap1, 0, 0, 2 | (9 << 9));
                 },
                 row_checks(1, 0, {kBg, C(9, 1), C(9, 5), C(9, 9), C(9, 15), C(9, 14), kBg, C(9, 7)})});
    v.push_back({"planar4 bank 1 mirrored horizontally",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPlanar4];
                     // The same tile number in bank 0 is filled with 1s, so reading the wrong bank
                     // shows at once.
                     put_row(kPlanar4, tile4(2, 0), 1, Row{1, 1, 1, 1, 1, 1, 1, 1});
                     put_row(kPlanar4, tile4(2, 1), 1, kRow4);
                     set_entry(kMap1, 0, 0, 2 | (12 << 9) | 0x2000 | 0x4000);
                 },
                 row_checks(1, 0, {C(12, 7), kBg, C(12, 14), C(12, 15), C(12, 9), C(12, 5), C(12, 1), kBg})});
    // The highest tile and the highest palette together, which sets every bit of both fields in
    // the entry.
    v.push_back({"packed4",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPacked4];
                     put_row(kPacked4, tile4(511), 4, kRow4);
                     set_entry(kMap1, 0, 0, 511 | (15 << 9));
                 },
                 row_checks(4, 0, {kBg, C(15, 1), C(15, 5), C(15, 9), C(15, 15), C(15, 14), kBg, C(15, 7)})});
    v.push_back({"packed4 mirrored both ways",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPacked4];
                     put_row(kPacked4, tile4(3), 2, kRow4);
                     set_entry(kMap1, 0, 0, 3 | (5 << 9) | 0xC000);
                 },
                 row_checks(5, 0, {C(5, 7), kBg, C(5, 14), C(5, 15), C(5, 9), C(5, 5), C(5, 1), kBg})});

    // Transparency: palette 2 draws colour 0 in 2-bit mode, palette 6 does not;
    // in 4-bit mode colour 0 is never drawn.
    v.push_back({"2-bit colour 0 by palette",
                 [] {
                     // A colour mode is needed here because kBg is a palette colour; mode 0x00
                     // would take the background from the pool.
                     hw.mem.io_ports[0x60] = 0x80;  // colour, 2 bits planar
                     set_entry(kMap1, 0, 0, 0 | (2 << 9));
                     set_entry(kMap1, 1, 0, 0 | (6 << 9));
                 },
                 {{0, 0, C(2, 0)}, {7, 0, C(2, 0)}, {8, 0, kBg}, {15, 0, kBg}}});
    v.push_back({"4-bit colour 0 transparent",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPlanar4];
                     // The same palette 2 that drew colour 0 in the 2-bit case above.
                     set_entry(kMap1, 0, 0, 0 | (2 << 9));
                 },
                 {{0, 0, kBg}, {7, 0, kBg}}});

    // Screen-2 windows. Screen 1 is all colour 1 of palette 1, screen 2 all
    // colour 1 of palette 3 (2-bit planar, colour mode).
    auto two_screens = [](uint8_t control) {
        hw.mem.io_ports[0x60] = 0x80;
        put_row(kPlanar2, tile2(1), 0, Row{1, 1, 1, 1, 1, 1, 1, 1});
        for (int r = 1; r < 8; ++r) put_row(kPlanar2, tile2(1), r, Row{1, 1, 1, 1, 1, 1, 1, 1});
        // Both maps are filled completely, so each visible pixel is S2 where screen 2 is drawn and
        // S1 where it is not.
        for (int row = 0; row < 32; ++row)
            for (int col = 0; col < 32; ++col) {
                set_entry(kMap1, col, row, 1 | (1 << 9));
                set_entry(kMap2, col, row, 1 | (3 << 9));
            }
        // Bits 0 and 1 of the control byte switch on screens 1 and 2, bit 2 the sprites and bit 3
        // their window. Bits 4 and 5 hold the screen-2 window mode: 2 draws inside, 3 outside.
        all_lines(0x00, control);
    };
    constexpr uint16_t S1 = C(1, 1), S2 = C(3, 1);
    // No column is both at least 20 and at most 10, so the window is empty. The edges must not be
    // swapped, which would let screen 2 show at x = 15.
    v.push_back({"window inside, left beyond right hides screen 2",
                 [two_screens] {
                     two_screens(0x23);
                     all_lines(0x08, 20);
                     all_lines(0x09, 0);
                     all_lines(0x0A, 10);
                     all_lines(0x0B, 143);
                 },
                 {{0, 30, S1}, {10, 30, S1}, {15, 30, S1}, {20, 30, S1}, {223, 30, S1}}});
    v.push_back({"window inside, one line",
                 [two_screens] {
                     two_screens(0x23);
                     all_lines(0x08, 16);
                     all_lines(0x09, 5);
                     all_lines(0x0A, 31);
                     all_lines(0x0B, 5);
                 },
                 {{15, 5, S1}, {16, 5, S2}, {31, 5, S2}, {32, 5, S1}, {16, 4, S1}, {16, 6, S1}}});
    // The same columns with mode 3: screen 2 now stops at 15 and starts again at 32.
    v.push_back({"window outside",
                 [two_screens] {
                     two_screens(0x33);
                     all_lines(0x08, 16);
                     all_lines(0x09, 0);
                     all_lines(0x0A, 31);
                     all_lines(0x0B, 143);
                 },
                 {{15, 9, S2}, {16, 9, S1}, {31, 9, S1}, {32, 9, S2}}});
    // Both parts of the line outside a window narrower than a tile share
    // that tile: where either drew, a sprite without priority stays hidden.
    v.push_back({"window outside within one tile hides a sprite behind screen 2",
                 [two_screens] {
                     // 0x37 is the outside mode with sprites switched on. The sprite covers
                     // columns 16 to 23 and may show only at 20 and 21, where the window keeps
                     // screen 2 away.
                     two_screens(0x37);
                     put_row(kPlanar2, tile2(2), 0, Row{2, 2, 2, 2, 2, 2, 2, 2});
                     all_lines(0x08, 20);
                     all_lines(0x09, 0);
                     all_lines(0x0A, 21);
                     all_lines(0x0B, 143);
                     hw.display.sprite_count = 1;
                     set_sprite(0, 2 | (1 << 9), 0, 16);
                 },
                 row_checks(0, 16, {S2, S2, S2, S2, C(9, 2), C(9, 2), S2, S2})});
    // The window covers the whole picture, its top left at 0 by SetUp. If mode 1 were taken for
    // the outside mode, screen 2 would vanish.
    v.push_back({"window mode 1 is no window",
                 [two_screens] {
                     two_screens(0x13);
                     all_lines(0x08, 0);
                     all_lines(0x0A, 223);
                     all_lines(0x0B, 143);
                 },
                 {{0, 9, S2}, {223, 9, S2}}});

    // Sprites: 2-bit planar colour mode; sprite tiles 2 and 3 are solid.
    auto sprite_tiles = [] {
        hw.mem.io_ports[0x60] = 0x80;
        for (int r = 0; r < 8; ++r) {
            put_row(kPlanar2, tile2(2), r, Row{2, 2, 2, 2, 2, 2, 2, 2});
            put_row(kPlanar2, tile2(3), r, Row{3, 3, 3, 3, 3, 3, 3, 3});
            // The first pixel of tile 4 tells the row modulo 4 and the last is always 2, so a
            // check can tell which row is shown and whether it is mirrored.
            put_row(kPlanar2, tile2(4), r, Row{static_cast<uint8_t>(r % 4), 1, 1, 1, 1, 1, 1, 2});
        }
    };
    v.push_back({"lower sprite index on top",
                 [sprite_tiles] {
                     sprite_tiles();
                     all_lines(0x00, 0x04);
                     // The count must reach past index 5. Sprites 1 to 4 stay zero and draw a
                     // blank tile at the top left corner, away from the checked pixels.
                     hw.display.sprite_count = 6;
                     set_sprite(0, 2 | (1 << 9), 20, 40);
                     // Overlaps sprite 0 in columns 44 to 47, where the lower index wins; from 48
                     // on this one shows alone.
                     set_sprite(5, 3 | (2 << 9), 20, 44);
                 },
                 {{40, 20, C(9, 2)}, {47, 27, C(9, 2)}, {48, 20, C(10, 3)}, {51, 27, C(10, 3)}, {52, 20, kBg},
                  {40, 28, kBg}}});
    v.push_back({"priority against an opaque colour-0 of screen 2",
                 [sprite_tiles] {
                     sprite_tiles();
                     // An opaque pixel of colour 0 counts as drawn by screen 2, so it hides sprite
                     // 0, which has no priority bit.
                     set_entry(kMap2, 0, 0, 0 | (0 << 9));  // blank tile, palette 0: opaque colour 0
                     all_lines(0x00, 0x06);
                     hw.display.sprite_count = 2;
                     set_sprite(0, 2 | (1 << 9), 0, 0);
                     set_sprite(1, 3 | (1 << 9) | 0x2000, 0, 12);
                 },
                 {{0, 0, C(0, 0)}, {7, 7, C(0, 0)}, {12, 0, C(9, 3)}, {15, 7, C(9, 3)}, {8, 0, kBg}}});
    v.push_back({"sprite at Y 250 covers lines 0 and 1",
                 [sprite_tiles] {
                     sprite_tiles();
                     all_lines(0x00, 0x04);
                     hw.display.sprite_count = 1;
                     // Coordinates from 249 up count as negative: 250 means -6. Only rows 6 and 7
                     // reach the picture, with first pixels 6 % 4 = 2 and 7 % 4 = 3.
                     set_sprite(0, 4 | (2 << 9), 250, 16);
                 },
                 {{16, 0, C(10, 2)}, {16, 1, C(10, 3)}, {23, 1, C(10, 2)}, {16, 2, kBg}, {17, 143, kBg}}});
    v.push_back({"sprite at X 255 starts at column -1",
                 [sprite_tiles] {
                     sprite_tiles();
                     all_lines(0x00, 0x04);
                     hw.display.sprite_count = 1;
                     // X 255 means -1, so pixel 0 is cut off and pixels 1 to 7 land in columns 0
                     // to 6.
                     set_sprite(0, 4 | (2 << 9) | 0x4000, 8, 255);
                 },
                 // mirrored: pixel 0 shows index 2, pixels 1..6 index 1, pixel 7 (column 6) row 0 index 0
                 {{0, 8, C(10, 1)}, {5, 8, C(10, 1)}, {6, 8, C(10, 0)}, {6, 9, C(10, 1)}, {7, 8, kBg}}});
    v.push_back({"sprite window",
                 [sprite_tiles] {
                     sprite_tiles();
                     // Sprites with their window switched on. The window spans columns 20 to 27,
                     // so it splits both sprites, which cover 16 to 23, down the middle.
                     all_lines(0x00, 0x0C);
                     all_lines(0x0C, 20);
                     all_lines(0x0D, 0);
                     all_lines(0x0E, 27);
                     all_lines(0x0F, 143);
                     hw.display.sprite_count = 2;
                     set_sprite(0, 2 | (1 << 9), 0, 16);           // inside only
                     set_sprite(1, 3 | (1 << 9) | 0x1000, 8, 16);  // outside only
                 },
                 {{19, 0, kBg}, {20, 0, C(9, 2)}, {23, 7, C(9, 2)}, {19, 8, C(9, 3)}, {20, 8, kBg}, {23, 15, kBg}}});
    v.push_back({"sprite window off ignores the window side",
                 [sprite_tiles] {
                     sprite_tiles();
                     // Bit 3 is clear, so the window ports set below must have no effect: the
                     // sprite marked for outside shows at column 20 too.
                     all_lines(0x00, 0x04);
                     all_lines(0x0C, 20);
                     all_lines(0x0E, 27);
                     all_lines(0x0F, 143);
                     hw.display.sprite_count = 1;
                     set_sprite(0, 3 | (1 << 9) | 0x1000, 8, 16);
                 },
                 {{16, 8, C(9, 3)}, {20, 8, C(9, 3)}, {23, 15, C(9, 3)}}});

    v.push_back({"4-bit sprite tiles always come from 0x4000",
                 [] {
                     hw.mem.io_ports[0x60] = kPort60[kPacked4];
                     put_row(kPacked4, tile4(9, 0), 3, kRow4);
                     put_row(kPacked4, tile4(9, 1), 3, Row{2, 2, 2, 2, 2, 2, 2, 2});
                     all_lines(0x00, 0x04);
                     hw.display.sprite_count = 1;
                     // bit 13 is the priority bit for sprites, not a tile bank; mirrored vertically
                     set_sprite(0, 9 | (7 << 9) | 0x2000 | 0x8000, 40, 100);
                 },
                 row_checks(44, 100, {kBg, C(15, 1), C(15, 5), C(15, 9), C(15, 15), C(15, 14), kBg, C(15, 7)})});
    // Sprite palettes 3 and 4 are palettes 11 and 12 of the full set; bit 2 is clear in 11 and set
    // in 12.
    v.push_back({"2-bit sprite colour 0 by sprite palette",
                 [sprite_tiles] {
                     sprite_tiles();
                     all_lines(0x00, 0x04);
                     hw.display.sprite_count = 2;
                     set_sprite(0, 0 | (3 << 9), 0, 0);  // blank tile, sprite palette 3: colour 0 drawn
                     set_sprite(1, 0 | (4 << 9), 0, 8);  // sprite palette 4: transparent
                 },
                 {{0, 0, C(11, 0)}, {7, 7, C(11, 0)}, {8, 0, kBg}, {15, 7, kBg}}});

    // Scrolling.
    v.push_back({"scroll X 3 draws 29 tiles",
                 [] {
                     hw.mem.io_ports[0x60] = 0x80;
                     put_row(kPlanar2, tile2(5), 0, Row{1, 1, 1, 2, 3, 3, 3, 3});
                     put_row(kPlanar2, tile2(6), 0, Row{2, 1, 2, 1, 2, 1, 2, 1});
                     set_entry(kMap1, 0, 0, 5 | (1 << 9));
                     set_entry(kMap1, 1, 0, 6 | (1 << 9));
                     // With scroll 3 the line shows map pixels 3 to 226, so x = 221 is map pixel
                     // 224, the start of column 28. A renderer that stopped after 28 tiles would
                     // leave the last three pixels blank.
                     set_entry(kMap1, 28, 0, 6 | (2 << 9));
                     all_lines(0x10, 3);
                 },
                 {{0, 0, C(1, 2)}, {4, 0, C(1, 3)}, {5, 0, C(1, 2)}, {6, 0, C(1, 1)}, {221, 0, C(2, 2)},
                  {222, 0, C(2, 1)}, {223, 0, C(2, 2)}}});
    v.push_back({"scroll X wraps the map",
                 [] {
                     hw.mem.io_ports[0x60] = 0x80;
                     put_row(kPlanar2, tile2(5), 0, Row{1, 1, 1, 2, 3, 3, 3, 3});
                     set_entry(kMap2, 0, 0, 5 | (1 << 9));
                     all_lines(0x00, 0x02);
                     // The map is 256 pixels wide, so x = 6 is map pixel 256 and wraps to column
                     // 0. The columns before it come from the blank column 31.
                     all_lines(0x12, 250);
                 },
                 {{5, 0, kBg}, {6, 0, C(1, 1)}, {9, 0, C(1, 2)}, {10, 0, C(1, 3)}, {14, 0, kBg}}});
    v.push_back({"scroll Y 250 on line 10 uses map row 0, pixel row 4",
                 [] {
                     hw.mem.io_ports[0x60] = 0x80;
                     for (int r = 0; r < 8; ++r) put_row(kPlanar2, tile2(7), r, Row{1, 1, 1, 1, 1, 1, 1, 1});
                     put_row(kPlanar2, tile2(7), 4, Row{3, 2, 3, 2, 3, 2, 3, 2});
                     set_entry(kMap1, 0, 0, 7 | (1 << 9));
                     set_entry(kMap1, 0, 31, 7 | (2 << 9));
                     all_lines(0x11, 250);
                 },
                 {{0, 10, C(1, 3)}, {1, 10, C(1, 2)}, {0, 9, C(1, 1)}, {0, 5, C(2, 1)}, {0, 6, C(1, 1)}}});

    // Background colour from the pool in monochrome mode, from the palette in
    // a colour mode; per line.
    v.push_back({"background from the pool",
                 [] {
                     hw.mem.io_ports[0x60] = 0x00;
                     // Only the low three bits choose a pool shade: 0x0B gives 3 and 0x0E gives 6.
                     all_lines(0x01, 0x0B);
                     hw.display.line_snapshot[7][0x01] = 0x0E;
                 },
                 {{0, 0, Pool(3)}, {223, 143, Pool(3)}, {100, 7, Pool(6)}}});
    v.push_back({"background from the palette in colour mode",
                 [] {
                     hw.mem.io_ports[0x60] = 0x80;
                     // The same byte as in the pool case, but a colour mode uses it whole, as
                     // entry 11.
                     all_lines(0x01, 0x0B);
                 },
                 {{0, 0, C(0, 11)}, {223, 143, C(0, 11)}}});
    return v;
}

// The table cases and the display-off test share this fixture. The latter has no parameter, so
// SetUp must not call GetParam.
class RendererTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // hw is one global machine, so whatever an earlier test wrote must be cleared before a
        // case builds its own state.
        std::memset(hw.mem.internal_ram, 0, sizeof hw.mem.internal_ram);
        std::memset(hw.mem.io_ports, 0, sizeof hw.mem.io_ports);
        std::memset(hw.display.line_snapshot, 0, sizeof hw.display.line_snapshot);
        std::memset(hw.display.sprite_snapshot, 0, sizeof hw.display.sprite_snapshot);
        hw.display.sprite_count = 0;
        hw.lcd.vertical_game = 0;
        // Every line took the same palettes.
        for (int i = 0; i < 256; ++i) hw.display.palette_takes[0][i] = C(i / 16, i % 16);
        // The eight pool shades follow the 256 palette colours in the same take.
        for (int k = 0; k < 8; ++k) hw.display.palette_takes[0][256 + k] = Pool(k);
        std::memset(hw.display.line_palette, 0, sizeof hw.display.line_palette);
        hw.display.palette_take_count = 1;
        hw.lcd.screen1_map = kMap1;
        hw.lcd.screen2_map = kMap2;
        for (int row = 0; row < 32; ++row)
            for (int col = 0; col < 32; ++col) {
                // Clearing the RAM is not enough: an entry of 0 means tile 0 in palette 0, whose
                // colour 0 is opaque in 2-bit modes and would cover the background.
                set_entry(kMap1, col, row, kEmptyEntry);
                set_entry(kMap2, col, row, kEmptyEntry);
            }
        // Port 0x14 marks the display as on for the line. A line with 0 there ends the frame, so
        // this must be set for anything to be drawn.
        all_lines(0x14, 0x01);
        all_lines(0x00, 0x01);
        all_lines(0x01, 0x05);
        for (auto& p : hw.video.frame_buffer) p = 0xDEAD;
    }
};

// The portable routines and, where the host has them, the AVX2 ones.
std::vector<bool> drawing_paths() {
    // The portable path always runs, and runs first.
    if (wide_path_available()) return {false, true};
    return {false};
}

TEST_P(RendererTest, GoldenPixels) {
    const Case& c = GetParam();
    // The setup runs once, and both drawing paths then render the same machine state.
    c.setup();
    // In monochrome mode the background is pool shade 5; the cases that
    // expect kBg use colour modes or draw over it.
    for (const bool wide : drawing_paths()) {
        set_wide_path(wide);
        // Filled again for each path, so that pixels left by the portable one cannot pass for
        // output of the AVX2 one.
        for (auto& p : hw.video.frame_buffer) p = 0xDEAD;
        render_frame(hw);
        for (const Check& k : c.checks)
            EXPECT_EQ(frame_pixel(hw, k.x, k.line), k.expected)
                << c.name << (wide ? " (AVX2)" : " (portable)") << " at x=" << k.x << " line=" << k.line;
    }
    // The choice of path is global, so it is switched back on for the tests that follow.
    set_wide_path(true);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             // Test names allow only letters, digits and underscores. Case names
                             // must still differ after this replacement, because GoogleTest needs
                             // each name to be unique. The cast keeps isalnum defined for negative
                             // char values.
                             for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST_F(RendererTest, DisplayOffAtLine60EndsTheFrameUndrawn) {
    hw.mem.io_ports[0x60] = 0x80;
    render_frame(hw);
    // Only the difference to this count matters, since frames_drawn carries on from earlier tests.
    const uint64_t drawn = hw.video.frames_drawn;
    EXPECT_EQ(frame_pixel(hw, 0, 0), C(0, 5));

    // Next frame: a new background, and the display is off on line 60.
    for (auto& p : hw.video.frame_buffer) p = 0xDEAD;
    all_lines(0x01, 0x06);
    hw.display.line_snapshot[60][0x14] = 0;
    render_frame(hw);
    // Not counted as drawn: front ends keep showing the previous picture.
    EXPECT_EQ(hw.video.frames_drawn, drawn);
    EXPECT_EQ(frame_pixel(hw, 0, 0), C(0, 6));
    EXPECT_EQ(frame_pixel(hw, 223, 59), C(0, 6));
    // The line that finds the display off is itself blacked out, while the lines above keep the
    // new background and those below are not touched.
    for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(frame_pixel(hw, x, 60), 0x0000) << x;
    EXPECT_EQ(frame_pixel(hw, 0, 61), 0xDEAD);
    EXPECT_EQ(frame_pixel(hw, 223, 143), 0xDEAD);

    all_lines(0x14, 0x01);
    render_frame(hw);
    // One more than before the cut frame, so that frame was not counted late either.
    EXPECT_EQ(hw.video.frames_drawn, drawn + 1);
}

}  // namespace
}  // namespace volarion::video
