// The resampler under the pacing's rate corrections: changed between
// blocks, the output stays as long as the ratio says (a ratio given to
// the library with too large a denominator overflowed its position within a
// sample and gave blocks of garbage length, and the app crashed).
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace volarion::host
