// The eight device buttons of the handheld the app stands in for, and how
// each one plays a console button. Games held upright are turned a quarter
// turn, so the direction pad then drives the Y pad and A and B land on
// other bits.
#pragma once

#include <cstdint>

namespace volarion::shell {

enum class DeviceButton : int { left = 0, right, up, down, a, b, c, start };
inline constexpr int kDeviceButtons = 8;

// The key_state bit that a device button sets on a horizontal or vertical game.
uint32_t console_bit(DeviceButton button, bool vertical_game);

// key_state for a set of held device buttons (bit i = DeviceButton i).
uint32_t key_state_for(uint32_t held_buttons, bool vertical_game);

}  // namespace volarion::shell
