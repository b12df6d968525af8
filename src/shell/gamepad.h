// Game controllers through SDL2, plugged in and out while the app runs; the
// key maps say which of their buttons play which console button.
#pragma once

#include <cstdint>

namespace volarion::shell {

// Starts watching for controllers; false when SDL's controller support is
// unavailable (the keyboard still works).
bool open_gamepads();
void close_gamepads();
// Handles pending controller events (plugging in, pulling out) and returns
// the held buttons of all connected controllers together, bit b for
// SDL_GameControllerButton b. quit_requested is set when SDL reports a quit.
uint32_t poll_gamepads(bool& quit_requested);

}  // namespace volarion::shell
