/*
 * Rebuilds what the display would show from a snapshot of RAM and ports: tile sheets, whole screen
 * maps, and the sprite table with the reason each hidden sprite is not drawn. The model and port
 * 0x60 settle colour mode and tile format. Palettes are then resolved to opaque 32-bit colours,
 * and tile_pixel gives the index into them. Nothing here writes to the snapshot or keeps state
 * between calls.
 */
#include "host/debug_pictures.h"

#include <algorithm>

namespace volarion::host {

namespace {

// The ports the pictures read.
constexpr int kPortDisplayControl = 0x00;  // bit 2 sprites on, bit 3 sprite window on
constexpr int kPortBackColour = 0x01;
constexpr int kPortSpriteBase = 0x04;      // sprite table address / 512
constexpr int kPortSpriteFirst = 0x05;
constexpr int kPortSpriteCount = 0x06;
constexpr int kPortMapBase = 0x07;         // screen 1 (bits 0-3) and 2 (4-7) maps / 2048
constexpr int kPortSpriteWindow = 0x0C;    // left, top, right, bottom
constexpr int kPortScroll1 = 0x10;         // screen 1 x, y; screen 2 at 0x12
constexpr int kPortShadePool = 0x1C;       // 0x1C-0x1F: eight shades, two a port
constexpr int kPortMonoPalettes = 0x20;    // 0x20-0x3F: two ports a palette
constexpr int kPortDisplayMode = 0x60;     // bit 7 colour, 6 four bits a pixel, 5 packed
// 16 palettes of 16 two-byte colours, 512 bytes up to 0xFFFF.
constexpr uint32_t kPaletteRam = 0xFE00;
constexpr int kMaxSpritesPerLine = 32;
constexpr int kScreenLines = kScreenHeight;

// Reads past the end of the ports or RAM give 0, so a short snapshot still yields a picture.
uint8_t port(const DisplayMemory& m, int p) { return p < static_cast<int>(m.ports.size()) ? m.ports[p] : 0; }
uint8_t ram(const DisplayMemory& m, uint32_t a) { return a < m.ram.size() ? m.ram[a] : 0; }

// Multiplying by 17 spreads 0-15 evenly over 0-255: 8 gives 136 and 15 gives 255. The top byte is
// full alpha.
uint32_t rgb444(unsigned r, unsigned g, unsigned b) { return 0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | (b * 17); }

// A shade of the pool (0-7) as a grey: shade value 0 is white, 15 black.
uint32_t pool_shade(const DisplayMemory& m, int index) {
    // Two shades share a port, the even one in the low nibble: index 5 is the high nibble of port
    // 0x1E.
    const uint8_t v = port(m, kPortShadePool + (index & 7) / 2);
    const unsigned level = 15 - ((index & 1) ? v >> 4 : v & 15);
    return rgb444(level, level, level);
}

bool four_bit(TileFormat f) { return f == TileFormat::planar4 || f == TileFormat::packed4; }

// 249-255 become -7 to -1, which lets a sprite hang partly off the left or top edge; 248 stays
// 248.
int sprite_coordinate(uint8_t v) { return v >= 249 ? static_cast<int>(v) - 256 : v; }

}  // namespace

const char* to_string(TileFormat f) {
    switch (f) {
        case TileFormat::planar2: return "2-bit planar";
        case TileFormat::packed2: return "2-bit packed";
        case TileFormat::planar4: return "4-bit planar";
        case TileFormat::packed4: return "4-bit packed";
    }
    return "?";
}

// On a mono model bit 7 of the mode port has no effect.
bool colour_mode(const DisplayMemory& m) { return m.model == Model::color && (port(m, kPortDisplayMode) & 0x80) != 0; }

TileFormat display_format(const DisplayMemory& m) {
    if (!colour_mode(m)) return TileFormat::planar2;
    // Bits 6-5 are used directly as the enumerator's value, so TileFormat must keep 2-bit planar,
    // 2-bit packed, 4-bit planar and 4-bit packed as 0 to 3.
    return static_cast<TileFormat>((port(m, kPortDisplayMode) >> 5) & 3);
}

// A tile takes 32 bytes at four bits a pixel and 16 at two, so the 512 tiles exactly fill a bank.
// Tile 5 of bank 1 is at 0x80A0 in a 4-bit format and at 0x4050 in a 2-bit one.
uint32_t tile_address(TileFormat f, int bank, int tile) {
    const uint32_t t = static_cast<uint32_t>(tile & 0x1FF);
    const uint32_t b = static_cast<uint32_t>(bank & 1);
    return four_bit(f) ? 0x4000u + b * 0x4000u + t * 32 : 0x2000u + b * 0x2000u + t * 16;
}

int tile_pixel(const DisplayMemory& m, TileFormat f, int bank, int tile, int x, int y) {
    const uint32_t a = tile_address(f, bank, tile);
    x &= 7;
    y &= 7;
    switch (f) {
        case TileFormat::planar2: {
            // Each row has two bytes, the first giving the low bit of the index. The leftmost
            // pixel is bit 7, so 0x80 in both bytes makes pixel 0 colour 3.
            const uint8_t p0 = ram(m, a + y * 2), p1 = ram(m, a + y * 2 + 1);
            return ((p0 >> (7 - x)) & 1) | ((p1 >> (7 - x)) & 1) << 1;
        }
        case TileFormat::planar4: {
            int v = 0;
            // Four bytes a row, byte k supplying bit k of the index.
            for (int k = 0; k < 4; ++k) v |= ((ram(m, a + y * 4 + k) >> (7 - x)) & 1) << k;
            return v;
        }
        case TileFormat::packed2:  // four pixels a byte, the first in bits 7-6
            // Pixel 5 is in the row's second byte, shifted by 6 - 2 * 1 = 4, so bits 5-4.
            return (ram(m, a + y * 2 + x / 4) >> (6 - 2 * (x & 3))) & 3;
        case TileFormat::packed4:  // two pixels a byte, the first in the high nibble
            return (ram(m, a + y * 4 + x / 2) >> ((x & 1) ? 0 : 4)) & 15;
    }
    return 0;
}

std::array<uint32_t, 16> palette_colours(const DisplayMemory& m, int palette) {
    std::array<uint32_t, 16> c{};
    palette &= 15;
    if (colour_mode(m)) {
        for (int i = 0; i < 16; ++i) {
            const uint32_t a = kPaletteRam + static_cast<uint32_t>(palette * 32 + i * 2);
            // Low byte first, as 0x0RGB: bytes 0x84, 0x0F give red 15, green 8, blue 4.
            const unsigned lo = ram(m, a), hi = ram(m, a + 1);
            c[i] = rgb444(hi & 15, lo >> 4, lo & 15);
        }
        return c;
    }
    // Mono palettes define four colours. The rest are opaque black, so a tile sheet drawn in a
    // 4-bit format still finds an entry for every index.
    c.fill(0xFF000000u);
    for (int i = 0; i < 4; ++i) {
        // Two colours a port: colour 2 of palette 3 is in the low bits of port 0x27. The value is
        // a pool index, not a shade.
        const uint8_t v = port(m, kPortMonoPalettes + palette * 2 + i / 2);
        c[i] = pool_shade(m, (i & 1) ? (v >> 4) & 7 : v & 7);
    }
    return c;
}

uint32_t background_colour(const DisplayMemory& m) {
    const uint8_t v = port(m, kPortBackColour);
    if (!colour_mode(m)) return pool_shade(m, v & 7);
    // The high nibble is the palette and the low one the colour: 0x53 is colour 3 of palette 5.
    return palette_colours(m, v >> 4)[v & 15];
}

void draw_tile_sheet(const DisplayMemory& m, TileFormat f, int bank, int palette, std::span<uint32_t> out) {
    // A buffer that is too small is left untouched.
    if (out.size() < size_t(kTileSheetWidth) * kTileSheetHeight) return;
    const auto colours = palette_colours(m, palette);
    for (int tile = 0; tile < kTilesPerBank; ++tile) {
        // 32 tiles a row: tile 33 starts at pixel (8, 8). Colour 0 is drawn like any other here,
        // not as transparent.
        const int tx = (tile % 32) * 8, ty = (tile / 32) * 8;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                out[size_t(ty + y) * kTileSheetWidth + tx + x] = colours[tile_pixel(m, f, bank, tile, x, y)];
    }
}

uint32_t map_address(const DisplayMemory& m, int screen) {
    const uint8_t v = port(m, kPortMapBase);
    // With 0x32 in the port, screen 1 (screen 0 here) is at 0x1000 and screen 2 at 0x1800.
    return ((screen ? v >> 4 : v) & 0x0Fu) * 2048u;
}

void draw_map(const DisplayMemory& m, int screen, bool outline, std::span<uint32_t> out) {
    if (out.size() < size_t(kMapSize) * kMapSize) return;
    const TileFormat f = display_format(m);
    const uint32_t base = map_address(m, screen);
    const uint32_t back = background_colour(m);
    std::array<std::array<uint32_t, 16>, 16> palettes;
    // Resolved once for the whole map, since each of its pixels needs a lookup.
    for (int p = 0; p < 16; ++p) palettes[p] = palette_colours(m, p);
    for (int row = 0; row < 32; ++row)
        for (int col = 0; col < 32; ++col) {
            const uint32_t a = base + static_cast<uint32_t>(row * 32 + col) * 2;
            // Entry 0x4605 is tile 5 in palette 3, mirrored left to right by bit 14.
            const unsigned e = ram(m, a) | ram(m, a + 1) << 8;
            const int tile = e & 0x1FF, palette = (e >> 9) & 15;
            // Bit 13 chooses the bank at 0x8000 in the 4-bit modes only, as
            // the renderer draws it.
            const int bank = four_bit(f) ? (e >> 13) & 1 : 0;
            const bool mx = (e & 0x4000) != 0, my = (e & 0x8000) != 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Mirroring changes which tile pixel is read, not where it is written.
                    const int i = tile_pixel(m, f, bank, tile, mx ? 7 - x : x, my ? 7 - y : y);
                    // Colour 0 is transparent in the 4-bit modes and in
                    // the 2-bit palettes whose bit 2 is set.
                    const bool transparent = i == 0 && (four_bit(f) || (palette & 4));
                    out[size_t(row * 8 + y) * kMapSize + col * 8 + x] = transparent ? back : palettes[palette][i];
                }
        }
    if (!outline) return;
    const int sx = port(m, kPortScroll1 + 2 * screen), sy = port(m, kPortScroll1 + 2 * screen + 1);
    // The map wraps at 256, so the outline does too: scroll x 200 plus 100 lands on column 44. It
    // is drawn last, over the tiles.
    auto dot = [&](int x, int y) { out[size_t(y & 255) * kMapSize + (x & 255)] = kOutlineColour; };
    for (int x = 0; x < kScreenWidth; ++x) {
        dot(sx + x, sy);
        dot(sx + x, sy + kScreenHeight - 1);
    }
    for (int y = 0; y < kScreenHeight; ++y) {
        dot(sx, sy + y);
        dot(sx + kScreenWidth - 1, sy + y);
    }
}

// Works in two passes: the first decodes every entry, the second decides which are drawn. The
// second must go in index order, because earlier sprites use up the places on each line.
std::vector<SpriteEntry> sprite_table(const DisplayMemory& m) {
    std::vector<SpriteEntry> table(kSpriteTableEntries);
    const uint32_t base = (port(m, kPortSpriteBase) & 0x1Fu) * 512;
    const int first = port(m, kPortSpriteFirst);
    const int count = std::min<int>(port(m, kPortSpriteCount), kSpriteTableEntries);
    const uint8_t control = port(m, kPortDisplayControl);
    const bool sprites_on = (control & 0x04) != 0, window = (control & 0x08) != 0;
    const int wl = port(m, kPortSpriteWindow), wt = port(m, kPortSpriteWindow + 1);
    // The right edge is cut to the last column, as the sprite's own right edge is below, so the
    // two compare correctly.
    const int wr = std::min<int>(port(m, kPortSpriteWindow + 2), kScreenWidth - 1), wb = port(m, kPortSpriteWindow + 3);
    // Sprites taken on each line so far, in the order the display chooses
    // them: by their Y position alone, hidden ones counting too.
    int taken[kScreenLines] = {};
    for (int i = 0; i < kSpriteTableEntries; ++i) {
        SpriteEntry& s = table[i];
        const uint32_t a = base + static_cast<uint32_t>(i) * 4;
        const unsigned attr = ram(m, a) | ram(m, a + 1) << 8;
        s.index = i;
        s.tile = attr & 0x1FF;
        // Three bits choose among palettes 8-15; sprites cannot use the lower eight.
        s.palette = 8 + ((attr >> 9) & 7);
        s.outside_window = (attr & 0x1000) != 0;
        s.over_screen2 = (attr & 0x2000) != 0;
        s.mirror_x = (attr & 0x4000) != 0;
        s.mirror_y = (attr & 0x8000) != 0;
        s.y = sprite_coordinate(ram(m, a + 2));
        s.x = sprite_coordinate(ram(m, a + 3));
        s.shown = i >= first && i < first + count;
    }
    for (SpriteEntry& s : table) {
        if (!s.shown) {
            s.why = "not among the entries ports 0x05 and 0x06 show";
            continue;
        }
        const int top = std::max(s.y, 0), bottom = std::min(s.y + 7, kScreenLines - 1);
        bool chosen = false;
        // Places are taken before any reason for hiding is looked at, so a sprite off to the right
        // or hidden by the window still counts. One free line is enough to be chosen.
        for (int line = top; line <= bottom; ++line)
            if (taken[line] < kMaxSpritesPerLine) {
                ++taken[line];
                chosen = true;
            }
        // The first reason that applies is the one reported. The test for below the picture must
        // precede !chosen, which is also true when the sprite covers no line.
        if (!sprites_on)
            s.why = "sprites are off (port 0x00 bit 2)";
        else if (top > bottom)
            s.why = "below the picture";
        else if (s.x >= kScreenWidth)
            s.why = "right of the picture";
        else if (!chosen)
            s.why = "32 sprites come first on each of its lines";
        else if (window) {
            // The part of the sprite on the picture against the window.
            const int left = std::max(s.x, 0), right = std::min(s.x + 7, kScreenWidth - 1);
            // wl <= wr rules out a reversed window: with left 45 and right 43, a sprite over
            // columns 40-47 would pass the other horizontal tests.
            const bool meets = left <= wr && wl <= right && top <= wb && wt <= bottom && wl <= wr;
            const bool inside = meets && wl <= left && right <= wr && wt <= top && bottom <= wb;
            // A sprite partly across the window's edge has some pixels drawn either way, so it is
            // hidden only when wholly inside or wholly outside, as its attribute bit demands.
            if (s.outside_window ? inside : !meets)
                s.why = s.outside_window ? "inside the sprite window, drawn only outside it"
                                         : "outside the sprite window, drawn only inside it";
        }
        // An empty reason is what marks a sprite as drawn, so any new reason must be set before
        // this.
        s.drawn = s.why.empty();
    }
    return table;
}

}  // namespace volarion::host
