// The rotation policy every front end follows: which way the picture (and
// with it the buttons) is turned for the orientation the game asks for.
#pragma once

#include <cstdint>

#include "volarion/machine.h"

namespace volarion::host {

// The player's choice: follow the game (its footer at load, then the LCD's
// orientation segments whenever it lights one), or always one way.
enum class Rotation : uint8_t { automatic, level, upright };

// The orientation shown for the choice while the game asks for `game`.
constexpr Orientation shown_orientation(Rotation rotation, Orientation game) {
    switch (rotation) {
        case Rotation::level: return Orientation::level;
        case Rotation::upright: return Orientation::upright;
        case Rotation::automatic: break;
    }
    return game;
}

// The turn by hand: the fixed choice that shows the other orientation.
constexpr Rotation turned(Orientation shown) {
    return shown == Orientation::upright ? Rotation::level : Rotation::upright;
}

}  // namespace volarion::host
