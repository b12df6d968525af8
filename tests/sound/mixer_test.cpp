/*
 * Tests the mixer on its own: samples are allocated, filled under a lock and played on channels,
 * and the rendered blocks are compared with values worked out by hand. Output is interleaved left
 * and right, 16 bits each. Most tests open the mixer on the shared hw with one 32-byte looping
 * sample and take their expected values from its bytes. Playing positions carry over from one
 * render to the next, so the order and length of the render calls are part of each test. Saved
 * states, a closed mixer and rendering from a second thread are covered too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/serialize.h"
#include "support/test_core.h"
#include "sound/mixer.h"

namespace mixer = volarion::sound::mixer;

namespace {

// Output and sample share this rate, so a channel at its default rate moves exactly one byte per
// frame.
constexpr int kRate = 44100;

// A 32-byte ramp 0, 8, ..., 248.
void fill_ramp(mixer::Sample s) {
    int length = 0;
    uint8_t* p = mixer::sample_lock(hw, s, &length);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(length, 32);
    // Steps of 8 make each byte's value tell its position, so a wrong place in the loop shows up
    // as a wrong value.
    for (int i = 0; i < 32; ++i) p[i] = static_cast<uint8_t>(i * 8);
    mixer::sample_unlock(hw, s);
}

std::vector<int16_t> render(int frames) {
    // A frame is one left and one right value, so frame i lies at 2 * i and 2 * i + 1.
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    mixer::render(hw, out.data(), frames);
    return out;
}

// Output of an 8-bit sample byte at full volume.
int full_scale(int byte) { return (byte - 128) * 256; }

// Opens the mixer per test rather than in SetUp, because the mode is chosen before init and
// differs between tests.
class Mixer : public ::testing::Test {
protected:
    // The mode must be set before init. The sample takes slot 0, and its handle is expected to
    // equal the slot number. A failed assertion here leaves only this helper, not the test that
    // called it.
    void open(int mode) {
        mixer::set_mixer(hw, mode);
        mixer::init(hw, kRate, mixer::kChannels);
        sample = mixer::sample_alloc(hw, 0, 32, kRate, mixer::kMaxVolume, 0);
        ASSERT_EQ(sample, 0);
        fill_ramp(sample);
    }
    void TearDown() override { mixer::close(hw); }
    // Fills the whole sample with one byte value.
    void fill_constant(uint8_t value) {
        // A constant sample gives the same output at any position and rate, which leaves only gain
        // and pan to be seen.
        int length = 0;
        uint8_t* p = mixer::sample_lock(hw, sample, &length);
        std::memset(p, value, static_cast<size_t>(length));
        mixer::sample_unlock(hw, sample);
    }
    mixer::Sample sample = mixer::kNoSample;
};

}  // namespace

TEST_F(Mixer, NearestModeRepeatsTheSampleAtItsRate) {
    open(mixer::kMonoNearest);
    mixer::play(hw, 3, sample);
    mixer::set_frequency(hw, 3, kRate / 2);  // each sample byte lasts two frames
    const auto out = render(200);
    for (int i = 0; i < 200; ++i) {
        // Frames 2 and 3 both play byte 1, value 8: (8 - 128) * 256 = -30720. The 200 frames cover
        // 100 bytes, so the loop's end is crossed three times.
        ASSERT_EQ(out[2 * i], full_scale(((i / 2) % 32) * 8)) << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
}

TEST_F(Mixer, InterpolatingModeFillsBetweenSampleBytes) {
    open(mixer::kMonoInterpolating);
    mixer::play(hw, 0, sample);
    // Half a byte per frame puts the odd frames midway between two bytes. Frame 63 is at position
    // 31.5, and its right-hand neighbour is byte 0 of the next loop.
    mixer::set_frequency(hw, 0, kRate / 2);
    const auto out = render(64);
    EXPECT_EQ(out[2 * 0], full_scale(0));
    EXPECT_EQ(out[2 * 1], full_scale(4));    // halfway from 0 to 8
    EXPECT_EQ(out[2 * 10], full_scale(40));
    EXPECT_EQ(out[2 * 63], full_scale(124));  // halfway from 248 back to 0 at the loop
}

TEST_F(Mixer, ChannelNeverGivenARatePlaysAtTheSampleDefault) {
    open(mixer::kMonoNearest);
    // No set_frequency on purpose: the rate has to come from sample_alloc.
    mixer::play(hw, 1, sample);
    EXPECT_EQ(mixer::channel_info(hw, 1).rate, kRate);
    const auto out = render(40);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(out[2 * i], full_scale((i % 32) * 8)) << i;
}

TEST_F(Mixer, PauseKeepsThePositionAndStopSilences) {
    open(mixer::kMonoNearest);
    mixer::play(hw, 0, sample);
    mixer::set_frequency(hw, 0, kRate / 4);
    const auto reference = render(100);

    // Playing again resets the position but keeps the rate, as the comparison with the reference
    // below relies on.
    mixer::play(hw, 0, sample);  // restarts from the beginning
    const auto before = render(40);
    // Paused through the all-channels value but resumed singly, so both forms are used.
    mixer::set_paused(hw, mixer::kAllChannels, true);
    const auto paused = render(30);
    EXPECT_TRUE(mixer::channel_info(hw, 0).paused);
    mixer::set_paused(hw, 0, false);
    const auto after = render(60);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(before[2 * i], reference[2 * i]) << i;
    for (int16_t v : paused) ASSERT_EQ(v, 0);
    // The 30 paused frames do not count: playing resumes at frame 40 of the reference, not at 70.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(after[2 * i], reference[2 * (40 + i)]) << i;

    mixer::stop(hw, 0);
    EXPECT_FALSE(mixer::channel_info(hw, 0).playing);
    for (int16_t v : render(10)) ASSERT_EQ(v, 0);
}

TEST_F(Mixer, StopAllSilencesEveryChannel) {
    open(mixer::kMonoNearest);
    for (int ch = 0; ch < mixer::kChannels; ++ch) mixer::play(hw, ch, sample);
    // The volume call reaches every channel before the stop, so the silence must come from
    // stopping and not from an earlier setting.
    mixer::set_volume(hw, mixer::kAllChannels, 4);
    mixer::stop(hw, mixer::kAllChannels);
    for (int ch = 0; ch < mixer::kChannels; ++ch) EXPECT_FALSE(mixer::channel_info(hw, ch).playing) << ch;
    for (int16_t v : render(10)) ASSERT_EQ(v, 0);
}

// One mixer mode, and whether it should honour the pan.
struct PanCase {
    int mode;
    bool stereo;
};

class MixerPan : public Mixer, public ::testing::WithParamInterface<PanCase> {};

TEST_P(MixerPan, MonoModesIgnorePanStereoAttenuatesOneSide) {
    open(GetParam().mode);
    // A constant full-height sample makes the gains easy to read.
    fill_constant(255);
    mixer::play(hw, 0, sample);
    mixer::set_volume(hw, 0, 255);
    mixer::set_pan(hw, 0, 1046);  // left attenuated by 10.46 dB: amplitude x 0.3
    auto out = render(8);
    // Byte 255 gives 127 * 256 = 32512, a little below the 16-bit limit, so a single channel never
    // clips here.
    const int full = full_scale(255);
    if (GetParam().stereo) {
        // A positive pan lowers the left side only, in hundredths of a decibel: 32512 *
        // 10^(-0.523) is about 9751. The right side stays at full.
        EXPECT_NEAR(out[0], full * std::pow(10.0, -1046 / 2000.0), 2.0);  // about 3/10
        EXPECT_EQ(out[1], full);
    } else {
        EXPECT_EQ(out[0], full);
        EXPECT_EQ(out[1], full);
    }
    mixer::set_pan(hw, 0, mixer::kPanLeft);  // right side silent in stereo
    out = render(8);
    EXPECT_EQ(out[0], full);
    EXPECT_EQ(out[1], GetParam().stereo ? 0 : full);
}

INSTANTIATE_TEST_SUITE_P(Modes, MixerPan,
                         ::testing::Values(PanCase{mixer::kMonoNearest, false},
                                           PanCase{mixer::kMonoInterpolating, false},
                                           PanCase{mixer::kStereoInterpolating, true}),
                         [](const auto& info) { return std::to_string(info.param.mode); });

TEST_F(Mixer, VolumeIsLinearAndClamped) {
    open(mixer::kMonoNearest);
    fill_constant(255);
    mixer::play(hw, 0, sample);
    struct Case {
        int volume;
        int expected;
    };
    const int full = full_scale(255);
    // 255 is full volume; 960 is clamped down to it and -2 up to 0. 51 is a fifth of 255, so 32512
    // becomes about 6502.
    const Case cases[] = {{255, full}, {960, full}, {0, 0}, {-2, 0}, {51, full / 5}};
    for (const Case& c : cases) {
        mixer::set_volume(hw, 0, c.volume);
        const auto out = render(4);
        EXPECT_NEAR(out[0], c.expected, 1.0) << c.volume;
    }
}

TEST_F(Mixer, ChannelsAddUpAndClip) {
    open(mixer::kMonoNearest);
    fill_constant(255);
    mixer::play(hw, 0, sample);
    mixer::play(hw, 1, sample);
    mixer::set_volume(hw, mixer::kAllChannels, 64);
    // At volume 64 the two channels add up to 2 * 32512 * 64 / 255, about 16320, and fit. At full
    // volume the sum of 65024 has to stop at 32767 instead of wrapping to a negative value.
    EXPECT_NEAR(render(1)[0], 2 * full_scale(255) * 64 / 255, 2.0);
    mixer::set_volume(hw, mixer::kAllChannels, 255);
    EXPECT_EQ(render(1)[0], 32767);
}

TEST_F(Mixer, AnUploadIsHeardInTheNextBlock) {
    open(mixer::kMonoNearest);
    mixer::play(hw, 0, sample);
    const auto first = render(10);
    EXPECT_EQ(first[2 * 9], full_scale(9 * 8));
    int length = 0;
    uint8_t* p = mixer::sample_lock(hw, sample, &length);
    EXPECT_EQ(p[10], 80);  // the lock hands out the current contents
    for (int i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(255 - i);
    // Nothing changes until the unlock.
    EXPECT_EQ(render(1)[0], full_scale(80));
    mixer::sample_unlock(hw, sample);
    const auto next = render(5);
    // The upload changes the bytes but not the position, so the first new value is 255 - 11 = 244.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(next[2 * i], full_scale(255 - (11 + i))) << i;
}

// Interpolating past the last byte heads for the first byte the sample has
// now: after an upload that changed it, and after a state brought it back.
TEST_F(Mixer, InterpolationAtTheLoopEndUsesTheCurrentFirstByte) {
    open(mixer::kMonoInterpolating);
    const auto set_first = [this](uint8_t v) {
        int length = 0;
        mixer::sample_lock(hw, sample, &length)[0] = v;
        mixer::sample_unlock(hw, sample);
    };
    const auto last_frame_of_first_loop = [this] {
        // Starts from byte 0 each time, so the result depends on the sample's bytes alone and not
        // on where the channel stood, including after the state is loaded.
        mixer::play(hw, 0, sample);
        mixer::set_frequency(hw, 0, kRate / 2);
        return render(64)[2 * 63];  // halfway from byte 31 (248) to byte 0
    };
    set_first(100);
    // (248 + 100) / 2 = 174, which is 46 * 256 = 11776 in the output. A stale first byte of 0
    // would give 124 instead.
    EXPECT_EQ(last_frame_of_first_loop(), full_scale((248 + 100) / 2));
    std::vector<uint8_t> state;
    // The same serialize function saves with a writer and loads with a reader, so the two cannot
    // disagree on the layout.
    volarion::core::StateWriter w(state);
    mixer::serialize(hw, w);
    set_first(20);
    EXPECT_EQ(last_frame_of_first_loop(), full_scale((248 + 20) / 2));
    volarion::core::StateReader r(state);
    mixer::serialize(hw, r);
    ASSERT_TRUE(r.ok()) << r.error();
    // Has to follow the load and come before the next render. The 20 written since the save must
    // be gone, so byte 0 is 100 again.
    mixer::after_load(hw);
    EXPECT_EQ(last_frame_of_first_loop(), full_scale((248 + 100) / 2));
}

// A state holds only the bytes of the slots in use, so no field changes its
// size; a channel on a slot not in use, or past its sample's end, or with a
// volume, pan or rate the sound block never sets, is refused.
TEST_F(Mixer, StateRefusesChannelsTheMixerCannotReach) {
    open(mixer::kMonoInterpolating);
    mixer::play(hw, 0, sample);
    std::vector<uint8_t> good;
    volarion::core::StateWriter w(good);
    mixer::serialize(hw, w);
    // The slot's 32 bytes, then per channel: playing, paused, sample, rate,
    // volume, pan, has_pan, position.
    constexpr size_t kChannel0 = 32;
    struct Case {
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Numbers are stored low byte first, and the bad ones lie just outside what is accepted: slot
    // 1 when only slot 0 is in use, -2 for slot and rate, volume 256, pan 10001. The position has
    // its whole bytes in the upper 32 bits, so the last case is byte 32 of a sample that ends at
    // byte 31.
    const Case cases[] = {
        {kChannel0 + 0, {2}, "flag"},
        {kChannel0 + 2, {1, 0, 0, 0}, "mixer: channel sample"},
        {kChannel0 + 2, {0xFE, 0xFF, 0xFF, 0xFF}, "mixer: channel sample"},
        {kChannel0 + 6, {0xFE, 0xFF, 0xFF, 0xFF}, "mixer: channel rate"},
        {kChannel0 + 10, {0, 1, 0, 0}, "mixer: channel volume"},
        {kChannel0 + 14, {0x11, 0x27, 0, 0}, "mixer: channel pan"},
        {kChannel0 + 19, {0, 0, 0, 0, 32, 0, 0, 0}, "mixer: channel position"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // Overwrites in place, so the state keeps its length and is refused for the value, not for
        // being too short.
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.offset));
        volarion::core::StateReader r(bad);
        mixer::serialize(hw, r);
        EXPECT_FALSE(r.ok()) << c.reason;
        EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
    }
    // The untouched state must still load and be read to its last byte, which shows that the
    // refusals above come from the changed fields.
    volarion::core::StateReader r(good);
    mixer::serialize(hw, r);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.at_end());
}

TEST_F(Mixer, HighRatesWrapAroundTheLoop) {
    open(mixer::kMonoNearest);
    mixer::play(hw, 0, sample);
    // One subtraction of the length is not always enough to wrap: from byte 31 a step of 33
    // reaches 64, two whole loops. Frame i lands on 33 * i mod 32, the same as i mod 32.
    mixer::set_frequency(hw, 0, kRate * 33);  // 33 bytes a frame: one loop plus one byte
    const auto out = render(40);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(out[2 * i], full_scale((i % 32) * 8)) << i;
    EXPECT_EQ(mixer::channel_info(hw, 0).position, 40u % 32u);
}

// A channel at volume 0 is silent but keeps moving through its sample, over
// several render blocks and across the loop's end, in every mode.
TEST_F(Mixer, SilencedChannelKeepsItsPlace) {
    struct Case {
        int mode;
        int rate;
    };
    // The rates cover exact quarter steps, steps of 3/7 byte that leave a rounded fraction to
    // carry along, and steps longer than the whole loop.
    const Case cases[] = {{mixer::kMonoNearest, kRate / 4},           {mixer::kMonoInterpolating, kRate * 3 / 7},
                          {mixer::kStereoInterpolating, kRate * 3 / 7}, {mixer::kStereoInterpolating, kRate * 33},
                          {mixer::kMonoInterpolating, kRate * 33}};
    for (const Case& c : cases) {
        open(c.mode);
        mixer::play(hw, 2, sample);
        mixer::set_frequency(hw, 2, c.rate);
        mixer::set_pan(hw, 2, -600);
        const auto reference = render(1000);

        mixer::play(hw, 2, sample);
        const auto before = render(100);
        mixer::set_volume(hw, 2, 0);
        // 100 + 555 + 345 frames make up the reference's 1000, so the audible part resumes at its
        // frame 655, index 1310. An odd length such as 555 keeps the change of volume away from
        // round block sizes.
        const auto silent = render(555);
        mixer::set_volume(hw, 2, mixer::kMaxVolume);
        const auto after = render(345);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(before[i], reference[i]) << c.mode << " " << c.rate << " " << i;
        for (int16_t v : silent) ASSERT_EQ(v, 0) << c.mode << " " << c.rate;
        for (int i = 0; i < 690; ++i)
            ASSERT_EQ(after[i], reference[2 * 655 + i]) << c.mode << " " << c.rate << " " << i;
        // The next case opens the mixer again with another mode, so this one is closed first.
        mixer::close(hw);
    }
}

TEST(MixerClosed, IgnoresCallsAndRendersSilence) {
    // Closes the mixer itself, so the test does not depend on what ran before it on the shared hw.
    mixer::close(hw);
    EXPECT_EQ(mixer::sample_alloc(hw, 0, 32, kRate, 255, 0), mixer::kNoSample);
    EXPECT_EQ(mixer::sample_lock(hw, 0, nullptr), nullptr);
    mixer::play(hw, 0, 0);
    EXPECT_FALSE(mixer::channel_info(hw, 0).playing);
    // Filled with 123 so that a render which returned without writing would be noticed: a closed
    // mixer must still write silence.
    std::vector<int16_t> out(64, 123);
    mixer::render(hw, out.data(), 32);
    for (int16_t v : out) EXPECT_EQ(v, 0);
}

TEST(MixerInit, OutOfRangeArgumentsFallBackToDefaults) {
    // 3 is not a mixer mode, 0 not a usable rate, and 99 more channels than there are. The mixer
    // still opens, on defaults.
    mixer::set_mixer(hw, 3);
    mixer::init(hw, 0, 99);
    EXPECT_EQ(mixer::output_rate(hw), 44100);
    EXPECT_EQ(mixer::mode(hw), mixer::kMonoInterpolating);
    // Slots run from 0 to kMaxSamples - 1, so kMaxSamples is the first one refused. For the length
    // the limit itself is still allowed.
    EXPECT_EQ(mixer::sample_alloc(hw, mixer::kMaxSamples, 32, kRate, 255, 0), mixer::kNoSample);
    EXPECT_EQ(mixer::sample_alloc(hw, 0, mixer::kMaxSampleLength + 1, kRate, 255, 0), mixer::kNoSample);
    EXPECT_EQ(mixer::sample_alloc(hw, 0, mixer::kMaxSampleLength, kRate, 255, 0), 0);
    mixer::play(hw, mixer::kChannels, 0);  // no such channel
    mixer::close(hw);
}

TEST_F(Mixer, RenderRunsAlongsideUpdatesFromAnotherThread) {
    open(mixer::kMonoNearest);
    fill_constant(0xC0);
    mixer::play(hw, 0, sample);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread audio([&] {
        static int16_t block[2 * 512];
        while (!done.load()) {
            // Each value must come from one of the two fills, 16384 or -16384, or be 0 while the
            // channel is stopped. Nearest mode matters here, as interpolation could produce values
            // in between.
            mixer::render(hw, block, 512);
            for (int16_t v : block)
                if (v != 0 && v != full_scale(0xC0) && v != full_scale(0x40)) bad.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        fill_constant((i & 1) ? 0x40 : 0xC0);
        mixer::set_frequency(hw, 0, 1000 + i);
        // Plays at 0, 100, 200 and so on and stops halfway between, so starts and stops also meet
        // a render in progress.
        if (i % 100 == 0) mixer::play(hw, 0, sample);
        if (i % 100 == 50) mixer::stop(hw, 0);
    }
    // The flag ends the audio loop; without it join would wait forever. The count is read only
    // after the join, when no more can be added.
    done.store(true);
    audio.join();
    EXPECT_EQ(bad.load(), 0);
}
