// Draws a frame from the per-line register snapshots, the sprite snapshot
// and the tile data in internal RAM.
#pragma once

#include <cstdint>

namespace volarion::video {

inline constexpr int kScreenWidth = 224;
inline constexpr int kScreenHeight = 144;

void render_frame();

}  // namespace volarion::video
