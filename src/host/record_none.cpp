// Recording in a build without FFmpeg's libraries: refused with a message.
#include "host/record.h"

namespace volarion::host {

// Empty, but it must be a complete type for the unique_ptr in Recorder to be destroyed.
struct Recorder::Impl {};

Recorder::Recorder() = default;
Recorder::~Recorder() = default;
bool Recorder::supported() { return false; }
// Refuses every path, whatever its extension, so a caller that checks the name first already gets
// the reason.
bool Recorder::known_extension(const std::string&, std::string& error) {
    error = "recording needs FFmpeg's libraries, which this build has not (install libavcodec-dev, libavformat-dev, "
            "libswscale-dev and libswresample-dev and rebuild)";
    return false;
}
bool Recorder::open(const std::string& path, int, int, int, std::string& error) {
    // Called for its message alone, which then gets the path in front.
    known_extension(path, error);
    error = path + ": " + error;
    return false;
}
bool Recorder::is_open() const { return false; }
bool Recorder::add_frame(const uint32_t*, std::span<const int16_t>, std::string&) { return false; }
// True as in the FFmpeg build when no recording is open.
bool Recorder::finish(std::string&) { return true; }
int64_t Recorder::frames() const { return 0; }
int64_t Recorder::samples() const { return 0; }

}  // namespace volarion::host
