#include "shell/host_audio.h"

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "host/resampler.h"

#include "volarion/machine.h"

namespace volarion::shell {

namespace {

std::atomic<SDL_AudioDeviceID> device{0};
SDL_AudioSpec opened{};
// The console's 24 kHz stream converted to the device's rate, once, by the
// host layer's resampler; without one SDL is asked for 24 kHz and converts.
std::mutex convert_lock;
host::Resampler resampler;
std::vector<int16_t> converted;
// The rate the device was asked for when the resampler is there.
constexpr int kDeviceRate = 48000;

}  // namespace

bool open_audio(std::string& error) {
    if (device != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    const bool resampling = host::Resampler::available();
    want.freq = resampling ? kDeviceRate : kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;       // about 12 ms a block
    want.callback = nullptr;  // queued, not pulled
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, resampling ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
    if (id == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    {
        const std::lock_guard<std::mutex> hold(convert_lock);
        std::string ignored;
        if (!resampling || have.freq == kAudioRate || !resampler.open(kAudioRate, have.freq, ignored, host::Resampler::kLiveQuality)) {
            // The console's rate goes to the device as it is.
            resampler.close();
        }
    }
    opened = have;
    device = id;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

bool audio_open() { return device != 0; }

std::string audio_device_description() {
    if (device == 0) return "none";
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::string("driver ") + (driver ? driver : "?") + ", " + std::to_string(opened.freq) + " Hz, " +
           std::to_string(opened.channels) + " channels, " + std::to_string(opened.samples) + "-frame blocks";
}

void queue_audio(const int16_t* samples, int frames) {
    const SDL_AudioDeviceID id = device;
    if (id == 0 || frames <= 0) return;
    const std::lock_guard<std::mutex> hold(convert_lock);
    if (!resampler.is_open()) {
        SDL_QueueAudio(id, samples, static_cast<Uint32>(frames) * 4);
        return;
    }
    converted.clear();
    resampler.process({samples, static_cast<size_t>(frames) * 2}, converted);
    SDL_QueueAudio(id, converted.data(), static_cast<Uint32>(converted.size()) * 2);
}

int queued_audio_frames() {
    const SDL_AudioDeviceID id = device;
    if (id == 0) return 0;
    // In the console's frames (24 kHz), whatever the device's rate.
    const uint64_t device_frames = SDL_GetQueuedAudioSize(id) / 4;
    const int rate = opened.freq > 0 ? opened.freq : kAudioRate;
    return static_cast<int>(device_frames * static_cast<uint64_t>(kAudioRate) / static_cast<uint64_t>(rate));
}

void set_audio_rate_correction(double correction) {
    const std::lock_guard<std::mutex> hold(convert_lock);
    resampler.set_rate_correction(correction);
}

void clear_audio() {
    const SDL_AudioDeviceID id = device;
    if (id != 0) SDL_ClearQueuedAudio(id);
}

void close_audio() {
    const SDL_AudioDeviceID id = device.exchange(0);
    if (id == 0) return;
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace volarion::shell
