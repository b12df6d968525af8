#include "sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/scheduler.h"
#include "sound/noise.h"
#include "volarion/machine.h"

namespace volarion::sound {

std::atomic<uint8_t> pcm_enabled{1};
std::atomic<uint8_t> noise_enabled{1};
std::atomic<int32_t> sound_volume{kDefaultVolumeSetting};
std::atomic<int32_t> mixer_mode{mixer::kStereoInterpolating};
std::atomic<int32_t> mixer_rate{44100};
std::atomic<int32_t> mixer_buffer_ms{50};

mixer::Sample tone_samples[kWaveChannels] = {mixer::kNoSample, mixer::kNoSample, mixer::kNoSample,
                                             mixer::kNoSample};
mixer::Sample noise_sample = mixer::kNoSample;

uint8_t wave_shadow[kWaveChannels][kWaveSampleLength];
int32_t freq_table[kFrequencies];
int32_t volume_cache[kMixerChannels] = {-1, -1, -1, -1, -1, -1};
int32_t freq_cache[kMixerChannels] = {-1, -1, -1, -1, -1, -1};
int32_t pan_cache[kMixerChannels] = {-1, -1, -1, -1, -1, -1};

int32_t ch2_freq = 0;
int32_t sweep_freq = 0;
int32_t sweep_amount = 0;
int32_t sweep_time = 0;
int32_t sweep_counter = 0;
int32_t noise_counter_pos = 0;

namespace {

constexpr int kNoiseChannel = 5;
constexpr int kSweepChannel = 2;
// Defaults of every sample: centre, and the mixer volume a channel plays at
// before the program sets one: silence, as the console's volume registers
// (0 after a load) give and as a never-set cache means to the volume
// setting.
constexpr int kSampleVolume = 0;
constexpr int kSamplePan = 0;

std::array<std::array<int32_t, 16>, 16> make_pan_table() {
    std::array<std::array<int32_t, 16>, 16> t{};
    for (int left = 0; left < 16; ++left) {
        for (int right = 0; right < 16; ++right) {
            int32_t b;
            if (left == 0 && right == 0)
                b = 0;
            else if (left == 0)
                b = mixer::kPanRight;
            else if (right == 0)
                b = mixer::kPanLeft;
            else
                b = static_cast<int32_t>(std::lround(2000.0 * std::log10(static_cast<double>(right) / left)));
            t[left][right] = b;
        }
    }
    t[1][11] = 2082;
    t[11][1] = -2082;
    return t;
}

bool valid_channel(int ch) { return ch >= 0 && ch < kMixerChannels; }

mixer::Sample sample_of(int ch) {
    if (ch >= 0 && ch < kWaveChannels) return tone_samples[ch];
    if (ch == kNoiseChannel) return noise_sample;
    return mixer::kNoSample;
}

// Replaces a sample's whole contents with `length` bytes from `data`, or
// with the zero line (silence) when data is null.
void fill_sample(mixer::Sample s, const uint8_t* data, int length) {
    int have = 0;
    uint8_t* p = mixer::sample_lock(s, &have);
    if (!p) return;
    const size_t n = static_cast<size_t>(std::min(have, length));
    if (data)
        std::memcpy(p, data, n);
    else
        std::memset(p, kWaveSilence, n);
    mixer::sample_unlock(s);
}

}  // namespace

const std::array<std::array<int32_t, 16>, 16> pan_table = make_pan_table();

// 67 * 10^(dB / 20) for -12, 0, +2.3, +4.6, +7.0, +9.3 and +11.6 dB.
const std::array<int32_t, kVolumeSettings> kLoudestVolume = {17, 67, 87, 114, 149, 195, 255};

int32_t mixer_volume(int32_t volume) {
    if (volume <= 0) return 0;
    const int setting = std::clamp(sound_volume.load(std::memory_order_relaxed), 0, kVolumeSettings - 1);
    return (std::min(volume, 15) * kLoudestVolume[static_cast<size_t>(setting)] + 7) / 15;
}

void sound_defaults() {
    core::sound_enabled.store(1, std::memory_order_relaxed);
    pcm_enabled.store(1, std::memory_order_relaxed);
    noise_enabled.store(1, std::memory_order_relaxed);
    sound_volume.store(kDefaultVolumeSetting, std::memory_order_relaxed);
    mixer_mode.store(mixer::kStereoInterpolating, std::memory_order_relaxed);
    mixer_rate.store(44100, std::memory_order_relaxed);
    mixer_buffer_ms.store(50, std::memory_order_relaxed);
    for (int f = 0; f < kFrequencies; ++f) freq_table[f] = static_cast<int32_t>(kCpuClockHz) / (kFrequencies - f);
}

void sound_start() {
    mixer::set_mixer(mixer_mode.load(std::memory_order_relaxed));
    mixer::set_buffer_size(mixer_buffer_ms.load(std::memory_order_relaxed));
    // The software mixer always opens, so there is nothing to retry.
    const int rate = mixer_rate.load(std::memory_order_relaxed);
    mixer::init(rate, mixer::kChannels);
    for (int i = 0; i < kWaveChannels; ++i) {
        tone_samples[i] = mixer::sample_alloc(i, kWaveSampleLength, rate, kSampleVolume, kSamplePan);
        channel_reset(i);
    }
    noise_sample = mixer::sample_alloc(kNoiseChannel, kNoiseLength, rate, kSampleVolume, kSamplePan);
    channel_reset(kNoiseChannel);
    build_noise_tables();
}

void sweep_restart() {
    set_channel_frequency(kSweepChannel, ch2_freq);
    sweep_freq = ch2_freq;
}

void sound_close() {
    for (int c = 0; c < kMixerChannels; ++c) mixer::stop(c);
    for (mixer::Sample& s : tone_samples) {
        mixer::sample_free(s);
        s = mixer::kNoSample;
    }
    mixer::sample_free(noise_sample);
    noise_sample = mixer::kNoSample;
    mixer::close();
}

void sound_pause(uint8_t flag) {
    if (flag != 0) {
        mixer::set_paused(mixer::kAllChannels, true);
        return;
    }
    if (core::sound_enabled.load(std::memory_order_relaxed) == 0) return;
    if (noise_enabled.load(std::memory_order_relaxed)) mixer::set_paused(kNoiseChannel, false);
    if (pcm_enabled.load(std::memory_order_relaxed))
        for (int c = 0; c < kWaveChannels; ++c) mixer::set_paused(c, false);
}

void apply_master_volume() {
    // A channel never given a volume has -1 in the cache: silence.
    for (int c = 0; c < kMixerChannels; ++c) mixer::set_volume(c, mixer_volume(volume_cache[c]));
}

void channel_reset(int ch) {
    if (!valid_channel(ch)) return;
    volume_cache[ch] = -1;
    freq_cache[ch] = -1;
    pan_cache[ch] = -1;
    if (ch == 4) return;
    // With the caches emptied the mixer channel goes back to its sample's
    // defaults too, so that what it plays matches "nothing sent yet".
    mixer::clear_channel(ch);
    int length = kNoiseLength;
    if (ch < kWaveChannels) {
        std::memset(wave_shadow[ch], kWaveSilence, kWaveSampleLength);
        length = kWaveSampleLength;
    }
    // Until its first upload the mixer sample sits on the zero line, so a
    // channel started before its wave is written plays exactly 0.
    fill_sample(sample_of(ch), nullptr, length);
}

void channel_start(int ch) {
    if (ch == kNoiseChannel) {
        if (noise_enabled.load(std::memory_order_relaxed)) mixer::play(kNoiseChannel, noise_sample);
    } else if (ch >= 0 && ch < kWaveChannels) {
        if (pcm_enabled.load(std::memory_order_relaxed)) {
            mixer::play(ch, tone_samples[ch]);
            // A channel whose frequency was never written since reset plays
            // at its sample's default rate, mixer_rate.
            if (freq_cache[ch] >= 0) mixer::set_frequency(ch, freq_table[freq_cache[ch]]);
        }
    }
}

void channel_stop(int ch) { mixer::stop(ch); }

void set_channel_frequency(int ch, int f) {
    if (!valid_channel(ch)) return;
    f &= kFrequencies - 1;
    if (f == freq_cache[ch]) return;
    freq_cache[ch] = f;
    if (ch == kSweepChannel) {
        ch2_freq = f;
        sweep_freq = f;
    }
    mixer::set_frequency(ch, std::clamp(freq_table[f], kMinRate, kMaxRate));
}

void set_channel_volume(int ch, int left, int right) {
    if (!valid_channel(ch)) return;
    left &= 15;
    right &= 15;
    const int32_t v = std::max(left, right);
    if (v != volume_cache[ch]) {
        volume_cache[ch] = v;
        mixer::set_volume(ch, mixer_volume(v));
    }
    // The mixer's pan is the balance itself, in hundredths of a decibel.
    const int32_t b = pan_table[left][right];
    if (b != pan_cache[ch]) {
        pan_cache[ch] = b;
        mixer::set_pan(ch, b);
    }
}

void upload_sample(int ch, int mode) {
    if (ch >= 0 && ch < kWaveChannels)
        fill_sample(tone_samples[ch], wave_shadow[ch], kWaveSampleLength);
    else if (ch == kNoiseChannel)
        fill_sample(noise_sample, noise_tables[mode & (kNoiseModes - 1)], kNoiseLength);
}

void wave_ram_write(int index, uint8_t value) {
    const int ch = (index >> 4) & 3;
    const int c = index & 15;
    const uint8_t low = static_cast<uint8_t>((value & 15) * kWaveStep + kWaveLow);
    const uint8_t high = static_cast<uint8_t>((value >> 4) * kWaveStep + kWaveLow);
    for (int k = 0; k < 32; ++k) {
        wave_shadow[ch][2 * c + 32 * k] = low;
        wave_shadow[ch][2 * c + 1 + 32 * k] = high;
    }
    // The mixer hears a new waveform once its last byte is written.
    if (c == 15) upload_sample(ch, 0);
}

uint32_t sound_step() {
    if (sweep_amount != 0 && (core::io_ports[0x90] & 0x40)) {
        if (sweep_counter < 0) {
            sweep_counter = sweep_time;
            sweep_freq = (sweep_freq + sweep_amount) & (kFrequencies - 1);
            mixer::set_frequency(kSweepChannel, freq_table[sweep_freq]);
        }
        --sweep_counter;
    }
    if (++noise_counter_pos >= kNoiseLength) noise_counter_pos = 0;
    return static_cast<uint32_t>(noise_counter_table[noise_counter_pos]);
}

}  // namespace volarion::sound
