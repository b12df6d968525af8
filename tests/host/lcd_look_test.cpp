// The LCD's looks on known colours: off leaves every colour exact, the
// colour correction keeps greys grey and narrows saturated colours, tints
// apply to monochrome pictures only, and both kinds of blending.
#include <gtest/gtest.h>

#include <vector>

#include "host/lcd_look.h"
#include "host/picture.h"

namespace volarion::host {
namespace {

struct Rgb8 {
    int r, g, b;
};
Rgb8 split(uint32_t c) { return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)}; }

// A frame of one colour.
struct Frame {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kScreenWidth * kScreenHeight);
    explicit Frame(uint16_t c) { std::fill(pixels.begin(), pixels.end(), c); }
    FrameView view() const { return FrameView{pixels.data(), kScreenWidth, kScreenHeight, kScreenWidth}; }
};

TEST(LcdLook, OffIsExactAndTheTablesKeepTheirPromises) {
    LcdLook look;
    EXPECT_FALSE(look.active());
    for (unsigned c = 0; c < 4096; c += 7) {
        const uint16_t p = rgb565_from_rgb444(c >> 8, c >> 4 & 15, c & 15);
        const Frame f(p);
        EXPECT_EQ(look.apply(f.view(), false)[100], xrgb8888(p)) << c;
    }
    // Correction: greys stay grey (black black), saturated colours lose
    // saturation, brighter channels stay brighter.
    for (unsigned v = 0; v < 16; ++v) {
        const Rgb8 g = split(corrected_colour(v, v, v));
        EXPECT_EQ(g.r, g.g);
        EXPECT_EQ(g.g, g.b);
        if (v == 0) {
            EXPECT_EQ(g.r, 0);
        }
    }
    const Rgb8 red = split(corrected_colour(15, 0, 0));
    EXPECT_LT(red.r, 255);
    EXPECT_GT(red.g, 0);
    EXPECT_GT(red.r, 3 * red.g);
    // Tints: from their dark to their light colour, each shade brighter.
    for (MonoShades t : {MonoShades::green, MonoShades::amber, MonoShades::mono_lcd}) {
        int last = -1;
        for (int s = 0; s < 16; ++s) {
            const Rgb8 c = split(tint_colour(t, s));
            const int brightness = c.r + c.g + c.b;
            EXPECT_GT(brightness, last);
            last = brightness;
        }
    }
    EXPECT_EQ(tint_colour(MonoShades::grey, 15), 0xFFFFFFFFu);
}

TEST(LcdLook, TintsMonochromeAndCorrectsColourPictures) {
    LcdLook look;
    look.configure({LcdBlend::off, true, MonoShades::green});
    const Frame grey(rgb565_from_rgb444(5, 5, 5)), red(rgb565_from_rgb444(15, 0, 0));
    EXPECT_EQ(look.apply(grey.view(), true)[0], tint_colour(MonoShades::green, 5));
    EXPECT_EQ(look.apply(red.view(), false)[0], corrected_colour(15, 0, 0));
    // A grey of a colour game is corrected, not tinted.
    EXPECT_EQ(look.apply(grey.view(), false)[0], corrected_colour(5, 5, 5));
}

TEST(LcdLook, BlendingAveragesOrDecays) {
    const Frame white(rgb565_from_rgb444(15, 15, 15)), black(0);
    struct Case {
        LcdBlend blend;
        uint32_t second, third;  // what white, black, black show as
    } cases[] = {
        {LcdBlend::off, 0xFF000000u, 0xFF000000u},
        {LcdBlend::average, 0xFF7F7F7Fu, 0xFF000000u},
        {LcdBlend::decay, 0xFF7F7F7Fu, 0xFF3F3F3Fu},
    };
    // Into the look's own picture, and into a different buffer each frame
    // (holding something else), as the app hands its pictures on.
    for (const bool handed_on : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(c.blend) << (handed_on ? ", handed on" : ""));
            LcdLook look;
            look.configure({c.blend, false, MonoShades::grey});
            std::vector<uint32_t> buffers[3];
            int next = 0;
            const auto show = [&](const Frame& f) -> const uint32_t* {
                if (!handed_on) return look.apply(f.view(), false);
                std::vector<uint32_t>& out = buffers[next++ % 3];
                out.assign(size_t(kScreenWidth) * kScreenHeight, 0xFF123456u);
                look.apply(f.view(), false, out.data());
                return out.data();
            };
            EXPECT_EQ(show(white)[0], 0xFFFFFFFFu);  // nothing before: the picture itself
            EXPECT_EQ(show(black)[5], c.second);
            EXPECT_EQ(show(black)[5], c.third);
            look.restart();
            EXPECT_EQ(show(white)[5], 0xFFFFFFFFu);
        }
    }
}

}  // namespace
}  // namespace volarion::host
