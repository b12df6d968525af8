// A small software mixer: up to 32 channels, each playing a looping unsigned
// 8-bit mono sample at its own rate, volume and pan, mixed into 16-bit
// stereo at the output rate whenever the audio output asks for a block.
//
// Threads. One thread drives the channels and samples (the emulation
// thread); another may call render(hw) at the same time (the audio device).
// Every update takes a short internal lock that render(hw) also takes for
// each block of at most kRenderChunk frames, so a channel change or a
// sample upload is heard from the next block on. Nothing allocates: the
// sample memory is static.
//
// Scales.
// - Volume: 0 (silent) to 255 (full scale, an 8-bit sample peak becomes a
//   16-bit peak), linear in amplitude. Values outside 0..255 are clamped.
// - Pan: the balance in hundredths of a decibel, -10000 to 10000. A
//   negative pan attenuates the right side by -pan/100 dB, a positive pan
//   the left side by pan/100 dB; the other side keeps the full volume;
//   -10000 and 10000 silence one side completely. 0 is the centre.
// - Rate: the sample rate a channel plays its sample at, in Hz (0 stops it
//   advancing). Any rate is accepted; it may exceed the output rate.
//
// A channel keeps the rate, volume and pan last set on it across stops and
// plays; a property never set since init(hw) (or since clear_channel(hw)) takes
// the default of the sample the channel is playing.
#pragma once

#include <cstdint>
#include <mutex>

namespace volarion::core {
class StateWriter;
class StateReader;
struct Core;
}  // namespace volarion::core

namespace volarion::sound::mixer {

inline constexpr int kChannels = 32;
inline constexpr int kAllChannels = -3;  // channel argument: every channel
inline constexpr int kMaxSamples = 8;
inline constexpr int kMaxSampleLength = 65536;
inline constexpr int kMaxVolume = 255;
inline constexpr int kPanLeft = -10000;
inline constexpr int kPanRight = 10000;
inline constexpr int kRenderChunk = 256;

// Mixer modes. In the two mono modes both output sides carry the same mix
// and pan has no effect.
inline constexpr int kMonoNearest = 8;           // mono, non-interpolating
inline constexpr int kMonoInterpolating = 9;     // mono, linear interpolation
inline constexpr int kStereoInterpolating = 10;  // stereo, linear interpolation

using Sample = int;
inline constexpr Sample kNoSample = -1;

struct SampleSlot {
    bool used;
    int length;
    int default_rate;
    int default_volume;
    int default_pan;
};

struct Channel {
    bool playing;
    bool paused;
    Sample sample;
    // Settings made on the channel; -1 / has_pan false = not set, use the
    // sample's default.
    int rate;
    int volume;
    int pan;
    bool has_pan;
    // Derived for the render loop.
    uint64_t position;  // 32.32 fixed point, in sample bytes
    uint64_t step;      // position increment per output frame
    int64_t gain_left;  // Q16, 65536 = full scale
    int64_t gain_right;
};

// Settings taken by the next init(hw). An unknown mode selects
// kMonoInterpolating.
void set_mixer(core::Core& hw, int mode);
// Length of the audio output's buffer in milliseconds; the mixer only keeps
// it for the output (it renders whatever is asked for).
void set_buffer_size(core::Core& hw, int milliseconds);

// Opens the mixer at `rate` Hz output with `channels` channels (1-32).
// Cannot fail: a rate outside 8000-384000 Hz opens at 44100 Hz. An open
// mixer is closed first. All channels start stopped with no settings.
void init(core::Core& hw, int rate, int channels);
// Stops every channel, frees every sample; render(hw) then gives silence.
void close(core::Core& hw);
bool is_open(core::Core& hw);
int output_rate(core::Core& hw);
int buffer_ms(core::Core& hw);
int mode(core::Core& hw);

// Allocates sample slot `index` (0..kMaxSamples-1) of `length` bytes
// (1..kMaxSampleLength), zero-filled, with the defaults a channel playing
// it takes. Returns the handle, or kNoSample when the mixer is closed or
// the arguments are out of range. A slot already in use is freed first.
Sample sample_alloc(core::Core& hw, int index, int length, int default_rate, int default_volume, int default_pan);
void sample_free(core::Core& hw, Sample sample);
// Gives writable access to the whole sample, holding its current contents.
// The changes are heard once sample_unlock(hw) is called, also by channels
// playing the sample. Returns null for an invalid handle; `length` (may be
// null) receives the sample's length.
uint8_t* sample_lock(core::Core& hw, Sample sample, int* length);
void sample_unlock(core::Core& hw, Sample sample);

// Starts `sample` looping from its beginning on `channel`, unpaused,
// replacing whatever the channel played.
void play(core::Core& hw, int channel, Sample sample);
// Silences a channel (or every channel with kAllChannels).
void stop(core::Core& hw, int channel);
void set_frequency(core::Core& hw, int channel, int rate);
void set_volume(core::Core& hw, int channel, int volume);
void set_pan(core::Core& hw, int channel, int pan);
// A paused channel keeps its position and resumes from it.
void set_paused(core::Core& hw, int channel, bool paused);
// Forgets the rate, volume and pan set on the channel, so that it takes its
// sample's defaults again.
void clear_channel(core::Core& hw, int channel);

// Fills `frames` stereo frames (left, right interleaved) at the output rate.
void render(core::Core& hw, int16_t* out, int frames);

// What a channel is doing, for front ends and tests.
struct ChannelInfo {
    bool playing;
    bool paused;
    Sample sample;
    int rate;    // effective rate in Hz
    int volume;  // effective volume 0..255
    int pan;     // effective pan
    uint32_t position;  // current sample byte
};
ChannelInfo channel_info(core::Core& hw, int channel);

// Number of calls of each kind made since init(hw) (calls on a closed mixer
// and calls with an invalid channel included).
struct Stats {
    uint32_t plays;
    uint32_t stops;
    uint32_t frequencies;
    uint32_t volumes;
    uint32_t pans;
    uint32_t pauses;
    uint32_t uploads;  // sample_unlock calls
};
Stats stats(core::Core& hw);

// Save states: every channel's playing state, settings and position, and
// the bytes of every sample slot in use. The slots themselves (which are in
// use, their lengths and defaults) are the ones the sound block allocated,
// the same for every state of a cartridge. The output rate and mode stay
// those the mixer was opened with. after_load recomputes what the render
// loop derives (steps, gains, the loop guard, the staging copies).
void serialize(core::Core& hw, core::StateWriter& w);
void serialize(core::Core& hw, core::StateReader& r);
void after_load(core::Core& hw);

inline constexpr int kDefaultRate = 44100;

// A mixer: its settings, samples, channels and the accumulators of one
// render chunk. One belongs to each machine.
struct MixerState {
    std::mutex lock_;
    // Settings for the next init.
    int pending_mode = kMonoInterpolating;
    int buffer_milliseconds = 50;
    bool open_ = false;
    int out_rate = kDefaultRate;
    int active_mode = kMonoInterpolating;
    int channel_count = 0;
    SampleSlot slots[kMaxSamples] = {};
    // live: what render(hw) reads, guarded by lock_, with the sample's first
    // byte repeated after its last so that interpolation past the last byte
    // reads the loop's start without a test. staging: the caller's copy,
    // handed out by sample_lock and copied into live by sample_unlock.
    uint8_t live[kMaxSamples][kMaxSampleLength + 1] = {};
    uint8_t staging[kMaxSamples][kMaxSampleLength] = {};
    Channel channels[kChannels] = {};
    Stats counters = {};
    int64_t mix_left[kRenderChunk] = {};
    int64_t mix_right[kRenderChunk] = {};
};

}  // namespace volarion::sound::mixer
