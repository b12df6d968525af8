// The frame rate a front end with a fixed output timing shows: the
// console's rate (Machine::frame_rate(), which port 0x16 changes) once a
// new one has held for about a second of emulated time. A game that sets
// port 0x16 for a few frames, or alternates two values, does not make the
// front end retime its output each time.
#pragma once

namespace volarion::host {

// How long a new rate must hold before the front end takes it.
inline constexpr double kFrameRateHoldSeconds = 1.0;

class FrameRateFollower {
public:
    explicit FrameRateFollower(double rate) : shown_(rate) {}
    // Starts again at `rate` (a game loaded).
    void reset(double rate) { *this = FrameRateFollower(rate); }
    // After a frame of `frame_seconds` emulated seconds that ran at `rate`:
    // true when the front end takes `rate` now (shown() then returns it).
    bool update(double rate, double frame_seconds);
    double shown() const { return shown_; }

private:
    double shown_;
    double candidate_ = 0;
    double held_ = 0;
};

}  // namespace volarion::host
