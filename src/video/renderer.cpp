// The frame renderer. Each line is built bottom to top from the background
// colour, screen 1, screen 2 (with its window) and the sprites (with the
// sprite window and their priority over screen 2), using the register
// snapshot taken while the line was displayed.
//
// A line is first composed as one byte per column, the colour slot
// palette * 16 + index, eight columns (one tile row) at a time as 64-bit
// words: every tile row is decoded once, by table lookups, into its eight
// indices, and a byte mask of the pixels it shows picks them into the line.
// A last pass looks every slot up in slot_colours, the host colours of the
// frame's palettes, whose transparent slots hold the line's background, so
// that screen 1 writes its rows whole. Windows and the picture's edges are
// column ranges turned into the same kind of mask. Tiles that stick out left
// or right of the picture spill into unseen columns of the line.
//
// On hosts with AVX2 the screens are drawn four tiles (32 columns) at a time
// and the last pass looks up eight slots at a time; the portable routines
// give the same bytes.
#include "core/core.h"
#include "video/renderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "core/memory.h"
#include "core/scheduler.h"
#include "io/port_map.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VOLARION_WIDE_PATH 1
#include <immintrin.h>
#else
#define VOLARION_WIDE_PATH 0
#endif

namespace volarion::video {


namespace {

static_assert(std::endian::native == std::endian::little, "map entries and tile rows are read little-endian");
static_assert(kLineSpriteSlots >= core::kMaxSprites, "a line holds every sprite of the snapshot");


// Display mode bits of port 0x60.
constexpr uint8_t kMode4Bit = 0x40;
constexpr uint8_t kModePacked = 0x20;

// The four tile formats: port 0x60 bits 6 (4 bits per pixel) and 5 (packed).
enum Format : int { kPlanar2 = 0, kPacked2 = 1, kPlanar4 = 2, kPacked4 = 3 };

constexpr bool four_bit(Format f) { return f == kPlanar4 || f == kPacked4; }

// Pixel masks of eight columns have bit 7 for the leftmost and bit 0 for the
// rightmost, as planar tile data has them; byte masks have byte 0 (the
// lowest-addressed) for the leftmost, 0xFF where set.
constexpr uint32_t kAllPixels = 0xFF;
constexpr uint64_t kAllBytes = ~uint64_t{0};
constexpr uint64_t kEachByte = 0x0101010101010101ull;

// Tables indexed [m][byte] hold for m = 1 what a horizontally mirrored row
// needs. Decoded rows have one colour index per byte, leftmost pixel first.
struct Tables {
    // A plane byte's bit 7 - i as bit 0 of byte i (m = 1: of byte 7 - i).
    uint64_t plane[2][256];
    // The four pixels of a 2-bit packed byte as four bytes (m = 1: in
    // reverse order).
    uint32_t packed2[2][256];
    // A pixel mask as a byte mask.
    uint64_t mask_bytes[256];
};

constexpr Tables make_tables() {
    Tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned i = 0; i < 8; ++i)
            if ((b >> (7 - i)) & 1) {
                t.plane[0][b] |= uint64_t{1} << (8 * i);
                t.plane[1][b] |= uint64_t{1} << (8 * (7 - i));
                t.mask_bytes[b] |= uint64_t{0xFF} << (8 * i);
            }
        for (unsigned j = 0; j < 4; ++j) {
            const uint32_t pixel = (b >> (6 - 2 * j)) & 3;
            t.packed2[0][b] |= pixel << (8 * j);
            t.packed2[1][b] |= pixel << (8 * (3 - j));
        }
    }
    return t;
}

constinit const Tables kTables = make_tables();

inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The eight colour indices of the tile row at p, mirrored horizontally when
// m is 1. Tile data lies below 0xC000, so the bytes read never wrap past the
// end of internal RAM.
template <Format F>
inline uint64_t decode_row(const uint8_t* p, unsigned m) {
    const Tables& t = kTables;
    if constexpr (F == kPlanar2) {
        return t.plane[m][p[0]] | t.plane[m][p[1]] << 1;
    } else if constexpr (F == kPlanar4) {
        return t.plane[m][p[0]] | t.plane[m][p[1]] << 1 | t.plane[m][p[2]] << 2 | t.plane[m][p[3]] << 3;
    } else if constexpr (F == kPacked2) {
        // Mirrored, the second byte's pixels come first.
        return t.packed2[m][p[m]] | static_cast<uint64_t>(t.packed2[m][p[m ^ 1]]) << 32;
    } else {
        uint32_t n;
        std::memcpy(&n, p, 4);
        // Mirrored, the last byte's pixels come first (the compiler makes
        // this one byte swap).
        if (m) n = (n >> 24) | ((n >> 8) & 0xFF00u) | ((n << 8) & 0xFF0000u) | (n << 24);
        uint64_t x = n;
        x = (x | x << 16) & 0x0000FFFF0000FFFFull;
        x = (x | x << 8) & 0x00FF00FF00FF00FFull;  // byte j of n in 16-bit lane j
        const uint64_t high = (x >> 4) & 0x000F000F000F000Full, low = x & 0x000F000F000F000Full;
        return m ? low | high << 8 : high | low << 8;  // mirrored, each byte's low nibble first
    }
}

// 0xFF in each byte of a decoded row that is not 0 (indices are at most 15,
// so adding 0x7F carries into bit 7 of the byte alone).
inline uint64_t nonzero_bytes(uint64_t idx) { return (((idx + 0x7F * kEachByte) & 0x80 * kEachByte) >> 7) * 0xFF; }

// Colour 0 is drawn (in colour 0 of its palette) only in the 2-bit modes and
// only for palettes whose bit 2 is clear; everywhere else it is transparent.
template <Format F>
inline uint64_t shown_bytes(uint64_t idx, unsigned palette) {
    if constexpr (!four_bit(F))
        if (!(palette & 4)) return kAllBytes;
    return nonzero_bytes(idx);
}

// A palette's slot base, in every byte.
inline uint64_t palette_bytes(unsigned palette) { return (palette << 4) * kEachByte; }

// Writes the bytes of v that `shown` selects to out[0..7].
inline void blend8(uint8_t* out, uint64_t v, uint64_t shown) {
    const uint64_t under = load8(out);
    store8(out, ((v ^ under) & shown) ^ under);
}

// The pixels of the eight columns from c0 on that lie in columns lo..hi.
inline uint32_t column_bits(int c0, int lo, int hi) {
    const int a = std::max(lo - c0, 0);
    const int b = std::min(hi - c0, 7);
    if (a > b) return 0;
    return (kAllPixels >> a) & (kAllPixels << (7 - b));
}

// The slot the background fill writes: colour 0 of palette 4, transparent
// in every mode, so that it always shows the line's background.
constexpr uint8_t kBackgroundSlot = 0x40;

// The slots whose colour is the background: colour 0 of the palettes where
// colour 0 is transparent.
template <Format F>
constexpr bool transparent_slot(unsigned palette) {
    return four_bit(F) || (palette & 4);
}

// Working arrays of a line cover screen columns -8..263: column c is
// element c + kColumnOffset.
constexpr int kColumnOffset = 8;
constexpr int kColumns = kColumnOffset + 256 + 8;

struct Line {
    uint8_t slots[kColumns];
    // 0xFF where screen 2 drew, for the sprites under it.
    uint8_t drawn[kColumns];
};

// The layer a tile screen is drawn as: screen 1, written whole over the
// background (its transparent pixels fall on slots that show it); screen 2
// over what is drawn; and screen 2 also marking in drawn where it drew.
enum Layer : int { kScreen1, kScreen2, kScreen2Marked };

// Where the tile data of a screen's tile rows lie: the base of the tile
// area plus the offset of the line's pixel row in a tile and, at index 1,
// that of the row a vertically mirrored tile shows there.
template <Format F>
struct RowOffsets {
    uint32_t at[2];
    explicit RowOffsets(unsigned pixel_row) {
        constexpr uint32_t kRowBytes = four_bit(F) ? 4 : 2;
        constexpr uint32_t kBase = four_bit(F) ? 0x4000u : 0x2000u;
        at[0] = kBase + pixel_row * kRowBytes;
        at[1] = kBase + (7 - pixel_row) * kRowBytes;
    }
};

// The address of a map entry's tile row.
template <Format F>
inline uint32_t tile_row_address(unsigned entry, const RowOffsets<F>& rows) {
    const uint32_t at = rows.at[entry >> 15];  // bit 15 mirrors the tile vertically
    if constexpr (four_bit(F)) return at + ((entry & 0x2000) << 1) + (entry & 0x1FF) * 32;  // bit 13: the bank at 0x8000
    return at + (entry & 0x1FF) * 16;
}

// One tile row of a screen line at out (marks: its drawn bytes), its pixels
// limited to the byte mask clip.
template <Format F, Layer L>
[[gnu::always_inline]] inline void draw_tile(const uint8_t* ram, uint8_t* out, unsigned entry, const RowOffsets<F>& rows,
                                             uint64_t clip, uint8_t* marks) {
    const uint64_t idx = decode_row<F>(ram + tile_row_address<F>(entry, rows), (entry >> 14) & 1);  // bit 14 mirrors it
    const unsigned palette = (entry >> 9) & 0xF;
    const uint64_t slots = idx | palette_bytes(palette);
    if constexpr (L == kScreen1) {
        // Every pixel is written: the transparent ones land on slots that
        // show the background.
        store8(out, slots);
        return;
    }
    const uint64_t shown = shown_bytes<F>(idx, palette) & clip;
    blend8(out, slots, shown);
    if constexpr (L == kScreen2Marked) store8(marks, load8(marks) | shown);
}

// The tile map row of a line, twice over, so that the entries from any start
// follow on without a wrap: tile k of the line shows entry sx / 8 + k.
struct MapRow {
    uint16_t entries[64];
    MapRow(const uint8_t* ram, uint32_t map, unsigned v) {
        std::memcpy(entries, ram + map + (v >> 3) * 64, 64);
        std::memcpy(entries + 32, entries, 64);
    }
};

// Draws columns lo..hi of one line of a tile screen into line as layer L.
template <Format F, Layer L>
void draw_screen(const core::Core& hw, Line& line, int y, unsigned sx, unsigned sy, uint32_t map, int lo, int hi) {
    const uint8_t* const ram = hw.mem.internal_ram;
    const unsigned v = (static_cast<unsigned>(y) + sy) & 0xFF;
    const RowOffsets<F> rows(v & 7);
    const MapRow map_row(ram, map, v);
    const uint16_t* const entry = map_row.entries + (sx >> 3);
    const int shift = static_cast<int>(sx & 7);
    // Tile k covers columns 8k - shift .. 8k - shift + 7.
    const int k_first = (lo + shift) >> 3;
    const int k_last = (hi + shift) >> 3;
    uint8_t* const out = line.slots + kColumnOffset - shift;
    uint8_t* const marks = line.drawn + kColumnOffset - shift;
    // Screen 1 covers the whole picture and its spill needs no clipping; on
    // screen 2 only the first and last tiles can reach past lo..hi.
    const auto clip = [&](int k) {
        return L == kScreen1 ? kAllBytes : kTables.mask_bytes[column_bits(8 * k - shift, lo, hi)];
    };
    draw_tile<F, L>(ram, out + 8 * k_first, entry[k_first], rows, clip(k_first), marks + 8 * k_first);
    if (k_last == k_first) return;
    for (int k = k_first + 1; k < k_last; ++k)
        draw_tile<F, L>(ram, out + 8 * k, entry[k], rows, kAllBytes, marks + 8 * k);
    draw_tile<F, L>(ram, out + 8 * k_last, entry[k_last], rows, clip(k_last), marks + 8 * k_last);
}

// Looks up the host colour of columns 0..223 of line into row.
void colour_line(const Line& line, const uint16_t* colours, uint16_t* row) {
    const uint8_t* const slots = line.slots + kColumnOffset;
    static_assert(kScreenWidth % 4 == 0);
    for (int x = 0; x < kScreenWidth; x += 4) {  // four at a time: the loop's own work once per four
        row[x] = colours[slots[x]];
        row[x + 1] = colours[slots[x + 1]];
        row[x + 2] = colours[slots[x + 2]];
        row[x + 3] = colours[slots[x + 3]];
    }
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
    const __m256i spread = _mm256_shuffle_epi8(both, _mm256_setr_epi64x(each * k, each * (4 + k), each * (8 + k), each * (12 + k)));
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
            idx = _mm256_or_si256(idx, _mm256_or_si256(_mm256_slli_epi16(plane_bits(both, 2), 2), _mm256_slli_epi16(plane_bits(both, 3), 3)));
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

// The same as draw_screen, four tiles at a time.
template <Format F, Layer L>
[[gnu::target("avx2")]] void draw_screen_wide(const core::Core& hw, Line& line, int y, unsigned sx, unsigned sy,
                                              uint32_t map, int lo, int hi) {
    const uint8_t* const ram = hw.mem.internal_ram;
    const unsigned v = (static_cast<unsigned>(y) + sy) & 0xFF;
    const RowOffsets<F> rows(v & 7);
    const MapRow map_row(ram, map, v);
    const uint16_t* const entry = map_row.entries + (sx >> 3);
    const int shift = static_cast<int>(sx & 7);
    const int k_first = (lo + shift) >> 3;
    const int k_last = (hi + shift) >> 3;
    uint8_t* const out = line.slots + kColumnOffset - shift;
    uint8_t* const marks = line.drawn + kColumnOffset - shift;

    const __m128i row_at = _mm_set1_epi32(static_cast<int>(rows.at[0]));
    const __m128i flipped_row_at = _mm_set1_epi32(static_cast<int>(rows.at[1]));
    const __m256i reverse = _mm256_setr_epi64x(0x0001020304050607ll, 0x08090A0B0C0D0E0Fll, 0x0001020304050607ll,
                                               0x08090A0B0C0D0E0Fll);
    const __m256i byte0 = _mm256_setr_epi64x(0, 0x0808080808080808ll, 0, 0x0808080808080808ll);
    // The last group starts at tile k_last at most, so it ends at entry
    // sx / 8 + k_last + 3 <= 62 and column 263 at most: inside the map row
    // and the line. Tiles past k_last are drawn on screen 1 into unseen
    // columns, and clipped away on screen 2.
    for (int k = k_first; k <= k_last; k += 4) {
        const __m128i e = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry + k)));
        // Each entry's tile row address, as tile_row_address works it out.
        const __m128i vflip = _mm_srai_epi32(_mm_slli_epi32(e, 16), 31);
        __m128i addr = _mm_blendv_epi8(row_at, flipped_row_at, vflip);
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
        // Palette * 16 (entry bits 9-12 to bits 4-7) in each byte of its tile.
        const __m256i palette = _mm256_shuffle_epi8(
            _mm256_cvtepu32_epi64(_mm_and_si128(_mm_srli_epi32(e, 5), _mm_set1_epi32(0xF0))), byte0);
        const __m256i slots = _mm256_or_si256(idx, palette);
        uint8_t* const at = out + 8 * k;
        if constexpr (L == kScreen1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), slots);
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
        const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_blendv_epi8(under, slots, shown));
        if constexpr (L == kScreen2Marked) {
            uint8_t* const m = marks + 8 * k;
            const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(m), _mm256_or_si256(was, shown));
        }
    }
}

// The same as colour_line, eight columns at a time. Each gather reads the
// two bytes after a colour too, which slot_colours has room for.
[[gnu::target("avx2")]] void colour_line_wide(const Line& line, const uint16_t* colours, uint16_t* row) {
    const uint8_t* const slots = line.slots + kColumnOffset;
    const int* const table = reinterpret_cast<const int*>(colours);
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    static_assert(kScreenWidth % 16 == 0);
    for (int x = 0; x < kScreenWidth; x += 16) {
        const __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(slots + x)));
        const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(slots + x + 8)));
        const __m256i ca = _mm256_and_si256(_mm256_i32gather_epi32(table, a, 2), low);
        const __m256i cb = _mm256_and_si256(_mm256_i32gather_epi32(table, b, 2), low);
        // The pack works within 128-bit halves: put its quarters in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(ca, cb), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), packed);
    }
}

#endif  // VOLARION_WIDE_PATH

// Sprite Y and X bytes 249..255 stand for -7..-1.
inline int sprite_coordinate(uint8_t v) { return v >= 249 ? static_cast<int>(v) - 256 : v; }

// The sprites on each line, in drawing order (the last sprite of the table
// first, so that a lower-numbered one ends up on top).

void sort_sprites_into_lines(core::Core& hw) {
    std::memset(hw.video.line_sprite_count, 0, sizeof hw.video.line_sprite_count);
    for (int s = static_cast<int>(hw.sched.sprite_count) - 1; s >= 0; --s) {
        const uint8_t* e = hw.sched.sprite_snapshot[s];
        // A sprite from column 224 on is never drawn.
        if (sprite_coordinate(e[3]) >= kScreenWidth) continue;
        const int y = sprite_coordinate(e[2]);
        const int last = std::min(y + 7, kScreenHeight - 1);
        for (int line = std::max(y, 0); line <= last; ++line)
            hw.video.line_sprites[line][hw.video.line_sprite_count[line]++] = static_cast<uint8_t>(s);
    }
}

template <Format F>
void draw_sprites(const core::Core& hw, Line& line, int y, const uint8_t* s, bool behind_screen2) {
    const uint8_t* const ram = hw.mem.internal_ram;
    const bool window = (s[io::kPortDisplayControl] & 0x08) != 0;
    const bool in_window_lines = s[io::kPortSpriteWindow + 1] <= y && y <= s[io::kPortSpriteWindow + 3];
    const int count = hw.video.line_sprite_count[y];
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = hw.sched.sprite_snapshot[hw.video.line_sprites[y][i]];
        const int top = sprite_coordinate(e[2]);
        const int x = sprite_coordinate(e[3]);
        const unsigned a = e[0] | (e[1] << 8);
        // The columns the sprite may draw: those of the picture, its side of
        // the window, and not under screen 2 unless it has priority. None
        // left, the tile row is not even read.
        uint32_t clip = (x < 0 || x + 7 >= kScreenWidth) ? column_bits(x, 0, kScreenWidth - 1) : kAllPixels;
        if (window) {
            const uint32_t inside = in_window_lines ? column_bits(x, s[io::kPortSpriteWindow], s[io::kPortSpriteWindow + 2]) : 0;
            clip &= (a & 0x1000) ? ~inside : inside;
        }
        uint64_t clip_bytes = kTables.mask_bytes[clip & kAllPixels];
        if (behind_screen2 && !(a & 0x2000)) clip_bytes &= ~load8(line.drawn + kColumnOffset + x);
        if (clip_bytes == 0) continue;
        const unsigned r = (a & 0x8000) ? 7 - static_cast<unsigned>(y - top) : static_cast<unsigned>(y - top);
        const unsigned tile = a & 0x1FF;
        const uint32_t addr = four_bit(F) ? 0x4000u + tile * 32 + r * 4 : 0x2000u + tile * 16 + r * 2;
        const uint64_t idx = decode_row<F>(ram + addr, (a >> 14) & 1);
        const unsigned palette = 8 + ((a >> 9) & 7);
        blend8(line.slots + kColumnOffset + x, idx | palette_bytes(palette), shown_bytes<F>(idx, palette) & clip_bytes);
    }
}

// The routines a frame is drawn with: the portable ones, or the AVX2 ones.
template <Format F>
struct Portable {
    template <Layer L>
    static void screen(const core::Core& hw, Line& line, int y, unsigned sx, unsigned sy, uint32_t map, int lo, int hi) {
        draw_screen<F, L>(hw, line, y, sx, sy, map, lo, hi);
    }
    static void colour(const Line& line, const uint16_t* colours, uint16_t* row) { colour_line(line, colours, row); }
};

#if VOLARION_WIDE_PATH
template <Format F>
struct Wide {
    template <Layer L>
    static void screen(const core::Core& hw, Line& line, int y, unsigned sx, unsigned sy, uint32_t map, int lo, int hi) {
        draw_screen_wide<F, L>(hw, line, y, sx, sy, map, lo, hi);
    }
    static void colour(const Line& line, const uint16_t* colours, uint16_t* row) { colour_line_wide(line, colours, row); }
};
#endif

// Sets the transparent slots to the line's background, when it differs from
// the last line's.
template <Format F>
void set_background(VideoState& video, uint16_t background) {
    if (video.slot_background_set && video.slot_background == background) return;
    for (unsigned p = 0; p < 16; ++p)
        if (transparent_slot<F>(p)) video.slot_colours[p * 16] = background;
    video.slot_background = background;
    video.slot_background_set = true;
}

template <Format F, template <Format> class Routines>
bool draw_lines(core::Core& hw, bool pool_background) {
    using R = Routines<F>;
    const uint32_t map1 = hw.mem.screen1_map;
    const uint32_t map2 = hw.mem.screen2_map;
    Line line;
    std::memset(&line, 0, sizeof line);
    std::memcpy(hw.video.slot_colours, hw.mem.color_palette, 256 * sizeof(uint16_t));
    hw.video.slot_background_set = false;
    sort_sprites_into_lines(hw);

    for (int y = 0; y < kScreenHeight; ++y) {
        const uint8_t* s = hw.sched.line_snapshot[y];
        uint16_t* const row = &hw.video.frame_buffer[kFrameMargin + kFrameStride * y];

        if (!(s[io::kPortLcdControl] & 1)) {
            // The display was off on this line: the frame ends here, unshown.
            std::memset(row, 0, kScreenWidth * sizeof(uint16_t));
            return false;
        }
        set_background<F>(hw.video, pool_background ? hw.mem.color_palette[256 + (s[io::kPortBackColour] & 7)]
                                                    : hw.mem.color_palette[s[io::kPortBackColour]]);
        const uint8_t control = s[io::kPortDisplayControl];
        const bool sprites = (control & 0x04) && hw.video.line_sprite_count[y] != 0;
        if (control & 0x01)
            R::template screen<kScreen1>(hw, line, y, s[io::kPortScroll1], s[io::kPortScroll1 + 1], map1, 0, kScreenWidth - 1);
        else
            std::memset(line.slots + kColumnOffset, kBackgroundSlot, kScreenWidth);

        // Where screen 2 drew matters only to the sprites under it.
        const bool marked = sprites && (control & 0x02);
        if (marked) std::memset(line.drawn, 0, sizeof line.drawn);
        if (control & 0x02) {
            const int window_mode = (control >> 4) & 3;
            const bool in_window_lines = s[io::kPortScreen2Window + 1] <= y && y <= s[io::kPortScreen2Window + 3];
            const int left = s[io::kPortScreen2Window], right = s[io::kPortScreen2Window + 2];
            const auto draw = [&](int lo, int hi) {
                if (marked)
                    R::template screen<kScreen2Marked>(hw, line, y, s[io::kPortScroll2], s[io::kPortScroll2 + 1], map2, lo, hi);
                else
                    R::template screen<kScreen2>(hw, line, y, s[io::kPortScroll2], s[io::kPortScroll2 + 1], map2, lo, hi);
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

        if (sprites) draw_sprites<F>(hw, line, y, s, marked);
        R::colour(line, hw.video.slot_colours, row);
    }
    return true;
}

using DrawLines = bool (*)(core::Core&, bool);
constexpr DrawLines kPortableLines[4] = {draw_lines<kPlanar2, Portable>, draw_lines<kPacked2, Portable>,
                                         draw_lines<kPlanar4, Portable>, draw_lines<kPacked4, Portable>};
#if VOLARION_WIDE_PATH
constexpr DrawLines kWideLines[4] = {draw_lines<kPlanar2, Wide>, draw_lines<kPacked2, Wide>, draw_lines<kPlanar4, Wide>,
                                     draw_lines<kPacked4, Wide>};
#endif

bool host_has_wide_path() {
#if VOLARION_WIDE_PATH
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
#if VOLARION_WIDE_PATH
    const DrawLines* const table = use_wide.load(std::memory_order_relaxed) ? kWideLines : kPortableLines;
#else
    const DrawLines* const table = kPortableLines;
#endif
    if (table[format](hw, pool_background)) ++hw.video.frames_drawn;
}

uint16_t frame_pixel(const core::Core& hw, int x, int line) {
    return hw.video.frame_buffer[kFrameMargin + kFrameStride * line + x];
}

}  // namespace volarion::video
