/*
 * Writes the run's stereo sound to a WAV file, through a resampler when the rate asked for differs
 * from kAudioRate. start must succeed before frame_done has an effect; without an open writer,
 * frame_done and finish do nothing.
 */
#include "record.h"

#include "volarion/machine.h"

namespace volarion::run {

bool AudioRecorder::start(const std::string& path, int rate, std::string& error) {
    if (rate != kAudioRate && !resampler_.open(kAudioRate, rate, error)) {
        error = "--wav-rate " + std::to_string(rate) + ": " + error;
        return false;
    }
    return writer_.open(path, rate, 2, error);
}

void AudioRecorder::frame_done(std::span<const int16_t> samples) {
    if (!writer_.is_open()) return;
    if (!resampler_.is_open()) {
        writer_.write(samples.data(), samples.size() / 2);
        return;
    }
    converted_.clear();
    resampler_.process(samples, converted_);
    writer_.write(converted_.data(), converted_.size() / 2);
}

bool AudioRecorder::finish(std::string& error) {
    if (!writer_.is_open()) return true;
    // The resampler's remaining output has to be written before the writer closes.
    if (resampler_.is_open()) {
        converted_.clear();
        resampler_.finish(converted_);
        writer_.write(converted_.data(), converted_.size() / 2);
    }
    return writer_.close(error);
}

}  // namespace volarion::run
