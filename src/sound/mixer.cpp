#include "core/core.h"
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/serialize.h"

namespace volarion::sound::mixer {

namespace {

constexpr int kFracBits = 32;



// live: what render(hw) reads, guarded by lock_. staging: the caller's copy,
// handed out by sample_lock and copied into live by sample_unlock.


// Accumulators of one render chunk.

bool valid_channel(core::Core& hw, int ch) { return ch >= 0 && ch < hw.mixer.channel_count; }
bool valid_sample(core::Core& hw, Sample s) { return s >= 0 && s < kMaxSamples && hw.mixer.slots[s].used; }

const SampleSlot* slot_of(core::Core& hw, const Channel& c) { return valid_sample(hw, c.sample) ? &hw.mixer.slots[c.sample] : nullptr; }

int effective_rate(core::Core& hw, const Channel& c) {
    if (c.rate >= 0) return c.rate;
    const SampleSlot* s = slot_of(hw, c);
    return s ? s->default_rate : hw.mixer.out_rate;
}
int effective_volume(core::Core& hw, const Channel& c) {
    if (c.volume >= 0) return c.volume;
    const SampleSlot* s = slot_of(hw, c);
    return s ? s->default_volume : kMaxVolume;
}
int effective_pan(core::Core& hw, const Channel& c) {
    if (c.has_pan) return c.pan;
    const SampleSlot* s = slot_of(hw, c);
    return s ? s->default_pan : 0;
}

// Amplitude factor 10^(-attenuation/2000) of a side attenuated by
// `hundredths` of a decibel, in Q16; the ends of the scale are silence.
int64_t attenuation_q16(int hundredths) {
    if (hundredths <= 0) return 65536;
    if (hundredths >= kPanRight) return 0;
    return std::llround(65536.0 * std::pow(10.0, -hundredths / 2000.0));
}

// Repeats the live sample's first byte after its last (see MixerState::live).
void set_loop_guard(MixerState& m, Sample s) { m.live[s][m.slots[s].length] = m.live[s][0]; }

void update_derived(core::Core& hw, Channel& c) {
    c.step = (static_cast<uint64_t>(effective_rate(hw, c)) << kFracBits) / static_cast<uint64_t>(hw.mixer.out_rate);
    const int64_t gain = (static_cast<int64_t>(effective_volume(hw, c)) * 65536 + kMaxVolume / 2) / kMaxVolume;
    if (hw.mixer.active_mode == kStereoInterpolating) {
        const int pan = effective_pan(hw, c);
        c.gain_left = gain * attenuation_q16(pan) / 65536;
        c.gain_right = gain * attenuation_q16(-pan) / 65536;
    } else {
        c.gain_left = c.gain_right = gain;
    }
}

void reset_channel(core::Core& hw, Channel& c) {
    c = Channel{};
    c.sample = kNoSample;
    c.rate = -1;
    c.volume = -1;
    c.has_pan = false;
    update_derived(hw, c);
}

void stop_channel(Channel& c) {
    c.playing = false;
    c.paused = false;
}

// Applies f to the channel, or to every channel for kAllChannels.
template <typename F>
void for_channels(core::Core& hw, int ch, F f) {
    if (ch == kAllChannels) {
        for (int i = 0; i < hw.mixer.channel_count; ++i) f(hw.mixer.channels[i]);
    } else if (valid_channel(hw, ch)) {
        f(hw.mixer.channels[ch]);
    }
}

void free_slot(core::Core& hw, Sample s) {
    for (int i = 0; i < hw.mixer.channel_count; ++i) {
        if (hw.mixer.channels[i].sample == s) {
            stop_channel(hw.mixer.channels[i]);
            hw.mixer.channels[i].sample = kNoSample;
            update_derived(hw, hw.mixer.channels[i]);
        }
    }
    hw.mixer.slots[s] = SampleSlot{};
}

// Mixes the channel's next `frames` output frames into the chunk's
// accumulators (only the left one when Stereo is false). The channel's
// settings are copied to locals so that the stores into the accumulators
// cannot make the compiler reload them every frame.
template <bool Interpolate, bool Stereo>
void mix_channel(MixerState& m, Channel& c, int frames) {
    const uint8_t* data = m.live[c.sample];
    const uint32_t length = static_cast<uint32_t>(m.slots[c.sample].length);
    const uint64_t end = static_cast<uint64_t>(length) << kFracBits;
    const uint64_t step = c.step;
    const int64_t gain_left = c.gain_left;
    const int64_t gain_right = c.gain_right;
    int64_t* left = m.mix_left;
    int64_t* right = m.mix_right;
    uint64_t pos = c.position;
    for (int i = 0; i < frames; ++i) {
        const uint32_t index = static_cast<uint32_t>(pos >> kFracBits);
        int64_t value = static_cast<int64_t>(data[index]) << 16;
        if constexpr (Interpolate) {
            // data[length] repeats data[0]: the byte after the last is the loop's start.
            const int64_t frac = static_cast<int64_t>((pos >> (kFracBits - 16)) & 0xFFFF);
            value += (static_cast<int64_t>(data[index + 1]) - data[index]) * frac;
        }
        value -= int64_t{128} << 16;  // unsigned 8-bit: 128 is the zero line
        left[i] += value * gain_left;
        if constexpr (Stereo) right[i] += value * gain_right;
        pos += step;
        if (pos >= end) pos %= end;
    }
    c.position = pos;
}

using MixFn = void (*)(MixerState&, Channel&, int);
// By [interpolating][stereo]; the stereo mode always interpolates.
constexpr MixFn kMixFns[2][2] = {{mix_channel<false, false>, mix_channel<false, true>},
                                 {mix_channel<true, false>, mix_channel<true, true>}};

int16_t to_output(int64_t acc) {
    // acc: 8-bit sample units in Q16 times a Q16 gain; one 8-bit step is 256
    // output steps.
    const int64_t v = acc / (int64_t{1} << 24);
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

}  // namespace

void set_mixer(core::Core& hw, int mode) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    hw.mixer.pending_mode = mode;
}

void set_buffer_size(core::Core& hw, int milliseconds) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    hw.mixer.buffer_milliseconds = std::clamp(milliseconds, 1, 1000);
}

void init(core::Core& hw, int rate, int channels_wanted) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    for (int s = 0; s < kMaxSamples; ++s) hw.mixer.slots[s] = SampleSlot{};
    hw.mixer.out_rate = (rate >= 8000 && rate <= 384000) ? rate : kDefaultRate;
    hw.mixer.active_mode = (hw.mixer.pending_mode == kMonoNearest || hw.mixer.pending_mode == kMonoInterpolating ||
                   hw.mixer.pending_mode == kStereoInterpolating)
                      ? hw.mixer.pending_mode
                      : kMonoInterpolating;
    hw.mixer.channel_count = std::clamp(channels_wanted, 1, kChannels);
    for (Channel& c : hw.mixer.channels) reset_channel(hw, c);
    hw.mixer.counters = Stats{};
    hw.mixer.open_ = true;
}

void close(core::Core& hw) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    for (Channel& c : hw.mixer.channels) reset_channel(hw, c);
    for (int s = 0; s < kMaxSamples; ++s) hw.mixer.slots[s] = SampleSlot{};
    hw.mixer.open_ = false;
}

bool is_open(core::Core& hw) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    return hw.mixer.open_;
}

int output_rate(core::Core& hw) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    return hw.mixer.out_rate;
}

int buffer_ms(core::Core& hw) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    return hw.mixer.buffer_milliseconds;
}

int mode(core::Core& hw) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    return hw.mixer.active_mode;
}

Sample sample_alloc(core::Core& hw, int index, int length, int default_rate, int default_volume, int default_pan) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    if (!hw.mixer.open_ || index < 0 || index >= kMaxSamples || length < 1 || length > kMaxSampleLength) return kNoSample;
    if (hw.mixer.slots[index].used) free_slot(hw, index);
    hw.mixer.slots[index] = SampleSlot{true, length, std::max(default_rate, 0), std::clamp(default_volume, 0, kMaxVolume),
                              std::clamp(default_pan, kPanLeft, kPanRight)};
    std::memset(hw.mixer.live[index], 0, static_cast<size_t>(length) + 1);
    std::memset(hw.mixer.staging[index], 0, static_cast<size_t>(length));
    return index;
}

void sample_free(core::Core& hw, Sample sample) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    if (valid_sample(hw, sample)) free_slot(hw, sample);
}

uint8_t* sample_lock(core::Core& hw, Sample sample, int* length) {
    // Only the updating thread touches the staging copy, which always equals
    // what was last unlocked; no lock is needed to hand it out.
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    if (!valid_sample(hw, sample)) {
        if (length) *length = 0;
        return nullptr;
    }
    if (length) *length = hw.mixer.slots[sample].length;
    return hw.mixer.staging[sample];
}

void sample_unlock(core::Core& hw, Sample sample) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    ++hw.mixer.counters.uploads;
    if (!valid_sample(hw, sample)) return;
    std::memcpy(hw.mixer.live[sample], hw.mixer.staging[sample], static_cast<size_t>(hw.mixer.slots[sample].length));
    set_loop_guard(hw.mixer, sample);
}

void play(core::Core& hw, int channel, Sample sample) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    ++hw.mixer.counters.plays;
    if (!valid_channel(hw, channel) || !valid_sample(hw, sample)) return;
    Channel& c = hw.mixer.channels[channel];
    c.sample = sample;
    c.playing = true;
    c.paused = false;
    c.position = 0;
    update_derived(hw, c);
}

void stop(core::Core& hw, int channel) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    ++hw.mixer.counters.stops;
    for_channels(hw, channel, stop_channel);
}

void set_frequency(core::Core& hw, int channel, int rate) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    ++hw.mixer.counters.frequencies;
    for_channels(hw, channel, [&hw, rate](Channel& c) {
        c.rate = std::max(rate, 0);
        update_derived(hw, c);
    });
}

void set_volume(core::Core& hw, int channel, int volume) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    ++hw.mixer.counters.volumes;
    for_channels(hw, channel, [&hw, volume](Channel& c) {
        c.volume = std::clamp(volume, 0, kMaxVolume);
        update_derived(hw, c);
    });
}

void set_pan(core::Core& hw, int channel, int pan) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    ++hw.mixer.counters.pans;
    for_channels(hw, channel, [&hw, pan](Channel& c) {
        c.pan = std::clamp(pan, kPanLeft, kPanRight);
        c.has_pan = true;
        update_derived(hw, c);
    });
}

void set_paused(core::Core& hw, int channel, bool paused) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    ++hw.mixer.counters.pauses;
    for_channels(hw, channel, [paused](Channel& c) { c.paused = paused; });
}

void clear_channel(core::Core& hw, int channel) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    for_channels(hw, channel, [&hw](Channel& c) {
        c.rate = -1;
        c.volume = -1;
        c.has_pan = false;
        update_derived(hw, c);
    });
}

void render(core::Core& hw, int16_t* out, int frames) {
    MixerState& m = hw.mixer;
    while (frames > 0) {
        const int n = std::min(frames, kRenderChunk);
        {
            std::lock_guard<std::mutex> g(m.lock_);
            const bool stereo = m.active_mode == kStereoInterpolating;
            const MixFn mix = kMixFns[m.active_mode != kMonoNearest][stereo];
            bool audible = false;
            for (int i = 0; m.open_ && i < m.channel_count; ++i) {
                Channel& c = m.channels[i];
                if (!c.playing || c.paused || !valid_sample(hw, c.sample)) continue;
                if (c.gain_left == 0 && c.gain_right == 0) {
                    // Silent on both sides: it adds only zeros, so only its
                    // position moves, by n steps wrapped as the loop wraps it
                    // (no overflow: position < 2^48, n * step < 2^58).
                    const uint64_t end = static_cast<uint64_t>(m.slots[c.sample].length) << kFracBits;
                    c.position = (c.position + static_cast<uint64_t>(n) * c.step) % end;
                    continue;
                }
                if (!audible) {
                    std::fill_n(m.mix_left, n, 0);
                    if (stereo) std::fill_n(m.mix_right, n, 0);
                    audible = true;
                }
                mix(m, c, n);
            }
            if (!audible) {
                // No channel adds anything: every accumulator is 0, which
                // converts to 0.
                std::fill_n(out, 2 * n, int16_t{0});
            } else if (stereo) {
                for (int i = 0; i < n; ++i) {
                    out[2 * i] = to_output(m.mix_left[i]);
                    out[2 * i + 1] = to_output(m.mix_right[i]);
                }
            } else {
                // Mono: every channel's two gains are equal, so the right mix
                // is the left one and only the left was accumulated.
                for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = to_output(m.mix_left[i]);
            }
        }
        out += 2 * n;
        frames -= n;
    }
}

ChannelInfo channel_info(core::Core& hw, int channel) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    if (!valid_channel(hw, channel)) return ChannelInfo{false, false, kNoSample, 0, 0, 0, 0};
    const Channel& c = hw.mixer.channels[channel];
    return ChannelInfo{c.playing,           c.paused,          c.sample, effective_rate(hw, c), effective_volume(hw, c),
                       effective_pan(hw, c), static_cast<uint32_t>(c.position >> kFracBits)};
}

Stats stats(core::Core& hw) {
    std::lock_guard<std::mutex> g(hw.mixer.lock_);
    return hw.mixer.counters;
}

namespace {

// The fastest rate any channel of the console plays at: the sound block
// hands the mixer at most the CPU clock (a frequency value of 2047).
constexpr int kMaxChannelRate = 3'072'000;

template <class Io>
void serialize_mixer(core::Core& hw, Io& io) {
    MixerState& m = hw.mixer;
    std::lock_guard<std::mutex> g(m.lock_);
    // The sample slots are the ones the sound block allocates when the
    // cartridge loads, the same for every state of the cartridge; only
    // their bytes are saved, so no field can change a state's size.
    for (int s = 0; s < kMaxSamples; ++s)
        if (m.slots[s].used) io.bytes(m.live[s], static_cast<size_t>(m.slots[s].length));
    for (Channel& c : m.channels) {
        io(c.playing);
        io(c.paused);
        io(c.sample);
        io.check(c.sample == kNoSample || (c.sample >= 0 && c.sample < kMaxSamples && m.slots[c.sample].used),
                 "mixer: channel sample");
        io(c.rate);
        io.check(c.rate >= -1 && c.rate <= kMaxChannelRate, "mixer: channel rate");
        io(c.volume);
        io.check(c.volume >= -1 && c.volume <= kMaxVolume, "mixer: channel volume");
        io(c.pan);
        io.check(c.pan >= kPanLeft && c.pan <= kPanRight, "mixer: channel pan");
        io(c.has_pan);
        io(c.position);
        const uint64_t length = c.sample >= 0 && c.sample < kMaxSamples && m.slots[c.sample].used
                                    ? static_cast<uint64_t>(m.slots[c.sample].length)
                                    : static_cast<uint64_t>(kMaxSampleLength);
        io.check((c.position >> kFracBits) < length, "mixer: channel position");
    }
}

}  // namespace

void serialize(core::Core& hw, core::StateWriter& w) { serialize_mixer(hw, w); }
void serialize(core::Core& hw, core::StateReader& r) { serialize_mixer(hw, r); }

void after_load(core::Core& hw) {
    MixerState& m = hw.mixer;
    std::lock_guard<std::mutex> g(m.lock_);
    for (int s = 0; s < kMaxSamples; ++s) {
        if (!m.slots[s].used) continue;
        std::memcpy(m.staging[s], m.live[s], static_cast<size_t>(m.slots[s].length));
        set_loop_guard(m, s);
    }
    for (Channel& c : m.channels) update_derived(hw, c);
}

}  // namespace volarion::sound::mixer
