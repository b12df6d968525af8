#include "core/core.h"
#include "io/sound_ports.h"

#include "core/scheduler.h"
#include "io/port_map.h"
#include "io/port_spec.h"

#include <array>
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

namespace volarion::io {

namespace {

// The sound ports as each console reads them back (measured by WSHWTest)
// and their start-up values (its tables; values that vary from start to
// start are 0 here, and the wave table address keeps 3). 0x64-0x6B are the
// colour console's Hyper Voice (0x6A and 0x6B read back also in mono
// mode); the mono console has none of them. Port 0x91 bit 7 is the
// headphone sense, set by its write handler from the headphone setting;
// 0x92-0x93 (the noise shift register) and 0x96-0x9D (the channels'
// outputs, not tested by WSHWTest) are read only.
constexpr auto kSoundPorts = [] {
    std::array<PortSpec, 12 + 32> t{};
    size_t n = 0;
    auto add = [&](uint8_t port, ReadBack mono, ReadBack color_mono, ReadBack color, uint8_t start_mono,
                   uint8_t start_color) { t[n++] = PortSpec{port, mono, color_mono, color, start_mono, start_color}; };
    for (uint8_t p = 0x64; p <= 0x69; ++p) add(p, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00);
    add(0x6A, kAbsentMono, 0x00FF, 0x00FF, 0x90, 0x00);
    add(0x6B, kAbsentMono, 0x006F, 0x006F, 0x90, 0x0F);
    for (uint8_t p = 0x6C; p <= 0x6F; ++p) add(p, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00);
    for (uint8_t p = 0x80; p <= 0x87; ++p) {
        const ReadBack r = (p & 1) ? 0x0007 : 0x00FF;  // 11-bit frequencies
        add(p, r, r, r, 0x00, 0x00);
    }
    for (uint8_t p = 0x88; p <= 0x8C; ++p) add(p, kAll, kAll, kAll, 0x00, 0x00);
    add(0x8D, 0x001F, 0x001F, 0x001F, 0x00, 0x00);  // sweep time
    add(0x8E, 0x0017, 0x0017, 0x0017, 0x00, 0x00);  // noise control (bit 3, the reset, reads 0)
    add(0x8F, kAll, kAll, kAll, 0x03, 0x03);        // wave table address
    add(0x90, 0x00EF, 0x00EF, 0x00EF, 0x00, 0x00);  // channel control
    add(0x91, 0x008F, 0x008F, 0x008F, 0x00, 0x00);  // output control, bit 7 headphones
    add(0x92, kAll, kAll, kAll, 0x00, 0x00);        // noise shift register (read only)
    add(0x93, 0x007F, 0x007F, 0x007F, 0x00, 0x00);
    add(0x94, 0x000F, 0x000F, 0x000F, 0x00, 0x00);  // speaker volume shift
    add(0x95, kAll, kAll, kAll, 0x00, 0x00);        // sound test
    for (uint8_t p = 0x96; p <= 0x9D; ++p) add(p, kAll, kAll, kAll, 0x00, 0x00);
    add(0x9E, kAbsentMono, 0x0003, 0x0003, 0x90, 0x00);  // colour console's volume steps
    add(0x9F, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00);
    if (n != t.size()) throw "every row of the table is filled";  // a compile-time check
    return t;
}();

}  // namespace

std::span<const PortSpec> sound_port_specs() { return kSoundPorts; }

void sound_output_write(core::Core& hw, uint32_t port, uint8_t value) {
    hw.mem.io_ports[port] = static_cast<uint8_t>((value & 0x0F) | (hw.system.headphones ? 0x80 : 0x00));
}

}  // namespace volarion::io
