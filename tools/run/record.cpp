#include "record.h"

#include <algorithm>

#include "sound/mixer.h"

namespace volarion::run {

namespace {

constexpr int kBlockFrames = 1024;
int16_t block[2 * kBlockFrames];

}  // namespace

bool AudioRecorder::start(const std::string& path, std::string& error) {
    rate_ = sound::mixer::output_rate();
    frames_ = 0;
    samples_ = 0;
    return writer_.open(path, rate_, 2, error);
}

void AudioRecorder::frame_done() {
    if (!writer_.is_open()) return;
    ++frames_;
    const int64_t due = sound::audio_samples_for_frames(frames_, rate_);
    while (samples_ < due) {
        const int n = static_cast<int>(std::min<int64_t>(due - samples_, kBlockFrames));
        sound::mixer::render(block, n);
        writer_.write(block, static_cast<size_t>(n));
        samples_ += n;
    }
}

bool AudioRecorder::finish(std::string& error) {
    if (!writer_.is_open()) return true;
    return writer_.close(error);
}

}  // namespace volarion::run
