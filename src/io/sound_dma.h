// The colour console's sound DMA (ports 0x4A-0x52): it feeds bytes from
// memory to channel 2's voice sample (port 0x89) or to Hyper Voice's input at
// 4,000, 6,000, 12,000 or 24,000 Hz. Its source (0x4A-0x4C) and length
// (0x4E-0x50) registers count as it runs; at the end it stops (bit 7 of 0x52
// clears) or, with repeat, starts again from the source and length it was
// started with.
//
// It runs inside the sound block's time: each of its rates is 24,000 Hz
// divided by a whole number, so a transfer falls on an output sample, and
// the sound block calls sound_dma_sample() at each one.
//
// Not modelled here: the 7 CPU cycles each transfer takes from the CPU
// (kSoundDmaCpuCycles, a documented value no test program measures); the
// clock's DMA timing is to charge them.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::io {

inline constexpr int32_t kSoundDmaCpuCycles = 7;

struct SoundDma {
    // What a repeat starts again from: the source and length at the start.
    uint32_t start_source = 0;
    uint32_t start_length = 0;
    // Output samples since the last transfer.
    uint8_t wait = 0;

    template <class Io>
    void serialize(Io& io) {
        io(start_source);
        io(start_length);
        io(wait);
        io.check(start_source < 0x100000 && start_length < 0x100000, "sound DMA: start registers");
        io.check(wait < 6, "sound DMA: rate counter");
    }
};

// Ports 0x4A-0x52.
void sound_dma_write(core::Core& hw, uint32_t port, uint8_t value);
// One output sample of the sound block has passed: makes the transfer due
// at it.
void sound_dma_sample(core::Core& hw);
void sound_dma_reset(core::Core& hw);

}  // namespace volarion::io
