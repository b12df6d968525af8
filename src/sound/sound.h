// The console's sound block: four channels of 32 four-bit wave steps from
// wave RAM, channel 2's voice samples, channel 3's sweep, channel 4's noise,
// the colour console's headphone sample output (Hyper Voice), and the mixer
// that makes one output sample every 128 CPU cycles (24,000 Hz).
//
// The block runs on the machine's clock (core/clock.h). It keeps the cycle it
// has run up to; before any write or read of its ports (and of the sound
// DMA's, and of the wave area in internal RAM) takes effect it runs up to
// the cycle counter (sync), so a register change is heard from its cycle on.
// Its line event (kEventSound) runs it once a line, and the machine at the
// end of each frame.
//
// Registers live in the port array (hw.mem.io_ports), as every block's do;
// this struct holds what the hardware keeps besides them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::sound {

inline constexpr int kChannels = 4;
inline constexpr int kWaveSteps = 32;
inline constexpr int kFrequencies = 2048;         // an 11-bit frequency value f: a wave step every 2048 - f cycles
inline constexpr int kCyclesPerSample = 128;      // one output sample every 128 CPU cycles
inline constexpr int kOutputRate = 24000;         // 3,072,000 / 128
inline constexpr int kSweepCyclesPerTick = 8192;  // a sweep time unit: 32 lines of 256 cycles
// Output samples one frame can hold: a frame of 256 lines (port 0x16 = 255).
inline constexpr int kMaxSamplesPerFrame = 256 * 256 / kCyclesPerSample + 2;

inline constexpr int kVolumeSettings = 7;
inline constexpr int kDefaultVolumeSetting = 1;
// Gain of each volume setting in 1/67ths: 67 is the default (a single channel
// at its loudest about -12.9 dBFS), then about 2.3 dB a step up to 255 (+11.6
// dB); 17 is -12 dB. Settings above the default can clip when several
// channels play loud together.
extern const std::array<int32_t, kVolumeSettings> kVolumeGain;

// Mutes for people who rip music or debug, bits of Sound::mutes.
inline constexpr uint8_t kMuteChannel1 = 0x01;
inline constexpr uint8_t kMuteChannel2 = 0x02;  // also channel 2's voice samples
inline constexpr uint8_t kMuteChannel3 = 0x04;
inline constexpr uint8_t kMuteChannel4 = 0x08;  // channel 4 as a wave channel
inline constexpr uint8_t kMuteNoise = 0x10;     // channel 4 in noise mode
inline constexpr uint8_t kMuteHyperVoice = 0x20;

struct Sound {
    // Settings of the front end (not part of the emulated state).
    std::atomic<uint8_t> enabled{1};  // the sound switch: off, the block runs on silent
    std::atomic<uint8_t> mutes{0};
    std::atomic<int32_t> volume_setting{kDefaultVolumeSetting};

    // The cycle the block has run up to.
    uint64_t now = 0;
    // Cycles into the output sample being made (0-127).
    uint32_t sample_phase = 0;
    // Each channel's wave step (0-31) and the cycles left until its next one
    // (1 to 2048 - f).
    uint8_t position[kChannels] = {};
    uint16_t step_left[kChannels] = {1, 1, 1, 1};
    // Channel 4's noise shift register (15 bits).
    uint16_t noise = 0;
    // Cycles left until channel 3's next sweep step.
    uint32_t sweep_left = kSweepCyclesPerTick;
    // Hyper Voice: output samples left until it takes its next input, the
    // input byte (port 0x69 or sound DMA) and the two output latches.
    uint8_t hyper_voice_wait = 0;
    uint8_t hyper_voice_input = 0;
    int16_t hyper_voice_out[2] = {};
    // The output capacitor: the DC level of each side, which the output
    // loses (a one-pole high-pass at 24,000 / (2 pi 1024) = 3.7 Hz), in 1/65536ths.
    int64_t dc[2] = {};
    static constexpr int64_t kMaxDcLevel = int64_t{INT32_MAX} << 16;
    static constexpr int64_t kMinDcLevel = -(int64_t{1} << 47);

    // The samples made since the last take_frame (stereo, interleaved);
    // emptied at each frame's start, so never part of a state.
    int16_t out[2 * kMaxSamplesPerFrame] = {};
    uint32_t out_count = 0;

    template <class Io>
    void serialize(Io& io) {
        io(now);
        io(sample_phase);
        io.check(sample_phase < kCyclesPerSample, "sound: sample phase");
        for (int c = 0; c < kChannels; ++c) {
            io(position[c]);
            io(step_left[c]);
            io.check(position[c] < kWaveSteps, "sound: wave position");
            io.check(step_left[c] >= 1 && step_left[c] <= kFrequencies, "sound: step counter");
        }
        io(noise);
        io.check(noise < 0x8000, "sound: noise register");
        io(sweep_left);
        io.check(sweep_left >= 1 && sweep_left <= 32 * kSweepCyclesPerTick, "sound: sweep counter");
        io(hyper_voice_wait);
        io(hyper_voice_input);
        io(hyper_voice_out[0]);
        io(hyper_voice_out[1]);
        // The DC level follows a signal of 32 bits in 1/65536ths, so it
        // never leaves that signal's range.
        for (int64_t& level : dc) {
            io(level);
            io.check(level >= kMinDcLevel && level <= kMaxDcLevel, "sound: dc level");
        }
    }
};

// Runs the block up to cycle `until` (nothing when it is already there):
// what the scheduler and the clock's events call.
void run_to(core::Core& hw, uint64_t until);
// Runs the block up to the CPU's current cycle: before a port of the block,
// of the sound DMA or the wave area changes or is read.
void sync(core::Core& hw);
// The same for a port write: up to the cycle at which an OUT's write takes
// effect, one after the instruction's start.
void sync_for_write(core::Core& hw);

// Back to the power-on state (the registers are the port array's and are
// set by the reset), starting at cycle `now`.
void reset(core::Core& hw, uint64_t now);

// Byte `index` of the wave area is about to become `value` (internal RAM
// is written next): the block runs up to the CPU's cycle first.
void wave_ram_write(core::Core& hw, int index, uint8_t value);

// Ports 0x64-0x6B (Hyper Voice), 0x80-0x9F: the writer of each.
void port_write(core::Core& hw, uint32_t port, uint8_t value);
// The ports whose value changes as the block runs (the sweep's frequency,
// the noise register, the sound DMA's counters): brought up to the CPU's
// cycle before they are read.
inline constexpr bool live_port(uint32_t port) {
    return port == 0x84 || port == 0x85 || port == 0x92 || port == 0x93 || (port >= 0x4A && port <= 0x52);
}

// The samples made since the last call, and starts the next frame's.
struct Samples {
    const int16_t* data;
    uint32_t frames;  // stereo frames
};
Samples take_frame(core::Core& hw);

}  // namespace volarion::sound

