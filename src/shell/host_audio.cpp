#include "shell/host_audio.h"

#include <SDL.h>

#include <atomic>

#include "volarion/machine.h"

namespace volarion::shell {

namespace {

std::atomic<SDL_AudioDeviceID> device{0};
SDL_AudioSpec opened{};

}  // namespace

bool open_audio(std::string& error) {
    if (device != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;       // about 12 ms a block
    want.callback = nullptr;  // queued, not pulled
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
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
    SDL_QueueAudio(id, samples, static_cast<Uint32>(frames) * 4);
}

int queued_audio_frames() {
    const SDL_AudioDeviceID id = device;
    return id == 0 ? 0 : static_cast<int>(SDL_GetQueuedAudioSize(id) / 4);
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
