#include <gtest/gtest.h>

#include "support/test_core.h"
#include "sound/noise.h"

using namespace volarion::sound;

namespace {

class Noise : public ::testing::Test {
protected:
    void SetUp() override { reset_noise_generator(hw); }
    void TearDown() override { reset_noise_generator(hw); }
};

}  // namespace

TEST_F(Noise, FirstStepOfAProcessStartsFromTheTwoBitRow) {
    EXPECT_EQ(lfsr_step(hw, 15), 1);
    EXPECT_TRUE(hw.noise.lfsr_started);
    EXPECT_EQ(hw.noise.lfsr_row->bits, 15);
}

TEST_F(Noise, AfterTheEightSamplesTheRegisterStandsAtTwoWithTheEightBitRow) {
    for (int m = 0; m < kNoiseModes; ++m)
        for (int j = 0; j < kNoiseLength; ++j) lfsr_step(hw, 15 - m);
    EXPECT_EQ(hw.noise.lfsr_state, 2);
    EXPECT_EQ(hw.noise.lfsr_row->bits, 8);
}

TEST_F(Noise, TablesOfAFreshProcess) {
    build_noise_tables(hw);
    const uint8_t* t = hw.noise.noise_tables[0];
    EXPECT_EQ(t[0], 248);
    for (int j = 1; j <= 14; ++j) EXPECT_EQ(t[j], 8) << j;
    EXPECT_EQ(t[15], 248);
    const int32_t counter[] = {16385, 24576, 12288, 6144, 3072, 1536, 768, 384};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(hw.noise.noise_counter_table[j], counter[j]) << j;
    // Only the two levels ever appear.
    for (int m = 0; m < kNoiseModes; ++m)
        for (int j = 0; j < kNoiseLength; ++j)
            ASSERT_TRUE(hw.noise.noise_tables[m][j] == 248 || hw.noise.noise_tables[m][j] == 8) << m << " " << j;
}

TEST_F(Noise, ASecondBuildContinuesTheRegister) {
    build_noise_tables(hw);
    ASSERT_EQ(hw.noise.lfsr_row->bits, 15);
    // The next build starts from the last counter value, still at 15 bits:
    // feedback from bits 0 and 1 enters at bit 14.
    int32_t s = hw.noise.noise_counter_table[kNoiseLength - 1];
    ASSERT_EQ(s, hw.noise.lfsr_state);
    uint8_t expected[32];
    for (uint8_t& e : expected) {
        s = (s | (((s ^ (s >> 1)) & 1) << 15)) >> 1;
        e = (s & 1) ? 248 : 8;
    }
    build_noise_tables(hw);
    for (int j = 0; j < 32; ++j) EXPECT_EQ(hw.noise.noise_tables[0][j], expected[j]) << j;
    EXPECT_NE(hw.noise.noise_counter_table[0], 16385);  // not the fresh process's sequence
}

TEST_F(Noise, CycleLengthOfEveryWidth) {
    for (const LfsrRow* row = lfsr_table; row->bits != 0; ++row) {
        reset_noise_generator(hw);
        const int32_t start = lfsr_step(hw, row->bits);
        int steps = 0;
        int32_t v;
        do {
            v = lfsr_step(hw, row->bits);
            ++steps;
        } while (v != start && steps <= row->period);
        const int expected = row->bits == 14 ? 5461 : row->period - 1;
        EXPECT_EQ(steps, expected) << row->bits << " bits";
    }
}

TEST_F(Noise, WidthWithoutARowRunsAsFifteenBits) {
    int32_t wide[64];
    for (int32_t& v : wide) v = lfsr_step(hw, 16);
    EXPECT_EQ(hw.noise.lfsr_row->bits, 15);
    reset_noise_generator(hw);
    for (int j = 0; j < 64; ++j) ASSERT_EQ(lfsr_step(hw, 15), wide[j]) << j;
}

TEST_F(Noise, NarrowingToAllZerosGivesAllOnes) {
    // 1, 16384, 8192, ... : the eighth 15-bit step leaves 0x100.
    for (int j = 0; j < 8; ++j) lfsr_step(hw, 15);
    ASSERT_EQ(hw.noise.lfsr_state, 0x100);
    // 0x100 masked to 8 bits is 0, so the register becomes 0xFF; the step
    // (taps 0x1D see four ones, feedback 0) then shifts it to 0x7F.
    EXPECT_EQ(lfsr_step(hw, 8), 0x7F);
}

TEST_F(Noise, NarrowingKeepsTheLowBits) {
    for (int j = 0; j < 3; ++j) lfsr_step(hw, 15);  // 1, 16384, 8192
    hw.noise.lfsr_state = 0x1235;
    // 0x1235 AND 0xFF = 0x35; taps 0x1D see 0x15: three ones, so bit 8 is
    // set before the shift: (0x35 | 0x100) >> 1.
    EXPECT_EQ(lfsr_step(hw, 8), (0x35 | 0x100) >> 1);
}
