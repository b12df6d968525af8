#include "shell/key_map.h"

#include <QKeySequence>
#include <SDL.h>

namespace volarion::shell {

const std::array<ConsoleButton, kConsoleButtons> kConsoleButtonList = {{
    {"X1", 1u << 4}, {"X2", 1u << 5}, {"X3", 1u << 6}, {"X4", 1u << 7},
    {"Y1", 1u << 0}, {"Y2", 1u << 1}, {"Y3", 1u << 2}, {"Y4", 1u << 3},
    {"A", 1u << 10}, {"B", 1u << 11}, {"Start", 1u << 9},
}};

KeyMaps default_key_maps() {
    KeyMaps maps;
    // In kConsoleButtonList order: X1-X4, Y1-Y4, A, B, Start.
    maps.level.key = {Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_W, Qt::Key_D,
                      Qt::Key_S,  Qt::Key_A,     Qt::Key_X,    Qt::Key_Z,    Qt::Key_Return};
    maps.level.gamepad = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                          SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                          SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_X,
                          SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_START};
    // Turned a quarter turn anticlockwise, each pad's top button points left.
    maps.upright.key = {Qt::Key_A, Qt::Key_W,     Qt::Key_D,    Qt::Key_S,    Qt::Key_Left, Qt::Key_Up,
                        Qt::Key_Right, Qt::Key_Down, Qt::Key_X, Qt::Key_Z,    Qt::Key_Return};
    maps.upright.gamepad = {SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_B,
                            SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                            SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                            SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                            SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_START};
    return maps;
}

uint32_t key_bits(const ButtonMap& map, int key) {
    if (key == Qt::Key_Enter) key = Qt::Key_Return;  // the keypad's Enter plays what Return plays
    uint32_t bits = 0;
    for (int i = 0; i < kConsoleButtons; ++i)
        if (map.key[i] != 0 && map.key[i] == key) bits |= kConsoleButtonList[i].bit;
    return bits;
}

uint32_t gamepad_bits(const ButtonMap& map, uint32_t held_pad_buttons) {
    uint32_t bits = 0;
    for (int i = 0; i < kConsoleButtons; ++i) {
        const int b = map.gamepad[i];
        if (b >= 0 && b < 32 && (held_pad_buttons & (1u << b))) bits |= kConsoleButtonList[i].bit;
    }
    return bits;
}

namespace {

void save_map(QSettings& settings, const char* group, const ButtonMap& map) {
    settings.beginGroup(group);
    for (int i = 0; i < kConsoleButtons; ++i) {
        settings.setValue(QString("key/") + kConsoleButtonList[i].name, map.key[i]);
        settings.setValue(QString("gamepad/") + kConsoleButtonList[i].name, map.gamepad[i]);
    }
    settings.endGroup();
}

void load_map(QSettings& settings, const char* group, ButtonMap& map) {
    settings.beginGroup(group);
    for (int i = 0; i < kConsoleButtons; ++i) {
        bool ok = false;
        const int key = settings.value(QString("key/") + kConsoleButtonList[i].name).toInt(&ok);
        if (ok) map.key[i] = key;
        const int pad = settings.value(QString("gamepad/") + kConsoleButtonList[i].name).toInt(&ok);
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
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    return name ? QString(name) : QString::number(button);
}

}  // namespace volarion::shell
