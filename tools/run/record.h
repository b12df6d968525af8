// --wav: records the sound each emulated frame renders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "volarion/wav.h"

namespace volarion::run {

class AudioRecorder {
public:
    // Opens the WAV file at `rate` Hz, 16-bit stereo.
    bool start(const std::string& path, int rate, std::string& error);
    // After each emulated frame: appends the frame's interleaved stereo samples.
    void frame_done(std::span<const int16_t> samples);
    bool finish(std::string& error);
    bool active() const { return writer_.is_open(); }

private:
    WavWriter writer_;
};

}  // namespace volarion::run
