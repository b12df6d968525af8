/*
 * Computes linear volume ramps over interleaved left and right samples in integer arithmetic.
 */
#include "host/sound_fade.h"

#include <algorithm>

namespace volarion::host {

std::vector<int16_t> fade_out(int16_t left, int16_t right, int frames) {
    std::vector<int16_t> out;
    if (frames <= 0) return out;
    out.reserve(static_cast<size_t>(frames) * 2);
    for (int i = 1; i <= frames; ++i) {
        const int keep = frames - i;  // the last frame is silence
        // With left at 1200 and 120 frames, the first frame is 1190.
        out.push_back(static_cast<int16_t>(left * keep / frames));
        out.push_back(static_cast<int16_t>(right * keep / frames));
    }
    return out;
}

void fade_in(std::span<int16_t> samples, int frames) {
    // Counts whole stereo frames: a buffer shorter than the ramp ends partway up, and 0 or fewer
    // frames skip the loop and its division.
    const int n = std::min<int>(frames, static_cast<int>(samples.size() / 2));
    for (int i = 0; i < n; ++i) {
        samples[2 * i] = static_cast<int16_t>(samples[2 * i] * i / frames);
        samples[2 * i + 1] = static_cast<int16_t>(samples[2 * i + 1] * i / frames);
    }
}

}  // namespace volarion::host
