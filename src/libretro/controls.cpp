#include "controls.h"

#include <array>

#include "host/buttons.h"

namespace volarion::libretro {

namespace {

using host::PadInput;

// The right stick counts as pressed past about half its travel.
constexpr int kStickThreshold = 0x4000;

struct Place {
    unsigned device;  // RETRO_DEVICE_JOYPAD or RETRO_DEVICE_ANALOG (the right stick)
    unsigned id;      // RETRO_DEVICE_ID_JOYPAD_* or RETRO_DEVICE_ID_ANALOG_X/Y
    int sign;         // for the stick: -1 left or up, +1 right or down
};

// Where each of the host layer's pad inputs is on the RetroPad (its B is
// the south face button, A the east one).
constexpr Place place(PadInput input) {
    switch (input) {
        case PadInput::up: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_UP, 0};
        case PadInput::right: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_RIGHT, 0};
        case PadInput::down: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_DOWN, 0};
        case PadInput::left: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_LEFT, 0};
        case PadInput::face_south: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_B, 0};
        case PadInput::face_east: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_A, 0};
        case PadInput::face_west: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_Y, 0};
        case PadInput::face_north: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_X, 0};
        case PadInput::shoulder_left: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_L, 0};
        case PadInput::shoulder_right: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_R, 0};
        case PadInput::start: return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_START, 0};
        case PadInput::stick_up: return {RETRO_DEVICE_ANALOG, RETRO_DEVICE_ID_ANALOG_Y, -1};
        case PadInput::stick_right: return {RETRO_DEVICE_ANALOG, RETRO_DEVICE_ID_ANALOG_X, +1};
        case PadInput::stick_down: return {RETRO_DEVICE_ANALOG, RETRO_DEVICE_ID_ANALOG_Y, +1};
        case PadInput::stick_left: return {RETRO_DEVICE_ANALOG, RETRO_DEVICE_ID_ANALOG_X, -1};
    }
    return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_START, 0};
}

// The descriptors of one orientation: each pad button once, and the stick
// as two axes (named by the pad it plays).
struct Descriptors {
    std::array<retro_input_descriptor, 16> list{};
    explicit Descriptors(Orientation orientation) {
        size_t n = 0;
        for (const host::PadBinding& b : host::pad_layout(orientation)) {
            const Place p = place(b.input);
            if (p.device == RETRO_DEVICE_JOYPAD) list[n++] = {0, RETRO_DEVICE_JOYPAD, 0, p.id, b.what};
        }
        const bool upright = orientation == Orientation::upright;
        list[n++] = {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X,
                     upright ? "X pad left / right" : "Y pad left / right"};
        list[n++] = {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y,
                     upright ? "X pad up / down" : "Y pad up / down"};
        list[n] = {0, 0, 0, 0, nullptr};
    }
};

}  // namespace

uint32_t read_buttons(retro_input_state_t input_state, Orientation orientation) {
    if (!input_state) return 0;
    uint32_t held = 0;
    for (const host::PadBinding& b : host::pad_layout(orientation)) {
        const Place p = place(b.input);
        if (p.device == RETRO_DEVICE_JOYPAD) {
            if (input_state(0, RETRO_DEVICE_JOYPAD, 0, p.id)) held |= b.console;
        } else {
            const int value = input_state(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, p.id);
            if (value * p.sign >= kStickThreshold) held |= b.console;
        }
    }
    return held;
}

const retro_input_descriptor* input_descriptors(Orientation orientation) {
    static const Descriptors level(Orientation::level), upright(Orientation::upright);
    return (orientation == Orientation::upright ? upright : level).list.data();
}

}  // namespace volarion::libretro
