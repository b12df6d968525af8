// The app's key table: every shortcut in one place, each command with its
// keys (as Qt's key sequences write them) and what it does. The app makes
// its menu shortcuts and its held keys from it; the README's key table
// lists the same. Commands of other windows (the debugger's) go here too.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace volarion::host {

struct Shortcut {
    std::string command;               // "reset", "load_state_3"
    std::array<std::string, 3> keys;   // "Ctrl+R"; unused ones empty
    std::string what;
};

std::span<const Shortcut> shortcuts();
// The shortcut of a command, or null.
const Shortcut* find_shortcut(std::string_view command);

}  // namespace volarion::host
