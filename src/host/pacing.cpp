/*
 * Gives a front end's loop its timing: a frame's cycles become seconds, the seconds move the next
 * start time forward, and they also weight the smoothing of the queue level from which the sound's
 * rate correction is read.
 */
#include "host/pacing.h"

#include <algorithm>
#include <cmath>

#include "volarion/machine.h"

namespace volarion::host {

double audio_rate_correction(double queued_seconds, double target_seconds) {
    if (target_seconds <= 0) return 0;
    // With 0.05 s wanted and 0.04 s queued, this is 0.2 and the correction 0.001.
    const double off = std::clamp((target_seconds - queued_seconds) / target_seconds, -1.0, 1.0);
    return kMaxRateCorrection * off;
}

double AudioRateCorrection::next(double queued_seconds, double target_seconds, double frame_seconds) {
    if (!have_level_) {
        level_ = queued_seconds;
        have_level_ = true;
    } else {
        level_ += std::min(1.0, frame_seconds / kSmoothingSeconds) * (queued_seconds - level_);
    }
    const double read = audio_rate_correction(level_, target_seconds);
    if (std::abs(read - changed_at_) >= kStep) {
        changed_at_ = read;
        applied_ = std::abs(read) < kStep ? 0.0 : read;
    }
    return applied_;
}

double frame_seconds(uint64_t cycles_before, uint64_t cycles_after, double frame_rate) {
    // A frame is at most 256 lines of 256 cycles; anything else is no
    // frame's advance.
    constexpr uint64_t kLongestFrame = 256u * 256u;
    if (cycles_after > cycles_before && cycles_after - cycles_before <= kLongestFrame)
        return double(cycles_after - cycles_before) / double(kCpuClockHz);
    return frame_rate > 0 ? 1.0 / frame_rate : 1.0 / kFrameRate;
}

double Pacer::next(double frame, int speed, double now) {
    if (speed <= 0) {
        deadline_ = now;
        return now;
    }
    // Counted from the last deadline, not from now, so a frame that starts late is made up by the
    // ones after it.
    deadline_ += frame / speed;
    if (now - deadline_ > kMaxBehindSeconds) deadline_ = now;
    return deadline_;
}

}  // namespace volarion::host
