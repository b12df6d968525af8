// The pacing rule run against a simulated host clock and a simulated sound
// device whose clock runs fast or slow: frames are counted against host
// seconds, nothing here waits for real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/pacing.h"
#include "volarion/machine.h"

using namespace volarion;
using namespace volarion::host;

TEST(Pacing, TheRateCorrectionFollowsTheQueueWithinItsBound) {
    const struct {
        double queued, want;
    } cases[] = {
        {0.000, +0.005}, {0.025, +0.0025}, {0.050, 0.0}, {0.075, -0.0025}, {0.100, -0.005}, {0.400, -0.005},
    };
    for (const auto& c : cases) EXPECT_NEAR(audio_rate_correction(c.queued, 0.050), c.want, 1e-12) << c.queued;
    EXPECT_EQ(audio_rate_correction(0.0, 0.0), 0.0);  // no target, no correction
}

TEST(Pacing, FrameLengthsComeFromTheMachinesCycles) {
    const struct {
        uint64_t before, after;
        double rate, want;
    } cases[] = {
        {0, kCyclesPerFrame, kFrameRate, 1.0 / kFrameRate},
        {1000, 1000 + 256 * 200, 60.0, 256.0 * 200 / kCpuClockHz},  // port 0x16 made the frame 200 lines
        {90000, 500, 60.0, 1.0 / 60},                                // a state load went back
        {0, 10'000'000, 60.0, 1.0 / 60},                             // no frame is that long
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(frame_seconds(c.before, c.after, c.rate), c.want);
}

namespace {

struct PacedRun {
    int frames = 0;
    double min_correction = 1, max_correction = -1;
    double queue_after_settling_min = 1e9, queue_after_settling_max = 0;
};

// `host_seconds` of play: each frame costs `work` seconds of host time, then
// the loop waits until the pacer's time. The device (when `device_speed`
// is not 0) plays 48 kHz at device_speed times the host's clock from a queue
// the frames fill with their sound, resampled at 48 kHz times (1 + the
// correction).
PacedRun simulate(double host_seconds, double device_speed, int lines, double work) {
    constexpr double kDeviceRate = 48000, kTarget = 0.050;
    const double frame = 256.0 * lines / kCpuClockHz;
    Pacer pacer;
    double now = 0, queue = kTarget * kDeviceRate, correction = 0;
    pacer.restart(now);
    PacedRun run;
    while (now < host_seconds) {
        const double start = now;
        now += work;
        if (device_speed > 0) {
            correction = audio_rate_correction(queue / kDeviceRate, kTarget);
            run.min_correction = std::min(run.min_correction, correction);
            run.max_correction = std::max(run.max_correction, correction);
            queue += frame * kDeviceRate * (1 + correction);
        }
        now = std::max(now, pacer.next(frame, 1, now));
        if (device_speed > 0) {
            queue = std::max(0.0, queue - (now - start) * kDeviceRate * device_speed);
            if (now > host_seconds / 2) {
                run.queue_after_settling_min = std::min(run.queue_after_settling_min, queue / kDeviceRate);
                run.queue_after_settling_max = std::max(run.queue_after_settling_max, queue / kDeviceRate);
            }
        }
        ++run.frames;
    }
    return run;
}

}  // namespace

// The game runs at the console's rate by the host's clock, whatever the
// sound device's clock does: SDL's dummy driver (4.7 % fast), a device a
// little fast or slow, none at all, and a frame length set by port 0x16.
// Within the correction's reach the queue settles near its target.
TEST(Pacing, TheGameKeepsItsRateWhateverTheSoundDevicesClock) {
    const struct {
        double device_speed;  // 0: no sound device
        int lines;
        bool queue_held;  // the correction can hold the queue
    } cases[] = {
        {0, 159, false}, {1.0, 159, true}, {1.047, 159, false}, {1.003, 159, true}, {0.997, 159, true}, {1.0, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device_speed << ", " << c.lines << " lines");
        const double seconds = 20;
        const PacedRun run = simulate(seconds, c.device_speed, c.lines, 0.002);
        const double rate = kCpuClockHz / (256.0 * c.lines);
        EXPECT_NEAR(run.frames, rate * seconds, 1.5);
        if (c.device_speed > 0) {
            EXPECT_GE(run.min_correction, -kMaxRateCorrection);
            EXPECT_LE(run.max_correction, kMaxRateCorrection);
        }
        if (c.queue_held) {
            EXPECT_GT(run.queue_after_settling_min, 0.005);
            EXPECT_LT(run.queue_after_settling_max, 0.095);
        }
    }
}

// A host that stalls (a long frame, a debugger stop) goes on at the
// console's rate from where it is instead of running fast to catch up; a
// multiple of the rate runs that many frames; 0 is unpaced.
TEST(Pacing, AStallIsNotCaughtUpAndSpeedsScaleTheRate) {
    Pacer pacer;
    pacer.restart(0);
    const double frame = 1.0 / kFrameRate;
    double now = pacer.next(frame, 1, 0);
    now += 0.5;  // the host stalled half a second
    double next = pacer.next(frame, 1, now);
    EXPECT_NEAR(next, now, 1e-9);  // no burst of frames without waits
    next = pacer.next(frame, 1, next);
    EXPECT_NEAR(next, now + frame, 1e-9);
    pacer.restart(10);
    int frames = 0;
    for (double t = 10; t < 11; ++frames) t = pacer.next(frame, 4, t);
    EXPECT_NEAR(frames, 4 * kFrameRate, 1);
    EXPECT_EQ(pacer.next(frame, 0, 12.5), 12.5);
}

// A device that takes its queue in blocks of 512 frames, as SDL's do, makes
// the level read once a frame jump by up to 11 ms: the correction read from
// it, handed on whenever it moved a step (0.05 %), changes at about half the
// frames, and each change recomputes the resampler's filter. The applied
// correction changes a few times a minute, holds the queue as well, and on a
// device whose clock is the host's stays exactly 0 (the exact ratio) most of
// the time.
TEST(Pacing, TheAppliedCorrectionChangesSeldomUnderADeviceTakingBlocks) {
    const struct {
        double device_speed;
        int most_changes;    // in a minute
        double least_exact;  // the share of frames at exactly 0
        bool queue_held;
    } cases[] = {
        {1.0, 4, 0.75, true}, {1.003, 12, 0.0, true}, {0.997, 12, 0.0, true}, {1.047, 12, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device_speed);
        constexpr double kDeviceRate = 48000, kTarget = 0.050, kBlock = 512;
        const double frame = 256.0 * 159 / kCpuClockHz;
        double now = 0, queue = kTarget * kDeviceRate, next_block = 0, applied = 0, straight = 0;
        double low = 1e9, high = 0;
        int frames = 0, changes = 0, straight_changes = 0, exact = 0;
        AudioRateCorrection correction;
        for (; now < 60; ++frames) {
            const double read = audio_rate_correction(queue / kDeviceRate, kTarget);
            if (std::abs(read - straight) >= AudioRateCorrection::kStep) straight = read, ++straight_changes;
            const double next = correction.next(queue / kDeviceRate, kTarget, frame);
            EXPECT_LE(std::abs(next), kMaxRateCorrection);
            changes += next != applied;
            applied = next;
            exact += applied == 0;
            queue += frame * kDeviceRate * (1 + applied);
            now += frame;
            for (; next_block <= now; next_block += kBlock / (kDeviceRate * c.device_speed))
                queue = std::max(0.0, queue - kBlock);
            if (now > 30) low = std::min(low, queue / kDeviceRate), high = std::max(high, queue / kDeviceRate);
        }
        EXPECT_GT(straight_changes, frames / 3);  // the blocks do make the level jump
        EXPECT_LE(changes, c.most_changes);
        EXPECT_GE(double(exact) / frames, c.least_exact);
        if (c.queue_held) {
            EXPECT_GT(low, 0.005);
            EXPECT_LT(high, 0.095);
        }
    }
}
