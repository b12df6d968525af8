// Console buttons by name, and the timed presses of --press.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace volarion::run {

struct Button {
    const char* name;
    uint32_t bit;  // key_state bit
    const char* what;
};

// The eleven console buttons in key_state order.
extern const Button kButtons[11];

struct Press {
    long frame;       // first frame at which the buttons are held
    uint32_t keys;    // key_state while held
};

// Parses "FRAME:BUTTONS", BUTTONS a comma list of button names, or empty or
// "none" for no button. Returns false with a reason in `error`.
bool parse_press(const std::string& text, Press& press, std::string& error);

// key_state for a frame: that of the last press at or before it, or 0.
uint32_t keys_at(const std::vector<Press>& presses, long frame);

}  // namespace volarion::run
