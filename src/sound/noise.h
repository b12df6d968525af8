// The noise generator: a linear-feedback shift register of selectable width.
// Channel 4's noise samples (one per noise mode) and the noise counter
// sequence shown in ports 0x92-0x93 are computed from it in advance, once
// per run, so that emulation only copies and looks up.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::sound {

struct LfsrRow {
    int32_t bits;    // register width
    int32_t period;  // 2^bits
    int32_t taps;    // feedback mask
};

// One row per width from 2 to 15 bits, then a row of zeros.
inline constexpr int kLfsrRows = 15;
extern const LfsrRow lfsr_table[kLfsrRows];


inline constexpr int kNoiseModes = 8;
inline constexpr int kNoiseLength = 65536;
// Byte values of a noise bit: the levels a 4-bit wave value of 15 and 0 give.
inline constexpr uint8_t kNoiseHigh = 248;
inline constexpr uint8_t kNoiseLow = 8;

// noise_tables[m]: the looping sample of noise mode m (mode 0 = 15 bits,
// mode 7 = 8 bits). noise_counter_table: successive 15-bit register values.
// The generator of one machine: the register (every load starts it afresh)
// and the tables built from it.
struct NoiseState {
    const LfsrRow* lfsr_row = &lfsr_table[0];
    int32_t lfsr_state = 0;
    bool lfsr_started = false;
    uint8_t noise_tables[kNoiseModes][kNoiseLength] = {};
    int32_t noise_counter_table[kNoiseLength] = {};
};

// Advances the register by one step at the given width and returns it. A
// width with no row runs as 15 bits.
int32_t lfsr_step(core::Core& hw, int bits);

// Fills the eight noise samples, then the counter sequence, on one
// continuing register.
void build_noise_tables(core::Core& hw);

// Returns the register to its process-start hw.cpu. The emulator never calls
// this; it lets tests see the sequence a fresh process produces.
void reset_noise_generator(core::Core& hw);

}  // namespace volarion::sound
