// Ramps for sound that stops and starts in the middle of a wave, as at a
// debugger stop: the last level falls to silence, and the first samples
// after it rise from silence, so that neither edge clicks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace volarion::host {

inline constexpr int kFadeFrames = 120;  // 5 ms at the console's 24 kHz

// Interleaved stereo frames falling from (left, right) to 0; the last is 0.
std::vector<int16_t> fade_out(int16_t left, int16_t right, int frames = kFadeFrames);
// Scales the first frames of interleaved stereo samples up from 0.
void fade_in(std::span<int16_t> samples, int frames = kFadeFrames);

}  // namespace volarion::host
