#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/state_io.h"

namespace volarion::sound::mixer {

namespace {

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

constexpr int kDefaultRate = 44100;
constexpr int kFracBits = 32;

std::mutex lock_;

// Settings for the next init.
int pending_mode = kMonoInterpolating;
int buffer_milliseconds = 50;

bool open_ = false;
int out_rate = kDefaultRate;
int active_mode = kMonoInterpolating;
int channel_count = 0;

SampleSlot slots[kMaxSamples];
// live: what render() reads, guarded by lock_. staging: the caller's copy,
// handed out by sample_lock and copied into live by sample_unlock.
uint8_t live[kMaxSamples][kMaxSampleLength];
uint8_t staging[kMaxSamples][kMaxSampleLength];

Channel channels[kChannels];
Stats counters;

// Accumulators of one render chunk.
int64_t mix_left[kRenderChunk];
int64_t mix_right[kRenderChunk];

bool valid_channel(int ch) { return ch >= 0 && ch < channel_count; }
bool valid_sample(Sample s) { return s >= 0 && s < kMaxSamples && slots[s].used; }

const SampleSlot* slot_of(const Channel& c) { return valid_sample(c.sample) ? &slots[c.sample] : nullptr; }

int effective_rate(const Channel& c) {
    if (c.rate >= 0) return c.rate;
    const SampleSlot* s = slot_of(c);
    return s ? s->default_rate : out_rate;
}
int effective_volume(const Channel& c) {
    if (c.volume >= 0) return c.volume;
    const SampleSlot* s = slot_of(c);
    return s ? s->default_volume : kMaxVolume;
}
int effective_pan(const Channel& c) {
    if (c.has_pan) return c.pan;
    const SampleSlot* s = slot_of(c);
    return s ? s->default_pan : 0;
}

// Amplitude factor 10^(-attenuation/2000) of a side attenuated by
// `hundredths` of a decibel, in Q16; the ends of the scale are silence.
int64_t attenuation_q16(int hundredths) {
    if (hundredths <= 0) return 65536;
    if (hundredths >= kPanRight) return 0;
    return std::llround(65536.0 * std::pow(10.0, -hundredths / 2000.0));
}

void update_derived(Channel& c) {
    c.step = (static_cast<uint64_t>(effective_rate(c)) << kFracBits) / static_cast<uint64_t>(out_rate);
    const int64_t gain = (static_cast<int64_t>(effective_volume(c)) * 65536 + kMaxVolume / 2) / kMaxVolume;
    if (active_mode == kStereoInterpolating) {
        const int pan = effective_pan(c);
        c.gain_left = gain * attenuation_q16(pan) / 65536;
        c.gain_right = gain * attenuation_q16(-pan) / 65536;
    } else {
        c.gain_left = c.gain_right = gain;
    }
}

void reset_channel(Channel& c) {
    c = Channel{};
    c.sample = kNoSample;
    c.rate = -1;
    c.volume = -1;
    c.has_pan = false;
    update_derived(c);
}

void stop_channel(Channel& c) {
    c.playing = false;
    c.paused = false;
}

// Applies f to the channel, or to every channel for kAllChannels.
template <typename F>
void for_channels(int ch, F f) {
    if (ch == kAllChannels) {
        for (int i = 0; i < channel_count; ++i) f(channels[i]);
    } else if (valid_channel(ch)) {
        f(channels[ch]);
    }
}

void free_slot(Sample s) {
    for (int i = 0; i < channel_count; ++i) {
        if (channels[i].sample == s) {
            stop_channel(channels[i]);
            channels[i].sample = kNoSample;
            update_derived(channels[i]);
        }
    }
    slots[s] = SampleSlot{};
}

void mix_channel(Channel& c, int frames) {
    const SampleSlot& slot = slots[c.sample];
    const uint8_t* data = live[c.sample];
    const uint32_t length = static_cast<uint32_t>(slot.length);
    const uint64_t end = static_cast<uint64_t>(length) << kFracBits;
    const bool interpolate = active_mode != kMonoNearest;
    uint64_t pos = c.position;
    for (int i = 0; i < frames; ++i) {
        const uint32_t index = static_cast<uint32_t>(pos >> kFracBits);
        int64_t value = static_cast<int64_t>(data[index]) << 16;
        if (interpolate) {
            const uint32_t next = index + 1 == length ? 0 : index + 1;
            const int64_t frac = static_cast<int64_t>((pos >> (kFracBits - 16)) & 0xFFFF);
            value += (static_cast<int64_t>(data[next]) - data[index]) * frac;
        }
        value -= int64_t{128} << 16;  // unsigned 8-bit: 128 is the zero line
        mix_left[i] += value * c.gain_left;
        mix_right[i] += value * c.gain_right;
        pos += c.step;
        if (pos >= end) pos %= end;
    }
    c.position = pos;
}

int16_t to_output(int64_t acc) {
    // acc: 8-bit sample units in Q16 times a Q16 gain; one 8-bit step is 256
    // output steps.
    const int64_t v = acc / (int64_t{1} << 24);
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

}  // namespace

void set_mixer(int mode) {
    std::lock_guard<std::mutex> g(lock_);
    pending_mode = mode;
}

void set_buffer_size(int milliseconds) {
    std::lock_guard<std::mutex> g(lock_);
    buffer_milliseconds = std::clamp(milliseconds, 1, 1000);
}

void init(int rate, int channels_wanted) {
    std::lock_guard<std::mutex> g(lock_);
    for (int s = 0; s < kMaxSamples; ++s) slots[s] = SampleSlot{};
    out_rate = (rate >= 8000 && rate <= 384000) ? rate : kDefaultRate;
    active_mode = (pending_mode == kMonoNearest || pending_mode == kMonoInterpolating ||
                   pending_mode == kStereoInterpolating)
                      ? pending_mode
                      : kMonoInterpolating;
    channel_count = std::clamp(channels_wanted, 1, kChannels);
    for (Channel& c : channels) reset_channel(c);
    counters = Stats{};
    open_ = true;
}

void close() {
    std::lock_guard<std::mutex> g(lock_);
    for (Channel& c : channels) reset_channel(c);
    for (int s = 0; s < kMaxSamples; ++s) slots[s] = SampleSlot{};
    open_ = false;
}

bool is_open() {
    std::lock_guard<std::mutex> g(lock_);
    return open_;
}

int output_rate() {
    std::lock_guard<std::mutex> g(lock_);
    return out_rate;
}

int buffer_ms() {
    std::lock_guard<std::mutex> g(lock_);
    return buffer_milliseconds;
}

int mode() {
    std::lock_guard<std::mutex> g(lock_);
    return active_mode;
}

Sample sample_alloc(int index, int length, int default_rate, int default_volume, int default_pan) {
    std::lock_guard<std::mutex> g(lock_);
    if (!open_ || index < 0 || index >= kMaxSamples || length < 1 || length > kMaxSampleLength) return kNoSample;
    if (slots[index].used) free_slot(index);
    slots[index] = SampleSlot{true, length, std::max(default_rate, 0), std::clamp(default_volume, 0, kMaxVolume),
                              std::clamp(default_pan, kPanLeft, kPanRight)};
    std::memset(live[index], 0, static_cast<size_t>(length));
    std::memset(staging[index], 0, static_cast<size_t>(length));
    return index;
}

void sample_free(Sample sample) {
    std::lock_guard<std::mutex> g(lock_);
    if (valid_sample(sample)) free_slot(sample);
}

uint8_t* sample_lock(Sample sample, int* length) {
    // Only the updating thread touches the staging copy, which always equals
    // what was last unlocked; no lock is needed to hand it out.
    std::lock_guard<std::mutex> g(lock_);
    if (!valid_sample(sample)) {
        if (length) *length = 0;
        return nullptr;
    }
    if (length) *length = slots[sample].length;
    return staging[sample];
}

void sample_unlock(Sample sample) {
    std::lock_guard<std::mutex> g(lock_);
    ++counters.uploads;
    if (!valid_sample(sample)) return;
    std::memcpy(live[sample], staging[sample], static_cast<size_t>(slots[sample].length));
}

void play(int channel, Sample sample) {
    std::lock_guard<std::mutex> g(lock_);
    ++counters.plays;
    if (!valid_channel(channel) || !valid_sample(sample)) return;
    Channel& c = channels[channel];
    c.sample = sample;
    c.playing = true;
    c.paused = false;
    c.position = 0;
    update_derived(c);
}

void stop(int channel) {
    std::lock_guard<std::mutex> g(lock_);
    ++counters.stops;
    for_channels(channel, stop_channel);
}

void set_frequency(int channel, int rate) {
    std::lock_guard<std::mutex> g(lock_);
    ++counters.frequencies;
    for_channels(channel, [rate](Channel& c) {
        c.rate = std::max(rate, 0);
        update_derived(c);
    });
}

void set_volume(int channel, int volume) {
    std::lock_guard<std::mutex> g(lock_);
    ++counters.volumes;
    for_channels(channel, [volume](Channel& c) {
        c.volume = std::clamp(volume, 0, kMaxVolume);
        update_derived(c);
    });
}

void set_pan(int channel, int pan) {
    std::lock_guard<std::mutex> g(lock_);
    ++counters.pans;
    for_channels(channel, [pan](Channel& c) {
        c.pan = std::clamp(pan, kPanLeft, kPanRight);
        c.has_pan = true;
        update_derived(c);
    });
}

void set_paused(int channel, bool paused) {
    std::lock_guard<std::mutex> g(lock_);
    ++counters.pauses;
    for_channels(channel, [paused](Channel& c) { c.paused = paused; });
}

void clear_channel(int channel) {
    std::lock_guard<std::mutex> g(lock_);
    for_channels(channel, [](Channel& c) {
        c.rate = -1;
        c.volume = -1;
        c.has_pan = false;
        update_derived(c);
    });
}

void render(int16_t* out, int frames) {
    while (frames > 0) {
        const int n = std::min(frames, kRenderChunk);
        {
            std::lock_guard<std::mutex> g(lock_);
            std::fill_n(mix_left, n, 0);
            std::fill_n(mix_right, n, 0);
            if (open_) {
                for (int i = 0; i < channel_count; ++i) {
                    Channel& c = channels[i];
                    if (c.playing && !c.paused && valid_sample(c.sample)) mix_channel(c, n);
                }
            }
            for (int i = 0; i < n; ++i) {
                out[2 * i] = to_output(mix_left[i]);
                out[2 * i + 1] = to_output(mix_right[i]);
            }
        }
        out += 2 * n;
        frames -= n;
    }
}

ChannelInfo channel_info(int channel) {
    std::lock_guard<std::mutex> g(lock_);
    if (!valid_channel(channel)) return ChannelInfo{false, false, kNoSample, 0, 0, 0, 0};
    const Channel& c = channels[channel];
    return ChannelInfo{c.playing,           c.paused,          c.sample, effective_rate(c), effective_volume(c),
                       effective_pan(c), static_cast<uint32_t>(c.position >> kFracBits)};
}

Stats stats() {
    std::lock_guard<std::mutex> g(lock_);
    return counters;
}

void save_state(core::StateWriter& w) {
    std::lock_guard<std::mutex> g(lock_);
    for (const Channel& c : channels) {
        w.u8(c.playing);
        w.u8(c.paused);
        w.i32(c.sample);
        w.i32(c.rate);
        w.i32(c.volume);
        w.i32(c.pan);
        w.u8(c.has_pan);
        w.u64(c.position);
    }
    for (int s = 0; s < kMaxSamples; ++s) {
        const SampleSlot& slot = slots[s];
        w.u8(slot.used);
        w.i32(slot.length);
        w.i32(slot.default_rate);
        w.i32(slot.default_volume);
        w.i32(slot.default_pan);
        if (slot.used) w.bytes(live[s], static_cast<size_t>(slot.length));
    }
}

void load_state(core::StateReader& r) {
    std::lock_guard<std::mutex> g(lock_);
    for (Channel& c : channels) {
        c.playing = r.u8() != 0;
        c.paused = r.u8() != 0;
        c.sample = r.i32();
        c.rate = r.i32();
        c.volume = r.i32();
        c.pan = r.i32();
        c.has_pan = r.u8() != 0;
        c.position = r.u64();
    }
    for (int s = 0; s < kMaxSamples; ++s) {
        SampleSlot& slot = slots[s];
        slot.used = r.u8() != 0;
        slot.length = std::clamp(r.i32(), 0, kMaxSampleLength);
        slot.default_rate = r.i32();
        slot.default_volume = r.i32();
        slot.default_pan = r.i32();
        if (slot.used) {
            r.bytes(live[s], static_cast<size_t>(slot.length));
            std::memcpy(staging[s], live[s], static_cast<size_t>(slot.length));
        }
    }
    // A position beyond its sample's end (never written so) restarts it.
    for (Channel& c : channels) {
        const SampleSlot* slot = slot_of(c);
        if (slot && (c.position >> kFracBits) >= static_cast<uint64_t>(slot->length)) c.position = 0;
        update_derived(c);
    }
}

}  // namespace volarion::sound::mixer
