#include "controls.h"

namespace volarion::libretro {

namespace {

using namespace volarion::button;

struct PadButton {
    unsigned id;  // RETRO_DEVICE_ID_JOYPAD_*
    uint32_t console;
};

// The right stick, as four directions; the stick counts as pressed past
// about half its travel.
struct StickDirection {
    unsigned axis;  // RETRO_DEVICE_ID_ANALOG_X or _Y
    int sign;       // -1 left or up, +1 right or down
    uint32_t console;
};
constexpr int kStickThreshold = 0x4000;

struct Layout {
    PadButton pad[11];
    StickDirection stick[4];
    retro_input_descriptor descriptors[14];
};

// Level: the d-pad is the X pad, A, B and Start are themselves, and the Y
// pad sits on the right stick and on X (up), R (right), L (down), Y (left).
// Upright: the d-pad is the Y pad, the face buttons are the X pad (each in
// its place on the turned console: Y left, X up, A right, B down), and the
// console's A and B move to R and L.
constexpr Layout kLevel = {
    {{RETRO_DEVICE_ID_JOYPAD_UP, kX1}, {RETRO_DEVICE_ID_JOYPAD_RIGHT, kX2}, {RETRO_DEVICE_ID_JOYPAD_DOWN, kX3},
     {RETRO_DEVICE_ID_JOYPAD_LEFT, kX4}, {RETRO_DEVICE_ID_JOYPAD_A, kA}, {RETRO_DEVICE_ID_JOYPAD_B, kB},
     {RETRO_DEVICE_ID_JOYPAD_START, kStart}, {RETRO_DEVICE_ID_JOYPAD_X, kY1}, {RETRO_DEVICE_ID_JOYPAD_R, kY2},
     {RETRO_DEVICE_ID_JOYPAD_L, kY3}, {RETRO_DEVICE_ID_JOYPAD_Y, kY4}},
    {{RETRO_DEVICE_ID_ANALOG_Y, -1, kY1}, {RETRO_DEVICE_ID_ANALOG_X, +1, kY2}, {RETRO_DEVICE_ID_ANALOG_Y, +1, kY3},
     {RETRO_DEVICE_ID_ANALOG_X, -1, kY4}},
    {{0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "X1 (X pad up)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "X2 (X pad right)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "X3 (X pad down)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "X4 (X pad left)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "A"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Y1 (Y pad up)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "Y2 (Y pad right)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "Y3 (Y pad down)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "Y4 (Y pad left)"},
     {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, "Y pad left / right"},
     {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, "Y pad up / down"},
     {0, 0, 0, 0, nullptr}},
};

constexpr Layout kUpright = {
    {{RETRO_DEVICE_ID_JOYPAD_LEFT, kY1}, {RETRO_DEVICE_ID_JOYPAD_UP, kY2}, {RETRO_DEVICE_ID_JOYPAD_RIGHT, kY3},
     {RETRO_DEVICE_ID_JOYPAD_DOWN, kY4}, {RETRO_DEVICE_ID_JOYPAD_Y, kX1}, {RETRO_DEVICE_ID_JOYPAD_X, kX2},
     {RETRO_DEVICE_ID_JOYPAD_A, kX3}, {RETRO_DEVICE_ID_JOYPAD_B, kX4}, {RETRO_DEVICE_ID_JOYPAD_R, kA},
     {RETRO_DEVICE_ID_JOYPAD_L, kB}, {RETRO_DEVICE_ID_JOYPAD_START, kStart}},
    {{RETRO_DEVICE_ID_ANALOG_X, -1, kX1}, {RETRO_DEVICE_ID_ANALOG_Y, -1, kX2}, {RETRO_DEVICE_ID_ANALOG_X, +1, kX3},
     {RETRO_DEVICE_ID_ANALOG_Y, +1, kX4}},
    {{0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Y1 (Y pad, left when upright)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Y2 (Y pad, up when upright)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Y3 (Y pad, right when upright)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Y4 (Y pad, down when upright)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "X1 (X pad, left when upright)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "X2 (X pad, up when upright)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "X3 (X pad, right when upright)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "X4 (X pad, down when upright)"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "A"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "B"},
     {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
     {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, "X pad left / right"},
     {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, "X pad up / down"},
     {0, 0, 0, 0, nullptr}},
};

const Layout& layout(Orientation orientation) { return orientation == Orientation::upright ? kUpright : kLevel; }

}  // namespace

uint32_t read_buttons(retro_input_state_t input_state, Orientation orientation) {
    if (!input_state) return 0;
    const Layout& l = layout(orientation);
    uint32_t held = 0;
    for (const PadButton& b : l.pad)
        if (input_state(0, RETRO_DEVICE_JOYPAD, 0, b.id)) held |= b.console;
    for (const StickDirection& d : l.stick) {
        const int value = input_state(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, d.axis);
        if (value * d.sign >= kStickThreshold) held |= d.console;
    }
    return held;
}

const retro_input_descriptor* input_descriptors(Orientation orientation) { return layout(orientation).descriptors; }

}  // namespace volarion::libretro
