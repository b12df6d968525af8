// The resampler under the pacing's rate corrections: changed between
// blocks, the output stays as long as the ratio says (a ratio given to
// the library with too large a denominator overflowed its position within a
// sample and gave blocks of garbage length, and the app crashed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/resampler.h"

namespace volarion::host {
namespace {

TEST(Resampler, RateCorrectionsBetweenBlocksKeepTheOutputLength) {
    if (!Resampler::available()) GTEST_SKIP() << "built without libspeexdsp";
    struct Case {
        int in, out;
    } cases[] = {{24000, 48000}, {24000, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        Resampler r;
        std::string error;
        ASSERT_TRUE(r.open(c.in, c.out, error)) << error;
        std::vector<int16_t> in(2 * 318), out;
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(8000 * std::sin(double(i) * 0.05));
        const double per_block = 318.0 * c.out / c.in;
        double expected = 0;
        size_t total = 0;
        for (int k = 0; k < 400; ++k) {
            const double correction = 0.004 * std::sin(k * 0.37);
            r.set_rate_correction(correction);
            out.clear();
            r.process(in, out);
            ASSERT_LE(out.size() / 2, per_block * 1.01 + 16) << "block " << k;
            total += out.size() / 2;
            expected += per_block * (1 + correction);
        }
        EXPECT_NEAR(double(total), expected, expected * 0.001);
    }
}

// How far below a tone what the resampler adds to it lies (images of the
// input's band, the interpolation's error between filter phases), in dB:
// the tone is fitted by least squares at its known frequency and the rest
// of the output counted against it.
double clean_db(int quality, double tone_hz, double correction) {
    Resampler r;
    std::string error;
    EXPECT_TRUE(r.open(24000, 48000, error, quality)) << error;
    r.set_rate_correction(correction);
    std::vector<int16_t> in(2 * 318), out;
    std::vector<double> left;
    long t = 0;
    for (int block = 0; block < 200; ++block) {
        for (size_t i = 0; i < 318; ++i, ++t)
            in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * tone_hz * double(t) / 24000)));
        out.clear();
        r.process(in, out);
        for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    }
    left.erase(left.begin(), left.begin() + 4800);  // the filter's start
    const double w = 2 * M_PI * tone_hz / (48000 * (1 + correction));
    double cc = 0, cs = 0, ss = 0, xc = 0, xs = 0;
    for (size_t n = 0; n < left.size(); ++n) {
        const double c = std::cos(w * double(n)), s = std::sin(w * double(n));
        cc += c * c, cs += c * s, ss += s * s, xc += left[n] * c, xs += left[n] * s;
    }
    const double det = cc * ss - cs * cs, a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    double tone = 0, rest = 0;
    for (size_t n = 0; n < left.size(); ++n) {
        const double fit = a * std::cos(w * double(n)) + b * std::sin(w * double(n));
        tone += fit * fit;
        rest += (left[n] - fit) * (left[n] - fit);
    }
    return 10 * std::log10(tone / rest);
}

// The app's quality keeps the console's band clean at the ratio the pacing
// corrects (and at the exact 1:2) up to near its top at 12 kHz; the quality
// below it does not, which is why the app takes this one.
TEST(Resampler, TheLiveQualityKeepsTonesCleanUnderACorrection) {
    if (!Resampler::available()) GTEST_SKIP() << "built without libspeexdsp";
    const struct {
        int quality;
        double correction;
        bool clean;
    } cases[] = {
        {Resampler::kLiveQuality, 0.0, true},
        {Resampler::kLiveQuality, 0.004, true},
        {Resampler::kLiveQuality, -0.004, true},
        {Resampler::kLiveQuality - 1, 0.004, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", correction " << c.correction);
        double worst = 1000;
        for (const double hz : {1000.0, 5000.0, 10000.0}) worst = std::min(worst, clean_db(c.quality, hz, c.correction));
        if (c.clean)
            EXPECT_GE(worst, 75.0);
        else
            EXPECT_LT(worst, 70.0);
    }
    std::string error;
    Resampler r;
    EXPECT_FALSE(r.open(24000, 48000, error, 11));
    EXPECT_NE(error.find("quality"), std::string::npos) << error;
}

}  // namespace
}  // namespace volarion::host
