// The console's four sound channels played on mixer channels 0-5: channels
// 1-4 as looping wave samples on mixer channels 0-3, channel 4's noise on
// mixer channel 5. Mixer channel 4 is reserved and never plays.
//
// Each wave channel is a 1024-byte sample holding its 32-step waveform 32
// times over, played at 3,072,000 / (2048 - f) Hz for frequency value f, so
// the channel's tone is that rate / 32. Mixer calls are made only on a
// change: frequency, volume and balance go through per-channel caches in
// which -1 means nothing sent yet.
//
// Levels. A 4-bit wave value v becomes the sample byte 16v + 8 (8 to 248),
// symmetric about the mixer's zero line 128, so a wave has no offset and a
// silent sample (all 128) outputs exactly 0; starting a channel or switching
// it off never steps the output further than half the wave's own swing.
// A channel volume 0-15 is linear in amplitude: volume 15 at the default
// volume setting is mixer volume kLoudestVolume[1] = 67, which puts the
// wave's peak (120 of 128) at 8071 of 32767, -12.2 dBFS, so all four
// channels at their loudest sum to 32285 and never reach full scale. The
// other settings scale that (kLoudestVolume); the -1 of a never-set cache
// is silence. The balance in hundredths of a decibel is the mixer's pan as
// it stands: the quieter side is attenuated by that much, which in stereo
// reproduces the ratio of the two console volumes. A wave channel started
// before any frequency write plays at its sample's default rate,
// mixer_rate.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "sound/mixer.h"

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::sound {

inline constexpr int kMixerChannels = 6;
inline constexpr int kWaveChannels = 4;
inline constexpr int kWaveSampleLength = 1024;
inline constexpr int kFrequencies = 2048;
// Sample byte of a 4-bit wave value v: v * kWaveStep + kWaveLow, so 8 to
// 248; kWaveSilence, the mixer's zero line, lies midway between 7 and 8.
inline constexpr uint8_t kWaveLow = 8;
inline constexpr uint8_t kWaveStep = 16;
inline constexpr uint8_t kWaveSilence = 128;
inline constexpr int kVolumeSettings = 7;
inline constexpr int kDefaultVolumeSetting = 1;
// Mixer volume of a channel at volume 15 for each volume setting: from a
// quarter of the default's amplitude (-12 dB) at 0 through the default 67
// at 1, then about 2.3 dB a step up to the mixer's full 255 at 6. Settings
// above the default can clip when several channels play loud at once.
extern const std::array<int32_t, kVolumeSettings> kLoudestVolume;
// Limits set_channel_frequency puts on the rate it hands to the mixer.
inline constexpr int kMinRate = 100;
inline constexpr int kMaxRate = 100000;

// Balance of a left/right volume pair in hundredths of a decibel.
extern const std::array<std::array<int32_t, 16>, 16> pan_table;
// Mixer volume of channel volume 0-15 (-1: never set, silence) at the
// current volume setting.
int32_t mixer_volume(core::Core& hw, int32_t volume);

// The sound channels of one machine.
struct SoundState {
    // Settings; sound_defaults gives their initial values (the sound switch
    // itself lives with the scheduler).
    std::atomic<uint8_t> pcm_enabled{1};      // wave channels may start and resume
    std::atomic<uint8_t> noise_enabled{1};    // the noise channel may start and resume
    std::atomic<int32_t> sound_volume{kDefaultVolumeSetting};  // 0-6: volume setting (kLoudestVolume)
    std::atomic<int32_t> mixer_mode{mixer::kStereoInterpolating};  // 8, 9 or 10, taken by the next sound_start
    std::atomic<int32_t> mixer_rate{44100};   // output rate in Hz, also every sample's default rate
    std::atomic<int32_t> mixer_buffer_ms{50}; // audio output buffer length

    // Mixer sample handles of mixer channels 0-3 and 5; kNoSample until
    // sound_start.
    mixer::Sample tone_samples[kWaveChannels] = {mixer::kNoSample, mixer::kNoSample, mixer::kNoSample,
                                                 mixer::kNoSample};
    mixer::Sample noise_sample = mixer::kNoSample;

    uint8_t wave_shadow[kWaveChannels][kWaveSampleLength] = {};
    int32_t freq_table[kFrequencies] = {};
    int32_t volume_cache[kMixerChannels] = {-1, -1, -1, -1, -1, -1};
    int32_t freq_cache[kMixerChannels] = {-1, -1, -1, -1, -1, -1};
    int32_t pan_cache[kMixerChannels] = {-1, -1, -1, -1, -1, -1};

    // Channel-3 sweep. sweep_amount and sweep_time are written by ports
    // 0x8C and 0x8D.
    int32_t ch2_freq = 0;
    int32_t sweep_freq = 0;
    int32_t sweep_amount = 0;
    int32_t sweep_time = 0;
    int32_t sweep_counter = 0;
    int32_t noise_counter_pos = 0;
};

void sound_defaults(core::Core& hw);
void sound_start(core::Core& hw);
void sweep_restart(core::Core& hw);
void sound_close(core::Core& hw);
void sound_pause(core::Core& hw, uint8_t flag);
void apply_master_volume(core::Core& hw);
void channel_reset(core::Core& hw, int ch);
void channel_start(core::Core& hw, int ch);
void channel_stop(core::Core& hw, int ch);
void set_channel_frequency(core::Core& hw, int ch, int f);
void set_channel_volume(core::Core& hw, int ch, int left, int right);
void upload_sample(core::Core& hw, int ch, int mode);
void wave_ram_write(core::Core& hw, int index, uint8_t value);
uint32_t sound_step(core::Core& hw);

}  // namespace volarion::sound
