// Converting the console's sound (24,000 Hz, 16-bit stereo) to the rate of
// an audio device or a recording, once, at the edge: the machine makes the
// console's own stream and every front end that needs another rate passes it
// through one of these.
//
// It is libspeexdsp's resampler (Debian's libspeexdsp-dev): a small,
// well-kept library with a streaming API over interleaved 16-bit samples, a
// fixed-size state and a choice of quality, whose windowed-sinc filter keeps
// the console's tones clean at any output rate. The module is optional: built
// without the library, available() is false and open() says so.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace volarion::host {

class Resampler {
public:
    // The library's quality scale runs from 0 (the cheapest) to 10. Each
    // step lengthens its windowed-sinc filter (8 taps at 0, 48 at 3, 80 at
    // 5) and sharpens its cut-off.
    //
    // Recordings (the runner's --wav-rate) are made at a fixed ratio, which
    // the library runs straight from a table of its filter's phases, and
    // offline: they take 5, its "desktop" quality.
    static constexpr int kQuality = 5;
    // A sound device paced by the rate correction (host/pacing.h) takes 3.
    // A corrected ratio is nearly never a fraction with a small denominator,
    // so the library interpolates between its filter's phases there, four
    // phases an output sample, and that costs about five times the fixed
    // ratio's work. At 3 a second of the console's sound to 48 kHz
    // corrected by 0.3 % takes 4.1 ms of one core of the build machine
    // against 6.9 ms at 5 (bench/resampler_bench.cpp), and what it adds to
    // a tone from 1 to 10.5 kHz (images, the interpolation's error) stays
    // 79 dB or more below it, well under the console's own steps (four
    // 4-bit samples times 4-bit volumes, summed: about 10 bits, 60 dB); at
    // 2 that falls to 56 dB near the top (tests/host/resampler_test.cpp).
    static constexpr int kLiveQuality = 3;
    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Whether this build has the resampler.
    static bool available();

    // Starts a stereo conversion from in_rate to out_rate Hz (each 1,000 to
    // 384,000) at the library's `quality` (0 cheapest .. 10). False with the
    // reason when a rate or the quality is out of range or the build has no
    // resampler.
    bool open(int in_rate, int out_rate, std::string& error, int quality = kQuality);
    bool is_open() const { return state_ != nullptr; }
    void close();
    int out_rate() const { return out_rate_; }

    // Makes `correction` (e.g. 0.002 for 0.2 %) more output frames a second
    // than out_rate gives, for pacing (host/pacing.h): the ratio changes,
    // the filter's cut-off stays. Each change recomputes the filter, so
    // callers change it seldom (host::AudioRateCorrection); 0 is the exact
    // ratio, the cheapest.
    void set_rate_correction(double correction);
    double rate_correction() const { return correction_; }

    // Converts interleaved stereo frames and appends the result to out. The
    // filter's delay is taken out: the output starts with the input's first
    // frame.
    void process(std::span<const int16_t> in, std::vector<int16_t>& out);
    // At the end of a stream: appends what the filter still holds, so that
    // in all the output lasts as long as the input (frames in x out_rate /
    // in_rate, rounded down).
    void finish(std::vector<int16_t>& out);

private:
    struct State;
    State* state_ = nullptr;
    int in_rate_ = 0;
    int out_rate_ = 0;
    uint64_t frames_in_ = 0;
    uint64_t frames_out_ = 0;
    double correction_ = 0;
};

}  // namespace volarion::host
