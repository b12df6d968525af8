// The frame rate a front end shows follows the console's only once a new
// rate has held for about a second (host/frame_rate.h).
#include <gtest/gtest.h>

#include <vector>

#include "host/frame_rate.h"

using volarion::host::FrameRateFollower;

namespace {

constexpr double k75 = 3072000.0 / (256 * 159);
constexpr double k60 = 3072000.0 / (256 * 200);
constexpr double k120 = 3072000.0 / (256 * 100);

struct Stretch {
    double rate;
    int frames;
};
struct Case {
    const char* name;
    std::vector<Stretch> runs;
    double shown;  // what the front end shows after the runs
    int changes;   // how many times it was told
};

const Case kCases[] = {
    {"the rate it starts at", {{k75, 300}}, k75, 0},
    {"60 Hz for 59 frames: under a second", {{k60, 59}}, k75, 0},
    {"60 Hz for 60 frames", {{k60, 60}}, k60, 1},
    {"60 Hz, broken by one 75 Hz frame, then 59 more", {{k60, 50}, {k75, 1}, {k60, 59}}, k75, 0},
    {"60 and 120 Hz in turn never hold", {{k60, 30}, {k120, 60}, {k60, 30}, {k120, 60}}, k75, 0},
    {"60 Hz, then 120 Hz", {{k60, 70}, {k120, 130}}, k120, 2},
};

TEST(FrameRateFollower, TakesANewRateOnceItHeldASecond) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameRateFollower f(k75);
        int changes = 0;
        for (const Stretch& r : c.runs)
            for (int i = 0; i < r.frames; ++i) changes += f.update(r.rate, 1.0 / r.rate) ? 1 : 0;
        EXPECT_DOUBLE_EQ(f.shown(), c.shown);
        EXPECT_EQ(changes, c.changes);
    }
}

}  // namespace
