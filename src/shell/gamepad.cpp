/*
 * Keeps up to four SDL controllers open and merges their buttons into one bit mask. open_gamepads
 * must succeed before poll_gamepads does anything; each poll first drains SDL's event queue, which
 * fills and empties the shared pad slots, then reads the pads left open.
 */
#include "shell/gamepad.h"

#include <SDL.h>

namespace volarion::shell {

namespace {

constexpr int kMaxPads = 4;
SDL_GameController* pads[kMaxPads] = {};
bool opened = false;

void open_pad(int joystick_index) {
    if (!SDL_IsGameController(joystick_index)) return;
    // SDL also announces the controllers present at start as added.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(joystick_index);
    // The index can change as devices come and go, so the instance id decides whether a pad is
    // already open.
    for (SDL_GameController* pad : pads)
        if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id) return;
    // With all four slots taken, a further controller is left unopened.
    for (auto& pad : pads) {
        if (pad == nullptr) {
            pad = SDL_GameControllerOpen(joystick_index);
            return;
        }
    }
}

uint32_t pad_buttons(SDL_GameController* pad) {
    uint32_t held = 0;
    // The bound of 32 keeps the shift within the mask.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
        if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b))) held |= 1u << b;
    return held;
}

}  // namespace

bool open_gamepads() {
    if (opened) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    opened = true;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) open_pad(i);
    return true;
}

void close_gamepads() {
    if (!opened) return;
    for (auto& pad : pads) {
        if (pad) SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    // Pads are closed first, while the subsystem that owns them still runs.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    opened = false;
}

uint32_t poll_gamepads(bool& quit_requested) {
    if (!opened) return 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            quit_requested = true;
        } else if (event.type == SDL_CONTROLLERDEVICEADDED) {
            // Here which is a device index; in the removal event below it is an instance id.
            open_pad(event.cdevice.which);
        } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
            for (auto& pad : pads) {
                if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == event.cdevice.which) {
                    SDL_GameControllerClose(pad);
                    pad = nullptr;
                }
            }
        }
    }
    uint32_t held = 0;
    for (SDL_GameController* pad : pads)
        if (pad) held |= pad_buttons(pad);
    return held;
}

}  // namespace volarion::shell
