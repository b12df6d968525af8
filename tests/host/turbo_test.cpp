// Turbo on emulated frames: presses at the rate asked for, starting with a
// press when engaged; held buttons and those without a rate stay held.
#include <gtest/gtest.h>

#include "host/turbo.h"
#include "volarion/machine.h"

namespace volarion::host {
namespace {

TEST(Turbo, PressesAtItsRateInEmulatedTime) {
    struct Case {
        int rate;
        const char* pattern;  // the first 16 frames: 1 pressed, 0 released
    } cases[] = {
        // 75.47 frames a second: 15 presses a second are a period of 5.03 frames.
        {15, "1110001100011000"},
        {30, "1101001010010100"},
        {0, "1111111111111111"},  // no rate: simply held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Turbo turbo;
        turbo.set_rate(button::kA, c.rate);
        std::string seen;
        for (int f = 0; f < 16; ++f)
            seen += (turbo.next_frame(button::kStart, button::kA) & button::kA) ? '1' : '0';
        EXPECT_EQ(seen, c.pattern);
    }
    // Over a second, as many presses as the rate; a held button stays held;
    // a new engagement starts with a press.
    Turbo turbo;
    turbo.set_rate(button::kB, 12);
    int presses = 0;
    bool was = false;
    for (int f = 0; f < 755; ++f) {  // ten seconds
        const uint32_t out = turbo.next_frame(button::kX1, button::kB);
        EXPECT_TRUE(out & button::kX1);
        const bool now = out & button::kB;
        presses += now && !was;
        was = now;
    }
    EXPECT_EQ(presses, 120);
    turbo.next_frame(0, 0);
    EXPECT_TRUE(turbo.next_frame(0, button::kB) & button::kB);
}

}  // namespace
}  // namespace volarion::host
