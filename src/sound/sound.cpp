#include "sound/sound.h"

#include <algorithm>
#include <array>

#include "core/core.h"
#include "io/port_map.h"
#include "io/port_table.h"
#include "io/sound_dma.h"

namespace volarion::sound {

namespace {

// --- Ports --------------------------------------------------------------------------
constexpr uint32_t kPortHyperVoiceLeft = 0x64;     // 0x64-0x65: Hyper Voice left output, 16 bits
constexpr uint32_t kPortHyperVoiceRight = 0x66;    // 0x66-0x67: Hyper Voice right output, 16 bits
constexpr uint32_t kPortHyperVoiceInput = 0x69;    // Hyper Voice's 8-bit input (what sound DMA also writes)
constexpr uint32_t kPortHyperVoiceControl = 0x6A;  // bit 7 on, bits 4-6 rate, 2-3 format, 0-1 shift
constexpr uint32_t kPortHyperVoiceChannels = 0x6B; // bits 5-6: the sides Hyper Voice plays on
constexpr uint32_t kPortFrequency = 0x80;          // 0x80-0x87: channels 1-4, 11 bits, low byte first
constexpr uint32_t kPortVolume = 0x88;             // 0x88-0x8B: left (bits 4-7) and right (0-3) volume
constexpr uint32_t kPortVoiceSample = 0x89;        // in voice mode: channel 2's 8-bit unsigned sample
constexpr uint32_t kPortSweepAmount = 0x8C;        // signed step added to channel 3's frequency
constexpr uint32_t kPortSweepTime = 0x8D;          // bits 0-4: sweep period in 32-line units, less 1
constexpr uint32_t kPortNoiseControl = 0x8E;       // bits 0-2 taps, bit 3 clears the register, bit 4 runs it
constexpr uint32_t kPortWaveBase = 0x8F;           // wave area address / 64
constexpr uint32_t kPortChannelControl = 0x90;     // bits 0-3 channels on; 5 voice, 6 sweep, 7 noise
constexpr uint32_t kPortOutput = 0x91;             // bit 0 speaker, 1-2 speaker shift, 3 headphones, 7 plugged in
constexpr uint32_t kPortNoiseRegister = 0x92;      // 0x92-0x93: the noise shift register (read only)
constexpr uint32_t kPortVoiceVolume = 0x94;        // channel 2 voice: bits 3/2 left full/half, 1/0 right
constexpr uint32_t kPortSoundTest = 0x95;          // bit 1: the sweep steps every CPU cycle
constexpr uint32_t kPortHardwareVolume = 0x9E;     // colour console: speaker volume, bits 0-1

// Port 0x90.
constexpr uint8_t kChannel2Voice = 0x20;
constexpr uint8_t kChannel3Sweep = 0x40;
constexpr uint8_t kChannel4Noise = 0x80;
// Port 0x8E.
constexpr uint8_t kNoiseTaps = 0x07;
constexpr uint8_t kNoiseReset = 0x08;
constexpr uint8_t kNoiseRun = 0x10;
// Port 0x91.
constexpr uint8_t kSpeakerOn = 0x01;
constexpr uint8_t kHeadphonesOn = 0x08;
constexpr uint8_t kHeadphonesIn = 0x80;
// Port 0x95.
constexpr uint8_t kFastSweep = 0x02;
// Port 0x6A.
constexpr uint8_t kHyperVoiceOn = 0x80;

// The noise register shifts left by one at each of channel 4's steps; the
// new bit 0 is 1 when bit 7 and the tap that port 0x8E selects are equal
// (WSHWTest's "Sound Noise values" checks every mode's sequence).
constexpr uint8_t kNoiseTap[8] = {14, 10, 13, 4, 8, 6, 9, 11};
constexpr int kNoiseFixedTap = 7;

// Output scale. The sums below are in "levels": a channel adds its 4-bit
// wave value times its 4-bit volume (0-225) on each side, so four channels
// reach 900. 55 output steps a level put one channel at its loudest (a
// square wave of 225, 112.5 either side of its mean once the DC is gone) at
// about 6,300 (-14.3 dBFS) at the console's rate; the resampler's band limit
// lifts a square wave's edges by a quarter, so at 44.1 or 48 kHz, as it is
// heard, it peaks near 7,800 (-12.5 dBFS), and all four channels at their
// loudest stay below full scale at every rate. Levels are carried with 8
// fraction bits.
constexpr int32_t kOutputPerLevel = 55;
constexpr int32_t kDefaultGain = 67;
constexpr int kFractionBits = 8;
// Hyper Voice's full 16-bit swing spans that of the four channels together
// (900 levels). Not measured by any test program.
constexpr int32_t kHyperVoiceLevels = 900;
// The speaker's 8-bit value in levels, so its full swing (255) spans about
// that of the four channels on the headphones (892). Not measured.
constexpr int32_t kSpeakerLevelsNum = 7;
constexpr int32_t kSpeakerLevelsDen = 2;
// The output capacitor's time constant in samples, as a power of two
// (1024 samples: a high-pass at 3.7 Hz).
constexpr int kDcShift = 10;
// Where in an OUT (7 cycles from the cycle counter at its start) its write
// reaches the sound block: one cycle in. WSHWTest measured it on the
// console: with the sweep stepping every cycle, an IN right after an OUT of
// 0 and a DAA (10 cycles) reads 16, so the write lands 6 cycles before the
// OUT's end and the IN reads at its own start.
constexpr uint64_t kPortWriteCycle = 1;
// The longest run_to plays: 16 lines.
constexpr uint64_t kMaxStep = 16 * 256;

uint8_t* ports(core::Core& hw) { return hw.mem.io_ports; }

uint32_t frequency(core::Core& hw, int ch) { return io::port_word(hw, kPortFrequency + 2 * ch) & (kFrequencies - 1); }
uint32_t period(core::Core& hw, int ch) { return kFrequencies - frequency(hw, ch); }

bool sweep_on(core::Core& hw) {
    const uint8_t c = ports(hw)[kPortChannelControl];
    return (c & 0x04) && (c & kChannel3Sweep);
}
uint32_t sweep_period(core::Core& hw) {
    if (ports(hw)[kPortSoundTest] & kFastSweep) return 1;
    return ((ports(hw)[kPortSweepTime] & 0x1F) + 1u) * kSweepCyclesPerTick;
}

void noise_step(Sound& s, uint8_t control) {
    const int tap = kNoiseTap[control & kNoiseTaps];
    const uint32_t a = (s.noise >> tap) & 1, b = (s.noise >> kNoiseFixedTap) & 1;
    s.noise = static_cast<uint16_t>(((s.noise << 1) | (a == b ? 1 : 0)) & 0x7FFF);
}

// Advances every running channel by n cycles.
void advance_channels(core::Core& hw, uint32_t n) {
    Sound& s = hw.sound;
    const uint8_t control = ports(hw)[kPortChannelControl];
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!(control & (1 << ch))) continue;
        if (ch == 1 && (control & kChannel2Voice)) continue;
        const uint32_t left = s.step_left[ch];
        if (n < left) {
            s.step_left[ch] = static_cast<uint16_t>(left - n);
            continue;
        }
        const uint32_t p = period(hw, ch);
        const uint32_t rest = n - left;
        const uint32_t steps = 1 + rest / p;
        s.step_left[ch] = static_cast<uint16_t>(p - rest % p);
        if (ch == 3 && (control & kChannel4Noise)) {
            const uint8_t noise_control = ports(hw)[kPortNoiseControl];
            if (!(noise_control & kNoiseRun)) continue;
            for (uint32_t k = 0; k < steps; ++k) noise_step(s, noise_control);
            io::set_port_word(hw, kPortNoiseRegister, s.noise);
        } else {
            s.position[ch] = static_cast<uint8_t>((s.position[ch] + steps) & (kWaveSteps - 1));
        }
    }
}

void sweep_step(core::Core& hw) {
    const int32_t amount = static_cast<int8_t>(ports(hw)[kPortSweepAmount]);
    const uint32_t f = (frequency(hw, 2) + static_cast<uint32_t>(amount)) & (kFrequencies - 1);
    io::set_port_word(hw, kPortFrequency + 4, f);
}

// The 4-bit wave value of channel ch at its position: wave RAM holds each
// channel's 32 steps in 16 bytes, the even step in the low nibble.
int wave_level(core::Core& hw, int ch) {
    const uint32_t base = static_cast<uint32_t>(ports(hw)[kPortWaveBase]) << 6;
    const uint8_t pos = hw.sound.position[ch];
    const uint8_t b = hw.mem.internal_ram[(base + 16u * ch + pos / 2u) & 0xFFFF];
    return (pos & 1) ? b >> 4 : b & 15;
}

void hyper_voice_sample(core::Core& hw) {
    Sound& s = hw.sound;
    const uint8_t control = ports(hw)[kPortHyperVoiceControl];
    if (!(control & kHyperVoiceOn)) return;
    // Bits 4-6 select 24,000 / (n + 1) Hz.
    if (s.hyper_voice_wait < ((control >> 4) & 7)) {
        ++s.hyper_voice_wait;
        return;
    }
    s.hyper_voice_wait = 0;
    // The sample's format, bits 2-3: unsigned, unsigned inverted, signed, or
    // taken as it is; bits 0-1 shift it right. The formats and the side
    // selection of port 0x6B follow public documentation and are not
    // measured by any test program.
    const int v = s.hyper_voice_input;
    int32_t r = 0;
    switch ((control >> 2) & 3) {
        case 0: r = (v - 128) * 256; break;
        case 1: r = (128 - v) * 256; break;
        case 2: r = static_cast<int8_t>(v) * 256; break;
        default: r = v * 128; break;
    }
    r >>= control & 3;
    r = std::clamp(r, -32768, 32767);
    const uint8_t sides = (ports(hw)[kPortHyperVoiceChannels] >> 5) & 3;
    if (sides != 2) s.hyper_voice_out[0] = static_cast<int16_t>(r);
    if (sides != 1) s.hyper_voice_out[1] = static_cast<int16_t>(r);
}

int16_t to_output(core::Core& hw, int side, int32_t x) {
    Sound& s = hw.sound;
    // The DC level follows the signal with a time constant of 2^kDcShift
    // samples; what is heard is the difference.
    const int64_t target = static_cast<int64_t>(x) << 16;
    s.dc[side] += (target - s.dc[side]) >> kDcShift;
    const int64_t y = (target - s.dc[side]) >> 16;
    const int setting = std::clamp(s.volume_setting.load(std::memory_order_relaxed), 0, kVolumeSettings - 1);
    const int64_t out = y * kOutputPerLevel * kVolumeGain[static_cast<size_t>(setting)] / kDefaultGain >> kFractionBits;
    return static_cast<int16_t>(std::clamp<int64_t>(out, -32768, 32767));
}

// Mixes one output sample as the console's mixer adds the channels.
void output_sample(core::Core& hw) {
    Sound& s = hw.sound;
    hyper_voice_sample(hw);
    const uint8_t* p = ports(hw);
    const uint8_t control = p[kPortChannelControl];
    const uint8_t mutes = s.mutes.load(std::memory_order_relaxed);
    int32_t left = 0, right = 0;  // levels
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!(control & (1 << ch))) continue;
        if (ch == 1 && (control & kChannel2Voice)) {
            if (mutes & kMuteChannel2) continue;
            // The voice sample (port 0x89, which keeps all 8 bits on both
            // consoles, as WSHWTest's masks measure) at full or half level on
            // each side, as port 0x94 selects. WSHWTest measures only that
            // 0x94 keeps bits 0-3 (its include file calls it the 8-bit
            // sample, which a port of 4 bits cannot be); which bit is which
            // side and level follows public documentation, unverified.
            const int v = p[kPortVoiceSample];
            const uint8_t vv = p[kPortVoiceVolume];
            left += (vv & 0x08) ? v : (vv & 0x04) ? v >> 1 : 0;
            right += (vv & 0x02) ? v : (vv & 0x01) ? v >> 1 : 0;
            continue;
        }
        int level;
        if (ch == 3 && (control & kChannel4Noise)) {
            if (mutes & kMuteNoise) continue;
            // The noise bit plays as the wave value 15 or 0 (bit 0, the
            // newest; which bit is not measured).
            level = (s.noise & 1) ? 15 : 0;
        } else {
            if (mutes & (1 << ch)) continue;
            level = wave_level(hw, ch);
        }
        const uint8_t volume = p[kPortVolume + ch];
        left += level * (volume >> 4);
        right += level * (volume & 15);
    }

    int32_t x[2] = {0, 0};  // levels with kFractionBits fraction bits
    const uint8_t output = p[kPortOutput];
    if (output & kHeadphonesIn) {
        // Headphones: stereo, with Hyper Voice.
        if (output & kHeadphonesOn) {
            const bool hv = !(mutes & kMuteHyperVoice) && (p[kPortHyperVoiceControl] & kHyperVoiceOn);
            x[0] = (left << kFractionBits) + (hv ? s.hyper_voice_out[0] * kHyperVoiceLevels >> 8 : 0);
            x[1] = (right << kFractionBits) + (hv ? s.hyper_voice_out[1] * kHyperVoiceLevels >> 8 : 0);
        }
    } else if (output & kSpeakerOn) {
        // The speaker: mono, both sides' sum shifted right by bits 1-2 and
        // held to 8 bits. Whether a sum beyond 8 bits clips or wraps is what
        // WSHWTest's "Sound wrapping/clipping" lets one hear; no test program
        // measures it, and it is taken to clip here. The colour console's
        // hardware volume (port 0x9E) then halves the speaker's level per
        // step: it reads 0 after start-up, at which games are heard, so 0 is
        // taken as the loudest (not measured).
        int32_t m = std::min((left + right) >> ((output >> 1) & 3), 255);
        m >>= p[kPortHardwareVolume] & 3;
        x[0] = x[1] = (m << kFractionBits) * kSpeakerLevelsNum / kSpeakerLevelsDen;
    }
    const bool heard = s.enabled.load(std::memory_order_relaxed) != 0;
    int16_t out[2];
    for (int side = 0; side < 2; ++side) out[side] = to_output(hw, side, heard ? x[side] : 0);
    if (s.out_count < kMaxSamplesPerFrame) {
        s.out[2 * s.out_count] = out[0];
        s.out[2 * s.out_count + 1] = out[1];
        ++s.out_count;
    }
}

}  // namespace

// 67 * 10^(dB / 20) for -12, 0, +2.3, +4.6, +7.0, +9.3 and +11.6 dB.
const std::array<int32_t, kVolumeSettings> kVolumeGain = {17, 67, 87, 114, 149, 195, 255};


void run_to(core::Core& hw, uint64_t until) {
    Sound& s = hw.sound;
    // The line event keeps the block within a line or two of the clock. A
    // larger step is a clock set afresh under it (a machine whose counter
    // was put elsewhere by hand): the block follows without playing it.
    if (until > s.now && until - s.now > kMaxStep) s.now = until;
    while (s.now < until) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(until - s.now, kCyclesPerSample - s.sample_phase));
        const bool sweeping = sweep_on(hw);
        if (sweeping) n = std::min(n, s.sweep_left);
        advance_channels(hw, n);
        if (sweeping) {
            s.sweep_left -= n;
            if (s.sweep_left == 0) {
                sweep_step(hw);
                s.sweep_left = sweep_period(hw);
            }
        }
        s.now += n;
        s.sample_phase += n;
        if (s.sample_phase == kCyclesPerSample) {
            s.sample_phase = 0;
            output_sample(hw);
        }
    }
}

void sync(core::Core& hw) { run_to(hw, core::now(hw)); }

void sync_for_write(core::Core& hw) { run_to(hw, core::now(hw) + kPortWriteCycle); }

void wave_ram_write(core::Core& hw, int, uint8_t) { sync(hw); }

void reset(core::Core& hw, uint64_t now) {
    Sound& s = hw.sound;
    s.now = now;
    s.sample_phase = 0;
    for (int c = 0; c < kChannels; ++c) {
        s.position[c] = 0;
        s.step_left[c] = static_cast<uint16_t>(period(hw, c));
    }
    s.noise = 0;
    s.sweep_left = sweep_period(hw);
    s.hyper_voice_wait = 0;
    s.hyper_voice_input = 0;
    s.hyper_voice_out[0] = s.hyper_voice_out[1] = 0;
    s.dc[0] = s.dc[1] = 0;
    s.out_count = 0;
    io::sound_dma_reset(hw);
}

void port_write(core::Core& hw, uint32_t port, uint8_t value) {
    sync_for_write(hw);
    Sound& s = hw.sound;
    uint8_t* p = ports(hw);
    switch (port) {
        case kPortHyperVoiceLeft:
        case kPortHyperVoiceLeft + 1:
        case kPortHyperVoiceRight:
        case kPortHyperVoiceRight + 1: {
            p[port] = value;
            const uint32_t side = (port - kPortHyperVoiceLeft) / 2;
            s.hyper_voice_out[side] = static_cast<int16_t>(io::port_word(hw, kPortHyperVoiceLeft + 2 * side));
            return;
        }
        case kPortHyperVoiceInput: s.hyper_voice_input = value; break;
        case kPortSweepTime:
            // A write starts the sweep's period again (WSHWTest: "Write
            // resets Timer").
            p[port] = value;
            s.sweep_left = sweep_period(hw);
            return;
        case kPortSoundTest:
            p[port] = value;
            s.sweep_left = std::min(s.sweep_left, sweep_period(hw));
            return;
        case kPortNoiseControl:
            if (value & kNoiseReset) {
                s.noise = 0;
                io::set_port_word(hw, kPortNoiseRegister, 0);
            }
            p[port] = value & static_cast<uint8_t>(~kNoiseReset);
            return;
        case kPortWaveBase:
            p[port] = value;
            hw.wave_area.base = value * 64;
            return;
        case kPortOutput:
            // Bit 7 says whether headphones are plugged in: the machine sets
            // it, a program cannot.
            p[port] = static_cast<uint8_t>((value & 0x7F) | (p[port] & kHeadphonesIn));
            return;
        case kPortNoiseRegister:
        case kPortNoiseRegister + 1:
            return;  // read only
        default: break;
    }
    p[port] = value;
}

Samples take_frame(core::Core& hw) {
    Sound& s = hw.sound;
    const Samples taken{s.out, s.out_count};
    s.out_count = 0;
    return taken;
}

}  // namespace volarion::sound

namespace volarion::io {

namespace {

// The sound ports as each console reads them back (measured by WSHWTest)
// and their start-up values (its tables; values that vary from start to
// start are 0 here, and the wave table address keeps 3). 0x64-0x6B are the
// colour console's Hyper Voice (0x6A and 0x6B read back also in mono
// mode); the mono console has none of them. Port 0x91 bit 7 is the
// headphone sense, set at reset from the headphone setting;
// 0x92-0x93 (the noise shift register) is read only; 0x96-0x9D (the
// channels' outputs) are not tested by WSHWTest and read as stored.
constexpr auto kSoundPorts = [] {
    std::array<PortEntry, 12 + 32> t{};
    size_t n = 0;
    auto add = [&](uint8_t port, ReadBack mono, ReadBack color_mono, ReadBack color, uint8_t start_mono,
                   uint8_t start_color) { t[n++] = PortEntry{port, mono, color_mono, color, start_mono, start_color}; };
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
    add(0x94, 0x000F, 0x000F, 0x000F, 0x00, 0x00);  // voice levels (kPortVoiceVolume)
    add(0x95, kAll, kAll, kAll, 0x00, 0x00);        // sound test
    for (uint8_t p = 0x96; p <= 0x9D; ++p) add(p, kAll, kAll, kAll, 0x00, 0x00);
    add(0x9E, kAbsentMono, 0x0003, 0x0003, 0x90, 0x00);  // colour console's volume steps
    add(0x9F, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00);
    if (n != t.size()) throw "every row of the table is filled";  // a compile-time check
    return t;
}();

}  // namespace

std::span<const PortEntry> sound_port_table() { return kSoundPorts; }

}  // namespace volarion::io
