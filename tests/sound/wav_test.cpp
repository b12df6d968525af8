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

TEST(Wav, SamplesPerFrameCarryTheFraction) {
    // 44100 Hz over 75.47 frames a second: 584.325 samples a frame.
    struct Case {
        int64_t frames;
        int64_t samples;
    };
    const Case cases[] = {{0, 0}, {1, 584}, {2, 1168}, {3, 1752}, {4, 2337}, {40, 23373}, {75470, 44099007}};
    for (const Case& c : cases) EXPECT_EQ(sound::audio_samples_for_frames(c.frames, 44100), c.samples) << c.frames;
    EXPECT_EQ(sound::audio_samples_for_frames(1000, 48000), 1000 * 48000LL * 40704 / 3072000);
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
