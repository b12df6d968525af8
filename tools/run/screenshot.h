// Pictures the runner writes: the console picture of the last drawn frame
// and the whole device screen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "volarion/machine.h"

namespace volarion::run {

// Keeps a copy of the console picture each time a frame has been drawn.
class FrameCapture {
public:
    // Call after each emulated frame.
    void after_frame(const Machine& machine);
    bool any_presented() const { return captured_; }
    const std::vector<uint16_t>& picture() const { return picture_; }

private:
    bool captured_ = false;
    std::vector<uint16_t> picture_;
};

// A copy of a picture's pixels, row after row.
std::vector<uint16_t> copy_picture(std::span<const uint16_t> pixels);

}  // namespace volarion::run
