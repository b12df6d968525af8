/*
 * Drives the sound block through its I/O ports and checks what reaches the mixer: rates, volumes,
 * pans, sample contents and which channels play. A port write updates the caches in hw.sound and,
 * where something changed, calls the mixer; the tests read back both sides, and the mixer's call
 * counts show when a repeated write was dropped. Console channels 1 to 4 are mixer channels 0 to
 * 3, and the noise of channel 4 is mixer channel 5. The tests share one global hw, so the fixture
 * must bring it back to a known state around each of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/test_core.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "io/ports.h"
#include "sound/mixer.h"
#include "sound/noise.h"
#include "sound/sound.h"

using namespace volarion;
using namespace volarion::sound;

namespace {

class Channels : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings come first, because sound_start opens the mixer with them. The ports are
        // cleared in memory rather than through port_write, so no handler runs. The resets come
        // last, as they write into samples that exist only once the sound block has started.
        sound_defaults(hw);
        std::memset(&hw.mem.io_ports[0x80], 0, 0x20);
        hw.mem.wave_base = core::kNoWaveArea;
        sound_start(hw);
        for (int c = 0; c < kMixerChannels; ++c) channel_reset(hw, c);
    }
    void TearDown() override {
        sound_close(hw);
        std::memset(&hw.mem.io_ports[0x80], 0, 0x20);
        hw.mem.wave_base = core::kNoWaveArea;
        // Some tests switch a setting off or change the volume; the defaults go back in for
        // whatever test next uses the same hw.
        sound_defaults(hw);
    }
    // Goes through the port handler, not straight into io_ports, so the write has its effect on
    // the caches and the mixer.
    static void out(uint32_t port, uint8_t value) { io::port_write(hw, port, value); }
    static void set_frequency_ports(int channel, int f) {  // console channel 1-4
        // The low byte goes first and the high byte second. Channel 3 with f = 0x345 writes 0x45
        // to port 0x84, then 0x03 to port 0x85.
        out(0x80 + 2 * (channel - 1), static_cast<uint8_t>(f));
        out(0x81 + 2 * (channel - 1), static_cast<uint8_t>(f >> 8));
    }
    static bool playing(int ch) { return mixer::channel_info(hw, ch).playing; }
};

}  // namespace

TEST_F(Channels, DefaultsOfTheSettings) {
    EXPECT_EQ(hw.sched.sound_enabled.load(), 1);
    EXPECT_EQ(hw.sound.pcm_enabled.load(), 1);
    EXPECT_EQ(hw.sound.noise_enabled.load(), 1);
    EXPECT_EQ(hw.sound.sound_volume.load(), 1);
    EXPECT_EQ(hw.sound.mixer_mode.load(), 10);
    EXPECT_EQ(hw.sound.mixer_rate.load(), 44100);
    EXPECT_EQ(hw.sound.mixer_buffer_ms.load(), 50);
    // The running mixer is asked as well as the settings, since its init replaces values it does
    // not accept.
    EXPECT_EQ(mixer::mode(hw), 10);
    EXPECT_EQ(mixer::output_rate(hw), 44100);
    EXPECT_EQ(mixer::buffer_ms(hw), 50);
}

TEST_F(Channels, FrequencyValueToRateWithTheLimits) {
    struct Case {
        int f;
        int table;
        int rate;  // what the mixer is given
    };
    // The table holds 3072000 / (2048 - f): f = 1024 gives 3072000 / 1024 = 3000. At f = 2047 the
    // divisor is 1 and the table keeps 3072000, but a port write sends the mixer no more than
    // 100000.
    const Case cases[] = {{0, 1500, 1500}, {1024, 3000, 3000}, {2000, 64000, 64000}, {2047, 3072000, 100000}};
    for (const Case& c : cases) {
        EXPECT_EQ(hw.sound.freq_table[c.f], c.table) << c.f;
        set_frequency_ports(1, c.f);
        EXPECT_EQ(hw.sound.freq_cache[0], c.f);
        EXPECT_EQ(mixer::channel_info(hw, 0).rate, c.rate) << c.f;
    }
}

TEST_F(Channels, ARepeatedFrequencyWriteMakesOneMixerCall) {
    const uint32_t before = mixer::stats(hw).frequencies;
    set_frequency_ports(2, 0x345);
    set_frequency_ports(2, 0x345);
    // Four port writes add just one call: the low byte alone sends nothing, and the second pair
    // finds its value already in the cache. The rate is 3072000 / (2048 - 837) = 2536, rounded
    // down.
    EXPECT_EQ(mixer::stats(hw).frequencies, before + 1);
    EXPECT_EQ(mixer::channel_info(hw, 1).rate, 3072000 / (2048 - 0x345));
}

TEST_F(Channels, ChannelFourFrequencyGoesToNoiseAndWave) {
    // One pair of ports serves two mixer channels, 5 for noise and 3 for the wave, so either can
    // take over at the right rate. 0x700 is 1792, and 3072000 / 256 = 12000.
    set_frequency_ports(4, 0x700);
    EXPECT_EQ(hw.sound.freq_cache[5], 0x700);
    EXPECT_EQ(hw.sound.freq_cache[3], 0x700);
    EXPECT_EQ(mixer::channel_info(hw, 5).rate, 12000);
    EXPECT_EQ(mixer::channel_info(hw, 3).rate, 12000);
}

TEST_F(Channels, VolumeAndBalanceFromPort88) {
    // The high four bits are the left volume (3), the low four the right (10). The louder side
    // becomes the channel's volume and the ratio of the two becomes the pan, positive when the
    // left is the quieter.
    out(0x88, 0x3A);
    EXPECT_EQ(hw.sound.volume_cache[0], 10);
    EXPECT_EQ(hw.sound.pan_cache[0], 1046);
    EXPECT_EQ(mixer::channel_info(hw, 0).volume, 45);  // 10 * 67 / 15
    EXPECT_EQ(mixer::channel_info(hw, 0).pan, 1046);
    const mixer::Stats before = mixer::stats(hw);
    out(0x88, 0x3A);
    EXPECT_EQ(mixer::stats(hw).volumes, before.volumes);
    EXPECT_EQ(mixer::stats(hw).pans, before.pans);
    // Same loudest side, other balance: only the pan is sent.
    out(0x88, 0xA3);
    EXPECT_EQ(mixer::stats(hw).volumes, before.volumes);
    EXPECT_EQ(mixer::channel_info(hw, 0).pan, -1046);
}

TEST_F(Channels, VoiceModeTakesNoVolumeAndChannelFourGetsTwo) {
    // Bit 5 of port 0x90 is voice mode. While it is set, a write to port 0x89 is not taken as
    // channel 2's volume, so the cache stays at -1, its value after a reset.
    out(0x90, 0x20);
    out(0x89, 0x77);
    EXPECT_EQ(hw.sound.volume_cache[1], -1);
    out(0x90, 0x00);
    out(0x89, 0x77);
    EXPECT_EQ(hw.sound.volume_cache[1], 7);
    // Channel 4's volume also goes to both its noise and its wave channel. Left 0 and right 15
    // give volume 15 with the pan at its right-hand limit, 10000.
    out(0x8B, 0x0F);
    EXPECT_EQ(hw.sound.volume_cache[5], 15);
    EXPECT_EQ(hw.sound.volume_cache[3], 15);
    EXPECT_EQ(hw.sound.pan_cache[3], 10000);
}

TEST_F(Channels, BalanceTable) {
    struct Case {
        int left, right, balance;
    };
    // The balance is in hundredths of a decibel, about 2000 * log10(right / left): 2 against 1
    // gives 602. A side at 0 gives the limit of 10000, and two equal sides, even both at 0, give
    // 0. Neither rounding nor truncating that formula yields both 1046 and 2082, so the expected
    // numbers are the table's own.
    const Case cases[] = {{0, 0, 0},     {0, 5, 10000},  {5, 0, -10000}, {7, 7, 0},        {1, 2, 602},
                          {15, 1, -2352}, {3, 10, 1046}, {1, 11, 2082},  {11, 1, -2082}, {1, 15, 2352}};
    for (const Case& c : cases) EXPECT_EQ(pan_table[c.left][c.right], c.balance) << c.left << "," << c.right;
}

TEST_F(Channels, VolumeSettingScalesTheCachedVolumes) {
    struct Case {
        int setting, volume, mixer;
    };
    // The lowest setting is quiet, not silent; the highest is the mixer's
    // full volume.
    const Case cases[] = {{0, 15, 17}, {1, 15, 67}, {1, 1, 4}, {3, 10, 76}, {6, 15, mixer::kMaxVolume}};
    for (const Case& c : cases) {
        // Only the right side is set here, and only the left for channel 3 below; the louder side
        // counts, so both stand for c.volume. The write still uses the previous case's setting. In
        // the second case it even repeats the cached 15, so it is apply_master_volume that moves
        // the mixer from 17 to 67.
        out(0x88, static_cast<uint8_t>(c.volume));
        hw.sound.sound_volume.store(c.setting);
        apply_master_volume(hw);
        EXPECT_EQ(mixer::channel_info(hw, 0).volume, c.mixer) << c.setting << " " << c.volume;
        EXPECT_EQ(mixer::channel_info(hw, 1).volume, 0);  // never set: silence
        // A volume write made at that setting gives the same value.
        hw.sound.volume_cache[2] = -1;
        out(0x8A, static_cast<uint8_t>(c.volume << 4));
        EXPECT_EQ(mixer::channel_info(hw, 2).volume, c.mixer) << c.setting << " " << c.volume;
    }
}

TEST_F(Channels, WaveWriteOfByteFifteenUploadsTheSample) {
    // The port value times 64 is the base address: 3 * 64 = 0xC0.
    out(0x8F, 3);  // wave area at 0x00C0
    const uint32_t uploads = mixer::stats(hw).uploads;
    // Channel 2's wave is bytes 16-31 of the area.
    for (int c = 0; c < 15; ++c) core::write_internal_ram(hw, 0xC0 + 16 + c, 0x00);
    EXPECT_EQ(mixer::stats(hw).uploads, uploads);
    // Only the last of a wave's 16 bytes triggers the upload, so a program that rewrites the wave
    // in order costs one upload instead of sixteen.
    core::write_internal_ram(hw, 0xC0 + 31, 0xA5);
    EXPECT_EQ(mixer::stats(hw).uploads, uploads + 1);
    int length = 0;
    const uint8_t* sample = mixer::sample_lock(hw, hw.sound.tone_samples[1], &length);
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(length, 1024);
    // The sample is the 32-step wave repeated 32 times, 1024 bytes. Each wave byte holds two
    // steps, low four bits first, and a step v becomes v * 16 + 8: 0xA5 gives 5 * 16 + 8 = 88 and
    // then 10 * 16 + 8 = 168.
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(hw.sound.wave_shadow[1][30 + 32 * k], 88) << k;
        EXPECT_EQ(hw.sound.wave_shadow[1][31 + 32 * k], 168) << k;
        EXPECT_EQ(sample[30 + 32 * k], 88) << k;
        EXPECT_EQ(sample[31 + 32 * k], 168) << k;
        EXPECT_EQ(sample[0 + 32 * k], 8) << k;
    }
    EXPECT_EQ(std::memcmp(sample, hw.sound.wave_shadow[1], 1024), 0);
    mixer::sample_unlock(hw, hw.sound.tone_samples[1]);
}

TEST_F(Channels, ResetPutsTheMixerSampleAndTheShadowOnTheZeroLine) {
    // Byte 15 ends channel 1's wave, so this write uploads and the sample is no longer flat when
    // the reset comes.
    wave_ram_write(hw, 15, 0xFF);
    channel_reset(hw, 0);
    EXPECT_EQ(hw.sound.volume_cache[0], -1);
    EXPECT_EQ(hw.sound.freq_cache[0], -1);
    EXPECT_EQ(hw.sound.pan_cache[0], -1);
    int length = 0;
    const uint8_t* sample = mixer::sample_lock(hw, hw.sound.tone_samples[0], &length);
    ASSERT_NE(sample, nullptr);
    for (int i = 0; i < length; ++i) {
        // 128 is the zero line of an unsigned 8-bit sample. The shadow must be flattened along
        // with the sample, because the next upload is made from it.
        ASSERT_EQ(sample[i], 128) << i;
        ASSERT_EQ(hw.sound.wave_shadow[0][i], 128) << i;
    }
    mixer::sample_unlock(hw, hw.sound.tone_samples[0]);
}

TEST_F(Channels, NoiseModePortLoadsThatModesTable) {
    out(0x8E, 0x0B);  // mode 3
    int length = 0;
    const uint8_t* sample = mixer::sample_lock(hw, hw.sound.noise_sample, &length);
    ASSERT_EQ(length, 65536);
    // Matching table 3 would prove little if the tables were alike, so the sample must also differ
    // from table 0.
    EXPECT_EQ(std::memcmp(sample, hw.noise.noise_tables[3], 65536), 0);
    EXPECT_NE(std::memcmp(sample, hw.noise.noise_tables[0], 65536), 0);
    mixer::sample_unlock(hw, hw.sound.noise_sample);
}

TEST_F(Channels, Port90NoiseThenWaveOnChannelFour) {
    // Bit 3 switches channel 4 on and bit 7 picks noise for it. Clearing bit 7 while bit 3 stays
    // set hands the channel over from mixer channel 5 to 3, so the two never sound together here.
    out(0x90, 0x88);
    EXPECT_TRUE(playing(5));
    for (int ch : {0, 1, 2, 3, 4}) EXPECT_FALSE(playing(ch)) << ch;
    out(0x90, 0x08);
    EXPECT_TRUE(playing(3));
    EXPECT_FALSE(playing(5));
    EXPECT_EQ(hw.mem.io_ports[0x90], 0x08);
}

TEST_F(Channels, Port90VoiceModeStopsChannelTwo) {
    // Bit 1 switches channel 2 on, but with voice mode in bit 5 its wave must not play. Setting
    // bit 5 later also stops a wave that is already playing.
    out(0x90, 0x22);
    EXPECT_FALSE(playing(1));
    out(0x90, 0x00);
    out(0x90, 0x02);
    EXPECT_TRUE(playing(1));
    out(0x90, 0x22);
    EXPECT_FALSE(playing(1));
}

TEST_F(Channels, Port90StartsAndStopsEachWaveChannel) {
    out(0x90, 0x0F);
    for (int ch : {0, 1, 2, 3}) EXPECT_TRUE(playing(ch)) << ch;
    EXPECT_FALSE(playing(5));
    // 0x05 keeps bits 0 and 2, so channels 1 and 3 play on while 2 and 4 stop.
    out(0x90, 0x05);
    EXPECT_TRUE(playing(0));
    EXPECT_FALSE(playing(1));
    EXPECT_TRUE(playing(2));
    EXPECT_FALSE(playing(3));
}

TEST_F(Channels, StartBeforeAnyFrequencyPlaysAtTheMixerRate) {
    out(0x90, 0x01);
    // The frequency cache is still empty, so no rate has been sent and the channel plays at its
    // sample's default rate.
    EXPECT_EQ(mixer::channel_info(hw, 0).rate, 44100);
    // A restart re-sends the cached value without the limits.
    set_frequency_ports(1, 2047);
    EXPECT_EQ(mixer::channel_info(hw, 0).rate, 100000);
    // The channel has to go off and on again to count as a restart.
    out(0x90, 0x00);
    out(0x90, 0x01);
    EXPECT_EQ(mixer::channel_info(hw, 0).rate, 3072000);
}

TEST_F(Channels, DisabledKindsNeverStartButAreKeptUpToDate) {
    hw.sound.pcm_enabled.store(0);
    hw.sound.noise_enabled.store(0);
    out(0x88, 0x55);
    set_frequency_ports(1, 1024);
    // Starts channels 1 to 3 as waves and channel 4 as noise, which covers both disabled kinds.
    // Volumes, rates and waves still reach the caches and the mixer, so switching a kind back on
    // finds current values.
    out(0x90, 0x8F);
    for (int ch : {0, 1, 2, 5}) EXPECT_FALSE(playing(ch)) << ch;
    EXPECT_EQ(mixer::channel_info(hw, 0).volume, 22);  // 5 * 67 / 15
    EXPECT_EQ(mixer::channel_info(hw, 0).rate, 3000);
    wave_ram_write(hw, 15, 0x12);
    EXPECT_EQ(hw.sound.wave_shadow[0][30], 2 * 16 + 8);
}

TEST_F(Channels, ResumeLeavesSwitchedOffKindsPaused) {
    out(0x90, 0x89);  // channel 1 wave, channel 4 noise
    ASSERT_TRUE(playing(0));
    ASSERT_TRUE(playing(5));
    // The second argument is 1 to pause and 0 to resume. A resume consults the enable settings:
    // with pcm off the wave channel stays paused while the noise goes on, and a later resume with
    // pcm on releases it.
    sound_pause(hw, 1);
    EXPECT_TRUE(mixer::channel_info(hw, 0).paused);
    EXPECT_TRUE(mixer::channel_info(hw, 5).paused);
    hw.sound.pcm_enabled.store(0);
    sound_pause(hw, 0);
    EXPECT_TRUE(mixer::channel_info(hw, 0).paused);
    EXPECT_FALSE(mixer::channel_info(hw, 5).paused);
    hw.sound.pcm_enabled.store(1);
    sound_pause(hw, 0);
    EXPECT_FALSE(mixer::channel_info(hw, 0).paused);
}

TEST_F(Channels, SoundDisabledOnlyStoresThePorts) {
    hw.sched.sound_enabled.store(0);
    out(0x88, 0x3A);
    set_frequency_ports(1, 1024);
    out(0x90, 0x01);
    // The caches stay at -1, so a value stored while sound was off is not mistaken for one the
    // mixer already has.
    EXPECT_EQ(hw.sound.volume_cache[0], -1);
    EXPECT_EQ(hw.sound.freq_cache[0], -1);
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(hw.mem.io_ports[0x90], 0x01);
}

TEST_F(Channels, SweepStepsEveryThirtyThreeLines) {
    out(0x8C, 1);  // amount 1
    out(0x8D, 0);  // time (0 + 1) * 32
    EXPECT_EQ(hw.sound.sweep_time, 32);
    set_frequency_ports(3, 100);
    EXPECT_EQ(hw.sound.ch2_freq, 100);
    out(0x90, 0x44);  // channel 3 on, sweep on
    // From 0 the first step comes at the second call; from -1, as in the next test, it comes at
    // the first. After that a step comes every 33 calls, one more than sweep_time: 2, 35, 68.
    hw.sound.sweep_counter = 0;
    int steps_at[3] = {};
    int found = 0;
    int last = hw.sound.sweep_freq;
    for (int call = 1; call <= 80 && found < 3; ++call) {
        sound_step(hw);
        if (hw.sound.sweep_freq != last) {
            steps_at[found++] = call;
            last = hw.sound.sweep_freq;
        }
    }
    ASSERT_EQ(found, 3);
    EXPECT_EQ(steps_at[0], 2);
    EXPECT_EQ(steps_at[1], 35);
    EXPECT_EQ(steps_at[2], 68);
    EXPECT_EQ(hw.sound.sweep_freq, 103);
    EXPECT_EQ(hw.sound.freq_cache[2], 100);  // the sweep does not touch the cache
    EXPECT_EQ(mixer::channel_info(hw, 2).rate, hw.sound.freq_table[103]);

    // Without bit 6 the sweep stands still.
    out(0x90, 0x04);
    // With bit 6 clear the counter does not run down either, so the sweep later goes on from where
    // it stood.
    const int32_t counter = hw.sound.sweep_counter;
    for (int i = 0; i < 100; ++i) sound_step(hw);
    EXPECT_EQ(hw.sound.sweep_freq, 103);
    EXPECT_EQ(hw.sound.sweep_counter, counter);
}

TEST_F(Channels, SweepAmountIsUnsignedAndUnlimited) {
    out(0x8C, 0xFF);
    out(0x8D, 0);
    set_frequency_ports(3, 2000);
    out(0x90, 0x44);
    // At -1 the step is due at the very next call.
    hw.sound.sweep_counter = -1;
    sound_step(hw);
    // The amount 0xFF counts as 255, not -1, and the 11-bit mask wraps the sum: 2255 - 2048 = 207.
    EXPECT_EQ(hw.sound.sweep_freq, (2000 + 255) & 0x7FF);  // 207: up by 255, wrapped
    EXPECT_EQ(mixer::channel_info(hw, 2).rate, hw.sound.freq_table[207]);
    hw.sound.sweep_freq = 2040;
    hw.sound.sweep_amount = 7;  // to 2047
    hw.sound.sweep_counter = -1;
    sound_step(hw);
    EXPECT_EQ(mixer::channel_info(hw, 2).rate, 3072000);  // no limit on the sweep's rate
}

TEST_F(Channels, SweepRestartReappliesTheWrittenFrequency) {
    set_frequency_ports(3, 300);
    // Puts the sweep away from the written value, to show that the restart goes back to 300
    // instead of carrying on from 900.
    hw.sound.sweep_freq = 900;
    channel_reset(hw, 2);  // a new run: cache empty again
    sweep_restart(hw);
    EXPECT_EQ(hw.sound.sweep_freq, 300);
    EXPECT_EQ(hw.sound.freq_cache[2], 300);
    EXPECT_EQ(mixer::channel_info(hw, 2).rate, hw.sound.freq_table[300]);
}

TEST_F(Channels, SoundStepReturnsTheNextCounterValueAndWraps) {
    hw.sound.noise_counter_pos = 10;
    // The position moves on before the table is read, so from 10 the value is entry 11, and from
    // 65535 it wraps to entry 0.
    EXPECT_EQ(sound_step(hw), static_cast<uint32_t>(hw.noise.noise_counter_table[11]));
    EXPECT_EQ(hw.sound.noise_counter_pos, 11);
    hw.sound.noise_counter_pos = 65535;
    EXPECT_EQ(sound_step(hw), static_cast<uint32_t>(hw.noise.noise_counter_table[0]));
    EXPECT_EQ(hw.sound.noise_counter_pos, 0);
}

TEST_F(Channels, AChannelIsSilentUntilItsWaveIsUploaded) {
    set_frequency_ports(1, 0x700);
    out(0x88, 0xFF);
    out(0x90, 0x01);
    static int16_t block[2 * 4096];
    mixer::render(hw, block, 4096);
    // The rate, volume and start are all set, but the sample is still flat at 128 from the reset,
    // which is exactly 0 in the output.
    for (int i = 0; i < 2 * 4096; ++i) ASSERT_EQ(block[i], 0) << i;
    // The wave arrives while the channel plays: a square at 15 and 0.
    for (int c = 0; c < 16; ++c) wave_ram_write(hw, c, c < 8 ? 0xFF : 0x00);
    mixer::render(hw, block, 4096);
    const auto [low, high] = std::minmax_element(block, block + 2 * 4096);
    // Steps 15 and 0 become the bytes 248 and 8, which lie 120 above and 120 below the zero line.
    EXPECT_EQ(*high, -*low);  // symmetric about 0
    EXPECT_GT(*high, 0);
}

TEST_F(Channels, AChannelWhoseVolumeWasNeverWrittenIsSilent) {
    // Offsets 16 to 31 of the wave area are channel 2's wave.
    for (int c = 0; c < 16; ++c) wave_ram_write(hw, 16 + c, c < 8 ? 0xFF : 0x00);
    set_frequency_ports(2, 0x700);
    out(0x90, 0x02);
    ASSERT_TRUE(playing(1));
    static int16_t block[2 * 4096];
    mixer::render(hw, block, 4096);
    for (int i = 0; i < 2 * 4096; ++i) ASSERT_EQ(block[i], 0) << i;
    out(0x89, 0x11);  // the quietest volume is heard
    mixer::render(hw, block, 4096);
    EXPECT_GT(*std::max_element(block, block + 2 * 4096), 0);
}

TEST_F(Channels, ToneIsTheChannelRateOverThirtyTwoSteps) {
    // A square wave: 16 steps at 15, 16 at 0.
    out(0x8F, 3);
    for (int c = 0; c < 16; ++c) core::write_internal_ram(hw, 0xC0 + c, c < 8 ? 0xFF : 0x00);
    set_frequency_ports(1, 0x700);  // 12000 Hz: 375 Hz tone
    out(0x88, 0xFF);
    out(0x90, 0x01);
    static int16_t block[2 * 44100];
    mixer::render(hw, block, 44100);
    int rising = 0;
    // Counts upward zero crossings on the left side over one second: 12000 / 32 = 375. The block's
    // ends may cut a wave, hence the tolerance of 1.
    for (int i = 1; i < 44100; ++i)
        if (block[2 * (i - 1)] < 0 && block[2 * i] >= 0) ++rising;
    EXPECT_NEAR(rising, 375, 1);
}
