/*
 * Adds turbo presses to a frame's button bits, from a rate and a frame count kept for each of the
 * twelve lowest bits. next_frame only sets bits in its copy of held, so a button in both masks
 * stays pressed throughout.
 */
#include "host/turbo.h"

#include "volarion/machine.h"

namespace volarion::host {

namespace {
// Gives -1 for zero, several bits at once or a bit above 11; set_rate then does nothing.
int index_of(uint32_t button) {
    for (int i = 0; i < 12; ++i)
        if (button == (1u << i)) return i;
    return -1;
}
}  // namespace

void Turbo::set_rate(uint32_t button, int presses_per_second) {
    const int i = index_of(button);
    if (i >= 0) rate_[i] = presses_per_second < 0 ? 0 : presses_per_second;
}

int Turbo::rate(uint32_t button) const {
    const int i = index_of(button);
    return i >= 0 ? rate_[i] : 0;
}

uint32_t Turbo::next_frame(uint32_t held, uint32_t turbo) {
    uint32_t out = held;
    for (int i = 0; i < 12; ++i) {
        const uint32_t bit = 1u << i;
        if (!(turbo & bit)) {
            // Restarts the count, so engaging again opens with a press.
            frame_[i] = 0;
            continue;
        }
        if (rate_[i] <= 0) {
            out |= bit;
            continue;
        }
        // Half periods passed since the turbo was engaged: even ones press.
        const uint64_t halves = static_cast<uint64_t>(frame_[i]) * 2 * static_cast<uint64_t>(rate_[i]) *
                                kCyclesPerFrame / kCpuClockHz;
        if (halves % 2 == 0) out |= bit;
        ++frame_[i];
    }
    return out;
}

}  // namespace volarion::host
