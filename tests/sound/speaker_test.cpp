// The speaker path of the sound block (headphones unplugged: port 0x91 bit
// 7 clear), driven directly: the channels' sum of both sides shifted right by
// port 0x91 bits 1-2, held to 8 bits, then the colour console's hardware
// volume (port 0x9E); mono on both sides. Which of clipping or wrapping the
// console does beyond 8 bits, and 0x9E's steps, are not measured by any test
// program; the test pins down the choice the sound block documents.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/test_core.h"
#include "sound/sound.h"

using namespace volarion;

namespace {

// Channel 1's square wave (steps 0-15 at level 15, 16-31 at 0) at volume 15
// on both sides, then the block run for about a second; returns the output.
std::vector<int16_t> play(uint8_t output, uint8_t hardware_volume) {
    std::memset(&hw.mem.io_ports[0x80], 0, 0x20);
    for (int i = 0; i < 16; ++i) hw.mem.internal_ram[0xC0 + i] = i < 8 ? 0xFF : 0x00;
    uint8_t* p = hw.mem.io_ports;
    p[0x8F] = 3;
    p[0x80] = 0x00;
    p[0x81] = 0x07;
    p[0x88] = 0xFF;
    p[0x90] = 0x01;
    p[0x91] = output;
    p[0x9E] = hardware_volume;
    sound::reset(hw, 0);
    std::vector<int16_t> out;
    uint64_t now = 0;
    for (int chunk = 0; chunk < 80; ++chunk) {
        // 300 samples, a line at a time as the clock's sound event runs it.
        for (int line = 0; line < 150; ++line) {
            now += 2 * sound::kCyclesPerSample;
            sound::run_to(hw, now);
        }
        const sound::Samples s = sound::take_frame(hw);
        out.insert(out.end(), s.data, s.data + 2 * s.frames);
    }
    return out;
}

}  // namespace

TEST(Speaker, ShiftClipAndHardwareVolume) {
    struct Case {
        uint8_t output, hardware_volume;
        int level;  // the speaker's 8-bit value with the wave at 15
    };
    const Case cases[] = {
        {0x07, 0, 450 >> 3},  // shift 3
        {0x05, 0, 450 >> 2},
        {0x03, 0, 450 >> 1},
        {0x01, 0, 255},        // shift 0: 450 held to 8 bits
        {0x05, 1, 112 >> 1},   // hardware volume 1 halves it
        {0x05, 3, 112 >> 3},
        {0x00, 0, 0},          // speaker off
        {0x0D, 0, 112},        // the headphone bit without headphones: the speaker still
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "0x91 = " << int(c.output) << ", 0x9E = " << int(c.hardware_volume));
        const std::vector<int16_t> out = play(c.output, c.hardware_volume);
        ASSERT_GT(out.size(), 40000u);
        int largest = 0;
        // After the output capacitor has settled: the wave's edges.
        for (size_t i = 2 * 12000; i < out.size(); i += 2) {
            ASSERT_EQ(out[i], out[i + 1]) << "mono";
            largest = std::max(largest, std::abs(out[i] - out[i - 2]));
        }
        // 3.5 levels of the channels' sum for each step of the speaker's value, 55 output steps a level.
        EXPECT_NEAR(largest, c.level * 3.5 * 55, 8 + c.level * 0.15);  // less the capacitor's drift
    }
}
