// Game controllers through SDL2: the d-pad and face buttons play the device
// buttons, beside the keyboard.
#pragma once

#include <cstdint>

namespace volarion::shell {

// Starts watching for controllers; false when SDL's controller support is
// unavailable (the keyboard still works).
bool open_gamepads();
void close_gamepads();
// Handles pending controller events and returns the held device buttons
// (bit i = DeviceButton i) of all connected controllers together. SDL turns
// SIGINT and SIGTERM into a quit event; quit_requested is then set, so that
// the app can write its save file and close instead of dying.
uint32_t poll_gamepads(bool& quit_requested);

}  // namespace volarion::shell
