// Pictures the runner writes: the console picture of the last presented
// frame and the whole device screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace volarion::run {

// Keeps a copy of the console picture each time a frame has been presented.
class FrameCapture {
public:
    // Call after each emulated frame.
    void after_frame();
    bool any_presented() const { return captured_; }
    const std::vector<uint16_t>& picture() const { return picture_; }

private:
    uint64_t seen_ = 0;
    bool captured_ = false;
    std::vector<uint16_t> picture_;
};

std::vector<uint16_t> device_picture();

}  // namespace volarion::run
