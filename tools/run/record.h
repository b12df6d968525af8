// --wav: records the mixer's output in step with emulated time.
#pragma once

#include <cstdint>
#include <string>

#include "sound/wav.h"

namespace volarion::run {

class AudioRecorder {
public:
    // Opens the WAV file at the mixer's output rate, 16-bit stereo.
    bool start(const std::string& path, std::string& error);
    // After each emulated frame: renders and appends the samples that frame
    // accounts for at the output rate, carrying the fraction to the next.
    void frame_done();
    bool finish(std::string& error);
    bool active() const { return writer_.is_open(); }

private:
    sound::WavWriter writer_;
    int rate_ = 0;
    int64_t frames_ = 0;
    int64_t samples_ = 0;
};

}  // namespace volarion::run
