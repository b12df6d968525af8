#include "host/frame_rate.h"

#include <cmath>

namespace volarion::host {

namespace {

// Two rates are one when they differ by less than this (the rates come from
// whole line counts, so different ones differ by far more).
bool same_rate(double a, double b) { return std::fabs(a - b) < 1e-6 * std::fabs(b); }

}  // namespace

bool FrameRateFollower::update(double rate, double frame_seconds) {
    if (same_rate(rate, shown_)) {
        candidate_ = 0;
        held_ = 0;
        return false;
    }
    if (!same_rate(rate, candidate_)) {
        candidate_ = rate;
        held_ = 0;
    }
    held_ += frame_seconds;
    if (held_ < kFrameRateHoldSeconds - 1e-9) return false;  // sums of frame lengths round
    shown_ = candidate_;
    candidate_ = 0;
    held_ = 0;
    return true;
}

}  // namespace volarion::host
