// --wav: records the sound each emulated frame renders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <vector>

#include "host/resampler.h"
#include "volarion/wav.h"

namespace volarion::run {

class AudioRecorder {
public:
    // Opens the WAV file at `rate` Hz, 16-bit stereo: the console's rate as
    // it is, any other through the resampler.
    bool start(const std::string& path, int rate, std::string& error);
    // After each emulated frame: appends the frame's interleaved stereo samples.
    void frame_done(std::span<const int16_t> samples);
    bool finish(std::string& error);
    bool active() const { return writer_.is_open(); }

private:
    WavWriter writer_;
    host::Resampler resampler_;
    std::vector<int16_t> converted_;
};

}  // namespace volarion::run
