// The console's buttons by name, and the layouts that put them on a host's
// pad and keyboard for a game held level and one held upright (the console
// turned a quarter turn anticlockwise, so the pads turn with it).
#pragma once

#include <cstdint>
#include <span>

#include "volarion/machine.h"

namespace volarion::host {

struct ConsoleButton {
    const char* name;   // "x1": the runner's --press name
    const char* label;  // "X1": as menus, dialogs and the app's settings file show it
    uint32_t bit;       // button:: bit
    const char* what;   // "X pad, top"
};

// X1-X4, Y1-Y4 (each pad numbered clockwise from the top), A, B, Start.
inline constexpr int kConsoleButtonCount = 11;
std::span<const ConsoleButton, kConsoleButtonCount> console_buttons();
// The button of that name ("x1", "X1", "start"; any case), or null.
const ConsoleButton* find_button(const char* name);

// The inputs of a host's pad, named by their place: the d-pad, the four
// face buttons by compass point (south is SDL's A and the RetroPad's B), the
// shoulders, Start and the right stick's four directions.
enum class PadInput : uint8_t {
    up, right, down, left,
    face_south, face_east, face_west, face_north,
    shoulder_left, shoulder_right, start,
    stick_up, stick_right, stick_down, stick_left,
};

struct PadBinding {
    PadInput input;
    uint32_t console;      // button:: bit
    const char* what;      // what the front end's input list says of it
};

// Every console button on one pad input, and the pad a game does not use
// for its d-pad on the right stick too.
std::span<const PadBinding> pad_layout(Orientation orientation);

// The keyboard's default keys, one per console button in console_buttons()
// order, as key names Qt's key sequences read ("Up", "W", "Return").
// Level: the arrows play the X pad and W/A/S/D the Y pad; upright the
// other way round, each pad turned with the console.
std::span<const char* const, kConsoleButtonCount> default_keys(Orientation orientation);

}  // namespace volarion::host
