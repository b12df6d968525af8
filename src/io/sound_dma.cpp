#include "io/sound_dma.h"

#include "core/core.h"
#include "core/clock.h"
#include "cpu/cpu.h"
#include "core/memory.h"
#include "io/port_map.h"
#include "io/port_table.h"

#include <array>
#include "sound/sound.h"

namespace volarion::io {

namespace {

constexpr uint32_t kPortSource = 0x4A;   // 0x4A-0x4C: 20-bit source address, counting as it runs
constexpr uint32_t kPortLength = 0x4E;   // 0x4E-0x50: 20-bit bytes left, counting down
constexpr uint32_t kPortControl = 0x52;  // bit 7 run, 6 down, 4 Hyper Voice, 3 repeat, 2 hold, 0-1 rate
constexpr uint32_t kPortVoiceSample = 0x89;
constexpr uint32_t kPortHyperVoiceInput = 0x69;

constexpr uint8_t kRun = 0x80;
constexpr uint8_t kDown = 0x40;
constexpr uint8_t kToHyperVoice = 0x10;
constexpr uint8_t kRepeat = 0x08;
constexpr uint8_t kHold = 0x04;
// Output samples (24,000 Hz) per transfer at each rate: 4, 6, 12, 24 kHz.
constexpr uint8_t kSamplesPerTransfer[4] = {6, 4, 2, 1};

uint64_t transfer_cycles(uint8_t control) {
    return static_cast<uint64_t>(kSamplesPerTransfer[control & 3]) * sound::kCyclesPerSample;
}

uint32_t source(const core::Core& hw) { return hw.sound_dma.source & 0xFFFFF; }
uint32_t length(const core::Core& hw) { return hw.sound_dma.length & 0xFFFFF; }


// Sound DMA's ports (colour console only: the mono console has none and
// reads 0x90; the colour console in mono mode reads 0), measured by
// WSHWTest: the source and length keep their 20 bits, 0x4D and 0x51 read
// 0; 0x52 reads bit 7 only while the DMA has bytes left, and bit 5 never.
// Everything starts at 0.
constexpr auto kSoundDmaPorts = [] {
    constexpr ReadBack kColor[9] = {
        0x00FF, 0x00FF, 0x000F, 0x0000,  // 0x4A-0x4C source, 0x4D
        0x00FF, 0x00FF, 0x000F, 0x0000,  // 0x4E-0x50 length, 0x51
        0x00DF,                          // 0x52 control
    };
    std::array<PortEntry, 9> t{};
    for (uint8_t i = 0; i < 9; ++i)
        t[i] = PortEntry{static_cast<uint8_t>(0x4A + i), kAbsentMono, kAbsent, kColor[i], 0x90, 0x00};
    return t;
}();

}  // namespace

std::span<const PortEntry> sound_dma_port_table() { return kSoundDmaPorts; }

uint8_t sound_dma_read(const core::Core& hw, uint32_t port) {
    const SoundDma& d = hw.sound_dma;
    if (port == kPortControl) return d.control;
    if (port >= kPortSource && port < kPortSource + 3) return static_cast<uint8_t>(d.source >> (8 * (port - kPortSource)));
    if (port >= kPortLength && port < kPortLength + 3) return static_cast<uint8_t>(d.length >> (8 * (port - kPortLength)));
    return 0;
}

namespace {

// Stores a written byte where its port keeps it.
void store(SoundDma& d, uint32_t port, uint8_t value) {
    if (port == kPortControl) {
        d.control = value;
    } else if (port >= kPortSource && port < kPortSource + 3) {
        const uint32_t shift = 8 * (port - kPortSource);
        d.source = (d.source & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    } else if (port >= kPortLength && port < kPortLength + 3) {
        const uint32_t shift = 8 * (port - kPortLength);
        d.length = (d.length & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    }
}

}  // namespace

void sound_dma_write(core::Core& hw, uint32_t port, uint8_t value) {
    if (hw.system.model == Model::mono) return;  // the mono console has no sound DMA
    sound::sync_for_write(hw);
    SoundDma& d = hw.sound_dma;
    const bool was_running = d.control & kRun;
    // Started with no bytes to send, it stops at once: bit 7 reads 0 right
    // after the write (WSHWTest's read-back of port 0x52).
    if (port == kPortControl && (value & kRun) && length(hw) == 0) value &= static_cast<uint8_t>(~kRun);
    store(d, port, value);
    if (port == kPortControl && (value & kRun) && !was_running) {
        // Started: the registers as they stand are what a repeat goes back to.
        d.start_source = source(hw);
        d.start_length = length(hw);
        // The first transfer: at the rate's count of output samples from
        // the first one the sound block makes after the write (it has just
        // run up to the write's cycle).
        const sound::Sound& s = hw.sound;
        const uint64_t next_sample = s.now + (sound::kCyclesPerSample - s.sample_phase);
        core::schedule(hw.clock, core::kEventSoundDma, next_sample + transfer_cycles(value) - sound::kCyclesPerSample);
        core::end_budget(hw);
    }
    if (!(d.control & kRun)) core::schedule(hw.clock, core::kEventSoundDma, core::kNever);
}

void sound_dma_event(core::Core& hw) {
    SoundDma& d = hw.sound_dma;
    uint8_t& control = d.control;
    if (!(control & kRun)) {
        core::schedule(hw.clock, core::kEventSoundDma, core::kNever);
        return;
    }
    // The next transfer at this rate (a rate changed while running counts
    // from here; not measured).
    const uint64_t due = hw.clock.due[core::kEventSoundDma];
    core::schedule(hw.clock, core::kEventSoundDma, due + transfer_cycles(control));
    // The sound block up to this cycle: the byte is heard from its next
    // output sample.
    sound::sync(hw);
    // Hold: the DMA keeps its place and sends nothing (public documentation;
    // not measured).
    if (control & kHold) return;
    uint32_t len = length(hw);
    if (len == 0) {
        control &= static_cast<uint8_t>(~kRun);
        core::schedule(hw.clock, core::kEventSoundDma, core::kNever);
        return;
    }
    cpu::cpu_stall(hw, kSoundDmaCpuCycles);
    const uint32_t src = source(hw);
    const uint8_t b = core::peek_byte(hw, src);
    if (control & kToHyperVoice) {
        hw.mem.io_ports[kPortHyperVoiceInput] = b;
        hw.sound.hyper_voice_input = b;
    } else {
        hw.mem.io_ports[kPortVoiceSample] = b;
    }
    const uint32_t next = ((control & kDown) ? src - 1 : src + 1) & 0xFFFFF;
    --len;
    core::report_dma(hw, {core::DmaTransfer::Kind::sound, false, src,
                          (control & kToHyperVoice) ? kPortHyperVoiceInput : kPortVoiceSample, len, b,
                          kSoundDmaCpuCycles, due});
    if (len == 0) {
        if (control & kRepeat) {
            d.source = d.start_source;
            d.length = d.start_length;
            return;
        }
        control &= static_cast<uint8_t>(~kRun);
        core::schedule(hw.clock, core::kEventSoundDma, core::kNever);
    }
    d.source = next;
    d.length = len;
}

void sound_dma_reset(core::Core& hw) {
    // The registers are the ports' (core::clear_ports and the start-up
    // values); what a repeat goes back to starts empty.
    hw.sound_dma.start_source = 0;
    hw.sound_dma.start_length = 0;
    core::schedule(hw.clock, core::kEventSoundDma, core::kNever);
}

}  // namespace volarion::io
