// The frame renderer. Each line is built bottom to top from the background
// colour, screen 1, screen 2 (with its window) and the sprites (with the
// sprite window and their priority over screen 2), using the register
// snapshot taken while the line was displayed.
//
// Every tile row is decoded once, by table lookups, into its eight colour
// indices as nibbles (in the order of 4-bit packed data) and a mask of its
// opaque pixels; the portable routines then write the pixels two at a time
// from a table of the palette's colour pairs, or in the 2-bit modes, from
// the row as two bytes of 2-bit packed data, four at a time from a table of
// four pixels' colours. Windows and the picture's edges are column
// ranges turned into the same kind of mask. Tiles that stick out left or
// right of the picture spill into the unseen columns of frame_buffer.
//
// On x86-64 hosts with AVX2 (chosen at run time) the screens are drawn four
// tiles at a time: one gather reads the four tile rows, byte shuffles decode
// and mirror them and look their colours up, a tile's eight at a time, in
// the palettes split into low and high bytes; the last tiles of a line and
// the sprites take the same lookup one row at a time. The portable routines
// give the same pixels and are what other hosts take.
#include "core/core.h"
#include "video/renderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "core/memory.h"
#include "core/scheduler.h"
#include "io/display_timing.h"
#include "io/port_map.h"
#include "io/lcd.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VOLARION_WIDE_PATH 1
#include <immintrin.h>
#else
#define VOLARION_WIDE_PATH 0
#endif

namespace volarion::video {


namespace {

static_assert(std::endian::native == std::endian::little, "map entries and pixel pairs are read little-endian");
static_assert(kLineSpriteSlots >= core::kMaxSprites, "a line holds every sprite of the snapshot");


// Display mode bits of port 0x60.
constexpr uint8_t kMode4Bit = 0x40;
constexpr uint8_t kModePacked = 0x20;

// The four tile formats: port 0x60 bits 6 (4 bits per pixel) and 5 (packed).
enum Format : int { kPlanar2 = 0, kPacked2 = 1, kPlanar4 = 2, kPacked4 = 3 };

// Pixel masks have bit 7 for the row's leftmost pixel and bit 0 for its
// rightmost, as planar tile data has them.
constexpr uint32_t kAllPixels = 0xFF;

// Tables indexed [m][byte] hold for m = 1 what a horizontally mirrored
// row needs.
struct Tables {
    // What decodes a tile row, [m] as it stands and mirrored.
    struct Mirror {
        // [k][byte]: a byte of plane k, its bit 7 - i moved to bit k of pixel
        // i's nibble (m = 1: of pixel 7 - i's). Each plane has its own table
        // so that the four are joined by ORs alone.
        uint32_t plane[4][256];
        // A 2-bit planar plane byte's bit 7 - i (m = 1: bit i) moved to the
        // low bit of pixel i in a 16-bit word of two 2-bit packed bytes,
        // pixels 0-3 in the low byte (pixel 0 in its bits 7-6) and pixels
        // 4-7 in the high.
        uint16_t spread[256];
        // The four 2-bit pixels of a 2-bit packed byte as two bytes of
        // nibbles (m = 1: in reverse order).
        uint16_t packed2[256];
        // A 2-bit packed byte (m = 1: with its four pixels in reverse order).
        uint8_t quad_order[256];
        // Opaque pixels of a 2-bit packed byte, bit 3 for its first pixel
        // (m = 1: for its last).
        uint8_t packed2_opaque[256];
        // The byte itself, and its bit order reversed.
        uint8_t reverse[256];
    } mirror[2];
    // Four mask bits (bit 3 the leftmost pixel) as the 16-bit lanes of four
    // pixels read as one little-endian 64-bit word.
    uint64_t quad_lanes[16];
    // A pixel mask as eight bytes, 1 where the mask is set, leftmost first.
    uint64_t mask_bytes[256];
};

// Where pixel i's index goes among the nibbles of a decoded row.
constexpr unsigned nibble_shift(unsigned i) { return 8 * (i >> 1) + ((i & 1) ? 0 : 4); }

constexpr Tables make_tables() {
    Tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned i = 0; i < 8; ++i)
            if ((b >> (7 - i)) & 1) {
                for (unsigned k = 0; k < 4; ++k) {
                    t.mirror[0].plane[k][b] |= 1u << (nibble_shift(i) + k);
                    t.mirror[1].plane[k][b] |= 1u << (nibble_shift(7 - i) + k);
                }
                const unsigned j = 7 - i;  // where the mirrored row has this pixel
                t.mirror[0].spread[b] = static_cast<uint16_t>(t.mirror[0].spread[b] | 1u << (8 * (i >> 2) + 6 - 2 * (i & 3)));
                t.mirror[1].spread[b] = static_cast<uint16_t>(t.mirror[1].spread[b] | 1u << (8 * (j >> 2) + 6 - 2 * (j & 3)));
            }
        t.mirror[0].quad_order[b] = static_cast<uint8_t>(b);
        for (unsigned m = 0; m < 4; ++m)
            t.mirror[1].quad_order[b] = static_cast<uint8_t>(t.mirror[1].quad_order[b] | ((b >> (2 * m)) & 3) << (6 - 2 * m));
        for (unsigned m = 0; m < 4; ++m) {
            const unsigned pixel = (b >> (6 - 2 * m)) & 3;
            t.mirror[0].packed2[b] = static_cast<uint16_t>(t.mirror[0].packed2[b] | pixel << nibble_shift(m));
            t.mirror[1].packed2[b] = static_cast<uint16_t>(t.mirror[1].packed2[b] | pixel << nibble_shift(3 - m));
            if (pixel) {
                t.mirror[0].packed2_opaque[b] = static_cast<uint8_t>(t.mirror[0].packed2_opaque[b] | 8 >> m);
                t.mirror[1].packed2_opaque[b] = static_cast<uint8_t>(t.mirror[1].packed2_opaque[b] | 1 << m);
            }
        }
        t.mirror[0].reverse[b] = static_cast<uint8_t>(b);
        for (unsigned i = 0; i < 8; ++i)
            if ((b >> i) & 1) {
                t.mirror[1].reverse[b] = static_cast<uint8_t>(t.mirror[1].reverse[b] | 0x80 >> i);
                t.mask_bytes[b] |= uint64_t{1} << (8 * (7 - i));
            }
    }
    for (unsigned m = 0; m < 16; ++m)
        for (unsigned i = 0; i < 4; ++i)
            if ((m >> (3 - i)) & 1) t.quad_lanes[m] |= uint64_t{0xFFFF} << (16 * i);
    return t;
}

constinit const Tables kTables = make_tables();

// One tile row: byte j of nibbles holds pixel 2j in its high nibble and
// pixel 2j + 1 in its low one; opaque marks the pixels whose index is not 0.
struct TileRow {
    uint32_t nibbles;
    uint32_t opaque;
};

// The pixels whose nibble is not 0.
inline uint32_t nibble_pixels(uint32_t n) {
    uint32_t t = n | (n >> 2);
    t = (t | (t >> 1)) & 0x11111111u;  // bit 4 of byte j: pixel 2j; bit 0: pixel 2j + 1
    t = (t | (t >> 3)) & 0x03030303u;  // byte j: pixel 2j in bit 1, pixel 2j + 1 in bit 0
    // Byte j to bits 7 - 2j and 6 - 2j of the top byte; the other terms of
    // the product land outside it, in fields that do not overlap.
    return (t * 0x40100401u) >> 24;
}

// True when none of the eight nibbles is 0: a nibble's borrow or its own
// top bit can only reach bit 3 of it when it or a lower one is 0.
inline bool no_zero_nibble(uint32_t n) { return ((n - 0x11111111u) & ~n & 0x88888888u) == 0; }

// The tile row whose first byte is at addr, mirrored horizontally when m is
// 1. Tile data lies below 0xC000, so the bytes read never wrap past the end
// of internal RAM.
template <Format F>
inline TileRow decode_row(const uint8_t* p, const Tables::Mirror& t, unsigned m) {
    // The planes' tables as one run from one pointer: written as
    // plane[k][byte], GCC works out each element's index afresh.
    const uint32_t* const plane = t.plane[0];
    if constexpr (F == kPlanar2) {
        return {plane[p[0]] | plane[256 + p[1]], t.reverse[p[0] | p[1]]};
    } else if constexpr (F == kPlanar4) {
        return {plane[p[0]] | plane[256 + p[1]] | plane[512 + p[2]] | plane[768 + p[3]],
                t.reverse[p[0] | p[1] | p[2] | p[3]]};
    } else if constexpr (F == kPacked2) {
        // Mirrored, the second byte's pixels come first.
        const unsigned left = p[m], right = p[m ^ 1];
        return {static_cast<uint32_t>(t.packed2[left]) | static_cast<uint32_t>(t.packed2[right]) << 16,
                static_cast<uint32_t>(t.packed2_opaque[left] << 4 | t.packed2_opaque[right])};
    } else {
        uint32_t n;
        std::memcpy(&n, p, 4);
        if (m) {
            // Bytes reversed (the compiler makes this one byte swap), then the
            // two nibbles of each byte.
            n = (n >> 24) | ((n >> 8) & 0xFF00u) | ((n << 8) & 0xFF0000u) | (n << 24);
            n = ((n >> 4) & 0x0F0F0F0Fu) | ((n & 0x0F0F0F0Fu) << 4);
        }
        // Most rows of 4-bit tiles have no transparent pixel: for them the
        // quick test stands for the whole mask.
        return {n, no_zero_nibble(n) ? kAllPixels : nibble_pixels(n)};
    }
}

template <Format F>
inline TileRow decode_row(core::Core& hw, uint32_t addr, unsigned m) {
    return decode_row<F>(&hw.mem.internal_ram[addr], kTables.mirror[m], m);
}

constexpr bool four_bit(Format f) { return f == kPlanar4 || f == kPacked4; }

// A 2-bit tile row as the portable routines draw it: its pixels 0-3 and
// 4-7 as two bytes in the order of 2-bit packed data (the first pixel in
// bits 7-6), each of them an index into a table of four pixels' colours.
struct QuadRow {
    unsigned left;
    unsigned right;
    uint32_t opaque;
};

// The 2-bit tile row whose first byte is at addr, mirrored horizontally
// when m is 1.
template <Format F>
inline QuadRow decode_quads(const uint8_t* p, const Tables::Mirror& t, unsigned m) {
    static_assert(!four_bit(F));
    if constexpr (F == kPlanar2) {
        const unsigned w = t.spread[p[0]] | t.spread[p[1]] << 1u;
        return {w & 0xFF, w >> 8, t.reverse[p[0] | p[1]]};
    } else {
        // Mirrored, the second byte's pixels come first.
        const unsigned left = t.quad_order[p[m]], right = t.quad_order[p[m ^ 1]];
        const uint8_t* const opaque = kTables.mirror[0].packed2_opaque;
        return {left, right, static_cast<uint32_t>(opaque[left] << 4 | opaque[right])};
    }
}

template <Format F>
inline QuadRow decode_quads(const uint8_t* ram, uint32_t addr, unsigned m) {
    return decode_quads<F>(&ram[addr], kTables.mirror[m], m);
}

// Colour 0 is drawn (in colour 0 of its palette) only in the 2-bit modes and
// only for palettes whose bit 2 is clear; everywhere else it is transparent.
template <Format F>
inline uint32_t shown_pixels(uint32_t opaque, unsigned palette) {
    if constexpr (!four_bit(F))
        if (!(palette & 4)) return kAllPixels;
    return opaque;
}

// The pixels of the eight columns from c0 on that lie in columns lo..hi.
inline uint32_t column_bits(int c0, int lo, int hi) {
    const int a = std::max(lo - c0, 0);
    const int b = std::min(hi - c0, 7);
    if (a > b) return 0;
    return (kAllPixels >> a) & (kAllPixels << (7 - b));
}

// Colours of pixel pairs: pair_colours[p][b] holds the colour of b's high
// nibble in palette p in its low half and that of its low nibble in its
// high half, so that one 32-bit store writes two pixels. Built at the start
// of each frame and again at each line that took other palettes (from
// `palette`, the host colours that line took). Colour 0 is
// transparent in every palette of the 4-bit modes, so its entries are never
// shown by screen 2 or the sprites, which leave such pixels out: they hold
// the background colour instead, so that screen 1 is written whole from the
// same table on every line with that background.
void build_pair_colours(core::Core& hw, const uint16_t* palette, uint16_t background) {
    VideoState& video_state = hw.video;
    for (unsigned p = 0; p < 16; ++p) {
        uint16_t c[16];
        std::memcpy(c, &palette[p * 16], sizeof c);
        c[0] = background;
        // The low nibbles' colours in the high halves; loops the compiler
        // turns into vector ORs and stores.
        uint32_t low[16];
        for (unsigned i = 0; i < 16; ++i) low[i] = static_cast<uint32_t>(c[i]) << 16;
        for (unsigned hi = 0; hi < 16; ++hi) {
            const uint32_t high = c[hi];
            uint32_t* const row = &video_state.pair_colours[p][hi << 4];
#pragma GCC unroll 16
            for (unsigned lo = 0; lo < 16; ++lo) row[lo] = high | low[lo];
        }
    }
    video_state.over_background = background;
}

// Colours of four pixels for the 2-bit modes: quads[b] holds those of the
// 2-bit packed byte b's pixels in one palette (colours c), the first pixel's
// in the low 16 bits, so that one 64-bit store writes four pixels.
void build_quad_palette(uint64_t* quads, const uint16_t* c) {
    uint64_t first[16], second[16];  // pixels 0 and 1 of a quad; 2 and 3
    for (unsigned x = 0; x < 16; ++x) {
        first[x] = c[x >> 2] | static_cast<uint64_t>(c[x & 3]) << 16;
        second[x] = first[x] << 32;
    }
    for (unsigned hi = 0; hi < 16; ++hi) {
        uint64_t* const row = quads + (hi << 4);
        const uint64_t f = first[hi];
        // Unrolled: a load, an OR and a store an entry.
#pragma GCC unroll 16
        for (unsigned lo = 0; lo < 16; ++lo) row[lo] = f | second[lo];
    }
}

// Built like pair_colours, and like it with the
// background in colour 0 of the palettes where colour 0 is transparent (bit
// 2 set): screen 2 and the sprites never show those entries.
void build_quad_colours(core::Core& hw, const uint16_t* palette, uint16_t background) {
    VideoState& video_state = hw.video;
    for (unsigned p = 0; p < 16; ++p) {
        uint16_t c[4];
        std::memcpy(c, &palette[p * 16], sizeof c);
        if (p & 4) c[0] = background;
        build_quad_palette(video_state.quad_colours[p], c);
    }
    video_state.over_background = background;
}

inline void store_pair(uint16_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint64_t load_quad(const uint16_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store_quad(uint16_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Writes the colours of pixels 0-3 (left) and 4-7 (right), four 16-bit
// lanes each, where `shown` has their bits; the other pixels keep what is
// under them, or with OverBackground become bg4's colour.
template <bool OverBackground>
inline void blend_row(uint16_t* out, uint64_t left, uint64_t right, uint32_t shown, uint64_t bg4) {
    const uint64_t under_left = OverBackground ? bg4 : load_quad(out);
    const uint64_t under_right = OverBackground ? bg4 : load_quad(out + 4);
    store_quad(out, ((left ^ under_left) & kTables.quad_lanes[shown >> 4]) ^ under_left);
    store_quad(out + 4, ((right ^ under_right) & kTables.quad_lanes[shown & 15]) ^ under_right);
}

// Writes the pixels of r that `shown` selects to out[0..7]. The others keep
// what is under them, or with OverBackground become the background colour
// (bg4 holds it in each of its four 16-bit lanes).
template <bool OverBackground>
inline void put_nibbles(uint16_t* out, uint32_t n, uint32_t shown, const uint32_t* pairs, uint64_t bg4) {
    if (shown == kAllPixels) {
        // Every pixel is written: no blend with what is under them.
        store_pair(out, pairs[n & 0xFF]);
        store_pair(out + 2, pairs[(n >> 8) & 0xFF]);
        store_pair(out + 4, pairs[(n >> 16) & 0xFF]);
        store_pair(out + 6, pairs[n >> 24]);
        return;
    }
    if (!OverBackground && shown == 0) return;
    const uint64_t left = pairs[n & 0xFF] | static_cast<uint64_t>(pairs[(n >> 8) & 0xFF]) << 32;
    const uint64_t right = pairs[(n >> 16) & 0xFF] | static_cast<uint64_t>(pairs[n >> 24]) << 32;
    blend_row<OverBackground>(out, left, right, shown, bg4);
}

template <bool OverBackground>
inline void put_row(uint16_t* out, const TileRow& r, uint32_t shown, const uint32_t* pairs, uint64_t bg4) {
    put_nibbles<OverBackground>(out, r.nibbles, shown, pairs, bg4);
}

// The same for a 2-bit row, four pixels a lookup in quads.
template <bool OverBackground>
inline void put_quads(uint16_t* out, const QuadRow& r, uint32_t shown, const uint64_t* quads, uint64_t bg4) {
    if (shown == kAllPixels) {
        store_quad(out, quads[r.left]);
        store_quad(out + 4, quads[r.right]);
        return;
    }
    if (!OverBackground && shown == 0) return;
    blend_row<OverBackground>(out, quads[r.left], quads[r.right], shown, bg4);
}

// Working arrays cover screen columns -8..263.
constexpr int kColumnOffset = 8;
constexpr int kColumns = kColumnOffset + 256 + 8;
static_assert(sizeof VideoState::sprite_sides == kColumns);

// The layer a tile screen is drawn as: screen 1 over the background, whose
// colour it writes where it is transparent; screen 2 over what is drawn,
// and screen 2 marking in drawn (one byte a column) where it drew, for the
// sprites under it.
// kScreen1Filled is screen 1 over the background the colour tables were
// built with.
enum Layer : int { kScreen1, kScreen1Filled, kScreen2, kScreen2Marked };

// The address of a map entry's tile row.
template <Format F>
inline uint32_t tile_row_address(unsigned entry, const uint32_t* row_offset) {
    const uint32_t at = row_offset[entry >> 15];  // bit 15 mirrors the tile vertically
    if constexpr (four_bit(F)) return at + 0x4000u + ((entry & 0x2000) << 1) + (entry & 0x1FF) * 32;  // bit 13: the bank at 0x8000
    return at + 0x2000u + (entry & 0x1FF) * 16;
}

// What bits 15-9 of a map entry choose for the portable routines in the
// 2-bit modes, worked out once a frame so that a tile row takes them in one
// lookup instead of taking the entry apart: the decoding tables for bit 14
// (horizontal mirroring), the colour tables of the palette (bits 12-9), and
// bit 15 (vertical mirroring) as the index of its row offset. (In the 4-bit
// modes the pair tables fill the data cache already; there the lookup costs
// more time than the arithmetic it saves.)
struct EntryKind {
    const Tables::Mirror* decode;
    const uint64_t* colours;
    uint32_t flip;
    uint32_t mirrored;
    uint32_t palette;
};

// What bits 15-13 of a map entry choose for a 4-bit tile row on one pixel
// row of the tiles: where the row lies (bit 15 mirrors the tile vertically,
// bit 13 is the bank at 0x8000), less the tile number times 32, and how it
// is decoded (bit 14 mirrors it horizontally). Worked out once a frame for
// each pixel row, so that a tile row takes all three in one small lookup.
struct RowKind {
    uint32_t offset;
    uint32_t mirrored;
    const Tables::Mirror* decode;  // the tables for the mirroring
};

// The nibbles of the 4-bit packed tile row at p, mirrored horizontally
// when mirrored is 1 (as decode_row has them): bytes reversed, then the two
// nibbles of each byte, worked out for every row and picked without a
// branch, which mirrored and plain tiles mixed on a line would mispredict.
inline uint32_t packed4_nibbles(const uint8_t* p, uint32_t mirrored) {
    uint32_t n;
    std::memcpy(&n, p, 4);
    uint32_t m = (n >> 24) | ((n >> 8) & 0xFF00u) | ((n << 8) & 0xFF0000u) | (n << 24);
    m = ((m >> 4) & 0x0F0F0F0Fu) | ((m & 0x0F0F0F0Fu) << 4);
    return mirrored ? m : n;
}

// What a sprite's attributes and position give the portable sprite
// routine, worked out once a frame. On the lines it covers, its tile row is
// at row_base + line * row_step (row_step is the bytes of a tile row,
// negative when the sprite is mirrored vertically).
struct SpriteKind {
    int32_t row_base;
    int32_t row_step;
    const Tables::Mirror* decode;  // the tables for its horizontal mirroring
    const void* colours;           // its palette's pair_colours or quad_colours
    uint64_t hidden_by_screen2;    // a 1 byte for each column where screen 2 hides it, or 0 with priority
    uint32_t mirrored;
    uint32_t side;                 // attribute bit 12: the sprite window's side it draws on
    uint32_t colour0_shown;        // kAllPixels where colour 0 is drawn (2-bit palettes without bit 2)
    int32_t x;
};

// The portable routines' lookups of map entry bits: [top] for bits 15-9 in
// the 2-bit modes, [pixel row][bits 15-13] in the 4-bit ones; and each
// sprite's kind.
struct FrameKinds {
    EntryKind entry[128];
    RowKind row[8][8];
    SpriteKind sprite[core::kMaxSprites];
};

void build_row_kinds(FrameKinds& kinds) {
    for (unsigned r = 0; r < 8; ++r)
        for (unsigned top = 0; top < 8; ++top) {
            RowKind& k = kinds.row[r][top];
            const unsigned shown_row = (top & 4) ? 7 - r : r;
            k.offset = 0x4000u + ((top & 1) ? 0x4000u : 0u) + shown_row * 4;
            k.mirrored = (top >> 1) & 1;
            k.decode = &kTables.mirror[k.mirrored];
        }
}

void build_entry_kinds(core::Core& hw, FrameKinds& frame) {
    VideoState& video_state = hw.video;
    for (unsigned top = 0; top < 128; ++top) {
        EntryKind& k = frame.entry[top];
        const unsigned palette = top & 15;
        k.mirrored = (top >> 5) & 1;
        k.decode = &kTables.mirror[k.mirrored];
        k.colours = video_state.quad_colours[palette];
        k.flip = top >> 6;
        k.palette = palette;
    }
}

// One tile row of a screen line at out, its pixels limited to `clip`.
// row_offset holds the offset of the line's pixel row in a tile and, at
// index 1, that of the row a vertically mirrored tile shows there.
template <Format F, Layer L>
[[gnu::always_inline]] inline void draw_tile(core::Core& hw, uint16_t* out, unsigned entry, const FrameKinds& kinds,
                                             const RowKind* row_kinds, const uint32_t* row_offset, uint32_t clip,
                                             uint64_t bg4, uint8_t* drawn) {
    uint32_t shown;
    if constexpr (four_bit(F)) {
        const RowKind& kind = row_kinds[entry >> 13];
        const uint8_t* const p = &hw.mem.internal_ram[kind.offset + (entry & 0x1FF) * 32];
        // A packed row's mask is made below only where it is needed.
        const TileRow tr = F == kPlanar4 ? decode_row<F>(p, *kind.decode, kind.mirrored)
                                         : TileRow{packed4_nibbles(p, kind.mirrored), 0};
        const uint32_t n = tr.nibbles;
        // Palette bits 12-9, 256 pairs a palette.
        const uint32_t* const pairs = hw.video.pair_colours[0] + ((entry & 0x1E00) >> 1);
        if constexpr (L == kScreen1Filled) {
            // Every pixel is written, from the table that has the background
            // in it: no test of which pixels show.
            put_nibbles<true>(out, n, kAllPixels, pairs, bg4);
            return;
        }
        // Colour 0 is transparent in the 4-bit modes. Most rows of 4-bit
        // tiles have no transparent pixel: for a packed one the quick test
        // stands for its mask.
        if constexpr (F == kPacked4)
            shown = no_zero_nibble(n) ? clip : nibble_pixels(n) & clip;
        else
            shown = tr.opaque & clip;
        put_nibbles<L == kScreen1>(out, n, shown, pairs, bg4);
    } else {
        const EntryKind& kind = kinds.entry[entry >> 9];
        const uint8_t* const p = &hw.mem.internal_ram[0x2000u + row_offset[kind.flip] + (entry & 0x1FF) * 16];
        const QuadRow qr = decode_quads<F>(p, *kind.decode, kind.mirrored);
        if constexpr (L == kScreen1Filled) {
            put_quads<true>(out, qr, kAllPixels, kind.colours, bg4);
            return;
        }
        shown = shown_pixels<F>(qr.opaque, kind.palette) & clip;
        put_quads<L == kScreen1>(out, qr, shown, kind.colours, bg4);
    }
    if constexpr (L == kScreen2Marked) {
        // Added to, not overwritten: the two parts of a line outside a
        // window may share a tile.
        uint64_t marks;
        std::memcpy(&marks, drawn, 8);
        marks |= kTables.mask_bytes[shown];
        std::memcpy(drawn, &marks, 8);
    }
}

// Where one line of a tile screen comes from, for columns lo..hi: the
// offsets of its pixel row in a tile (as it stands and mirrored vertically),
// the map row twice over, so that the entries from any start follow on
// without a wrap (tile k of the line shows entry[k]), and the tiles k_first
// to k_last that cover the columns; tile k covers columns 8k - shift to
// 8k - shift + 7.
template <Format F>
struct ScreenLine {
    ScreenLine(const uint8_t* ram, int line, unsigned sx, unsigned sy, uint32_t map, int lo, int hi) {
        const unsigned v = (static_cast<unsigned>(line) + sy) & 0xFF;
        const unsigned pixel_row = v & 7;
        constexpr uint32_t kRowBytes = four_bit(F) ? 4 : 2;
        row_offset[0] = pixel_row * kRowBytes;
        row_offset[1] = (7 - pixel_row) * kRowBytes;
        this->pixel_row = pixel_row;
        std::memcpy(entries, &ram[map + (v >> 3) * 64], 64);
        std::memcpy(entries + 32, entries, 64);
        entry = entries + (sx >> 3);
        shift = static_cast<int>(sx & 7);
        k_first = (lo + shift) >> 3;
        k_last = (hi + shift) >> 3;
    }
    ScreenLine(const ScreenLine&) = delete;  // entry points into entries
    ScreenLine& operator=(const ScreenLine&) = delete;

    uint32_t row_offset[2];
    unsigned pixel_row;
    uint16_t entries[64];
    const uint16_t* entry;
    int shift;
    int k_first;
    int k_last;
};

// Draws columns lo..hi of one line of a tile screen into row (column 0 at
// row[0]) as layer L; drawn has one byte a column.
template <Format F, Layer L>
void draw_screen(core::Core& hw, const FrameKinds& kinds, uint16_t* row, int line, unsigned sx, unsigned sy, uint32_t map,
                 int lo, int hi, uint64_t bg4, uint8_t* drawn) {
    const ScreenLine<F> at(hw.mem.internal_ram, line, sx, sy, map, lo, hi);
    const uint32_t* const row_offset = at.row_offset;
    const RowKind* const row_kinds = kinds.row[at.pixel_row];
    const uint16_t* const entry = at.entry;
    const int shift = at.shift;
    const int k_first = at.k_first;
    const int k_last = at.k_last;
    uint16_t* const out = row - shift;
    uint8_t* const marks = drawn - shift;
    // Screen 1 covers the whole picture and its spill needs no clipping; on
    // screen 2 only the first and last tiles can reach past lo..hi.
    constexpr bool kScreen1Layer = L == kScreen1 || L == kScreen1Filled;
    const uint32_t first_clip = kScreen1Layer ? kAllPixels : column_bits(8 * k_first - shift, lo, hi);
    draw_tile<F, L>(hw, out + 8 * k_first, entry[k_first], kinds, row_kinds, row_offset, first_clip, bg4, marks + 8 * k_first);
    if (k_last == k_first) return;
    for (int k = k_first + 1; k < k_last; ++k)
        draw_tile<F, L>(hw, out + 8 * k, entry[k], kinds, row_kinds, row_offset, kAllPixels, bg4, marks + 8 * k);
    const uint32_t last_clip = kScreen1Layer ? kAllPixels : column_bits(8 * k_last - shift, lo, hi);
    draw_tile<F, L>(hw, out + 8 * k_last, entry[k_last], kinds, row_kinds, row_offset, last_clip, bg4, marks + 8 * k_last);
}


// Sprite Y and X bytes 249..255 stand for -7..-1.
inline int sprite_coordinate(uint8_t v) { return v >= 249 ? static_cast<int>(v) - 256 : v; }

// The sprites on each line, in drawing order (the last sprite of the table
// first, so that a lower-numbered one ends up on top). The console draws at
// most kMaxSpritesPerLine sprites on a line: the first ones of the table
// whose rows cover the line, chosen by their Y position alone, so hidden
// ones, those the sprite window leaves out and those right of the picture
// take their place too.

void sort_sprites_into_lines(core::Core& hw) {
    // hw.video and hw.display are references in the Core: the drawing
    // functions bind them once, so that their loops' byte stores (which may
    // alias anything) do not make the compiler load them again.
    VideoState& video_state = hw.video;
    const io::DisplayTiming& display = hw.display;
    std::memset(video_state.line_sprite_count, 0, sizeof video_state.line_sprite_count);
    uint8_t chosen[kScreenHeight] = {};
    for (int s = 0; s < static_cast<int>(display.sprite_count); ++s) {
        const uint8_t* e = display.sprite_snapshot[s];
        const int y = sprite_coordinate(e[2]);
        const int first = std::max(y, 0);
        const int last = std::min(y + 7, kScreenHeight - 1);
        if (first > last) continue;  // below the picture
        // A sprite from column 224 on is chosen but never drawn.
        const int x = sprite_coordinate(e[3]);
        const bool drawn = x < kScreenWidth;
        video_state.sprite_x[s] = static_cast<int16_t>(x);
        video_state.sprite_y[s] = static_cast<int16_t>(y);
        video_state.sprite_attributes[s] = static_cast<uint16_t>(e[0] | (e[1] << 8));
        // Walked by pointers: indexed by line, GCC works each address out afresh.
        uint8_t* taken = &chosen[first];
        uint8_t* count = &video_state.line_sprite_count[first];
        uint8_t* slots = video_state.line_sprites[first];
        for (int n = last - first; n >= 0; --n, ++taken, ++count, slots += kLineSpriteSlots) {
            if (*taken == kMaxSpritesPerLine) continue;
            ++*taken;
            if (drawn) slots[(*count)++] = static_cast<uint8_t>(s);
        }
    }
    // Chosen in table order, drawn from the last to the first.
    for (int line = 0; line < kScreenHeight; ++line) {
        uint8_t* slots = video_state.line_sprites[line];
        std::reverse(slots, slots + video_state.line_sprite_count[line]);
    }
}

inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The pixel mask of eight bytes that are each 0 or 1, the first the
// leftmost pixel: the product gathers byte i into bit 63 - i without
// carries between the terms.
inline uint32_t column_mask(uint64_t bytes) { return static_cast<uint32_t>((bytes * 0x8040201008040201ull) >> 56); }

// Each sprite's kind for the portable sprite routine, from the positions and
// attributes sort_sprites_into_lines took out of the snapshot.
template <Format F>
void build_sprite_kinds(core::Core& hw, FrameKinds& kinds) {
    VideoState& video_state = hw.video;
    const io::DisplayTiming& display = hw.display;
    constexpr int32_t kRowBytes = four_bit(F) ? 4 : 2;
    for (unsigned i = 0; i < display.sprite_count; ++i) {
        SpriteKind& k = kinds.sprite[i];
        const unsigned a = video_state.sprite_attributes[i];
        const int32_t y = video_state.sprite_y[i];
        const int32_t tile = four_bit(F) ? 0x4000 + (a & 0x1FF) * 32 : 0x2000 + (a & 0x1FF) * 16;
        const bool flip = (a & 0x8000) != 0;  // mirrored vertically: row 7 first
        k.row_step = flip ? -kRowBytes : kRowBytes;
        k.row_base = flip ? tile + (7 + y) * kRowBytes : tile - y * kRowBytes;
        k.mirrored = (a >> 14) & 1;
        k.decode = &kTables.mirror[k.mirrored];
        const unsigned palette = 8 + ((a >> 9) & 7);
        if constexpr (four_bit(F))
            k.colours = video_state.pair_colours[palette];
        else
            k.colours = video_state.quad_colours[palette];
        k.hidden_by_screen2 = (a & 0x2000) ? 0 : 0x0101010101010101ull;
        k.side = (a >> 12) & 1;
        k.colour0_shown = !four_bit(F) && !(palette & 4) ? kAllPixels : 0;
        k.x = video_state.sprite_x[i];
    }
}

// No marks of screen 2: the sprites' lines without it.
constinit const uint8_t kNoMarks[kColumns] = {};

template <Format F>
void draw_sprites(core::Core& hw, const FrameKinds& kinds, uint16_t* row, int line, const uint8_t* s,
                  const uint8_t* drawn) {
    VideoState& video_state = hw.video;
    const bool window = (s[io::kPortDisplayControl] & 0x08) != 0;
    const bool in_window_lines = s[io::kPortSpriteWindow + 1] <= line && line <= s[io::kPortSpriteWindow + 3];
    // Where each side of the sprite window may draw, from column -8 on: bit
    // 0 for sprites inside it, bit 1 for those outside (attribute bit 12);
    // both in every column of the picture when the window is off. Made
    // again only when the window differs from the last line's.
    const int left = s[io::kPortSpriteWindow], right = std::min<int>(s[io::kPortSpriteWindow + 2], kScreenWidth - 1);
    const bool inside_columns = window && in_window_lines && left <= right;
    const uint32_t sides_for = 1u | (window ? 2u : 0u) | (inside_columns ? 4u | left << 3 | right << 11 : 0u);
    uint8_t* const sides = video_state.sprite_sides + kColumnOffset;
    if (video_state.sprite_sides_for != sides_for) {
        std::memset(video_state.sprite_sides, 0, sizeof video_state.sprite_sides);
        std::memset(sides, window ? 2 : 3, kScreenWidth);
        if (inside_columns) std::memset(sides + left, 1, static_cast<size_t>(right - left + 1));
        video_state.sprite_sides_for = sides_for;
    }
    const uint8_t* const marks = drawn ? drawn : kNoMarks + kColumnOffset;
    const int count = video_state.line_sprite_count[line];
    for (int i = 0; i < count; ++i) {
        const SpriteKind& k = kinds.sprite[video_state.line_sprites[line][i]];
        const int x = k.x;
        // The columns the sprite may draw, one bit a byte: those of the
        // picture on its side of the window, and not under screen 2 unless
        // it has priority (marks bytes are 0 or 1). None left, the tile row
        // is not even read.
        const uint64_t allowed = (load8(sides + x) >> k.side) & ~(load8(marks + x) & k.hidden_by_screen2) &
                                 0x0101010101010101ull;
        if (allowed == 0) continue;
        const uint32_t clip = column_mask(allowed);
        const uint8_t* const p = &hw.mem.internal_ram[static_cast<uint32_t>(k.row_base + line * k.row_step)];
        if constexpr (four_bit(F)) {
            const TileRow tr = decode_row<F>(p, *k.decode, k.mirrored);
            put_row<false>(row + x, tr, tr.opaque & clip, static_cast<const uint32_t*>(k.colours), 0);
        } else {
            const QuadRow qr = decode_quads<F>(p, *k.decode, k.mirrored);
            put_quads<false>(row + x, qr, (qr.opaque | k.colour0_shown) & clip, static_cast<const uint64_t*>(k.colours), 0);
        }
    }
}

// The palettes' colours split into low and high bytes, for the AVX2
// routines; built for each frame and each line that took other palettes.
void build_colour_bytes(VideoState& video, const uint16_t* palette) {
    for (unsigned i = 0; i < 256; ++i) {
        video.colour_low[i >> 4][i & 15] = static_cast<uint8_t>(palette[i]);
        video.colour_high[i >> 4][i & 15] = static_cast<uint8_t>(palette[i] >> 8);
    }
    std::memcpy(video.screen1_low, video.colour_low, sizeof video.screen1_low);
    std::memcpy(video.screen1_high, video.colour_high, sizeof video.screen1_high);
    video.screen1_background_set = false;
}

// Colour 0 of screen 1's palettes where it is transparent becomes the line's
// background, when it differs from the last line's.
template <Format F>
void set_screen1_background(VideoState& video, uint16_t background) {
    if (video.screen1_background_set && video.screen1_background == background) return;
    for (unsigned p = 0; p < 16; ++p)
        if (four_bit(F) || (p & 4)) {
            video.screen1_low[p][0] = static_cast<uint8_t>(background);
            video.screen1_high[p][0] = static_cast<uint8_t>(background >> 8);
        }
    video.screen1_background = background;
    video.screen1_background_set = true;
}

#if VOLARION_WIDE_PATH

// 32 bytes of 0, then 32 of 0xFF: the 32 bytes from kStep.b + 32 - a are
// 0xFF from byte a on (0 <= a <= 32).
struct Step {
    uint8_t b[64];
};
constexpr Step make_step() {
    Step t{};
    for (int i = 32; i < 64; ++i) t.b[i] = 0xFF;
    return t;
}
constinit const Step kStep = make_step();

[[gnu::target("avx2")]] inline __m256i bytes_from(int a) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kStep.b + 32 - std::clamp(a, 0, 32)));
}

// A byte mask of the 32 columns from c0 on that lie in columns lo..hi.
[[gnu::target("avx2")]] inline __m256i column_bytes(int c0, int lo, int hi) {
    return _mm256_andnot_si256(bytes_from(hi - c0 + 1), bytes_from(lo - c0));
}

// Byte k of each of four planar tile rows (both: the rows as decode_rows
// has them) spread over the tile's eight pixels: 1 at pixel i where its bit
// 7 - i is set.
[[gnu::target("avx2")]] inline __m256i plane_bits(__m256i both, int k) {
    const long long each = 0x0101010101010101ll;
    const __m256i spread =
        _mm256_shuffle_epi8(both, _mm256_setr_epi64x(each * k, each * (4 + k), each * (8 + k), each * (12 + k)));
    const __m256i bit = _mm256_set1_epi64x(0x0102040810204080ll);
    return _mm256_min_epu8(_mm256_and_si256(spread, bit), _mm256_set1_epi8(1));
}

// The colour indices of four tile rows (rows: the first four bytes of each
// at bytes 4t..4t + 3) as 32 bytes, tile t's leftmost pixel at byte 8t, not
// mirrored. A 256-bit byte shuffle picks within each 128-bit half, so both
// halves get all four rows and the upper half takes tiles 2 and 3.
template <Format F>
[[gnu::target("avx2")]] inline __m256i decode_rows(__m128i rows) {
    const __m256i both = _mm256_broadcastsi128_si256(rows);
    if constexpr (F == kPlanar2 || F == kPlanar4) {
        // Each index is at most 15, so the 16-bit shifts keep to its byte.
        __m256i idx = _mm256_or_si256(plane_bits(both, 0), _mm256_slli_epi16(plane_bits(both, 1), 1));
        if constexpr (F == kPlanar4)
            idx = _mm256_or_si256(idx, _mm256_or_si256(_mm256_slli_epi16(plane_bits(both, 2), 2),
                                                       _mm256_slli_epi16(plane_bits(both, 3), 3)));
        return idx;
    } else if constexpr (F == kPacked2) {
        // Pixel i of tile t from byte i / 4: its nibble (the high one for
        // pixels 0, 1, 4, 5), then the nibble's high or low half.
        const __m256i spread = _mm256_shuffle_epi8(
            both, _mm256_setr_epi64x(0x0101010100000000ll, 0x0505050504040404ll, 0x0909090908080808ll,
                                     0x0D0D0D0D0C0C0C0Cll));
        const __m256i low = _mm256_set1_epi8(0x0F);
        const __m256i nibble = _mm256_blendv_epi8(_mm256_and_si256(spread, low),
                                                  _mm256_and_si256(_mm256_srli_epi16(spread, 4), low),
                                                  _mm256_set1_epi64x(0x0000FFFF0000FFFFll));
        const __m256i high_half = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0, 0, 0, 0, 1, 1, 1, 1,
                                                   2, 2, 2, 2, 3, 3, 3, 3);
        const __m256i low_half = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3,
                                                  0, 1, 2, 3, 0, 1, 2, 3);
        return _mm256_blendv_epi8(_mm256_shuffle_epi8(low_half, nibble), _mm256_shuffle_epi8(high_half, nibble),
                                  _mm256_set1_epi16(0x00FF));
    } else {
        // Byte j of tile t into pixels 2j (high nibble) and 2j + 1 (low).
        const __m256i spread = _mm256_shuffle_epi8(
            both, _mm256_setr_epi64x(0x0303020201010000ll, 0x0707060605050404ll, 0x0B0B0A0A09090808ll,
                                     0x0F0F0E0E0D0D0C0Cll));
        return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(spread, 4), _mm256_set1_epi16(0x000F)),
                               _mm256_and_si256(spread, _mm256_set1_epi16(0x0F00)));
    }
}

// The colours of two tiles' indices (idx: tile a in the low 8 bytes of the
// low half, tile b in those of the high half) in palettes pa and pb, as
// sixteen 16-bit pixels.
[[gnu::target("avx2")]] inline __m256i tile_pair_colours(__m256i idx, const uint8_t (*low)[16],
                                                          const uint8_t (*high)[16], unsigned pa, unsigned pb) {
    const __m256i lo = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(low[pb]), reinterpret_cast<const __m128i*>(low[pa]));
    const __m256i hi = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high[pb]), reinterpret_cast<const __m128i*>(high[pa]));
    return _mm256_unpacklo_epi8(_mm256_shuffle_epi8(lo, idx), _mm256_shuffle_epi8(hi, idx));
}

// The eight colour indices of a decoded row's nibbles, one a byte.
[[gnu::target("avx2")]] inline __m128i row_indices(uint32_t nibbles) {
    const __m128i n = _mm_cvtsi32_si128(static_cast<int>(nibbles));
    const __m128i low = _mm_set1_epi8(0x0F);
    return _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(n, 4), low), _mm_and_si128(n, low));
}

// The colours of eight indices in the palette whose bytes are low, high.
[[gnu::target("avx2")]] inline __m128i row_colours(__m128i idx, const uint8_t* low, const uint8_t* high) {
    const __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)), idx);
    const __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), idx);
    return _mm_unpacklo_epi8(lo, hi);
}

// Writes the pixels of a decoded row that the byte mask clip selects, less
// those of index 0 when colour 0 is transparent, to out[0..7] in the
// palette whose bytes are low, high. Returns the byte mask of the pixels
// written (0xFF each).
[[gnu::target("avx2")]] inline __m128i put_row_wide(uint16_t* out, uint32_t nibbles, uint64_t clip, bool zero_transparent,
                                                    const uint8_t* low, const uint8_t* high) {
    const __m128i idx = row_indices(nibbles);
    __m128i shown = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&clip));
    if (zero_transparent) shown = _mm_andnot_si128(_mm_cmpeq_epi8(idx, _mm_setzero_si128()), shown);
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_blendv_epi8(under, row_colours(idx, low, high), _mm_unpacklo_epi8(shown, shown)));
    return shown;
}

// The same as draw_screen, four tiles at a time; the last one to three
// tiles one at a time.
template <Format F, Layer L>
[[gnu::target("avx2")]] void draw_screen_wide(core::Core& hw, uint16_t* row, int line, unsigned sx, unsigned sy,
                                              uint32_t map, int lo, int hi, uint8_t* drawn) {
    VideoState& video_state = hw.video;
    const uint8_t* const ram = hw.mem.internal_ram;
    const ScreenLine<F> at(ram, line, sx, sy, map, lo, hi);
    const uint32_t* const row_offset = at.row_offset;
    const uint16_t* const entry = at.entry;
    const int shift = at.shift;
    const int k_first = at.k_first;
    const int k_last = at.k_last;
    uint16_t* const out = row - shift;
    uint8_t* const marks = drawn - shift;
    constexpr bool kScreen1Layer = L == kScreen1 || L == kScreen1Filled;
    const auto& low = kScreen1Layer ? video_state.screen1_low : video_state.colour_low;
    const auto& high = kScreen1Layer ? video_state.screen1_high : video_state.colour_high;

    constexpr uint32_t kBase = four_bit(F) ? 0x4000u : 0x2000u;
    const __m128i row_at = _mm_set1_epi32(static_cast<int>(kBase + row_offset[0]));
    const __m128i flipped_row_at = _mm_set1_epi32(static_cast<int>(kBase + row_offset[1]));
    const __m256i reverse = _mm256_setr_epi64x(0x0001020304050607ll, 0x08090A0B0C0D0E0Fll, 0x0001020304050607ll,
                                               0x08090A0B0C0D0E0Fll);
    int k = k_first;
    for (; k + 3 <= k_last; k += 4) {
        const __m128i e = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry + k)));
        // Each entry's tile row address, as draw_tile works it out.
        __m128i addr = _mm_blendv_epi8(row_at, flipped_row_at, _mm_srai_epi32(_mm_slli_epi32(e, 16), 31));
        if constexpr (four_bit(F)) {
            addr = _mm_add_epi32(addr, _mm_slli_epi32(_mm_and_si128(e, _mm_set1_epi32(0x1FF)), 5));
            addr = _mm_add_epi32(addr, _mm_slli_epi32(_mm_and_si128(e, _mm_set1_epi32(0x2000)), 1));
        } else {
            addr = _mm_add_epi32(addr, _mm_slli_epi32(_mm_and_si128(e, _mm_set1_epi32(0x1FF)), 4));
        }
        // Four bytes from each; a 2-bit row uses the first two. The last
        // row of the 4-bit tile area ends at 0xC000, inside internal RAM.
        const __m128i data = _mm_i32gather_epi32(reinterpret_cast<const int*>(ram), addr, 1);
        __m256i idx = decode_rows<F>(data);
        // Entry bit 14 mirrors a tile: its eight bytes reversed.
        const __m256i mirrored = _mm256_cvtepi32_epi64(_mm_srai_epi32(_mm_slli_epi32(e, 17), 31));
        idx = _mm256_blendv_epi8(idx, _mm256_shuffle_epi8(idx, reverse), mirrored);
        // Tiles 0 and 1, then 2 and 3, one in each 128-bit half, so that
        // each half is looked up in its own tile's palette.
        const __m256i idx01 = _mm256_permute4x64_epi64(idx, 0x50);
        const __m256i idx23 = _mm256_permute4x64_epi64(idx, 0xFA);
        const __m256i colours01 = tile_pair_colours(idx01, low, high, (entry[k] >> 9) & 0xF, (entry[k + 1] >> 9) & 0xF);
        const __m256i colours23 = tile_pair_colours(idx23, low, high, (entry[k + 2] >> 9) & 0xF, (entry[k + 3] >> 9) & 0xF);
        uint16_t* const at = out + 8 * k;
        if constexpr (kScreen1Layer) {
            // Every pixel is written: transparent ones have the background
            // in screen 1's palettes.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), colours01);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 16), colours23);
            continue;
        }
        __m256i hidden = _mm256_cmpeq_epi8(idx, _mm256_setzero_si256());
        if constexpr (!four_bit(F)) {
            // Colour 0 shows in palettes whose bit 2 (entry bit 11) is clear.
            hidden = _mm256_and_si256(hidden, _mm256_cvtepi32_epi64(_mm_srai_epi32(_mm_slli_epi32(e, 20), 31)));
        }
        // Only a group reaching past lo..hi needs the columns' mask.
        const int c0 = 8 * k - shift;
        const __m256i clip =
            c0 < lo || c0 + 31 > hi ? column_bytes(c0, lo, hi) : _mm256_set1_epi8(static_cast<char>(0xFF));
        const __m256i shown = _mm256_andnot_si256(hidden, clip);
        const __m256i shown01 = _mm256_permute4x64_epi64(shown, 0x50);
        const __m256i shown23 = _mm256_permute4x64_epi64(shown, 0xFA);
        const __m256i under01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i under23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                            _mm256_blendv_epi8(under01, colours01, _mm256_unpacklo_epi8(shown01, shown01)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 16),
                            _mm256_blendv_epi8(under23, colours23, _mm256_unpacklo_epi8(shown23, shown23)));
        if constexpr (L == kScreen2Marked) {
            uint8_t* const m = marks + 8 * k;
            const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(m),
                                _mm256_or_si256(was, _mm256_and_si256(shown, _mm256_set1_epi8(1))));
        }
    }
    for (; k <= k_last; ++k) {
        const unsigned e = entry[k];
        const TileRow tr = decode_row<F>(hw, tile_row_address<F>(e, row_offset), (e >> 14) & 1);
        const unsigned palette = (e >> 9) & 0xF;
        if constexpr (kScreen1Layer) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k),
                             row_colours(row_indices(tr.nibbles), low[palette], high[palette]));
            continue;
        }
        const uint64_t clip = kTables.mask_bytes[column_bits(8 * k - shift, lo, hi)] * 0xFF;
        const __m128i shown =
            put_row_wide(out + 8 * k, tr.nibbles, clip, four_bit(F) || (palette & 4), low[palette], high[palette]);
        if constexpr (L == kScreen2Marked) {
            uint8_t* const m = marks + 8 * k;
            const __m128i was = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(m), _mm_or_si128(was, _mm_and_si128(shown, _mm_set1_epi8(1))));
        }
    }
}

// 0xFF for the picture's columns 0..223, from column -8 to 263.
struct PictureColumns {
    uint8_t b[kColumns];
};
constexpr PictureColumns make_picture_columns() {
    PictureColumns t{};
    for (int c = 0; c < kScreenWidth; ++c) t.b[kColumnOffset + c] = 0xFF;
    return t;
}
constinit const PictureColumns kPictureColumns = make_picture_columns();

// The same as draw_sprites, with each sprite's columns as byte masks.
template <Format F>
[[gnu::target("avx2")]] void draw_sprites_wide(core::Core& hw, uint16_t* row, int line, const uint8_t* s, const uint8_t* drawn) {
    VideoState& video_state = hw.video;
    const bool window = (s[io::kPortDisplayControl] & 0x08) != 0;
    // 0xFF in the sprite window's columns, from column -8 on.
    uint8_t inside[kColumns];
    if (window) {
        std::memset(inside, 0, sizeof inside);
        const int left = s[io::kPortSpriteWindow], right = s[io::kPortSpriteWindow + 2];
        if (s[io::kPortSpriteWindow + 1] <= line && line <= s[io::kPortSpriteWindow + 3] && left <= right)
            std::memset(inside + kColumnOffset + left, 0xFF, static_cast<size_t>(right - left + 1));
    }
    const int count = video_state.line_sprite_count[line];
    for (int i = 0; i < count; ++i) {
        const unsigned sprite = video_state.line_sprites[line][i];
        const int y = video_state.sprite_y[sprite];
        const int x = video_state.sprite_x[sprite];
        const unsigned a = video_state.sprite_attributes[sprite];
        // As in draw_sprites: the picture's columns, the sprite's side of the
        // window, and not under screen 2 unless it has priority.
        uint64_t clip = load8(kPictureColumns.b + kColumnOffset + x);
        if (window) {
            const uint64_t in = load8(inside + kColumnOffset + x);
            clip &= (a & 0x1000) ? ~in : in;
        }
        if (drawn && !(a & 0x2000)) clip &= ~(load8(drawn + x) * 0xFF);  // drawn bytes are 0 or 1
        if (clip == 0) continue;  // none left: the tile row is not even read
        const unsigned r = (a & 0x8000) ? 7 - static_cast<unsigned>(line - y) : static_cast<unsigned>(line - y);
        const unsigned tile = a & 0x1FF;
        const uint32_t addr = four_bit(F) ? 0x4000u + tile * 32 + r * 4 : 0x2000u + tile * 16 + r * 2;
        const TileRow tr = decode_row<F>(hw, addr, (a >> 14) & 1);
        const unsigned palette = 8 + ((a >> 9) & 7);
        put_row_wide(row + x, tr.nibbles, clip, four_bit(F) || (palette & 4), video_state.colour_low[palette],
                     video_state.colour_high[palette]);
    }
}

#endif  // VOLARION_WIDE_PATH

// The routine a tile screen is drawn with: the portable one, or with Wide
// the AVX2 one.
template <Format F, bool Wide>
struct Screen {
    template <Layer L>
    static void draw(core::Core& hw, const FrameKinds& kinds, uint16_t* row, int line, unsigned sx, unsigned sy,
                     uint32_t map, int lo, int hi, uint64_t bg4, uint8_t* drawn) {
#if VOLARION_WIDE_PATH
        if constexpr (Wide) {
            draw_screen_wide<F, L>(hw, row, line, sx, sy, map, lo, hi, drawn);
            return;
        }
#endif
        draw_screen<F, L>(hw, kinds, row, line, sx, sy, map, lo, hi, bg4, drawn);
    }
    static void sprites(core::Core& hw, const FrameKinds& kinds, uint16_t* row, int line, const uint8_t* s,
                        const uint8_t* drawn) {
#if VOLARION_WIDE_PATH
        if constexpr (Wide) {
            draw_sprites_wide<F>(hw, row, line, s, drawn);
            return;
        }
#endif
        draw_sprites<F>(hw, kinds, row, line, s, drawn);
    }
};

// A line without screen 1: its background, four pixels a store (the
// compiler does not widen the fill of 16-bit pixels itself).
[[gnu::noinline]] void fill_background(uint16_t* row, uint16_t background) {
    const uint64_t bg4 = background * 0x0001000100010001ull;
    for (int x = 0; x < kScreenWidth; x += 4) store_quad(row + x, bg4);
}

// The host colours line `line` took.
inline const uint16_t* line_colours(const core::Core& hw, int line) {
    return hw.display.palette_takes[hw.display.line_palette[line]];
}

// The background colour of a line, from the snapshot s of its ports and
// the host colours it took.
inline uint16_t line_background(const uint16_t* colours, const uint8_t* s, bool pool_background) {
    return pool_background ? colours[256 + (s[io::kPortBackColour] & 7)] : colours[s[io::kPortBackColour]];
}

// The background of the first line from line `from` on drawn with screen 1
// with the palettes line `from` took (0 when there is none before the
// display goes off, the palettes change or the frame ends).
uint16_t first_screen1_background(const core::Core& hw, int from, bool pool_background) {
    const uint8_t take = hw.display.line_palette[from];
    for (int line = from; line < kScreenHeight && hw.display.line_palette[line] == take; ++line) {
        const uint8_t* s = hw.display.line_snapshot[line];
        if (!(s[io::kPortLcdControl] & 1)) break;
        if (s[io::kPortDisplayControl] & 0x01) return line_background(line_colours(hw, line), s, pool_background);
    }
    return 0;
}

// Builds the colour tables of the palettes line `line` took.
template <Format F, bool Wide>
void build_line_colours(core::Core& hw, int line, bool pool_background) {
    const uint16_t* const colours = line_colours(hw, line);
    // The AVX2 routines look colours up in the palettes' bytes, the
    // portable ones in tables of colour pairs.
    if constexpr (Wide) {
        build_colour_bytes(hw.video, colours);
    } else {
        // The portable tables hold the background of the first line that
        // shows screen 1 with these palettes; lines with another one blend
        // it in.
        const uint16_t background = first_screen1_background(hw, line, pool_background);
        if constexpr (four_bit(F))
            build_pair_colours(hw, colours, background);
        else
            build_quad_colours(hw, colours, background);
    }
}

template <Format F, bool Wide>
bool draw_lines(core::Core& hw, bool pool_background) {
    VideoState& video_state = hw.video;
    const io::DisplayTiming& display = hw.display;
    using S = Screen<F, Wide>;
    const uint32_t map1 = hw.lcd.screen1_map;
    const uint32_t map2 = hw.lcd.screen2_map;
    uint8_t drawn_store[kColumns];
    uint8_t* const drawn = drawn_store + kColumnOffset;
    // The colour tables are built for line 0's palettes and again at each
    // line that took others; the kinds below point into them.
    build_line_colours<F, Wide>(hw, 0, pool_background);
    int tables_for = display.line_palette[0];
    FrameKinds kinds;
    if constexpr (!Wide && !four_bit(F)) build_entry_kinds(hw, kinds);
    if constexpr (!Wide && four_bit(F)) build_row_kinds(kinds);
    video_state.sprite_sides_for = 0;
    sort_sprites_into_lines(hw);
    if constexpr (!Wide) build_sprite_kinds<F>(hw, kinds);

    for (int line = 0; line < kScreenHeight; ++line) {
        const uint8_t* s = display.line_snapshot[line];
        uint16_t* const row = &video_state.frame_buffer[kFrameMargin + kFrameStride * line];

        if (!(s[io::kPortLcdControl] & 1)) {
            // The display was off on this line: the frame ends here, unshown.
            std::memset(row, 0, kScreenWidth * sizeof(uint16_t));
            return false;
        }
        if (display.line_palette[line] != tables_for) {
            build_line_colours<F, Wide>(hw, line, pool_background);
            tables_for = display.line_palette[line];
        }
        const uint16_t background = line_background(line_colours(hw, line), s, pool_background);
        const uint8_t control = s[io::kPortDisplayControl];
        const bool sprites = (control & 0x04) && video_state.line_sprite_count[line] != 0;
        if (Wide && (control & 0x01)) {
            // Screen 1's palettes have the line's background in them.
            set_screen1_background<F>(hw.video, background);
            S::template draw<kScreen1Filled>(hw, kinds, row, line, s[io::kPortScroll1], s[io::kPortScroll1 + 1], map1, 0, kScreenWidth - 1, 0, drawn);
        } else if (control & 0x01) {
            const uint64_t bg4 = background * 0x0001000100010001ull;
            if (background == video_state.over_background)
                S::template draw<kScreen1Filled>(hw, kinds, row, line, s[io::kPortScroll1], s[io::kPortScroll1 + 1], map1, 0, kScreenWidth - 1, bg4, drawn);
            else
                S::template draw<kScreen1>(hw, kinds, row, line, s[io::kPortScroll1], s[io::kPortScroll1 + 1], map1, 0, kScreenWidth - 1, bg4, drawn);
        } else {
            fill_background(row, background);
        }

        // Where screen 2 drew matters only to the sprites under it.
        uint8_t* const screen2_drawn = sprites && (control & 0x02) ? drawn : nullptr;
        if (screen2_drawn) std::memset(drawn_store, 0, sizeof drawn_store);
        if (control & 0x02) {
            const int window_mode = (control >> 4) & 3;
            const bool in_window_lines = s[io::kPortScreen2Window + 1] <= line && line <= s[io::kPortScreen2Window + 3];
            const int left = s[io::kPortScreen2Window], right = s[io::kPortScreen2Window + 2];
            const auto draw = [&](int lo, int hi) {
                if (screen2_drawn)
                    S::template draw<kScreen2Marked>(hw, kinds, row, line, s[io::kPortScroll2], s[io::kPortScroll2 + 1], map2, lo, hi, 0, screen2_drawn);
                else
                    S::template draw<kScreen2>(hw, kinds, row, line, s[io::kPortScroll2], s[io::kPortScroll2 + 1], map2, lo, hi, 0, drawn);
            };
            if (window_mode == 2) {
                // Inside the window only.
                if (in_window_lines && left <= right && left < kScreenWidth)
                    draw(left, std::min(right, kScreenWidth - 1));
            } else if (window_mode == 3 && in_window_lines && left <= right) {
                // Outside the window only.
                if (left > 0) draw(0, std::min(left - 1, kScreenWidth - 1));
                if (right < kScreenWidth - 1) draw(right + 1, kScreenWidth - 1);
            } else {
                draw(0, kScreenWidth - 1);
            }
        }

        if (sprites) S::sprites(hw, kinds, row, line, s, screen2_drawn);
    }
    return true;
}

using DrawLines = bool (*)(core::Core&, bool);
// [wide][format]
constexpr DrawLines kDrawLines[2][4] = {
    {draw_lines<kPlanar2, false>, draw_lines<kPacked2, false>, draw_lines<kPlanar4, false>, draw_lines<kPacked4, false>},
    {draw_lines<kPlanar2, true>, draw_lines<kPacked2, true>, draw_lines<kPlanar4, true>, draw_lines<kPacked4, true>}};

bool host_has_wide_path() {
#if VOLARION_WIDE_PATH
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<bool> use_wide{host_has_wide_path()};

}  // namespace

bool wide_path_available() { return host_has_wide_path(); }

void set_wide_path(bool enabled) { use_wide.store(enabled && host_has_wide_path(), std::memory_order_relaxed); }

void render_frame(core::Core& hw) {
    const uint8_t port60 = hw.mem.io_ports[io::kPortDisplayMode];
    const bool pool_background = (port60 & 0xE0) == 0;
    const int format = ((port60 & kMode4Bit) ? 2 : 0) | ((port60 & kModePacked) ? 1 : 0);
    if (kDrawLines[use_wide.load(std::memory_order_relaxed)][format](hw, pool_background)) ++hw.video.frames_drawn;
}

uint16_t frame_pixel(const core::Core& hw, int x, int line) {
    return hw.video.frame_buffer[kFrameMargin + kFrameStride * line + x];
}

}  // namespace volarion::video
