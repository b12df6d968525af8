/*
 * Checks how device buttons become the console's key bits, for a game held horizontally and for
 * one held vertically. The first test maps single buttons, the second a mask of several held at
 * once.
 */
#include "shell/buttons.h"

#include <gtest/gtest.h>

using volarion::shell::console_bit;
using volarion::shell::DeviceButton;
using volarion::shell::key_state_for;

TEST(DeviceButtons, PlayTheConsoleButtonOfTheGamesOrientation) {
    struct Case {
        DeviceButton button;
        uint32_t horizontal;
        uint32_t vertical;
    };
    const Case cases[] = {
        {DeviceButton::up, 0x0010, 0x0002},    {DeviceButton::down, 0x0040, 0x0008},
        {DeviceButton::left, 0x0080, 0x0001},  {DeviceButton::right, 0x0020, 0x0004},
        {DeviceButton::a, 0x0400, 0x0040},     {DeviceButton::b, 0x0800, 0x0080},
        {DeviceButton::c, 0x0200, 0x0200},     {DeviceButton::start, 0x0100, 0x0100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_bit(c.button, false), c.horizontal) << static_cast<int>(c.button);
        EXPECT_EQ(console_bit(c.button, true), c.vertical) << static_cast<int>(c.button);
    }
}

TEST(DeviceButtons, HeldButtonsCombine) {
    // The mask has one bit per held button, at the position of its DeviceButton value. Left and a
    // give 0x0080 | 0x0400 = 0x0480 horizontally and 0x0001 | 0x0040 = 0x0041 vertically.
    const uint32_t left_and_a = (1u << static_cast<int>(DeviceButton::left)) | (1u << static_cast<int>(DeviceButton::a));
    EXPECT_EQ(key_state_for(left_and_a, false), 0x0480u);
    EXPECT_EQ(key_state_for(left_and_a, true), 0x0041u);
    EXPECT_EQ(key_state_for(0, false), 0u);
}
