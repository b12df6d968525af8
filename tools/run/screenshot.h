// Pictures the runner writes: the console picture of the last drawn frame
// and the whole device screen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/lcd_look.h"
#include "volarion/machine.h"

namespace volarion::run {

// Keeps a copy of the console picture each time a frame has been drawn.
class FrameCapture {
public:
    // The LCD's look the picture is taken through (none at first).
    void set_look(const host::LcdSettings& look) { look_.configure(look); }
    // Call after each emulated frame.
    void after_frame(const Machine& machine);
    bool any_presented() const { return captured_; }
    // The last drawn picture as 8-bit RGB triples, through the look.
    std::vector<uint8_t> rgb() const;

private:
    bool captured_ = false;
    std::vector<uint16_t> picture_;
    host::LcdLook look_;
};

// A copy of a picture's pixels, row after row.
std::vector<uint16_t> copy_picture(std::span<const uint16_t> pixels);

}  // namespace volarion::run
