// The resampler module built without libspeexdsp: nothing converts.
#include "host/resampler.h"

namespace volarion::host {

// Empty but complete, as the delete in close() needs the whole type.
struct Resampler::State {};

Resampler::Resampler() = default;
Resampler::~Resampler() { close(); }
void Resampler::close() {
    // Deleting null does nothing, so the destructor can follow an earlier close().
    delete state_;
    state_ = nullptr;
}
bool Resampler::available() { return false; }
bool Resampler::open(int, int, std::string& error, int) {
    error = "this build has no resampler (libspeexdsp was not found)";
    return false;
}
void Resampler::set_rate_correction(double) {}
// The output vector is left as it was, neither filled nor cleared.
void Resampler::process(std::span<const int16_t>, std::vector<int16_t>&) {}
void Resampler::finish(std::vector<int16_t>&) {}

}  // namespace volarion::host
