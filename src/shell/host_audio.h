// The audio device: SDL2 pulls 16-bit stereo blocks from the software mixer
// on its own thread.
#pragma once

#include <string>

namespace volarion::shell {

// Opens the default output at the mixer's rate. Returns false with the
// reason when there is no usable device; the app then runs silent.
bool open_audio(std::string& error);
void close_audio();
// The open device: driver, rate and block size, for the log.
std::string audio_device_description();

}  // namespace volarion::shell
