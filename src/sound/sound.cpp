#include "core/core.h"
#include "sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/scheduler.h"
#include "io/port_map.h"
#include "sound/noise.h"
#include "volarion/machine.h"

namespace volarion::sound {


namespace {

constexpr int kNoiseChannel = 5;
constexpr int kSweepChannel = 2;
// Channel control bit 6: channel 3 sweeps its frequency.
constexpr uint8_t kSweepOn = 0x40;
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

bool valid_channel(core::Core&, int ch) { return ch >= 0 && ch < kMixerChannels; }

mixer::Sample sample_of(core::Core& hw, int ch) {
    if (ch >= 0 && ch < kWaveChannels) return hw.sound.tone_samples[ch];
    if (ch == kNoiseChannel) return hw.sound.noise_sample;
    return mixer::kNoSample;
}

// Replaces a sample's whole contents with `length` bytes from `data`, or
// with the zero line (silence) when data is null.
void fill_sample(core::Core& hw, mixer::Sample s, const uint8_t* data, int length) {
    int have = 0;
    uint8_t* p = mixer::sample_lock(hw, s, &have);
    if (!p) return;
    const size_t n = static_cast<size_t>(std::min(have, length));
    if (data)
        std::memcpy(p, data, n);
    else
        std::memset(p, kWaveSilence, n);
    mixer::sample_unlock(hw, s);
}

}  // namespace

const std::array<std::array<int32_t, 16>, 16> pan_table = make_pan_table();

// 67 * 10^(dB / 20) for -12, 0, +2.3, +4.6, +7.0, +9.3 and +11.6 dB.
const std::array<int32_t, kVolumeSettings> kLoudestVolume = {17, 67, 87, 114, 149, 195, 255};

int32_t mixer_volume(core::Core& hw, int32_t volume) {
    if (volume <= 0) return 0;
    const int setting = std::clamp(hw.sound.sound_volume.load(std::memory_order_relaxed), 0, kVolumeSettings - 1);
    return (std::min(volume, 15) * kLoudestVolume[static_cast<size_t>(setting)] + 7) / 15;
}

void sound_defaults(core::Core& hw) {
    hw.sched.sound_enabled.store(1, std::memory_order_relaxed);
    hw.sound.pcm_enabled.store(1, std::memory_order_relaxed);
    hw.sound.noise_enabled.store(1, std::memory_order_relaxed);
    hw.sound.sound_volume.store(kDefaultVolumeSetting, std::memory_order_relaxed);
    hw.sound.mixer_mode.store(mixer::kStereoInterpolating, std::memory_order_relaxed);
    hw.sound.mixer_rate.store(44100, std::memory_order_relaxed);
    hw.sound.mixer_buffer_ms.store(50, std::memory_order_relaxed);
    for (int f = 0; f < kFrequencies; ++f) hw.sound.freq_table[f] = static_cast<int32_t>(kCpuClockHz) / (kFrequencies - f);
}

void sound_start(core::Core& hw) {
    mixer::set_mixer(hw, hw.sound.mixer_mode.load(std::memory_order_relaxed));
    mixer::set_buffer_size(hw, hw.sound.mixer_buffer_ms.load(std::memory_order_relaxed));
    // The software mixer always opens, so there is nothing to retry.
    const int rate = hw.sound.mixer_rate.load(std::memory_order_relaxed);
    mixer::init(hw, rate, mixer::kChannels);
    for (int i = 0; i < kWaveChannels; ++i) {
        hw.sound.tone_samples[i] = mixer::sample_alloc(hw, i, kWaveSampleLength, rate, kSampleVolume, kSamplePan);
        channel_reset(hw, i);
    }
    hw.sound.noise_sample = mixer::sample_alloc(hw, kNoiseChannel, kNoiseLength, rate, kSampleVolume, kSamplePan);
    channel_reset(hw, kNoiseChannel);
    build_noise_tables(hw);
}

void sweep_restart(core::Core& hw) {
    set_channel_frequency(hw, kSweepChannel, hw.sound.ch2_freq);
    hw.sound.sweep_freq = hw.sound.ch2_freq;
}

void sound_close(core::Core& hw) {
    for (int c = 0; c < kMixerChannels; ++c) mixer::stop(hw, c);
    for (mixer::Sample& s : hw.sound.tone_samples) {
        mixer::sample_free(hw, s);
        s = mixer::kNoSample;
    }
    mixer::sample_free(hw, hw.sound.noise_sample);
    hw.sound.noise_sample = mixer::kNoSample;
    mixer::close(hw);
}

void sound_pause(core::Core& hw, uint8_t flag) {
    if (flag != 0) {
        mixer::set_paused(hw, mixer::kAllChannels, true);
        return;
    }
    if (hw.sched.sound_enabled.load(std::memory_order_relaxed) == 0) return;
    if (hw.sound.noise_enabled.load(std::memory_order_relaxed)) mixer::set_paused(hw, kNoiseChannel, false);
    if (hw.sound.pcm_enabled.load(std::memory_order_relaxed))
        for (int c = 0; c < kWaveChannels; ++c) mixer::set_paused(hw, c, false);
}

void apply_master_volume(core::Core& hw) {
    // A channel never given a volume has -1 in the cache: silence.
    for (int c = 0; c < kMixerChannels; ++c) mixer::set_volume(hw, c, mixer_volume(hw, hw.sound.volume_cache[c]));
}

void channel_reset(core::Core& hw, int ch) {
    if (!valid_channel(hw, ch)) return;
    hw.sound.volume_cache[ch] = -1;
    hw.sound.freq_cache[ch] = -1;
    hw.sound.pan_cache[ch] = -1;
    if (ch == 4) return;
    // With the caches emptied the mixer channel goes back to its sample's
    // defaults too, so that what it plays matches "nothing sent yet".
    mixer::clear_channel(hw, ch);
    int length = kNoiseLength;
    if (ch < kWaveChannels) {
        std::memset(hw.sound.wave_shadow[ch], kWaveSilence, kWaveSampleLength);
        length = kWaveSampleLength;
    }
    // Until its first upload the mixer sample sits on the zero line, so a
    // channel started before its wave is written plays exactly 0.
    fill_sample(hw, sample_of(hw, ch), nullptr, length);
}

void channel_start(core::Core& hw, int ch) {
    if (ch == kNoiseChannel) {
        if (hw.sound.noise_enabled.load(std::memory_order_relaxed)) mixer::play(hw, kNoiseChannel, hw.sound.noise_sample);
    } else if (ch >= 0 && ch < kWaveChannels) {
        if (hw.sound.pcm_enabled.load(std::memory_order_relaxed)) {
            mixer::play(hw, ch, hw.sound.tone_samples[ch]);
            // A channel whose frequency was never written since reset plays
            // at its sample's default rate, mixer_rate.
            if (hw.sound.freq_cache[ch] >= 0) mixer::set_frequency(hw, ch, hw.sound.freq_table[hw.sound.freq_cache[ch]]);
        }
    }
}

void channel_stop(core::Core& hw, int ch) { mixer::stop(hw, ch); }

void set_channel_frequency(core::Core& hw, int ch, int f) {
    if (!valid_channel(hw, ch)) return;
    f &= kFrequencies - 1;
    if (f == hw.sound.freq_cache[ch]) return;
    hw.sound.freq_cache[ch] = f;
    if (ch == kSweepChannel) {
        hw.sound.ch2_freq = f;
        hw.sound.sweep_freq = f;
    }
    mixer::set_frequency(hw, ch, std::clamp(hw.sound.freq_table[f], kMinRate, kMaxRate));
}

void set_channel_volume(core::Core& hw, int ch, int left, int right) {
    if (!valid_channel(hw, ch)) return;
    left &= 15;
    right &= 15;
    const int32_t v = std::max(left, right);
    if (v != hw.sound.volume_cache[ch]) {
        hw.sound.volume_cache[ch] = v;
        mixer::set_volume(hw, ch, mixer_volume(hw, v));
    }
    // The mixer's pan is the balance itself, in hundredths of a decibel.
    const int32_t b = pan_table[left][right];
    if (b != hw.sound.pan_cache[ch]) {
        hw.sound.pan_cache[ch] = b;
        mixer::set_pan(hw, ch, b);
    }
}

void upload_sample(core::Core& hw, int ch, int mode) {
    if (ch >= 0 && ch < kWaveChannels)
        fill_sample(hw, hw.sound.tone_samples[ch], hw.sound.wave_shadow[ch], kWaveSampleLength);
    else if (ch == kNoiseChannel)
        fill_sample(hw, hw.sound.noise_sample, hw.noise.noise_tables[mode & (kNoiseModes - 1)], kNoiseLength);
}

void wave_ram_write(core::Core& hw, int index, uint8_t value) {
    const int ch = (index >> 4) & 3;
    const int c = index & 15;
    const uint8_t low = static_cast<uint8_t>((value & 15) * kWaveStep + kWaveLow);
    const uint8_t high = static_cast<uint8_t>((value >> 4) * kWaveStep + kWaveLow);
    for (int k = 0; k < 32; ++k) {
        hw.sound.wave_shadow[ch][2 * c + 32 * k] = low;
        hw.sound.wave_shadow[ch][2 * c + 1 + 32 * k] = high;
    }
    // The mixer hears a new waveform once its last byte is written.
    if (c == 15) upload_sample(hw, ch, 0);
}

uint32_t sound_step(core::Core& hw) {
    if (hw.sound.sweep_amount != 0 && (hw.mem.io_ports[io::kPortChannelControl] & kSweepOn)) {
        if (hw.sound.sweep_counter < 0) {
            hw.sound.sweep_counter = hw.sound.sweep_time;
            hw.sound.sweep_freq = (hw.sound.sweep_freq + hw.sound.sweep_amount) & (kFrequencies - 1);
            mixer::set_frequency(hw, kSweepChannel, hw.sound.freq_table[hw.sound.sweep_freq]);
        }
        --hw.sound.sweep_counter;
    }
    if (++hw.sound.noise_counter_pos >= kNoiseLength) hw.sound.noise_counter_pos = 0;
    return static_cast<uint32_t>(hw.noise.noise_counter_table[hw.sound.noise_counter_pos]);
}

}  // namespace volarion::sound
