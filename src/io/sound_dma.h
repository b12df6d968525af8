// The colour console's sound DMA (ports 0x4A-0x52): it feeds bytes from
// memory to channel 2's voice sample (port 0x89) or to Hyper Voice's input at
// 4,000, 6,000, 12,000 or 24,000 Hz. Its source (0x4A-0x4C) and length
// (0x4E-0x50) registers count as it runs; at the end it stops (bit 7 of 0x52
// clears) or, with repeat, starts again from the source and length it was
// started with.
//
// Each transfer is an event on the machine's clock (kEventSoundDma), due at
// an output sample of the sound block: each rate is 24,000 Hz divided by a
// whole number, so transfers fall every 1, 2, 4 or 6 samples (128 cycles
// each), counted from the first sample after the start. The event is handled
// between instructions: it brings the sound block up to that cycle, reads
// the byte from memory as it stands then, hands it on (heard from the next
// output sample) and stalls the CPU for the transfer's cycles. So what is
// heard and read does not depend on when else the sound block catches up.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::io {

// The CPU cycles one transfer takes from the CPU: the CPU is stalled, the
// cycle counter moves on. Public documentation gives 7; no test program
// measures it (unverified).
inline constexpr int32_t kSoundDmaCpuCycles = 7;
// The most cycles between two transfers: 6 output samples (4 kHz).
inline constexpr uint64_t kSoundDmaMaxWait = 6 * 128;

struct SoundDma {
    // Ports 0x4A-0x4C and 0x4E-0x50 as written (three whole bytes each; the
    // DMA uses their low 20 bits), counting as it runs; port 0x52 (bit 7
    // run, 6 down, 4 Hyper Voice, 3 repeat, 2 hold, 0-1 rate).
    uint32_t source = 0;
    uint32_t length = 0;
    uint8_t control = 0;
    // What a repeat starts again from: the source and length at the start.
    uint32_t start_source = 0;
    uint32_t start_length = 0;

    template <class Io>
    void serialize(Io& io) {
        io(source);
        io(length);
        io.check(source <= 0xFFFFFF && length <= 0xFFFFFF, "sound DMA: source and length");
        io(control);
        io(start_source);
        io(start_length);
        io.check(start_source < 0x100000 && start_length < 0x100000, "sound DMA: start registers");
    }
};

// Ports 0x4A-0x52: what each holds (the read mask applies on top; 0x4D
// and 0x51 hold nothing), and the writes.
uint8_t sound_dma_read(const core::Core& hw, uint32_t port);
void sound_dma_write(core::Core& hw, uint32_t port, uint8_t value);
// The clock's kEventSoundDma: the transfer due now.
void sound_dma_event(core::Core& hw);
void sound_dma_reset(core::Core& hw);

}  // namespace volarion::io
