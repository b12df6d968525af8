/*
 * Builds, stores and applies the two button maps, one for each way of holding the console. The
 * defaults are translated from the host layer's layouts into Qt key codes and SDL button numbers.
 * Loading starts from those defaults and replaces single entries, so settings that are missing or
 * incomplete still give full maps. At play time key_bits and gamepad_bits turn host input into
 * console bits through the map they are given.
 */
#include "shell/key_map.h"

#include <QKeySequence>
#include <SDL.h>

namespace volarion::shell {

namespace {

// The SDL game controller button at a pad input's place; the stick's
// directions have none.
int sdl_button(host::PadInput input) {
    switch (input) {
        case host::PadInput::up: return SDL_CONTROLLER_BUTTON_DPAD_UP;
        case host::PadInput::right: return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
        case host::PadInput::down: return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
        case host::PadInput::left: return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
        case host::PadInput::face_south: return SDL_CONTROLLER_BUTTON_A;
        case host::PadInput::face_east: return SDL_CONTROLLER_BUTTON_B;
        case host::PadInput::face_west: return SDL_CONTROLLER_BUTTON_X;
        case host::PadInput::face_north: return SDL_CONTROLLER_BUTTON_Y;
        case host::PadInput::shoulder_left: return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
        case host::PadInput::shoulder_right: return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
        case host::PadInput::start: return SDL_CONTROLLER_BUTTON_START;
        default: return kNoGamepadButton;
    }
}

ButtonMap default_map(Orientation orientation) {
    ButtonMap map;
    const auto buttons = host::console_buttons();
    const auto keys = host::default_keys(orientation);
    // A zeroed entry would mean SDL's button A, which is number 0, so none has to be filled in
    // explicitly.
    map.gamepad.fill(kNoGamepadButton);
    for (int i = 0; i < kConsoleButtons; ++i) {
        map.key[i] = QKeySequence::fromString(keys[i], QKeySequence::PortableText)[0].toCombined();
        // The first binding with an SDL button wins; stick directions bound to the same console
        // button are passed over, since the map holds one button for each entry.
        for (const host::PadBinding& b : host::pad_layout(orientation))
            if (b.console == buttons[i].bit && sdl_button(b.input) != kNoGamepadButton) {
                map.gamepad[i] = sdl_button(b.input);
                break;
            }
    }
    return map;
}

}  // namespace

KeyMaps default_key_maps() {
    KeyMaps maps;
    maps.level = default_map(Orientation::level);
    maps.upright = default_map(Orientation::upright);
    return maps;
}

uint32_t key_bits(const ButtonMap& map, int key) {
    if (key == Qt::Key_Enter) key = Qt::Key_Return;  // the keypad's Enter plays what Return plays
    uint32_t bits = 0;
    // The loop does not stop at a match: a key assigned to two console buttons presses both.
    // Entries of 0 are skipped so that an unassigned button never matches.
    for (int i = 0; i < kConsoleButtons; ++i)
        if (map.key[i] != 0 && map.key[i] == key) bits |= host::console_buttons()[i].bit;
    return bits;
}

uint32_t gamepad_bits(const ButtonMap& map, uint32_t held_pad_buttons) {
    uint32_t bits = 0;
    for (int i = 0; i < kConsoleButtons; ++i) {
        const int b = map.gamepad[i];
        // The range check comes before the shift, as kNoGamepadButton is -1 and a negative shift
        // is undefined. For b = 3 the mask tested is 8.
        if (b >= 0 && b < 32 && (held_pad_buttons & (1u << b))) bits |= host::console_buttons()[i].bit;
    }
    return bits;
}

namespace {

void save_map(QSettings& settings, const char* group, const ButtonMap& map) {
    settings.beginGroup(group);
    for (int i = 0; i < kConsoleButtons; ++i) {
        // Entries are stored under the button's label, not its index. These names must stay in
        // step with map_key in game_profile.cpp.
        settings.setValue(QString("key/") + host::console_buttons()[i].label, map.key[i]);
        settings.setValue(QString("gamepad/") + host::console_buttons()[i].label, map.gamepad[i]);
    }
    settings.endGroup();
}

void load_map(QSettings& settings, const char* group, ButtonMap& map) {
    settings.beginGroup(group);
    for (int i = 0; i < kConsoleButtons; ++i) {
        bool ok = false;
        const int key = settings.value(QString("key/") + host::console_buttons()[i].label).toInt(&ok);
        // A missing entry or one that is no number leaves ok false, and the default stays. A
        // stored 0 is accepted, so a key that was cleared stays cleared.
        if (ok) map.key[i] = key;
        const int pad = settings.value(QString("gamepad/") + host::console_buttons()[i].label).toInt(&ok);
        // Accepts -1 (none) to 14; anything else keeps the default.
        if (ok && pad >= kNoGamepadButton && pad < kGamepadButtonCount) map.gamepad[i] = pad;
    }
    settings.endGroup();
}

}  // namespace

void save_key_maps(QSettings& settings, const KeyMaps& maps) {
    save_map(settings, "keys_level", maps.level);
    save_map(settings, "keys_upright", maps.upright);
}

KeyMaps load_key_maps(QSettings& settings) {
    KeyMaps maps = default_key_maps();
    load_map(settings, "keys_level", maps.level);
    load_map(settings, "keys_upright", maps.upright);
    return maps;
}

QString key_name(int key) {
    if (key == 0) return "(none)";
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

QString gamepad_button_name(int button) {
    if (button < 0) return "(none)";
    // SDL gives null for a button it has no name for, and the bare number is shown instead.
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    return name ? QString(name) : QString::number(button);
}

}  // namespace volarion::shell
