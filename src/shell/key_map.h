// Which host key and which gamepad button play each of the console's eleven
// buttons, one map for games held level and one for games held upright. The
// defaults reach every button in both: held level the arrows play the X pad
// and W/A/S/D the Y pad; held upright (the console turned a quarter turn
// anticlockwise) the arrows play the Y pad and W/A/S/D the X pad.
#pragma once

#include <QSettings>
#include <QString>
#include <array>
#include <cstdint>

namespace volarion::shell {

inline constexpr int kConsoleButtons = 11;
inline constexpr int kNoGamepadButton = -1;

struct ConsoleButton {
    const char* name;  // as the remapping dialog and the settings file show it
    uint32_t bit;      // the button's bit in the console's key state
};
// X1-X4, Y1-Y4 (each pad numbered clockwise from the top), A, B, Start.
extern const std::array<ConsoleButton, kConsoleButtons> kConsoleButtonList;

struct ButtonMap {
    std::array<int, kConsoleButtons> key{};      // Qt::Key, 0 for none
    std::array<int, kConsoleButtons> gamepad{};  // SDL_GameControllerButton, kNoGamepadButton for none
};

struct KeyMaps {
    ButtonMap level;
    ButtonMap upright;
    const ButtonMap& for_orientation(bool is_upright) const { return is_upright ? upright : level; }
    ButtonMap& for_orientation(bool is_upright) { return is_upright ? upright : level; }
};

KeyMaps default_key_maps();

// The console bits a key plays; 0 when it plays none.
uint32_t key_bits(const ButtonMap& map, int key);
// The console bits of the held gamepad buttons (bit b = SDL button b).
uint32_t gamepad_bits(const ButtonMap& map, uint32_t held_pad_buttons);

void save_key_maps(QSettings& settings, const KeyMaps& maps);
KeyMaps load_key_maps(QSettings& settings);

// "Up", "W", ... for a Qt key; the gamepad button's name.
QString key_name(int key);
QString gamepad_button_name(int button);
inline constexpr int kGamepadButtonCount = 15;  // SDL_CONTROLLER_BUTTON_A .. DPAD_RIGHT

}  // namespace volarion::shell
