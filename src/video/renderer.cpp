// The frame renderer. Each line is built bottom to top from the background
// colour, screen 1, screen 2 (with its window) and the sprites (with the
// sprite window and their priority over screen 2), using the register
// snapshot taken while the line was displayed. Tiles are decoded a row of
// eight pixels at a time; tiles that stick out left or right of the picture
// spill into the unseen columns of frame_buffer instead of being clipped.
#include "video/renderer.h"

#include <cstring>

#include "core/memory.h"
#include "core/scheduler.h"

namespace volarion::video {

uint16_t frame_buffer[kFrameBufferSize];
uint64_t frames_drawn = 0;

namespace {

using core::internal_ram;

// Working arrays cover screen columns -8..255.
constexpr int kColumnOffset = 8;
constexpr int kColumns = kColumnOffset + 256;

// Display mode bits of port 0x60.
constexpr uint8_t kMode4Bit = 0x40;
constexpr uint8_t kModePacked = 0x20;

struct FrameMode {
    bool four_bit;
    bool packed;
};

// The eight colour indices of one tile row whose first byte is at addr.
inline void decode_row(const FrameMode& mode, uint32_t addr, uint8_t out[8]) {
    const uint8_t* p = &internal_ram[addr & 0xFFFF];
    if (!mode.four_bit) {
        if (!mode.packed) {
            const unsigned b0 = p[0], b1 = p[1];
            for (int x = 0; x < 8; ++x) {
                const int bit = 7 - x;
                out[x] = static_cast<uint8_t>(((b0 >> bit) & 1) | (((b1 >> bit) & 1) << 1));
            }
        } else {
            for (int x = 0; x < 8; ++x) out[x] = static_cast<uint8_t>((p[x >> 2] >> (6 - 2 * (x & 3))) & 3);
        }
    } else {
        if (!mode.packed) {
            const unsigned b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
            for (int x = 0; x < 8; ++x) {
                const int bit = 7 - x;
                out[x] = static_cast<uint8_t>(((b0 >> bit) & 1) | (((b1 >> bit) & 1) << 1) |
                                              (((b2 >> bit) & 1) << 2) | (((b3 >> bit) & 1) << 3));
            }
        } else {
            for (int x = 0; x < 8; ++x) out[x] = static_cast<uint8_t>((x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4));
        }
    }
}

inline void mirror_row(uint8_t idx[8]) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t t = idx[i];
        idx[i] = idx[7 - i];
        idx[7 - i] = t;
    }
}

// Colour 0 is drawn (in colour 0 of its palette) only in the 2-bit modes and
// only for palettes whose bit 2 is clear; everywhere else it is transparent.
inline bool zero_is_opaque(const FrameMode& mode, unsigned palette) { return !mode.four_bit && !(palette & 4); }

// Draws one line of a tile screen into row (column 0 at row[0]). With a
// window (screen 2), a pixel is drawn only where mask is 0, and every drawn
// column is marked in drawn. The pixel test is written as a select, so that
// the compiler can do without a branch on the tile data where it is able to.
template <bool Windowed>
void draw_screen(const FrameMode& mode, uint16_t* row, int line, unsigned sx, unsigned sy, uint32_t map,
                 const uint8_t* mask, uint8_t* drawn) {
    const unsigned v = static_cast<unsigned>(line) + sy;
    const unsigned tile_row = (v & 0xF8) >> 3;
    const unsigned pixel_row = v & 7;
    const unsigned first = sx >> 3;
    const unsigned end = (sx + 231) >> 3;
    int column = -static_cast<int>(sx & 7);
    for (unsigned t = first; t < end; ++t, column += 8) {
        const uint32_t at = map + tile_row * 64 + (t & 31) * 2;
        const unsigned entry = internal_ram[at & 0xFFFF] | (internal_ram[(at + 1) & 0xFFFF] << 8);
        const unsigned tile = entry & 0x1FF;
        const unsigned palette = (entry >> 9) & 0xF;
        const unsigned r = (entry & 0x8000) ? 7 - pixel_row : pixel_row;
        uint32_t addr;
        if (mode.four_bit)
            addr = ((entry & 0x2000) ? 0x8000u : 0x4000u) + tile * 32 + r * 4;
        else
            addr = 0x2000u + tile * 16 + r * 2;
        uint8_t idx[8];
        decode_row(mode, addr, idx);
        if (entry & 0x4000) mirror_row(idx);
        const bool opaque_zero = zero_is_opaque(mode, palette);
        const uint16_t* colours = &core::color_palette[palette * 16];
        uint16_t* const out = row + column;
        for (int i = 0; i < 8; ++i) {
            bool show = idx[i] != 0 || opaque_zero;
            if constexpr (Windowed) {
                show = show && mask[column + i] == 0;
                drawn[column + i] |= static_cast<uint8_t>(show);
            }
            out[i] = show ? colours[idx[i]] : out[i];
        }
    }
}

// Sprite Y and X bytes 249..255 stand for -7..-1.
inline int sprite_coordinate(uint8_t v) { return v >= 249 ? static_cast<int>(v) - 256 : v; }

void draw_sprites(const FrameMode& mode, uint16_t* row, int line, bool window, const uint8_t* mask,
                  const uint8_t* scr2_drawn) {
    for (int s = static_cast<int>(core::sprite_count) - 1; s >= 0; --s) {
        const uint8_t* e = core::sprite_snapshot[s];
        const int y = sprite_coordinate(e[2]);
        const int x = sprite_coordinate(e[3]);
        if (line < y || line >= y + 8 || x >= kScreenWidth) continue;
        const unsigned a = e[0] | (e[1] << 8);
        const unsigned r = (a & 0x8000) ? 7 - static_cast<unsigned>(line - y) : static_cast<unsigned>(line - y);
        const unsigned tile = a & 0x1FF;
        const uint32_t addr = mode.four_bit ? 0x4000u + tile * 32 + r * 4 : 0x2000u + tile * 16 + r * 2;
        uint8_t idx[8];
        decode_row(mode, addr, idx);
        if (a & 0x4000) mirror_row(idx);
        const unsigned palette = (a >> 9) & 7;
        const bool opaque_zero = zero_is_opaque(mode, palette);
        const bool outside = (a & 0x1000) != 0;
        const bool priority = (a & 0x2000) != 0;
        const uint16_t* colours = &core::color_palette[(8 + palette) * 16];
        for (int i = 0; i < 8; ++i) {
            const int c = x + i;
            if (window && (outside ? mask[c] == 0 : mask[c] != 0)) continue;
            if (idx[i] == 0 && !opaque_zero) continue;
            if (scr2_drawn[c] && !priority) continue;
            row[c] = colours[idx[i]];
        }
    }
}

}  // namespace

void render_frame() {
    const uint8_t port60 = core::io_ports[0x60];
    const FrameMode mode{(port60 & kMode4Bit) != 0, (port60 & kModePacked) != 0};
    const bool pool_background = (port60 & 0xE0) == 0;
    const uint32_t map1 = core::screen1_map;
    const uint32_t map2 = core::screen2_map;

    uint8_t win_mask_store[kColumns] = {};
    uint8_t scr2_drawn_store[kColumns] = {};
    uint8_t* const win_mask = win_mask_store + kColumnOffset;
    uint8_t* const scr2_drawn = scr2_drawn_store + kColumnOffset;

    for (int line = 0; line < kScreenHeight; ++line) {
        const uint8_t* s = core::line_snapshot[line];
        uint16_t* const row = &frame_buffer[kFrameMargin + kFrameStride * line];

        if (!(s[0x14] & 1)) {
            // The display was off on this line: the frame ends here, unshown.
            std::memset(row, 0, kScreenWidth * sizeof(uint16_t));
            return;
        }
        const uint16_t background = pool_background ? core::color_palette[256 + (s[0x01] & 7)]
                                                    : core::color_palette[s[0x01]];
        for (int x = 0; x < kScreenWidth; ++x) row[x] = background;

        const uint8_t control = s[0x00];
        if (control & 0x01) draw_screen<false>(mode, row, line, s[0x10], s[0x11], map1, nullptr, nullptr);

        std::memset(scr2_drawn_store, 0, sizeof scr2_drawn_store);
        if (control & 0x02) {
            const int window_mode = (control >> 4) & 3;
            const bool in_window_lines = s[0x09] <= line && line <= s[0x0B];
            if (window_mode == 2 || window_mode == 3) {
                const uint8_t outer = window_mode == 2 ? 1 : 0;
                std::memset(win_mask, outer, kScreenWidth);
                if (in_window_lines)
                    for (int c = s[0x08]; c <= s[0x0A]; ++c) win_mask[c] = static_cast<uint8_t>(!outer);
            } else {
                std::memset(win_mask, 0, 256);
            }
            draw_screen<true>(mode, row, line, s[0x12], s[0x13], map2, win_mask, scr2_drawn);
        }

        if (control & 0x04) {
            const bool window = (control & 0x08) != 0;
            if (window) {
                std::memset(win_mask, 1, kScreenWidth);
                if (s[0x0D] <= line && line <= s[0x0F])
                    for (int c = s[0x0C]; c <= s[0x0E]; ++c) win_mask[c] = 0;
            }
            draw_sprites(mode, row, line, window, win_mask, scr2_drawn);
        }
    }
    ++frames_drawn;
}

}  // namespace volarion::video
