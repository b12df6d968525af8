// The console's four sound channels played on mixer channels 0-5: channels
// 1-4 as looping wave samples on mixer channels 0-3, channel 4's noise on
// mixer channel 5.
#pragma once

#include <atomic>
#include <cstdint>

namespace volarion::sound {

// Settings written by the window thread.
extern std::atomic<uint8_t> pcm_enabled;
extern std::atomic<uint8_t> noise_enabled;
extern std::atomic<int32_t> sound_volume;
extern std::atomic<int32_t> mixer_mode;

// Channel-3 sweep, written by ports 0x8C and 0x8D.
extern int32_t sweep_amount;
extern int32_t sweep_time;

void sound_defaults();
void sound_start();
void sweep_restart();
void sound_close();
void sound_pause(uint8_t flag);
void apply_master_volume();
void channel_reset(int ch);
void channel_start(int ch);
void channel_stop(int ch);
void set_channel_frequency(int ch, int f);
void set_channel_volume(int ch, int left, int right);
void upload_sample(int ch, int mode);
void wave_ram_write(int index, uint8_t value);
uint32_t sound_step();

}  // namespace volarion::sound
