// Recording play as video with sound, or as an animated picture, through
// FFmpeg's libraries (libavcodec, libavformat, libswscale, libswresample).
// The kind follows the file's extension:
// - .mkv: FFV1 video (lossless, the picture's RGB as it is) and FLAC sound;
// - .mp4: H.264 at quantizer 0 in 4:4:4 (near-lossless: only the RGB to
//   YUV rounding) and AAC sound;
// - .webp: animated WebP, lossless, no sound;
// - .gif: animated GIF with each frame's own exact palette (a console
//   frame has at most 256 colours; a frame with more, as blending can make,
//   is reduced to 3-3-2 bits), no sound.
// Each console frame is one video frame; its time is the count of sound
// samples before it, so video and sound stay in step over any length.
// Built without FFmpeg, supported() is false and open() says why.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace volarion::host {

class Recorder {
public:
    Recorder();
    ~Recorder();  // an unfinished recording's file is removed
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    static bool supported();
    // Whether path's extension is one open() takes.
    static bool known_extension(const std::string& path, std::string& error);

    // Starts a recording of width x height pictures and stereo 16-bit sound
    // at audio_rate into a temporary file beside path, renamed over it by
    // finish(). False with the reason (naming the file) in error.
    bool open(const std::string& path, int width, int height, int audio_rate, std::string& error);
    bool is_open() const;
    // One console frame: its picture (XRGB8888, width x height, row after
    // row) and the sound it lasted (interleaved left/right).
    bool add_frame(const uint32_t* picture, std::span<const int16_t> sound, std::string& error);
    // Ends the streams, writes the file and renames it into place.
    bool finish(std::string& error);
    // Frames and sound samples recorded so far.
    int64_t frames() const;
    int64_t samples() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace volarion::host
