#include "host/resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <speex/speex_resampler.h>

namespace volarion::host {

namespace {

constexpr int kChannels = 2;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;

}  // namespace

struct Resampler::State {
    SpeexResamplerState* speex = nullptr;
};

Resampler::Resampler() = default;

Resampler::~Resampler() { close(); }

void Resampler::close() {
    if (state_) speex_resampler_destroy(state_->speex);
    delete state_;
    state_ = nullptr;
}

bool Resampler::available() { return true; }

bool Resampler::open(int in_rate, int out_rate, std::string& error, int quality) {
    if (in_rate < kMinRate || in_rate > kMaxRate || out_rate < kMinRate || out_rate > kMaxRate) {
        error = "a sample rate must be from " + std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz";
        return false;
    }
    if (quality < SPEEX_RESAMPLER_QUALITY_MIN || quality > SPEEX_RESAMPLER_QUALITY_MAX) {
        error = "the resampler's quality must be from " + std::to_string(SPEEX_RESAMPLER_QUALITY_MIN) + " to " +
                std::to_string(SPEEX_RESAMPLER_QUALITY_MAX);
        return false;
    }
    int err = 0;
    SpeexResamplerState* s = speex_resampler_init(kChannels, static_cast<spx_uint32_t>(in_rate),
                                                  static_cast<spx_uint32_t>(out_rate), quality, &err);
    if (!s) {
        error = std::string("the resampler did not start: ") + speex_resampler_strerror(err);
        return false;
    }
    // The filter's delay is skipped, so the output lines up with the input.
    speex_resampler_skip_zeros(s);
    close();
    state_ = new State{s};
    in_rate_ = in_rate;
    out_rate_ = out_rate;
    frames_in_ = frames_out_ = 0;
    correction_ = 0;
    return true;
}

void Resampler::set_rate_correction(double correction) {
    if (!state_ || correction == correction_) return;
    correction_ = correction;
    if (correction == 0 && out_rate_ / std::gcd(in_rate_, out_rate_) < 40000) {
        // The exact ratio, which the library reduces (1:2 for 24 to 48 kHz)
        // and may run from its table of phases; its denominator is as small
        // as the one below.
        speex_resampler_set_rate_frac(state_->speex, static_cast<spx_uint32_t>(in_rate_), static_cast<spx_uint32_t>(out_rate_),
                                      static_cast<spx_uint32_t>(in_rate_), static_cast<spx_uint32_t>(out_rate_));
        return;
    }
    // in / out as a fraction: the output rate times (1 + correction). The
    // library keeps its place within an input sample as a fraction of den
    // and rescales it by the new den in 32-bit arithmetic, so den stays
    // near 40000 (< 2^16: the product cannot overflow; steps of 0.0025 %).
    constexpr double kDen = 40000.0;
    const auto num = static_cast<spx_uint32_t>(std::lround(in_rate_ * kDen / out_rate_));
    const auto den = static_cast<spx_uint32_t>(std::lround(kDen * (1 + correction)));
    speex_resampler_set_rate_frac(state_->speex, num, den, static_cast<spx_uint32_t>(in_rate_),
                                  static_cast<spx_uint32_t>(out_rate_));
}

void Resampler::process(std::span<const int16_t> in, std::vector<int16_t>& out) {
    if (!state_) return;
    spx_uint32_t in_frames = static_cast<spx_uint32_t>(in.size() / kChannels);
    const spx_int16_t* src = in.data();
    frames_in_ += in_frames;
    while (in_frames > 0) {
        spx_uint32_t room = static_cast<spx_uint32_t>(
            static_cast<uint64_t>(in_frames) * static_cast<uint64_t>(out_rate_) / static_cast<uint64_t>(in_rate_) * 101 / 100 + 16);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room) * kChannels);
        spx_uint32_t used = in_frames;
        speex_resampler_process_interleaved_int(state_->speex, src, &used, out.data() + at, &room);
        out.resize(at + static_cast<size_t>(room) * kChannels);
        frames_out_ += room;
        src += static_cast<size_t>(used) * kChannels;
        in_frames -= used;
        if (used == 0 && room == 0) break;
    }
}

void Resampler::finish(std::vector<int16_t>& out) {
    if (!state_) return;
    const uint64_t due = frames_in_ * static_cast<uint64_t>(out_rate_) / static_cast<uint64_t>(in_rate_);
    // Silence pushes out what the filter holds; then the output is cut or
    // padded to the length the input lasted.
    const int latency = speex_resampler_get_input_latency(state_->speex);
    std::vector<int16_t> zeros(static_cast<size_t>(std::max(latency, 1)) * 2 * kChannels, 0);
    const uint64_t in_before = frames_in_;
    while (frames_out_ < due) {
        const uint64_t before = frames_out_;
        process(zeros, out);
        if (frames_out_ == before) break;
    }
    frames_in_ = in_before;
    if (frames_out_ > due) {
        out.resize(out.size() - static_cast<size_t>(frames_out_ - due) * kChannels);
        frames_out_ = due;
    }
    while (frames_out_ < due) {
        out.insert(out.end(), kChannels, int16_t{0});
        ++frames_out_;
    }
}

}  // namespace volarion::host
