#include "screenshot.h"

#include "host/picture.h"

namespace volarion::run {

void FrameCapture::after_frame(const Machine& machine) {
    // A frame whose render stopped at a line with the display off leaves
    // the frame part-drawn but does not count as drawn, so the picture is
    // taken only from frames drawn to the end.
    if (!machine.frame_drawn()) return;
    const FrameView f = machine.frame();
    captured_ = true;
    if (look_.active()) {
        // Blending needs every drawn frame; the display mode says whether
        // the tint or the colour correction applies.
        constexpr size_t kPortDisplayMode = 0x60;
        // (The mono console has no display modes: its port 0x60 reads 0x90.)
        look_.apply(f, machine.model() == Model::mono || (machine.ports()[kPortDisplayMode] & 0x80) == 0);
        return;
    }
    picture_.resize(static_cast<size_t>(f.width) * f.height);
    for (int line = 0; line < f.height; ++line)
        for (int x = 0; x < f.width; ++x)
            picture_[static_cast<size_t>(line) * f.width + x] = f.pixels[line * f.stride + x];
}

std::vector<uint8_t> FrameCapture::rgb() const {
    std::vector<uint8_t> out(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
    for (size_t i = 0; i < out.size() / 3; ++i) {
        const uint32_t c = look_.active() ? look_.picture()[i] : host::xrgb8888(picture_[i]);
        out[3 * i] = static_cast<uint8_t>(c >> 16);
        out[3 * i + 1] = static_cast<uint8_t>(c >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(c);
    }
    return out;
}

std::vector<uint16_t> copy_picture(std::span<const uint16_t> pixels) { return {pixels.begin(), pixels.end()}; }

}  // namespace volarion::run
