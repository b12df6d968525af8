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

namespace volarion::sound {

// Settings written by the window thread; sound_defaults gives their initial
// values (sound_enabled itself lives with the scheduler).
extern std::atomic<uint8_t> pcm_enabled;      // wave channels may start and resume
extern std::atomic<uint8_t> noise_enabled;    // the noise channel may start and resume
extern std::atomic<int32_t> sound_volume;     // 0-6: volume setting (kLoudestVolume), default 1
extern std::atomic<int32_t> mixer_mode;       // 8, 9 or 10, taken by the next sound_start
extern std::atomic<int32_t> mixer_rate;       // output rate in Hz, also every sample's default rate
extern std::atomic<int32_t> mixer_buffer_ms;  // audio output buffer length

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

// Mixer sample handles of mixer channels 0-3 and 5; kNoSample until
// sound_start.
extern mixer::Sample tone_samples[kWaveChannels];
extern mixer::Sample noise_sample;

extern uint8_t wave_shadow[kWaveChannels][kWaveSampleLength];
extern int32_t freq_table[kFrequencies];
extern int32_t volume_cache[kMixerChannels];
extern int32_t freq_cache[kMixerChannels];
extern int32_t pan_cache[kMixerChannels];
// Balance of a left/right volume pair in hundredths of a decibel.
extern const std::array<std::array<int32_t, 16>, 16> pan_table;
// Mixer volume of channel volume 0-15 (-1: never set, silence) at the
// current volume setting.
int32_t mixer_volume(int32_t volume);

// Channel-3 sweep. sweep_amount and sweep_time are written by ports 0x8C
// and 0x8D. None of these is reset between runs.
extern int32_t ch2_freq;
extern int32_t sweep_freq;
extern int32_t sweep_amount;
extern int32_t sweep_time;
extern int32_t sweep_counter;
extern int32_t noise_counter_pos;

void sound_defaults();
void sound_start();
void sweep_restart();
void sound_close();
void sound_pause(uint8_t flag);
void apply_master_volume();
void channel_reset(int ch);
void channel_start(int ch);
void channel_stop(int ch);
void set_channel_frequency(int ch, int f);
void set_channel_volume(int ch, int left, int right);
void upload_sample(int ch, int mode);
void wave_ram_write(int index, uint8_t value);
uint32_t sound_step();

}  // namespace volarion::sound
