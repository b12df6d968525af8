/*
 * Builds the noise lookup tables from a linear feedback shift register whose row, state and
 * started flag live in hw.noise and carry over from one step to the next, so the order of calls
 * decides every table's contents.
 */
#include "core/core.h"
#include "sound/noise.h"

#include <bit>

namespace volarion::sound {

// Each period is 1 << bits, so period - 1 masks the register and period is the bit just above it.
const LfsrRow lfsr_table[kLfsrRows] = {
    {2, 4, 0x03},         {3, 8, 0x03},         {4, 16, 0x03},     {5, 32, 0x05},     {6, 64, 0x03},
    {7, 128, 0x03},       {8, 256, 0x1D},       {9, 512, 0x11},    {10, 1024, 0x09},  {11, 2048, 0x05},
    {12, 4096, 0x53},     {13, 8192, 0x1B},     {14, 16384, 0x33}, {15, 32768, 0x03}, {0, 0, 0},
};



namespace {

const LfsrRow* row_for_width(int bits) {
    const LfsrRow* row = &lfsr_table[0];
    for (; row->bits != 0; ++row)
        if (row->bits == bits) return row;
    return row - 1;  // no such width: the widest row, the last before the terminator
}

}  // namespace

int32_t lfsr_step(core::Core& hw, int bits) {
    if (!hw.noise.lfsr_started) {
        // After a reset this seeds from the 2-bit row: a first call with 15 bits starts at 3 and
        // returns 1, then 16384.
        hw.noise.lfsr_started = true;
        hw.noise.lfsr_state = hw.noise.lfsr_row->period - 1;
    }
    if (hw.noise.lfsr_row->bits != bits) {
        hw.noise.lfsr_row = row_for_width(bits);
        // Keep the low bits across a width change, but never all zeros: an
        // all-zero register would stay zero for ever.
        hw.noise.lfsr_state &= hw.noise.lfsr_row->period - 1;
        if (hw.noise.lfsr_state == 0) hw.noise.lfsr_state = hw.noise.lfsr_row->period - 1;
    }
    // Odd parity of the tapped bits sets the bit above the register, which the shift brings in at
    // the top.
    const uint32_t masked = static_cast<uint32_t>(hw.noise.lfsr_state & hw.noise.lfsr_row->taps);
    if (std::popcount(masked) & 1)
        hw.noise.lfsr_state |= hw.noise.lfsr_row->period;
    else
        hw.noise.lfsr_state &= ~hw.noise.lfsr_row->period;
    hw.noise.lfsr_state >>= 1;
    return hw.noise.lfsr_state;
}

// The register runs on between tables, so reordering these loops changes the output.
void build_noise_tables(core::Core& hw) {
    for (int m = 0; m < kNoiseModes; ++m)
        for (int j = 0; j < kNoiseLength; ++j) hw.noise.noise_tables[m][j] = (lfsr_step(hw, 15 - m) & 1) ? kNoiseHigh : kNoiseLow;
    for (int j = 0; j < kNoiseLength; ++j) hw.noise.noise_counter_table[j] = lfsr_step(hw, 15);
}

void reset_noise_generator(core::Core& hw) {
    hw.noise.lfsr_row = &lfsr_table[0];
    hw.noise.lfsr_state = 0;
    hw.noise.lfsr_started = false;
}

}  // namespace volarion::sound
