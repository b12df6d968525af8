// Output levels as a player hears them, measured on volarion-run's --wav
// recordings of the tone cartridges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "sound/wav.h"
#include "support/runner.h"
#include "support/wav_reader.h"
#include "volarion/machine.h"

using namespace volarion;

namespace {

constexpr double kFullScale = 32768.0;
constexpr double kSilent = -std::numeric_limits<double>::infinity();

struct Levels {
    int peak = 0;       // largest magnitude
    double mean = 0;
    int low = 0, high = 0;
    int largest_step = 0;  // between neighbouring samples
    bool full_scale = false;  // a sample at -32768 or 32767
};

Levels measure(const test::WavData& wav, int channel, size_t begin, size_t end) {
    Levels l;
    l.low = l.high = wav.samples[2 * begin + channel];
    double sum = 0;
    for (size_t i = begin; i < end; ++i) {
        const int v = wav.samples[2 * i + channel];
        l.peak = std::max(l.peak, std::abs(v));
        l.low = std::min(l.low, v);
        l.high = std::max(l.high, v);
        l.full_scale = l.full_scale || v == 32767 || v == -32768;
        if (i > begin) l.largest_step = std::max(l.largest_step, std::abs(v - wav.samples[2 * (i - 1) + channel]));
        sum += v;
    }
    l.mean = sum / static_cast<double>(end - begin);
    return l;
}

double dbfs(int peak) { return peak == 0 ? kSilent : 20.0 * std::log10(peak / kFullScale); }

// The rate the levels are heard at: a sound device's, through the resampler.
constexpr int kHeardRate = 48000;

test::WavData record(const std::string& rom, int frames, test::Dump* dump = nullptr, int rate = kAudioRate) {
    const std::string path = test::temp_dir("levels") + "/" + rom + ".wav";
    const auto r = test::run_runner({test::test_rom(rom), "--frames", std::to_string(frames), "--wav", path,
                                     "--wav-rate", std::to_string(rate)});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    if (dump) *dump = r.dump;
    test::WavData wav;
    std::string error;
    EXPECT_TRUE(test::read_wav(path, wav, error)) << error;
    EXPECT_EQ(wav.channels, 2);
    return wav;
}

// The samples the first `frames` frames of 159 lines last at `rate`.
size_t frames_to_samples(int frames, int rate = kAudioRate) {
    return static_cast<size_t>(sound::audio_samples_for_cycles(sound::cycles_for_frames(static_cast<uint64_t>(frames), 159), rate));
}

}  // namespace

// As heard through the resampler at a device's rate, one channel at volume
// 15 peaks near -12 dBFS, so that the four together stay just below full
// scale; each channel's left and right volumes place it on the two sides;
// the output carries no offset.
TEST(Levels, ToneCartridgesPeakAtTheirTargets) {
    struct Case {
        const char* rom;
        double left_dbfs, right_dbfs;  // target peaks; kSilent: below -60 dBFS
    };
    const Case cases[] = {
        {"sound_tone", -12.0, -12.0},
        {"sound_tone_left", -12.0, kSilent},
        {"sound_tone_four", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        const test::WavData wav = record(c.rom, 160, nullptr, kHeardRate);
        ASSERT_EQ(wav.samples.size(), 2 * frames_to_samples(160, kHeardRate));
        // The first 10 frames, where the program sets up, are left out.
        const size_t begin = frames_to_samples(10, kHeardRate), end = wav.samples.size() / 2;
        const double targets[2] = {c.left_dbfs, c.right_dbfs};
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "left" : "right");
            const Levels l = measure(wav, side, begin, end);
            if (targets[side] == kSilent) {
                EXPECT_LT(dbfs(l.peak), -60.0) << l.peak;
            } else {
                EXPECT_NEAR(dbfs(l.peak), targets[side], 1.0) << l.peak;
            }
            EXPECT_FALSE(l.full_scale);
            EXPECT_LE(std::abs(l.mean), 0.005 * kFullScale) << l.mean;
        }
    }
}

// A channel switched on before its wave is written plays exactly 0; once
// playing, switching it off and on never steps the output further than the
// wave's own swing, and while it is off the output only settles back to 0
// (the output capacitor losing the wave's DC level): no wave is heard.
TEST(Levels, SwitchingAChannelOnAndOffDoesNotClick) {
    test::Dump dump;
    const test::WavData wav = record("sound_on_off", 40, &dump);
    ASSERT_EQ(dump.ram[0x3000], 1);  // the program ran to its end
    // Before its wave is written (frame 4) the channel plays exactly 0.
    const size_t written = frames_to_samples(3);
    for (size_t i = 0; i < 2 * written; ++i) ASSERT_EQ(wav.samples[i], 0) << i;
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "left" : "right");
        const Levels l = measure(wav, side, 0, wav.samples.size() / 2);
        const int swing = l.high - l.low;
        // The wave did play; its first step after the switch-on is its whole
        // swing, before the DC level is lost (-6.9 dBFS).
        EXPECT_GT(dbfs(l.peak), -13.0) << l.peak;
        EXPECT_FALSE(l.full_scale);
        EXPECT_LE(l.largest_step, swing + 1) << "swing " << swing;
        // Switched off: the middle frame of each three-frame pause only
        // decays towards 0, one sign, never growing.
        for (int frame : {10, 18}) {
            const size_t b = frames_to_samples(frame), e = frames_to_samples(frame + 1);
            for (size_t i = b + 1; i < e; ++i) {
                const int prev = wav.samples[2 * (i - 1) + side], v = wav.samples[2 * i + side];
                ASSERT_LE(std::abs(v), std::abs(prev)) << frame << " " << i;
                ASSERT_GE(v * prev, 0) << frame << " " << i;
            }
        }
    }
}
