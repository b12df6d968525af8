// Placeholder channel logic: every call is accepted and does nothing until
// the channels are mapped onto the mixer.
#include "sound/sound.h"

namespace volarion::sound {

std::atomic<uint8_t> pcm_enabled{1};
std::atomic<uint8_t> noise_enabled{1};
std::atomic<int32_t> sound_volume{0};
std::atomic<int32_t> mixer_mode{8};
int32_t sweep_amount = 0;
int32_t sweep_time = 0;

void sound_defaults() {}
void sound_start() {}
void sweep_restart() {}
void sound_close() {}
void sound_pause(uint8_t) {}
void apply_master_volume() {}
void channel_reset(int) {}
void channel_start(int) {}
void channel_stop(int) {}
void set_channel_frequency(int, int) {}
void set_channel_volume(int, int, int) {}
void upload_sample(int, int) {}
void wave_ram_write(int, uint8_t) {}
uint32_t sound_step() { return 0; }

}  // namespace volarion::sound
