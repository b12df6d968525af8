// The sound block as programs see it: our test cartridges check themselves
// and leave their results in RAM (read back through the runner's dump), or
// play and are measured on the runner's --wav recording at the console's
// 24 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/runner.h"
#include "support/wav_reader.h"
#include "volarion/machine.h"

using namespace volarion;

namespace {

constexpr uint32_t kResults = 0x3000;

constexpr size_t kSamplesPerFrame = 318;  // 159 lines of 256 cycles, a sample every 128

// Where frame f's samples start in a recording from reset: the first frame
// lacks line 0 (the console starts in line 1), two samples short.
size_t frame_start(size_t f) { return f == 0 ? 0 : f * kSamplesPerFrame - 2; }

test::Dump run_cart(const std::string& rom, int frames) {
    const auto r = test::run_runner({test::test_rom(rom), "--frames", std::to_string(frames)});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    return r.dump;
}

// The cartridge's sound at the console's rate.
test::WavData record(const std::string& rom, int frames, test::Dump* dump = nullptr,
                     const std::vector<std::string>& more = {}) {
    const std::string path = test::temp_dir("sound") + "/" + rom + ".wav";
    std::vector<std::string> args = {test::test_rom(rom), "--frames", std::to_string(frames), "--wav", path};
    args.insert(args.end(), more.begin(), more.end());
    const auto r = test::run_runner(args);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    if (dump) *dump = r.dump;
    test::WavData wav;
    std::string error;
    EXPECT_TRUE(test::read_wav(path, wav, error)) << error;
    EXPECT_EQ(wav.rate, kAudioRate);
    return wav;
}

int sample(const test::WavData& w, int side, size_t i) { return w.samples[2 * i + side]; }

// One side of frames [first, last): the steps between neighbouring samples
// larger than `noise` (which the output capacitor's slow drift never is),
// and how many samples each level was held.
struct Steps {
    std::vector<int> steps;
    std::vector<int> held;
};
Steps steps(const test::WavData& w, int side, size_t first, size_t last, int noise = 40) {
    Steps s;
    int run = 1;
    for (size_t i = frame_start(first) + 1; i < frame_start(last); ++i) {
        const int d = sample(w, side, i) - sample(w, side, i - 1);
        if (std::abs(d) > noise) {
            s.steps.push_back(d);
            s.held.push_back(run);
            run = 1;
        } else {
            ++run;
        }
    }
    if (!s.held.empty()) s.held.erase(s.held.begin());  // the first run began before the segment
    return s;
}

// The share of the steps within `tolerance` of `step`.
double share_near(const std::vector<int>& v, int step, int tolerance) {
    if (v.empty()) return 0;
    const auto n = std::count_if(v.begin(), v.end(), [&](int d) { return std::abs(d - step) <= tolerance; });
    return static_cast<double>(n) / static_cast<double>(v.size());
}

double rms(const test::WavData& w, int side, size_t first, size_t last) {
    double sum = 0, sq = 0;
    const size_t b = frame_start(first), e = frame_start(last);
    for (size_t i = b; i < e; ++i) sum += sample(w, side, i);
    const double mean = sum / static_cast<double>(e - b);
    for (size_t i = b; i < e; ++i) sq += (sample(w, side, i) - mean) * (sample(w, side, i) - mean);
    return std::sqrt(sq / static_cast<double>(e - b));
}

// Output steps of one level of the channels' sum (55 a level, 8 fraction
// bits), of a 4-bit wave step at volume 15 and of Hyper Voice's 16-bit input.
constexpr double kPerLevel = 55.0;

}  // namespace

// Each tap setting's register sequence, read as it runs (WSHWTest's "Sound
// Noise values" passes with the same rule on the console).
TEST(SoundBlock, NoiseRegisterSequenceOfEachTapSetting) {
    const test::Dump d = run_cart("sound_noise", 20);
    ASSERT_EQ(d.ram[kResults + 0x20], 1) << "the program did not finish";
    for (int setting = 0; setting < 8; ++setting) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(d.ram_word(kResults + 0x10 + 2 * setting), 0) << "the reset bit clears the register";
        EXPECT_EQ(d.ram_word(kResults + 2 * setting), 64) << "steps that followed the taps";
    }
}

// The sweep's frequency steps: the amount every (time + 1) x 32 lines, in the
// register the program reads back; nothing with channel 3 off; a sweep time
// write restarts the period; the sound test bit steps it every cycle.
TEST(SoundBlock, SweepStepsTheFrequencyRegister) {
    const test::Dump d = run_cart("sound_sweep", 40);
    ASSERT_EQ(d.ram[kResults + 0x46], 1) << "the program did not finish";
    struct Case {
        int time, amount;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {3, 1}, {7, 1}, {0, 16}, {2, -3}};
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const int lines = (cases[k].time + 1) * 32 % 159;  // read as the line counter moved on
        EXPECT_EQ(static_cast<int16_t>(d.ram_word(kResults + 4 * k)), cases[k].amount);
        EXPECT_NEAR(d.ram_word(kResults + 4 * k + 2), lines, 1);
    }
    EXPECT_EQ(d.ram_word(kResults + 0x40), 0x400) << "channel 3 off";
    EXPECT_EQ(d.ram_word(kResults + 0x42), 0x400) << "the sweep time rewritten every line";
    EXPECT_EQ(d.ram_word(kResults + 0x44), 16) << "a step every cycle: OUT, DAA, IN";
}

// A channel switched on for lines 10-49 of every frame is heard for exactly
// that part: its wave's steps within it, nothing but the output capacitor's
// settling outside it, and over the run the RMS of a square wave on for 40
// of 159 lines (sqrt(2p - p^2) of the channel on all the time).
TEST(SoundBlock, AChannelOnForPartOfEachFrameIsHeardForThatPart) {
    const test::WavData part = record("sound_partial", 60);
    const test::WavData full = record("sound_tone", 60);
    for (size_t f = 20; f < 60; ++f) {
        SCOPED_TRACE(f);
        int on = 0, off = 0;
        for (size_t i = frame_start(f) + 2 * 12; i < frame_start(f) + 2 * 48; ++i)
            on = std::max(on, std::abs(sample(part, 0, i) - sample(part, 0, i - 1)));
        for (size_t i = frame_start(f) + 2 * 55; i < frame_start(f) + 2 * 155; ++i)
            off = std::max(off, std::abs(sample(part, 0, i) - sample(part, 0, i - 1)));
        EXPECT_NEAR(on, 225 * kPerLevel, 3);  // level 15 at volume 15 to level 0
        EXPECT_LE(off, 8);
    }
    const double p = 40.0 / 159.0;
    EXPECT_NEAR(rms(part, 0, 20, 60) / rms(full, 0, 20, 60), std::sqrt(2 * p - p * p), 0.01);
}

// Voice samples the CPU writes to port 0x89 once a line reach the output in
// order, each held for the line's two samples: a ramp of 16 levels a step,
// at the sides' full or half level that port 0x94 selects.
TEST(SoundBlock, VoiceSamplesFromTheCpuAtThePort94Levels) {
    const test::WavData w = record("sound_voice", 160);
    struct Phase {
        int left_step, right_step;  // in output steps
    };
    const Phase phases[] = {{880, 880}, {440, 440}, {880, 440}, {440, 880}};
    for (size_t ph = 0; ph < std::size(phases); ++ph) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(testing::Message() << "phase " << ph << " side " << side);
            const int step = side == 0 ? phases[ph].left_step : phases[ph].right_step;
            const Steps s = steps(w, side, 40 * ph + 5, 40 * ph + 38);
            ASSERT_GT(s.steps.size(), 4000u);
            // Rising by one step fifteen times, then back down by fifteen.
            EXPECT_GE(share_near(s.steps, step, 12), 14.0 / 16 - 0.01);
            EXPECT_GE(share_near(s.steps, -15 * step, 30), 1.0 / 16 - 0.01);
            EXPECT_EQ(share_near(s.held, 2, 0), 1.0);
        }
    }
}

// Sound DMA feeding channel 2's voice: the bytes reach the output in order
// (a ramp of 4 levels a byte), one byte held for 1, 2, 4 or 6 samples at 24,
// 12, 6 and 4 kHz; the source and length registers count as it runs and it
// stops at the end of a transfer without repeat.
TEST(SoundBlock, SoundDmaFeedsTheVoiceAtItsRateAndCounts) {
    test::Dump d;
    const test::WavData w = record("sound_dma", 170, &d);
    const int held[] = {1, 2, 4, 6};
    for (size_t ph = 0; ph < std::size(held); ++ph) {
        SCOPED_TRACE(ph);
        const Steps s = steps(w, 0, 40 * ph + 5, 40 * ph + 38);
        ASSERT_GT(s.steps.size(), 1000u);
        EXPECT_GE(share_near(s.steps, 4 * 55, 12), 62.0 / 64 - 0.01);
        EXPECT_GE(share_near(s.held, held[ph], 0), 0.999);
    }
    ASSERT_EQ(d.ram[kResults + 0x10], 1) << "the transfer did not end";
    auto reg = [&](uint32_t at) { return d.ram_word(at) | d.ram[at + 2] << 16; };
    EXPECT_NEAR(reg(kResults + 0), 1000 - 200, 2) << "length after 100 lines (two bytes a line)";
    EXPECT_NEAR(reg(kResults + 4), 0x2000 + 200, 2) << "source after 100 lines";
    EXPECT_EQ(reg(kResults + 8), 0) << "length at the end";
    EXPECT_EQ(reg(kResults + 12), 0x2000 + 1000) << "source at the end";
}

// Hyper Voice on the headphones, fed by sound DMA every sample: the signed
// ramp in order (4 x 256 of its 16-bit full scale a byte, which spans 900
// levels), on both sides, then on the left side only as port 0x6B selects.
TEST(SoundBlock, HyperVoiceFromSoundDmaOnTheSidesPort6BSelects) {
    const test::WavData w = record("sound_hyper", 80);
    const int step = static_cast<int>(4 * 900 * kPerLevel / 256);  // 773
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const Steps both = steps(w, side, 5, 38);
        ASSERT_GT(both.steps.size(), 8000u);
        // The output capacitor's drift moves a step by up to 30 either way
        // on this ramp's large swing.
        EXPECT_GE(share_near(both.steps, step, 30), 62.0 / 64 - 0.01);
        EXPECT_EQ(share_near(both.held, 1, 0), 1.0);
        const Steps left_only = steps(w, side, 45, 78);
        if (side == 0)
            EXPECT_GE(share_near(left_only.steps, step, 30), 62.0 / 64 - 0.01);
        else
            EXPECT_TRUE(left_only.steps.empty());
    }
}

// Port 0x91 with headphones plugged in (the default): bit 3 gives the
// headphones' stereo (volume 15 left, 5 right), the speaker alone is cut,
// and with neither nothing plays.
TEST(SoundBlock, HeadphonesStereoAndTheSpeakerCutByPort91) {
    const test::WavData w = record("sound_output", 120);
    const Steps left = steps(w, 0, 5, 38), right = steps(w, 1, 5, 38);
    ASSERT_GT(left.steps.size(), 100u);
    // Steps of the wave's whole swing at volume 15 and 5 (the output
    // capacitor's drift adds a few steps either way).
    EXPECT_EQ(share_near(left.steps, 225 * 55, 15) + share_near(left.steps, -225 * 55, 15), 1.0);
    EXPECT_EQ(share_near(right.steps, 75 * 55, 15) + share_near(right.steps, -75 * 55, 15), 1.0);
    for (size_t first : {45, 85}) {
        SCOPED_TRACE(first);
        EXPECT_TRUE(steps(w, 0, first, first + 33).steps.empty());
        EXPECT_TRUE(steps(w, 1, first, first + 33).steps.empty());
    }
}

// The machine's audio is the console's stream: two samples a line, so 314 a
// frame of the mono console's 157 lines at start-up (port 0x16 = 156), 318
// for 159 and 400 for 200 (port 0x16 = 158, 199); the first frame lacks
// line 0 (the console starts in line 1), two samples fewer.
TEST(SoundBlock, SamplesPerFrameFollowTheFrameLength) {
    struct Case {
        const char* rom;
        const char* model;
        size_t lines;
    };
    const Case cases[] = {{"sound_tone", "mono", 157}, {"sound_partial", "mono", 159}, {"sound_frame200", "color", 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        const test::WavData w = record(c.rom, 50, nullptr, {"--model", c.model});
        EXPECT_EQ(w.samples.size() / 2, 50 * 2 * c.lines - 2);
    }
}

// No constant offset: over 1,200 frames of the demo the output's mean stays
// within 0.1 % of full scale on both sides.
TEST(SoundBlock, NoDcInALongRun) {
    const std::string path = test::temp_dir("sound") + "/demo.wav";
    const auto r = test::run_runner({"demo", "--frames", "1200", "--wav", path}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    test::WavData w;
    std::string error;
    ASSERT_TRUE(test::read_wav(path, w, error)) << error;
    for (int side = 0; side < 2; ++side) {
        double sum = 0;
        int peak = 0;
        for (size_t i = 0; i < w.samples.size() / 2; ++i) {
            sum += sample(w, side, i);
            peak = std::max(peak, std::abs(sample(w, side, i)));
        }
        EXPECT_GT(peak, 5000) << "the demo plays";
        EXPECT_LT(std::abs(sum / static_cast<double>(w.samples.size() / 2)), 32.8) << side;
    }
}

// Each sound DMA transfer stalls the CPU for 7 cycles (the documented
// figure, which no test program measures): a loop counting its rounds for
// 64 lines gets through 7/128 fewer of them while sound DMA sends a byte
// every 128 cycles.
TEST(SoundBlock, SoundDmaAt24KHzTakesSevenCyclesOf128FromTheCpu) {
    const test::Dump d = run_cart("sound_dma_cost", 10);
    ASSERT_EQ(d.ram[kResults + 4], 1) << "the program did not finish";
    const double without = d.ram_word(kResults), with = d.ram_word(kResults + 2);
    ASSERT_GT(without, 500);
    EXPECT_NEAR(1 - with / without, 7.0 / 128, 0.004) << without << " rounds without, " << with << " with";
}
