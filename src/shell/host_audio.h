// The audio device: SDL2 plays the sound the machine makes for each frame,
// queued by the emulation thread (16-bit stereo at the console's kAudioRate,
// converted to the device's rate by the host layer's resampler).
#pragma once

#include <cstdint>
#include <string>

namespace volarion::shell {

// Opens the default output. Returns false with the reason when there is no
// usable device; the app then runs silent.
bool open_audio(std::string& error);
void close_audio();
bool audio_open();
// The open device: driver, rate and block size, for the log.
std::string audio_device_description();

// Appends interleaved stereo frames to the device's queue (nothing when no
// device is open); safe from any thread.
void queue_audio(const int16_t* samples, int frames);
// Stereo frames queued and not yet played, counted at the console's rate.
int queued_audio_frames();
// The pacing's correction of the sound's rate (host/pacing.h), applied by
// the resampler; nothing without one (the device then plays 24 kHz).
void set_audio_rate_correction(double correction);
// Drops what is queued (a pause, a new game).
void clear_audio();

}  // namespace volarion::shell
