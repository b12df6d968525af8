// Recording a machine's sound: a writer of 16-bit PCM WAV files and the
// count of output samples that a stretch of emulated time accounts for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace volarion {

// Output samples (per side) that `cycles` CPU cycles of emulated time last
// at `rate` Hz: cycles x rate / 3,072,000, rounded down; at the console's
// own 24,000 Hz one every 128 cycles, which is what the machine makes. A
// recording's length follows from the time the machine ran, never from its
// count of frames: port 0x16 sets each frame's length, and the first frame
// after a reset is a line short (see cycles_for_frames).
int64_t audio_samples_for_cycles(uint64_t cycles, int rate);

// CPU cycles that the first `frames` frames after a reset last when each is
// `lines` lines long (port 0x16 + 1 all along): the console hands over to
// the cartridge during line 1, so the first frame lacks line 0.
uint64_t cycles_for_frames(uint64_t frames, int lines);

// Writes a canonical 44-byte-header PCM WAV file, little-endian, 16 bits
// per sample. The sizes in the header are filled in by close(); on a
// stream that cannot seek back (a pipe), the header gives the largest
// sizes instead, as streamed WAV does, for the length is not known.
class WavWriter {
public:
    WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Starts the file and writes a header for `channels` channels at `rate`
    // Hz. The samples go to a temporary file beside it, which close() renames
    // into place: a failed or abandoned recording leaves no partial file and
    // an existing file whole. On failure returns false with a reason.
    bool open(const std::string& path, int rate, int channels, std::string& error);
    // Appends interleaved frames. Returns false once anything failed.
    bool write(const int16_t* samples, size_t frames);
    // Fills in the sizes and closes the file; false with a reason when any
    // write, the header update or the close failed.
    bool close(std::string& error);

    bool is_open() const { return file_ != nullptr; }
    uint64_t frames_written() const { return frames_; }

private:
    struct Output;  // the temporary file being written
    std::unique_ptr<Output> out_;
    std::FILE* file_ = nullptr;
    std::string path_;
    int rate_ = 0;
    int channels_ = 0;
    uint64_t frames_ = 0;
    bool failed_ = false;
    std::string reason_;
    long long header_at_ = -1;  // where the header starts; -1 on a stream that cannot seek
};

}  // namespace volarion
