#include "shell/host_audio.h"

#include <SDL.h>

#include "sound/mixer.h"
#include "sound/sound.h"

namespace volarion::shell {

namespace {

SDL_AudioDeviceID device = 0;
SDL_AudioSpec opened{};

void pull(void*, Uint8* stream, int bytes) {
    sound::mixer::render(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

}  // namespace

bool open_audio(std::string& error) {
    if (device != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = sound::mixer_rate.load(std::memory_order_relaxed);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // A power-of-two block close to the configured buffer length.
    const int wanted_frames = want.freq * sound::mixer_buffer_ms.load(std::memory_order_relaxed) / 1000;
    Uint16 frames = 256;
    while (frames < 8192 && frames * 2 <= wanted_frames) frames = static_cast<Uint16>(frames * 2);
    want.samples = frames;
    want.callback = pull;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    opened = have;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

std::string audio_device_description() {
    if (device == 0) return "none";
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::string("driver ") + (driver ? driver : "?") + ", " + std::to_string(opened.freq) + " Hz, " +
           std::to_string(opened.channels) + " channels, " + std::to_string(opened.samples) + "-frame blocks";
}

void close_audio() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace volarion::shell
