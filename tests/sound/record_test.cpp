/*
 * Runs the runner as a separate command with --wav and judges it by its exit status, its output
 * and the recording it leaves. Each test writes into a temporary directory; the recordings are
 * read back through read_wav, whose samples alternate left and right. Expected lengths come from
 * emulated cycles, so host speed plays no part in them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sound/wav.h"
#include "support/runner.h"
#include "volarion/machine.h"
#include "support/wav_reader.h"

using namespace volarion;

namespace {

// Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened gives an
// empty string, so check that one side exists before comparing two.
std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(RecordWav, LengthFollowsEmulatedFrames) {
    const std::string path = test::temp_dir("record") + "/idle.wav";
    const auto r = test::run_runner({test::test_rom("core_idle"), "--frames", "7", "--wav", path}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    test::WavData wav;
    std::string error;
    ASSERT_TRUE(test::read_wav(path, wav, error)) << error;
    EXPECT_EQ(wav.rate, kAudioRate);
    EXPECT_EQ(wav.channels, 2);
    // Seven frames of 159 lines, the first without line 0: 2 x 1,112 lines.
    EXPECT_EQ(static_cast<int64_t>(wav.samples.size()), 2 * sound::audio_samples_for_cycles(sound::cycles_for_frames(7, 159), kAudioRate));
    // The same length worked out without the helpers: 2 sides x 2 samples x 1,112 lines = 4,448
    // values.
    EXPECT_EQ(wav.samples.size(), 2u * 2 * (7 * 159 - 1));
    // Nothing plays: silence.
    EXPECT_TRUE(std::all_of(wav.samples.begin(), wav.samples.end(), [](int16_t v) { return v == 0; }));
}

TEST(RecordWav, AnUnwritableFileFailsWithOneLine) {
    // The parent directories do not exist, so opening the file fails whatever the user's
    // permissions.
    const std::string path = test::temp_dir("record") + "/no/such/dir/x.wav";
    const auto r = test::run_runner({test::test_rom("core_idle"), "--frames", "1", "--wav", path}, false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("x.wav: cannot write"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

TEST(RecordWav, ToneCartridgePlaysTheChannelRateOverThirtyTwo) {
    const std::string dir = test::temp_dir("record");
    const auto r = test::run_runner({test::test_rom("sound_tone"), "--frames", "160", "--wav", dir + "/a.wav"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    // The program ran to its end: channel 1 enabled.
    ASSERT_EQ(r.dump.ports[0x90], 0x01);
    // High byte of the frequency value 0x700; the divider is 2048 - 0x700 = 256.
    ASSERT_EQ(r.dump.ports[0x81], 0x07);
    test::WavData wav;
    std::string error;
    ASSERT_TRUE(test::read_wav(dir + "/a.wav", wav, error)) << error;
    const size_t frames = wav.samples.size() / 2;
    ASSERT_EQ(static_cast<int64_t>(frames), sound::audio_samples_for_cycles(sound::cycles_for_frames(160, 159), kAudioRate));
    // Skip the first 10 emulated frames, where the program sets up.
    const size_t begin = static_cast<size_t>(sound::audio_samples_for_cycles(sound::cycles_for_frames(10, 159), kAudioRate));
    // 150 frames of 318 samples are 47,700, or 1.9875 s at 24 kHz: about 745 periods of 375 Hz, so
    // a period cut off at either end stays well inside the 1 % tolerance.
    const double seconds = static_cast<double>(frames - begin) / wav.rate;
    const double tone = test::rising_crossings(wav, 0, begin, frames) / seconds;
    // Frequency value 0x700: 3,072,000 / 256 = 12000 Hz over 32 steps.
    EXPECT_NEAR(tone, 12000.0 / 32.0, 12000.0 / 32.0 * 0.01);
    // Volume 15 on both sides: the headphones get the same on both.
    for (size_t i = begin; i < frames; ++i) ASSERT_EQ(wav.samples[2 * i], wav.samples[2 * i + 1]) << i;
    // Equal sides would also hold for silence, so a positive peak is required too.
    const auto loudest = *std::max_element(wav.samples.begin(), wav.samples.end());
    EXPECT_GT(loudest, 0);

    // The same run again records the same bytes.
    const auto again = test::run_runner({test::test_rom("sound_tone"), "--frames", "160", "--wav", dir + "/b.wav"}, false);
    ASSERT_EQ(again.exit_status, 0) << again.output;
    EXPECT_EQ(file_contents(dir + "/a.wav"), file_contents(dir + "/b.wav"));
}
