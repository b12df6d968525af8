#include "host/buttons.h"

#include <cctype>
#include <cstring>

namespace volarion::host {

namespace {

using namespace volarion::button;

constexpr ConsoleButton kButtons[kConsoleButtonCount] = {
    {"x1", "X1", kX1, "X pad, top"},    {"x2", "X2", kX2, "X pad, right"}, {"x3", "X3", kX3, "X pad, bottom"},
    {"x4", "X4", kX4, "X pad, left"},   {"y1", "Y1", kY1, "Y pad, top"},   {"y2", "Y2", kY2, "Y pad, right"},
    {"y3", "Y3", kY3, "Y pad, bottom"}, {"y4", "Y4", kY4, "Y pad, left"},  {"a", "A", kA, "A"},
    {"b", "B", kB, "B"},                {"start", "Start", kStart, "Start"},
};

// Level: the d-pad is the X pad, A and B are the east and south face
// buttons (A to the right of B, as on the console), and the Y pad sits on
// the right stick and on north (up), the right shoulder (right), the left
// shoulder (down) and west (left). Upright: the d-pad is the Y pad, the face
// buttons are the X pad (each in its place on the turned console: west for
// its top, north for its right, east for its bottom, south for its left),
// and the console's A and B move to the right and left shoulders.
constexpr PadBinding kLevel[] = {
    {PadInput::up, kX1, "X1 (X pad up)"},
    {PadInput::right, kX2, "X2 (X pad right)"},
    {PadInput::down, kX3, "X3 (X pad down)"},
    {PadInput::left, kX4, "X4 (X pad left)"},
    {PadInput::face_east, kA, "A"},
    {PadInput::face_south, kB, "B"},
    {PadInput::start, kStart, "Start"},
    {PadInput::face_north, kY1, "Y1 (Y pad up)"},
    {PadInput::shoulder_right, kY2, "Y2 (Y pad right)"},
    {PadInput::shoulder_left, kY3, "Y3 (Y pad down)"},
    {PadInput::face_west, kY4, "Y4 (Y pad left)"},
    {PadInput::stick_up, kY1, "Y pad up"},
    {PadInput::stick_right, kY2, "Y pad right"},
    {PadInput::stick_down, kY3, "Y pad down"},
    {PadInput::stick_left, kY4, "Y pad left"},
};

constexpr PadBinding kUpright[] = {
    {PadInput::left, kY1, "Y1 (Y pad, left when upright)"},
    {PadInput::up, kY2, "Y2 (Y pad, up when upright)"},
    {PadInput::right, kY3, "Y3 (Y pad, right when upright)"},
    {PadInput::down, kY4, "Y4 (Y pad, down when upright)"},
    {PadInput::face_west, kX1, "X1 (X pad, left when upright)"},
    {PadInput::face_north, kX2, "X2 (X pad, up when upright)"},
    {PadInput::face_east, kX3, "X3 (X pad, right when upright)"},
    {PadInput::face_south, kX4, "X4 (X pad, down when upright)"},
    {PadInput::shoulder_right, kA, "A"},
    {PadInput::shoulder_left, kB, "B"},
    {PadInput::start, kStart, "Start"},
    {PadInput::stick_left, kX1, "X pad left"},
    {PadInput::stick_up, kX2, "X pad up"},
    {PadInput::stick_right, kX3, "X pad right"},
    {PadInput::stick_down, kX4, "X pad down"},
};

// In kButtons order: X1-X4, Y1-Y4, A, B, Start.
constexpr const char* kLevelKeys[kConsoleButtonCount] = {"Up", "Right", "Down", "Left", "W", "D",
                                                         "S",  "A",     "X",    "Z",    "Return"};
constexpr const char* kUprightKeys[kConsoleButtonCount] = {"A",     "W",    "D", "S", "Left", "Up",
                                                           "Right", "Down", "X", "Z", "Return"};

}  // namespace

std::span<const ConsoleButton, kConsoleButtonCount> console_buttons() { return kButtons; }

const ConsoleButton* find_button(const char* name) {
    for (const ConsoleButton& b : kButtons) {
        size_t i = 0;
        while (b.name[i] && name[i] &&
               std::tolower(static_cast<unsigned char>(name[i])) == static_cast<unsigned char>(b.name[i]))
            ++i;
        if (b.name[i] == '\0' && name[i] == '\0') return &b;
    }
    return nullptr;
}

std::span<const PadBinding> pad_layout(Orientation orientation) {
    if (orientation == Orientation::upright) return kUpright;
    return kLevel;
}

std::span<const char* const, kConsoleButtonCount> default_keys(Orientation orientation) {
    return orientation == Orientation::upright ? kUprightKeys : kLevelKeys;
}

}  // namespace volarion::host
