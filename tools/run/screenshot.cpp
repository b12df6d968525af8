#include "screenshot.h"

#include "video/device_screen.h"
#include "video/display.h"
#include "video/renderer.h"

namespace volarion::run {

void FrameCapture::after_frame() {
    // A frame whose render stopped at a line with the display off leaves
    // frame_buffer part-drawn but is not presented, so the picture is taken
    // only when the presentation count has moved.
    if (video::frames_presented == seen_) return;
    seen_ = video::frames_presented;
    captured_ = true;
    picture_.resize(static_cast<size_t>(video::kScreenWidth) * video::kScreenHeight);
    for (int line = 0; line < video::kScreenHeight; ++line)
        for (int x = 0; x < video::kScreenWidth; ++x)
            picture_[static_cast<size_t>(line) * video::kScreenWidth + x] = video::frame_pixel(x, line);
}

std::vector<uint16_t> device_picture() {
    std::vector<uint16_t> out(static_cast<size_t>(video::kDeviceWidth) * video::kDeviceHeight);
    video::device_snapshot(out.data());
    return out;
}

}  // namespace volarion::run
