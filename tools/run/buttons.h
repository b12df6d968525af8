// Console buttons by name, and the timed presses of --press.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace volarion::run {

struct Press {
    long frame;       // first frame at which the buttons are held
    uint32_t keys;    // button:: bits held
};

// Parses "FRAME:BUTTONS", BUTTONS a comma list of button names
// (host/buttons.h), or empty or
// "none" for no button. Returns false with a reason in `error`.
bool parse_press(const std::string& text, Press& press, std::string& error);

// key_state for a frame: that of the last press at or before it, or 0.
uint32_t keys_at(const std::vector<Press>& presses, long frame);

}  // namespace volarion::run
