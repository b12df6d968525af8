#include "core/core.h"
#include "io/sound_ports.h"

#include "core/scheduler.h"
#include "io/port_map.h"
#include "sound/sound.h"

namespace volarion::io {


namespace {

// Channel control (port 0x90) bit 5: channel 2 plays voice samples, and its
// volume port is the sample port.
constexpr uint8_t kChannel2Voice = 0x20;
constexpr int32_t kWaveTableBytes = 64;
constexpr int32_t kSweepStepLines = 32;

bool sound_on(core::Core& hw) { return hw.sched.sound_enabled.load(std::memory_order_relaxed) != 0; }

// Starts or stops a mixer channel on a change of its on-condition.
void switch_channel(core::Core& hw, int ch, uint8_t old_value, uint8_t new_value, uint8_t mask, uint8_t on) {
    const bool was_on = (old_value & mask) == on;
    const bool is_on = (new_value & mask) == on;
    if (is_on && !was_on)
        sound::channel_start(hw, ch);
    else if (!is_on && was_on)
        sound::channel_stop(hw, ch);
}

void channel_control(core::Core& hw, uint8_t value) {
    const uint8_t old = hw.mem.io_ports[kPortChannelControl];
    switch_channel(hw, 0, old, value, 0x01, 0x01);
    switch_channel(hw, 1, old, value, 0x22, 0x02);
    switch_channel(hw, 2, old, value, 0x04, 0x04);
    switch_channel(hw, 3, old, value, 0x88, 0x08);
    switch_channel(hw, 5, old, value, 0x88, 0x88);
}

}  // namespace

void sound_port_write(core::Core& hw, uint32_t port, uint8_t value) {
    if (sound_on(hw)) {
        // A frequency is the port below (low byte) and bits 0-2 of this one.
        const int f = hw.mem.io_ports[port - 1] + 256 * (value & 7);
        switch (port) {
            case kPortChannelPitch + 1: sound::set_channel_frequency(hw, 0, f); break;
            case kPortChannelPitch + 3: sound::set_channel_frequency(hw, 1, f); break;
            case kPortChannelPitch + 5: sound::set_channel_frequency(hw, 2, f); break;
            case kPortChannelPitch + 7:
                sound::set_channel_frequency(hw, 5, f);
                sound::set_channel_frequency(hw, 3, f);
                break;
            case kPortChannelVolume: sound::set_channel_volume(hw, 0, value >> 4, value & 0x0F); break;
            case kPortChannelVolume + 1:
                if (!(hw.mem.io_ports[kPortChannelControl] & kChannel2Voice))
                    sound::set_channel_volume(hw, 1, value >> 4, value & 0x0F);
                break;
            case kPortChannelVolume + 2: sound::set_channel_volume(hw, 2, value >> 4, value & 0x0F); break;
            case kPortChannelVolume + 3:
                sound::set_channel_volume(hw, 5, value >> 4, value & 0x0F);
                sound::set_channel_volume(hw, 3, value >> 4, value & 0x0F);
                break;
            case kPortSweepAmount: hw.sound.sweep_amount = value; break;
            case kPortSweepTime: hw.sound.sweep_time = (value + 1) * kSweepStepLines; break;
            case kPortNoiseControl: sound::upload_sample(hw, 5, value & 7); break;
            case kPortChannelControl: channel_control(hw, value); break;
            default: break;
        }
    }
    hw.mem.io_ports[port] = value;
}

void wave_base_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.wave_base = value * kWaveTableBytes;
    hw.mem.io_ports[port] = value;
}

}  // namespace volarion::io
