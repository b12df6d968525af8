// At most 32 sprites on a line, chosen by their Y position alone in table
// order (tests/roms/video_sprites_40.asm), with both sets of the renderer's
// routines.
#include <gtest/gtest.h>

#include <string>

#include "support/runner.h"
#include "video/renderer.h"
#include "volarion/machine.h"

namespace volarion::test {
namespace {

TEST(SpriteLimit, ThirtyTwoSpritesALineChosenByY) {
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide routines" : "portable routines");
        video::set_wide_path(wide);
        Machine m;
        Options o;
        o.frame_skip = 0;
        m.set_options(o);
        std::string error;
        ASSERT_TRUE(m.load(test_rom("video_sprites_40"), error)) << error;
        for (int f = 0; f < 4; ++f) m.run_frame();
        ASSERT_TRUE(m.frame_drawn());
        const FrameView v = m.frame();
        const uint16_t white = v.pixels[10 * v.stride + 100];  // above the sprites
        const uint16_t* row = v.pixels + 68 * v.stride;
        for (int x = 0; x < 192; ++x) ASSERT_NE(row[x], white) << x;   // sprites 8-31
        for (int x = 192; x < 224; ++x) ASSERT_EQ(row[x], white) << x; // sprites 32-39 left out
    }
    video::set_wide_path(true);
}

}  // namespace
}  // namespace volarion::test
