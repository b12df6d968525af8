// Which host key and which gamepad button play each of the console's eleven
// buttons, one map for games held level and one for games held upright. The
// defaults are the host layer's layouts (host/buttons.h): held level the
// arrows play the X pad and W/A/S/D the Y pad; held upright (the console
// turned a quarter turn anticlockwise) the arrows play the Y pad and
// W/A/S/D the X pad.
#pragma once

#include <QSettings>
#include <QString>
#include <array>
#include <cstdint>

#include "host/buttons.h"

namespace volarion::shell {

// In host::console_buttons() order: X1-X4, Y1-Y4, A, B, Start.
inline constexpr int kConsoleButtons = host::kConsoleButtonCount;
inline constexpr int kNoGamepadButton = -1;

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
