/*
 * Turns timed button presses given as text into key bits, and tells which bits are held at a given
 * frame. A press lasts until the next one takes over and replaces its buttons, so releasing them
 * takes a press with an empty list.
 */
#include "buttons.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/buttons.h"

namespace volarion::run {

bool parse_press(const std::string& text, Press& press, std::string& error) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
        error = "--press needs FRAME:BUTTONS, not '" + text + "'";
        return false;
    }
    const std::string frame = text.substr(0, colon);
    errno = 0;
    char* end = nullptr;
    const long f = std::strtol(frame.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || f < 0 || f > 100000000) {
        error = "--press needs a frame number from 0 to 100000000, not '" + frame + "'";
        return false;
    }
    // From here on press is being filled, so a bad button name returns false with press partly
    // set.
    press.frame = f;
    press.keys = 0;
    std::string list = text.substr(colon + 1);
    if (list.empty() || list == "none") return true;
    size_t start = 0;
    // The bound includes list.size(), so a trailing comma yields one more, empty name to look up.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        std::string name = list.substr(start, comma - start);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        const host::ConsoleButton* found = host::find_button(name.c_str());
        if (!found && name == "c") {
            error = "--press: the console has no button 'c' (its buttons are listed by --help)";
            return false;
        }
        if (!found) {
            error = "--press: unknown button '" + name + "' (see --help)";
            return false;
        }
        press.keys |= found->bit;
        start = comma + 1;
    }
    return true;
}

uint32_t keys_at(const std::vector<Press>& presses, long frame) {
    uint32_t keys = 0;
    long latest = -1;
    for (const Press& p : presses)
        if (p.frame <= frame && p.frame >= latest) {
            // The presses need not be sorted, and of two at the same frame the later in the list
            // wins.
            latest = p.frame;
            keys = p.keys;
        }
    return keys;
}

}  // namespace volarion::run
