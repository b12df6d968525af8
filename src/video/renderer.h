// Draws a frame from the per-line register and palette snapshots, the sprite snapshot
// and the tile data in internal RAM.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::video {

inline constexpr int kScreenWidth = 224;
inline constexpr int kScreenHeight = 144;
// Rows of frame_buffer are 240 pixels apart; columns 224..239 are never shown.
inline constexpr int kFrameStride = 240;
// Spare pixels before row 0 that take the spill of tiles left of column 0.
inline constexpr int kFrameMargin = 8;
inline constexpr int kFrameBufferSize = kFrameMargin + kFrameStride * kScreenHeight;

// Every sprite of the table (128) may lie on one line.
inline constexpr int kLineSpriteSlots = 128;
// The sprites the console draws on one line at most.
inline constexpr int kMaxSpritesPerLine = 32;

struct VideoState {
    // The rendered frame in RGB565: pixel (x, line) is element
    // kFrameMargin + kFrameStride * line + x. Written only by render_frame.
    uint16_t frame_buffer[kFrameBufferSize] = {};
    // Frames drawn to the end so far. A frame cut short by a line with the
    // display off is not counted: the front ends keep showing the previous one.
    uint64_t frames_drawn = 0;

    // Scratch of the frame being drawn, rebuilt for every frame (see
    // renderer.cpp): the colours of pixel pairs in each palette, with the
    // background colour over_background where colour 0 is transparent, and
    // the sprites of each line.
    uint32_t pair_colours[16][256] = {};
    uint16_t over_background = 0;
    // For the portable routines in the 2-bit modes, four pixels at a time:
    // the colours of a 2-bit packed byte's pixels in each palette, with the
    // same background.
    uint64_t quad_colours[16][256] = {};
    // For the portable sprite routine: where each side of the sprite window
    // may draw, one byte a column from column -8 to 263, and the window
    // settings it was made for (0: none yet this frame).
    uint8_t sprite_sides[272] = {};
    uint32_t sprite_sides_for = 0;
    // Each sprite's position (-7..248) and attributes, taken out of the
    // sprite snapshot once a frame.
    int16_t sprite_x[kLineSpriteSlots] = {};
    int16_t sprite_y[kLineSpriteSlots] = {};
    uint16_t sprite_attributes[kLineSpriteSlots] = {};
    uint8_t line_sprites[kScreenHeight][kLineSpriteSlots] = {};
    uint8_t line_sprite_count[kScreenHeight] = {};
    // For the AVX2 routines, which look sixteen colours up at a time: the
    // palettes' colours split into low and high bytes, [palette][index], and
    // the same for screen 1 with the transparent colours 0 standing for the
    // background of the line being drawn.
    uint8_t colour_low[16][16] = {};
    uint8_t colour_high[16][16] = {};
    uint8_t screen1_low[16][16] = {};
    uint8_t screen1_high[16][16] = {};
    uint16_t screen1_background = 0;
    bool screen1_background_set = false;
};

uint16_t frame_pixel(const core::Core& hw, int x, int line);

// Draws the whole frame; counts it in frames_drawn unless a line shows the
// display off. Presenting it is the front end's business.
void render_frame(core::Core& hw);

// Whether this host can take the AVX2 routines for the tile screens;
// render_frame then uses them unless set_wide_path(false) asked for the
// portable ones (the same pixels; tests run both).
bool wide_path_available();
void set_wide_path(bool enabled);

}  // namespace volarion::video
