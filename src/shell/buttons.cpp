/*
 * Turns the set of held device buttons into console key bits through a table with one column for
 * each way a game is held.
 */
#include "shell/buttons.h"

namespace volarion::shell {

namespace {

struct Mapping {
    uint32_t horizontal;
    uint32_t vertical;
};

// In DeviceButton order: Left, Right, Up, Down, A, B, C, Start.
constexpr Mapping kMappings[kDeviceButtons] = {
    {0x0080, 0x0001}, {0x0020, 0x0004}, {0x0010, 0x0002}, {0x0040, 0x0008},
    {0x0400, 0x0040}, {0x0800, 0x0080}, {0x0200, 0x0200}, {0x0100, 0x0100},
};

}  // namespace

uint32_t console_bit(DeviceButton button, bool vertical_game) {
    const Mapping& m = kMappings[static_cast<int>(button)];
    return vertical_game ? m.vertical : m.horizontal;
}

// Left and A held (0x11) give 0x0480 on a horizontal game and 0x0041 on a vertical one; bits above
// 7 are ignored.
uint32_t key_state_for(uint32_t held_buttons, bool vertical_game) {
    uint32_t bits = 0;
    for (int i = 0; i < kDeviceButtons; ++i)
        if (held_buttons & (1u << i)) bits |= console_bit(static_cast<DeviceButton>(i), vertical_game);
    return bits;
}

}  // namespace volarion::shell
