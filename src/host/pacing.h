// Pacing: the one rule by which a front end that shows the game to a person
// (the app, the web page) runs the console at its own speed.
//
// Emulated time advances by the length of each frame the machine reports
// (its cycle counter's advance at 3.072 MHz; port 0x16 can make frames
// longer or shorter), and each frame is started when the host's clock
// reaches the emulated time the frames before it took. The host's clock
// leads; the sound device's clock, which may run a little fast or slow (SDL's
// dummy driver plays about 4.7 % fast), does not. Instead the fill level of
// the device's queue gives a small correction of the sound's rate, applied to
// the resampler's ratio, so that the queue stays near its target however
// the two clocks differ: more samples a second while it is below, fewer
// while above, in proportion, at most +-0.5 % (a pitch change no one hears).
// A device whose clock is off by more than that drains or fills its queue
// (the front end drops a queue that has grown too long) while the game
// keeps its rate. With no sound device, the host clock alone.
#pragma once

#include <cstdint>

namespace volarion::host {

// The largest correction of the sound's rate: 0.5 %.
inline constexpr double kMaxRateCorrection = 0.005;
// A host that falls this far behind (a stall, a debugger) starts afresh
// from its clock rather than racing to catch up.
inline constexpr double kMaxBehindSeconds = 0.1;

// The correction for a queue holding `queued_seconds` of sound when
// `target_seconds` are wanted: +kMaxRateCorrection when empty, 0 at the
// target, -kMaxRateCorrection at twice the target or more.
double audio_rate_correction(double queued_seconds, double target_seconds);

// The correction a front end hands its resampler, frame after frame. The
// device takes its queue in blocks (SDL: 512 frames, 11 ms at 48 kHz), so
// the level read once a frame jumps by up to a block, and the correction
// read from it by up to a fifth of its range: handed on as it is, it
// changed at most frames, and each change recomputes the resampler's
// filter. Here the level is smoothed over about half a second (the queue's
// own drift takes seconds, so the rule's reach is the same), the correction
// changes only once it has moved a step (0.05 %) from where it last
// changed, and one within a step of 0 is exactly 0: the exact ratio, which
// the resampler runs from a table of its filter's phases instead of
// interpolating between them (about a fifth of the work).
class AudioRateCorrection {
public:
    static constexpr double kStep = 0.0005;
    static constexpr double kSmoothingSeconds = 0.5;
    // Starts again from the next level read (a start, a dropped queue).
    void restart() { have_level_ = false; }
    // After a frame of `frame_seconds` with `queued_seconds` in the queue:
    // the correction to apply (the last one while it has not moved a step).
    double next(double queued_seconds, double target_seconds, double frame_seconds);
    double value() const { return applied_; }

private:
    bool have_level_ = false;
    double level_ = 0;
    double changed_at_ = 0;  // the correction read when the applied one last changed
    double applied_ = 0;
};

// The emulated length of the frame just run, from the machine's cycle
// counter before and after it; when the counter went back or jumped (a
// reset, a state load), one frame at `frame_rate` (Machine::frame_rate()).
double frame_seconds(uint64_t cycles_before, uint64_t cycles_after, double frame_rate);

class Pacer {
public:
    // Starts again at host time `now` (seconds): a start, a resume.
    void restart(double now) { deadline_ = now; }
    // After a frame of `frame` seconds of emulated time run at `speed`
    // times the console's rate (0: as fast as the host can): the host
    // time at which the next frame starts. Past `now` the front end
    // waits until then.
    double next(double frame, int speed, double now);

private:
    double deadline_ = 0;
};

}  // namespace volarion::host
