#include "record.h"

namespace volarion::run {

bool AudioRecorder::start(const std::string& path, int rate, std::string& error) {
    return writer_.open(path, rate, 2, error);
}

void AudioRecorder::frame_done(std::span<const int16_t> samples) {
    if (!writer_.is_open()) return;
    writer_.write(samples.data(), samples.size() / 2);
}

bool AudioRecorder::finish(std::string& error) {
    if (!writer_.is_open()) return true;
    return writer_.close(error);
}

}  // namespace volarion::run
