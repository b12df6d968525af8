// The LCD's look, applied to the machine's picture on the host side: frame
// blending (the LCD's slow response, which games use for transparency and
// flicker effects), colour correction for the colour LCD, and tints for a
// monochrome game's sixteen shades. Each is off by default, where the
// picture stays exact.
//
// The work per frame is one table lookup per pixel (a 4096-entry table from
// the console's 12-bit colour to the shown XRGB8888 colour, rebuilt only
// when the settings or the display mode change) and, with blending, one
// packed average per pixel; the buffers are made once, with the object.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "volarion/machine.h"

namespace volarion::host {

enum class LcdBlend : uint8_t {
    off,
    average,  // each picture shown as the average of it and the one before
    decay,    // each picture averaged with what was shown before: an older picture fades by half a frame
};

// The tints of a monochrome game's shades (grey is the console's own).
enum class MonoShades : uint8_t { grey, green, amber, mono_lcd };

struct LcdSettings {
    LcdBlend blend = LcdBlend::off;
    bool correct = false;  // colour correction of colour pictures
    MonoShades shades = MonoShades::grey;
    bool operator==(const LcdSettings&) const = default;
};

// The shown colour of shade s (0 black .. 15 white) of a tint, XRGB8888.
uint32_t tint_colour(MonoShades shades, int s);
// The corrected colour of a console colour (4 bits a channel), XRGB8888.
uint32_t corrected_colour(unsigned r, unsigned g, unsigned b);

class LcdLook {
public:
    // For pictures of width x height pixels: the console's picture, or a
    // larger screen around it (the device layout's 240 x 320).
    explicit LcdLook(int width = kScreenWidth, int height = kScreenHeight);
    void configure(const LcdSettings& settings);
    const LcdSettings& settings() const { return settings_; }
    // Whether the look changes anything: when not, front ends may show the
    // machine's picture as it is.
    bool active() const {
        return settings_.blend != LcdBlend::off || settings_.correct || settings_.shades != MonoShades::grey;
    }
    // Forgets the pictures before (at a load, a reset, a state load), so
    // that blending does not mix two games.
    void restart() { have_previous_ = false; }

    // The frame as shown, XRGB8888, width x height as constructed (level;
    // front ends turn it). With the look off it is the plain conversion.
    // monochrome: the display shows the monochrome shades (port 0x60 bit 7
    // clear), so the tint applies rather than the colour correction.
    const uint32_t* apply(const FrameView& frame, bool monochrome);
    // The same into `out` (width x height, rows packed), which may be a
    // different buffer each frame: the picture is made where it is handed
    // on, with no copy after it.
    void apply(const FrameView& frame, bool monochrome, uint32_t* out);
    const uint32_t* picture() const { return shown_.data(); }

private:
    void build_table(bool monochrome);

    int width_, height_;
    LcdSettings settings_;
    bool table_monochrome_ = false;
    bool table_valid_ = false;
    std::array<uint32_t, 4096> table_{};
    std::vector<uint32_t> shown_;
    // What blending needs of the picture before: its colours before
    // blending (average), or as shown (decay).
    std::vector<uint32_t> previous_;
    bool have_previous_ = false;
};

}  // namespace volarion::host
