// The WAV writer and the sample count live in the public header; the
// core's sound code names them here as well.
#pragma once

#include "volarion/wav.h"

namespace volarion::sound {
using volarion::audio_samples_for_cycles;
using volarion::cycles_for_frames;
using volarion::WavWriter;
}  // namespace volarion::sound
