// Where the sound block's 64-byte wave area lies in internal RAM. The sound
// block sets it (port 0x8F, sound.cpp) and its store hook uses it; the Core
// holds it by value (core::Core::wave_area) beside the CPU's state, because
// the bus's store path (core/memory.h) tests every RAM store against it.
// Its own small header keeps core.h from depending on the sound block's.
#pragma once

#include <cstdint>

namespace volarion::sound {

inline constexpr int32_t kNoWaveArea = -1;

struct WaveArea {
    // Offset in internal RAM of the area (port 0x8F * 64), or kNoWaveArea
    // before the first reset; derived from the port, never saved.
    int32_t base = kNoWaveArea;
};

}  // namespace volarion::sound
