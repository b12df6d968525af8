#include "io/sound_dma.h"

#include "core/core.h"
#include "core/memory.h"
#include "io/port_map.h"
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

uint32_t source(core::Core& hw) { return port_address(hw, kPortSource) & 0xFFFFF; }
uint32_t length(core::Core& hw) { return port_address(hw, kPortLength) & 0xFFFFF; }

}  // namespace

void sound_dma_write(core::Core& hw, uint32_t port, uint8_t value) {
    if (hw.system.model == Model::mono) return;  // the mono console has no sound DMA
    sound::sync_for_write(hw);
    const bool was_running = hw.mem.io_ports[kPortControl] & kRun;
    // Started with no bytes to send, it stops at once: bit 7 reads 0 right
    // after the write (WSHWTest's read-back of port 0x52).
    if (port == kPortControl && (value & kRun) && length(hw) == 0) value &= static_cast<uint8_t>(~kRun);
    hw.mem.io_ports[port] = value;
    if (port == kPortControl && (value & kRun) && !was_running) {
        // Started: the registers as they stand are what a repeat goes back to.
        hw.sound_dma.start_source = source(hw);
        hw.sound_dma.start_length = length(hw);
        hw.sound_dma.wait = 0;
    }
}

void sound_dma_sample(core::Core& hw) {
    uint8_t& control = hw.mem.io_ports[kPortControl];
    if (!(control & kRun)) return;
    SoundDma& d = hw.sound_dma;
    if (++d.wait < kSamplesPerTransfer[control & 3]) return;
    d.wait = 0;
    // Hold: the DMA keeps its place and sends nothing (public documentation;
    // not measured).
    if (control & kHold) return;
    uint32_t len = length(hw);
    if (len == 0) {
        control &= static_cast<uint8_t>(~kRun);
        return;
    }
    const uint32_t src = source(hw);
    const uint8_t b = core::mem_read_byte(hw, src);
    if (control & kToHyperVoice) {
        hw.mem.io_ports[kPortHyperVoiceInput] = b;
        hw.sound.hyper_voice_input = b;
    } else {
        hw.mem.io_ports[kPortVoiceSample] = b;
    }
    const uint32_t next = ((control & kDown) ? src - 1 : src + 1) & 0xFFFFF;
    --len;
    if (len == 0) {
        if (control & kRepeat) {
            set_port_address(hw, kPortSource, d.start_source);
            set_port_address(hw, kPortLength, d.start_length);
            return;
        }
        control &= static_cast<uint8_t>(~kRun);
    }
    set_port_address(hw, kPortSource, next);
    set_port_address(hw, kPortLength, len);
}

void sound_dma_reset(core::Core& hw) { hw.sound_dma = SoundDma{}; }

}  // namespace volarion::io
