#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "sound/wav.h"
#include "support/runner.h"
#include "support/wav_reader.h"

using namespace volarion;

namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A recording's length follows the cycles the machine ran: one sample
// every 128 cycles at 24,000 Hz, the fraction carried at other rates; the
// first frame after a reset is a line short (the console starts in line 1),
// so one frame of 159 lines is 316 samples, two 634, three of 157 lines 940.
TEST(Wav, SamplesFollowTheCyclesRun) {
    struct Case {
        uint64_t frames;
        int lines;
        uint64_t cycles;  // 0: use frames and lines
        int rate;
        int64_t samples;
    };
    const Case cases[] = {
        {0, 159, 0, 44100, 0},          {0, 0, 127, 24000, 0},          {0, 0, 128, 24000, 1},
        {1, 159, 0, 24000, 316},        {1, 159, 0, 44100, 580},        {2, 159, 0, 24000, 634},
        {3, 157, 0, 24000, 940},        {50, 200, 0, 24000, 19998},     {75470, 159, 0, 44100, 44099004},
        {1000, 159, 0, 48000, 635996},
    };
    for (const Case& c : cases) {
        const uint64_t cycles = c.cycles != 0 ? c.cycles : sound::cycles_for_frames(c.frames, c.lines);
        EXPECT_EQ(sound::audio_samples_for_cycles(cycles, c.rate), c.samples) << c.frames << " x " << c.lines << " at " << c.rate;
    }
    EXPECT_EQ(sound::cycles_for_frames(1, 159), 158u * 256);
}

TEST(Wav, HeaderAndDataAreLittleEndianPcm) {
    const std::string path = test::temp_dir("wav") + "/a.wav";
    sound::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, 44100, 2, error)) << error;
    const int16_t frames[] = {1, -2, 0x1234, -32768};
    ASSERT_TRUE(w.write(frames, 2));
    ASSERT_TRUE(w.close(error)) << error;
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',                 //
        16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,                        //
        4, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80};
    EXPECT_EQ(file_bytes(path), expected);
}

TEST(Wav, RoundTripsThroughTheReader) {
    const std::string path = test::temp_dir("wav") + "/b.wav";
    sound::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, 22050, 2, error)) << error;
    std::vector<int16_t> data(2 * 5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(i * 37);
    // In several writes, one larger than the writer's internal buffer.
    ASSERT_TRUE(w.write(data.data(), 3000));
    ASSERT_TRUE(w.write(data.data() + 6000, 2000));
    EXPECT_EQ(w.frames_written(), 5000u);
    ASSERT_TRUE(w.close(error)) << error;
    test::WavData wav;
    ASSERT_TRUE(test::read_wav(path, wav, error)) << error;
    EXPECT_EQ(wav.rate, 22050);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.samples, data);
}

TEST(Wav, AnUnwritablePathIsReported) {
    sound::WavWriter w;
    std::string error;
    const std::string path = test::temp_dir("wav") + "/missing/c.wav";
    EXPECT_FALSE(w.open(path, 44100, 2, error));
    EXPECT_NE(error.find("missing/c.wav: cannot write"), std::string::npos) << error;
    EXPECT_FALSE(w.write(nullptr, 0));
}
