#include "host/lcd_look.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/picture.h"

namespace volarion::host {

namespace {

// One row of the machine's RGB565 as XRGB8888 without a look: each 4-bit
// channel times 17 (picture.h's xrgb8888), eight pixels at a time where
// SSE2 is there.
void convert_row(const uint16_t* in, uint32_t* out, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i nibble = _mm_set1_epi16(15);
    const __m128i alpha = _mm_set1_epi16(int16_t(0xFF00));
    for (; x + 8 <= width; x += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i r = _mm_srli_epi16(c, 12);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(c, 7), nibble);
        const __m128i b = _mm_and_si128(_mm_srli_epi16(c, 1), nibble);
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 4), r);
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g, 4), g);
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 4), b);
        const __m128i low = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);  // GGBB
        const __m128i high = _mm_or_si128(alpha, r8);                  // FFRR
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(low, high));
    }
#endif
    for (; x < width; ++x) out[x] = xrgb8888(in[x]);
}

uint32_t xrgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

struct Rgb {
    int r, g, b;
};
struct Tint {
    Rgb dark, light;
};

// The tints' darkest and lightest colours, the shades between spread
// evenly. Green and amber are the looks of such backlit LCD panels; the
// mono LCD is the mono console's reflective panel as it is usually
// remembered, a grey-green with neither a true black nor a white. None of
// them is a measured value.
Tint tint_of(MonoShades shades) {
    switch (shades) {
    case MonoShades::green: return {{0x0F, 0x38, 0x0F}, {0x9B, 0xBC, 0x0F}};
    case MonoShades::amber: return {{0x28, 0x10, 0x00}, {0xFF, 0xB0, 0x20}};
    case MonoShades::mono_lcd: return {{0x31, 0x3A, 0x33}, {0xB7, 0xBF, 0xA8}};
    case MonoShades::grey: break;
    }
    return {{0, 0, 0}, {255, 255, 255}};
}

// Average of two XRGB8888 pixels, channel by channel, rounded down.
inline uint32_t average(uint32_t a, uint32_t b) { return ((a ^ b) >> 1 & 0x7F7F7F7Fu) + (a & b); }

}  // namespace

uint32_t tint_colour(MonoShades shades, int s) {
    const Tint t = tint_of(shades);
    return xrgb(t.dark.r + (t.light.r - t.dark.r) * s / 15, t.dark.g + (t.light.g - t.dark.g) * s / 15,
                t.dark.b + (t.light.b - t.dark.b) * s / 15);
}

// The colour LCD shows a narrower gamut than a computer monitor, and a
// flatter gamma. No measurement of the panel is public: this correction is
// a choice, not a measurement. The console's colour is taken to linear
// light with gamma 2.2, each channel mixed with the others (rows summing to
// 1, so that black, white and every grey stay as they are), and taken back
// with gamma 2.2, then darkened slightly towards the panel's dimmer white
// (0.94 of full; unverified too).
uint32_t corrected_colour(unsigned r, unsigned g, unsigned b) {
    static constexpr double kMix[3][3] = {{0.90, 0.07, 0.03}, {0.05, 0.88, 0.07}, {0.03, 0.08, 0.89}};
    const double lin[3] = {std::pow(r / 15.0, 2.2), std::pow(g / 15.0, 2.2), std::pow(b / 15.0, 2.2)};
    int out[3];
    for (int i = 0; i < 3; ++i) {
        const double l = kMix[i][0] * lin[0] + kMix[i][1] * lin[1] + kMix[i][2] * lin[2];
        out[i] = std::clamp(static_cast<int>(std::lround(255.0 * 0.94 * std::pow(l, 1 / 2.2))), 0, 255);
    }
    return xrgb(out[0], out[1], out[2]);
}

LcdLook::LcdLook(int width, int height)
    : width_(width),
      height_(height),
      shown_(size_t(width) * size_t(height), 0xFF000000u),
      previous_(size_t(width) * size_t(height), 0xFF000000u) {}

void LcdLook::configure(const LcdSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    table_valid_ = false;
}

void LcdLook::build_table(bool monochrome) {
    for (unsigned c = 0; c < 4096; ++c) {
        const unsigned r = c >> 8, g = (c >> 4) & 15, b = c & 15;
        uint32_t out = xrgb(int(r * 17), int(g * 17), int(b * 17));
        if (monochrome && settings_.shades != MonoShades::grey && r == g && g == b)
            out = tint_colour(settings_.shades, int(r));
        else if (!monochrome && settings_.correct)
            out = corrected_colour(r, g, b);
        table_[c] = out;
    }
    table_monochrome_ = monochrome;
    table_valid_ = true;
}

const uint32_t* LcdLook::apply(const FrameView& frame, bool monochrome) {
    apply(frame, monochrome, shown_.data());
    return shown_.data();
}

void LcdLook::apply(const FrameView& frame, bool monochrome, uint32_t* shown) {
    const int width = std::min(frame.width, width_), height = std::min(frame.height, height_);
    if (!active()) {
        // Nothing chosen: the plain conversion, and no picture kept for a
        // blend turned on later (its first picture is shown as it is).
        for (int y = 0; y < height; ++y)
            convert_row(frame.pixels + static_cast<size_t>(y) * frame.stride, shown + static_cast<size_t>(y) * width_,
                        width);
        have_previous_ = false;
        return;
    }
    if (!table_valid_ || table_monochrome_ != monochrome) build_table(monochrome);
    const bool blend = settings_.blend != LcdBlend::off && have_previous_;
    const auto index = [](uint16_t p) { return (p >> 12) << 8 | ((p >> 7) & 15) << 4 | ((p >> 1) & 15); };
    for (int y = 0; y < height; ++y) {
        const uint16_t* in = frame.pixels + static_cast<size_t>(y) * frame.stride;
        uint32_t* out = shown + static_cast<size_t>(y) * width_;
        uint32_t* before = previous_.data() + static_cast<size_t>(y) * width_;
        // One loop per kind, so that each is a plain run over the row.
        if (settings_.blend == LcdBlend::off) {
            for (int x = 0; x < width; ++x) out[x] = table_[index(in[x])];
        } else if (!blend) {
            for (int x = 0; x < width; ++x) out[x] = before[x] = table_[index(in[x])];
        } else if (settings_.blend == LcdBlend::average) {
            for (int x = 0; x < width; ++x) {
                const uint32_t c = table_[index(in[x])];
                out[x] = average(c, before[x]);
                before[x] = c;
            }
        } else {
            // What was shown, fading.
            for (int x = 0; x < width; ++x) out[x] = before[x] = average(table_[index(in[x])], before[x]);
        }
    }
    have_previous_ = settings_.blend != LcdBlend::off;
}

}  // namespace volarion::host
