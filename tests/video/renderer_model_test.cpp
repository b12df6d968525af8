// The frame renderer against a per-pixel model of the drawing rule, over
// random machine states: random tile data, maps, palettes, sprite tables and
// per-line registers (scroll, windows, layer enables, background) in every
// display mode. The model works out each visible pixel on its own, with
// none of the renderer's tile-row shortcuts, so that any of them that
// changes a visible pixel shows here.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/test_core.h"
#include "core/memory.h"
#include "io/display_timing.h"
#include "core/scheduler.h"
#include "video/renderer.h"
#include "io/lcd.h"

namespace volarion::video {
namespace {


struct Pixel {
    bool opaque;
    uint16_t colour;
};

// Colour index of pixel (px, py) of the tile row at addr in the frame's mode.
unsigned tile_index(uint8_t port60, uint32_t addr, unsigned px) {
    const bool four = (port60 & 0x40) != 0, packed = (port60 & 0x20) != 0;
    const uint8_t* p = &hw.mem.internal_ram[addr];
    if (packed) {
        if (four) return (px & 1) ? p[px / 2] & 0x0F : p[px / 2] >> 4;
        return (p[px / 4] >> (6 - 2 * (px % 4))) & 3;
    }
    unsigned v = 0;
    for (int plane = 0; plane < (four ? 4 : 2); ++plane) v |= ((p[plane] >> (7 - px)) & 1u) << plane;
    return v;
}

// The host colours the line being modelled took.
const uint16_t* line_colours = nullptr;

// A tile pixel: index 0 shows only in the 2-bit modes and in palettes whose
// bit 2 is clear.
Pixel tile_pixel(uint8_t port60, uint32_t row_addr, unsigned px, bool mirrored, unsigned palette) {
    const bool four = (port60 & 0x40) != 0;
    const unsigned idx = tile_index(port60, row_addr, mirrored ? 7 - px : px);
    return {idx != 0 || (!four && !(palette & 4)), line_colours[palette * 16 + idx]};
}

Pixel screen_pixel(uint8_t port60, uint32_t map, unsigned px, unsigned py) {
    px &= 0xFF, py &= 0xFF;
    const uint32_t at = map + (py >> 3) * 64 + (px >> 3) * 2;
    const unsigned entry = hw.mem.internal_ram[at] | (hw.mem.internal_ram[at + 1] << 8);
    const unsigned r = (entry & 0x8000) ? 7 - (py & 7) : py & 7;
    const unsigned tile = entry & 0x1FF;
    const uint32_t addr = (port60 & 0x40) ? ((entry & 0x2000) ? 0x8000u : 0x4000u) + tile * 32 + r * 4
                                          : 0x2000u + tile * 16 + r * 2;
    return tile_pixel(port60, addr, px & 7, (entry & 0x4000) != 0, (entry >> 9) & 0xF);
}

int coordinate(uint8_t v) { return v >= 249 ? v - 256 : v; }

uint16_t model_pixel(int x, int line) {
    const uint8_t port60 = hw.mem.io_ports[0x60];
    const uint8_t* s = hw.display.line_snapshot[line];
    line_colours = hw.display.palette_takes[hw.display.line_palette[line]];
    uint16_t c = (port60 & 0xE0) == 0 ? line_colours[256 + (s[0x01] & 7)] : line_colours[s[0x01]];
    if (s[0x00] & 1) {
        const Pixel p = screen_pixel(port60, hw.lcd.screen1_map, x + s[0x10], line + s[0x11]);
        if (p.opaque) c = p.colour;
    }
    bool screen2_drawn = false;
    if (s[0x00] & 2) {
        const int mode = (s[0x00] >> 4) & 3;
        const bool inside = s[0x08] <= x && x <= s[0x0A] && s[0x09] <= line && line <= s[0x0B];
        if (mode < 2 || (mode == 2) == inside) {
            const Pixel p = screen_pixel(port60, hw.lcd.screen2_map, x + s[0x12], line + s[0x13]);
            if (p.opaque) c = p.colour, screen2_drawn = true;
        }
    }
    if (s[0x00] & 4) {
        // The lowest-numbered sprite that shows at this pixel is on top.
        for (int i = 0; i < hw.display.sprite_count; ++i) {
            const uint8_t* e = hw.display.sprite_snapshot[i];
            const int sy = coordinate(e[2]), sx = coordinate(e[3]);
            if (line < sy || line >= sy + 8 || x < sx || x >= sx + 8) continue;
            const unsigned a = e[0] | (e[1] << 8);
            if (s[0x00] & 8) {
                const bool inside = s[0x0C] <= x && x <= s[0x0E] && s[0x0D] <= line && line <= s[0x0F];
                if (inside == ((a & 0x1000) != 0)) continue;
            }
            if (screen2_drawn && !(a & 0x2000)) continue;
            const unsigned r = (a & 0x8000) ? 7 - (line - sy) : line - sy;
            const uint32_t addr = (port60 & 0x40) ? 0x4000u + (a & 0x1FF) * 32 + r * 4 : 0x2000u + (a & 0x1FF) * 16 + r * 2;
            const Pixel p = tile_pixel(port60, addr, x - sx, (a & 0x4000) != 0, 8 + ((a >> 9) & 7));
            if (p.opaque) {
                c = p.colour;
                break;
            }
        }
    }
    return c;
}

// Register values that make edge cases common: window and scroll bytes near
// the picture's edges, and windows whose left side lies beyond the right.
uint8_t edgy_byte(std::mt19937& rng) {
    static constexpr uint8_t kEdges[] = {0, 1, 7, 8, 100, 142, 143, 144, 200, 222, 223, 224, 248, 249, 255};
    return rng() % 3 == 0 ? kEdges[rng() % sizeof kEdges] : static_cast<uint8_t>(rng());
}

TEST(RendererModel, EveryVisiblePixelOfRandomFramesMatches) {
    std::mt19937 rng(20261222);
    static constexpr uint8_t kModes[] = {0x00, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0};
    for (int frame = 0; frame < 160; ++frame) {
        for (auto& b : hw.mem.internal_ram) b = static_cast<uint8_t>(rng());
        // Some frames with many blank (all-zero) and all-opaque tile rows.
        if (frame % 4 == 1)
            for (uint32_t a = 0x2000; a < 0xC000; a += 4) {
                const uint32_t kind = rng() % 4;
                if (kind < 2) std::memset(&hw.mem.internal_ram[a], kind == 0 ? 0x00 : 0xFF, 4);
            }
        hw.mem.io_ports[0x60] = kModes[frame % 8];
        hw.lcd.screen1_map = (rng() % 16) * 2048;
        hw.lcd.screen2_map = (rng() % 16) * 2048;
        // One to four sets of palettes, taken by runs of lines (a game
        // rewriting palettes between lines).
        hw.display.palette_take_count = 1 + static_cast<int>(rng() % 4);
        for (int t = 0; t < hw.display.palette_take_count; ++t)
            for (auto& c : hw.display.palette_takes[t]) c = static_cast<uint16_t>(rng());
        for (int line = 0, take = 0; line < core::kVisibleLines; ++line) {
            if (take + 1 < hw.display.palette_take_count && rng() % 16 == 0) ++take;
            hw.display.line_palette[line] = static_cast<uint8_t>(take);
        }
        hw.display.sprite_count = static_cast<uint8_t>(rng() % 129);
        for (auto& e : hw.display.sprite_snapshot) {
            for (auto& b : e) b = static_cast<uint8_t>(rng());
            e[2] = edgy_byte(rng), e[3] = edgy_byte(rng);
        }
        const int off_line = frame % 10 == 9 ? static_cast<int>(rng() % 144) : -1;
        for (int line = 0; line < core::kVisibleLines; ++line) {
            uint8_t* s = hw.display.line_snapshot[line];
            for (int p = 0; p < core::kSnapshotPorts; ++p) s[p] = edgy_byte(rng);
            // Mostly one set of layer bits and windows for the whole frame,
            // as games have it.
            if (line > 0 && rng() % 8 != 0)
                for (int p : {0x00, 0x01, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F})
                    s[p] = hw.display.line_snapshot[line - 1][p];
            s[0x14] = line == off_line ? 0 : 1;
        }
        uint16_t expected[core::kVisibleLines][kScreenWidth];
        for (int line = 0; line < core::kVisibleLines; ++line)
            for (int x = 0; x < kScreenWidth; ++x)
                expected[line][x] = off_line < 0 || line < off_line ? model_pixel(x, line) : line == off_line ? 0 : 0xDEAD;
        // The portable routines and, where the host has them, the AVX2 ones.
        for (const bool wide : {false, true}) {
            if (wide && !wide_path_available()) continue;
            set_wide_path(wide);
            for (auto& p : hw.video.frame_buffer) p = 0xDEAD;
            render_frame(hw);
            for (int line = 0; line < core::kVisibleLines; ++line)
                for (int x = 0; x < kScreenWidth; ++x)
                    ASSERT_EQ(frame_pixel(hw, x, line), expected[line][x])
                        << "frame " << frame << " mode 0x" << std::hex << int{hw.mem.io_ports[0x60]} << std::dec
                        << (wide ? " AVX2" : " portable") << " x " << x << " line " << line;
        }
        set_wide_path(true);
    }
}

}  // namespace
}  // namespace volarion::video
