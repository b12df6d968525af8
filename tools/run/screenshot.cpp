#include "screenshot.h"

namespace volarion::run {

void FrameCapture::after_frame(const Machine& machine) {
    // A frame whose render stopped at a line with the display off leaves
    // the frame part-drawn but does not count as drawn, so the picture is
    // taken only from frames drawn to the end.
    if (!machine.frame_drawn()) return;
    const FrameView f = machine.frame();
    captured_ = true;
    picture_.resize(static_cast<size_t>(f.width) * f.height);
    for (int line = 0; line < f.height; ++line)
        for (int x = 0; x < f.width; ++x)
            picture_[static_cast<size_t>(line) * f.width + x] = f.pixels[line * f.stride + x];
}

std::vector<uint16_t> copy_picture(std::span<const uint16_t> pixels) { return {pixels.begin(), pixels.end()}; }

}  // namespace volarion::run
