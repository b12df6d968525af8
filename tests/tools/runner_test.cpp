#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/runner.h"
#include "support/wav_reader.h"
#include "volarion/machine.h"
#include "volarion/wav.h"

namespace fs = std::filesystem;
using volarion::test::run_runner;
using volarion::test::temp_dir;
using volarion::test::test_rom;

TEST(Runner, DumpShowsResetStateBeforeTheFirstInstruction) {
    // core_idle is a colour cartridge: auto runs it on the colour console;
    // --model mono puts it on the mono one. The boot code leaves DS at its
    // ROM's segment; port 0xA0 shows the console and the footer's 16-bit bus.
    struct Case {
        const char* model;
        uint16_t ds;
        uint8_t a0, ram_4000;
    };
    for (const Case& c : {Case{"auto", 0xFE00, 0x06, 0x00}, Case{"mono", 0xFF00, 0x04, 0x90}}) {
        const auto r = run_runner({test_rom("core_idle"), "--frames", "0", "--model", c.model});
        ASSERT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(r.dump.registers.at("cs"), 0xFFFFu);
        EXPECT_EQ(r.dump.registers.at("ip"), 0x0000u);
        EXPECT_EQ(r.dump.registers.at("sp"), 0x2000u);
        EXPECT_EQ(r.dump.registers.at("ds"), c.ds);
        EXPECT_EQ(r.dump.registers.at("flags"), 0xF002u);  // bits 1 and 12-15 always read 1
        EXPECT_EQ(r.dump.ports[0xA0], c.a0) << c.model;
        EXPECT_EQ(r.dump.ports[0xC0], 0x0F);
        EXPECT_EQ(r.dump.ram[0x4000], c.ram_4000) << c.model;  // beyond the mono console's 16 KB: 0x90
        EXPECT_EQ(r.dump.frames, 0u);
    }
}

TEST(Runner, RunsTheRequestedFrames) {
    const auto r = run_runner({test_rom("core_idle"), "--frames", "3"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.dump.frames, 3u);
    EXPECT_EQ(r.dump.ports[0x02], 0);  // a whole number of frames ends on line 0
}

// The option of the CPU slices is gone: an old --cycles (with its value)
// warns once and the run goes on as without it.
TEST(Runner, AnOldCyclesOptionWarnsAndChangesNothing) {
    const auto plain = run_runner({test_rom("cpu_mix"), "--frames", "3"});
    const auto old = run_runner({test_rom("cpu_mix"), "--cycles", "16", "--frames", "3"});
    ASSERT_EQ(old.exit_status, 0) << old.output;
    EXPECT_NE(old.output.find("warning: --cycles is ignored"), std::string::npos) << old.output;
    EXPECT_EQ(old.dump.frames, 3u);
    EXPECT_EQ(old.dump.registers, plain.dump.registers);
    EXPECT_EQ(old.dump.ram, plain.dump.ram);
}

TEST(Runner, BenchmarkLineGivesCyclesAndInstructionsPerSecond) {
    const auto r = run_runner({test_rom("cpu_mix"), "--frames", "20", "--benchmark"}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    double cycles = 0, instructions = 0;
    const auto at = r.output.find("M emulated cycles/s");
    ASSERT_NE(at, std::string::npos) << r.output;
    const auto line_start = r.output.rfind("  ", at - 1);
    ASSERT_EQ(std::sscanf(r.output.c_str() + line_start, " %lf M emulated cycles/s %lf M instructions/s", &cycles,
                          &instructions),
              2)
        << r.output;
    // Both figures cover the same seconds, so their ratio is the mix's
    // instructions per cycle: each of its instructions costs 1 to 4 cycles.
    EXPECT_GT(cycles, 0) << r.output;
    EXPECT_LE(instructions, cycles) << r.output;
    EXPECT_GE(instructions, cycles / 4) << r.output;
}

struct BadRun {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // must appear in the one-line error
};

void PrintTo(const BadRun& run, std::ostream* os) { *os << run.name; }

class RunnerRejects : public ::testing::TestWithParam<BadRun> {};

TEST_P(RunnerRejects, WithOneLineMessageStatusOneAndNothingWritten) {
    const std::string dir = temp_dir("reject");
    const std::string dump = dir + "/out.json";
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args) {
        if (a == "@DIR") a = dir;
        if (a.rfind("@DIR/", 0) == 0) a = dir + a.substr(4);
    }
    args.push_back("--dump");
    args.push_back(dump);
    const auto r = run_runner(args, false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_FALSE(fs::exists(dump));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerRejects,
    ::testing::Values(BadRun{"MissingFile", {"@DIR/nothing.ws"}, "nothing.ws"},
                      BadRun{"UnknownOption", {test_rom("core_idle"), "--fast"}, "--fast"},
                      BadRun{"BadFrames", {test_rom("core_idle"), "--frames", "-1"}, "--frames"},
                      BadRun{"BadRotation", {test_rom("core_idle"), "--rotation", "sideways"}, "--rotation"},
                      BadRun{"NoCartridge", {"--frames", "1"}, "no cartridge"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Runner, AFileThatDoesNotLoadNamesTheReason) {
    const std::string dir = temp_dir("badcart");
    const std::string cart = dir + "/bad.ws";
    std::ofstream(cart, std::ios::binary) << "too short";
    const auto r = run_runner({cart}, false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("bad.ws: not a cartridge: the file holds 9 bytes"), std::string::npos) << r.output;
}

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Runner, AStateSavedAtTheEndContinuesTheRunWhenLoaded) {
    const std::string dir = temp_dir("state");
    const std::string state = dir + "/tone.state";
    const std::string cart = test_rom("sound_tone_four");
    const auto first = run_runner({cart, "--frames", "70", "--save-state", state, "--press", "20:a"}, false);
    ASSERT_EQ(first.exit_status, 0) << first.output;
    const auto rest = run_runner({cart, "--frames", "50", "--load-state", state, "--wav", dir + "/rest.wav"});
    ASSERT_EQ(rest.exit_status, 0) << rest.output;
    const auto whole = run_runner(
        {cart, "--frames", "120", "--press", "20:a", "--press", "70:none", "--wav", dir + "/whole.wav"});
    ASSERT_EQ(whole.exit_status, 0) << whole.output;
    EXPECT_EQ(rest.dump.frames, 120u);
    EXPECT_EQ(rest.dump.ram, whole.dump.ram);
    EXPECT_EQ(rest.dump.ports, whole.dump.ports);
    EXPECT_EQ(rest.dump.registers, whole.dump.registers);
    // The continued recording is the end of the whole one, sample for sample.
    const std::string a = contents(dir + "/rest.wav").substr(44), b = contents(dir + "/whole.wav").substr(44);
    ASSERT_FALSE(a.empty());
    ASSERT_LT(a.size(), b.size());
    EXPECT_TRUE(b.compare(b.size() - a.size(), a.size(), a) == 0);
}

TEST(Runner, AStateOfAnotherCartridgeIsRefusedWithOneLine) {
    const std::string dir = temp_dir("state");
    const std::string state = dir + "/idle.state";
    ASSERT_EQ(run_runner({test_rom("core_idle"), "--frames", "2", "--save-state", state}, false).exit_status, 0);
    const auto r = run_runner({test_rom("sound_tone"), "--load-state", state}, false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("idle.state: the state is of another cartridge"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

// An output to /dev/stdout or /dev/stderr goes to the stream, here a pipe.
TEST(Runner, DumpsToTheStandardStreams) {
    for (const char* stream : {"/dev/stdout", "/dev/stderr"}) {
        const auto r = run_runner({test_rom("core_idle"), "--frames", "3", "--dump", stream}, false);
        ASSERT_EQ(r.exit_status, 0) << stream << ": " << r.output;
        volarion::test::Dump dump;
        ASSERT_TRUE(volarion::test::parse_dump(r.output, dump)) << stream << ": " << r.output;
        EXPECT_EQ(dump.frames, 3u) << stream;
    }
    // A recording into a pipe cannot seek back to its header: the header
    // gives the streamed-WAV sizes and the samples follow it.
    const auto r = run_runner({test_rom("core_idle"), "--frames", "3", "--wav", "/dev/stdout"}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output.substr(0, 200);
    const size_t samples = static_cast<size_t>(volarion::audio_samples_for_cycles(volarion::cycles_for_frames(3, 159), volarion::kAudioRate));
    ASSERT_EQ(r.output.size(), 44 + samples * 4);
    EXPECT_EQ(r.output.substr(0, 4), "RIFF");
    EXPECT_EQ(r.output.substr(36, 4), "data");
    EXPECT_EQ(r.output.substr(40, 4), "\xDB\xFF\xFF\xFF");
}

// The pcm and noise switches of the option table reach the runner too:
// --no-pcm silences the wave channels (the tone cartridge's channel 1),
// --no-noise leaves a cartridge without noise as it was.
TEST(Runner, ThePcmAndNoiseSwitchesMuteWhatTheyName) {
    const std::string dir = temp_dir("runner_pcm");
    auto samples = [&](const std::string& flag) {
        std::vector<std::string> args = {test_rom("sound_tone"), "--frames", "20", "--wav", dir + "/a.wav"};
        if (!flag.empty()) args.push_back(flag);
        const auto r = run_runner(args, false);
        EXPECT_EQ(r.exit_status, 0) << r.output;
        volarion::test::WavData w;
        std::string error;
        EXPECT_TRUE(volarion::test::read_wav(dir + "/a.wav", w, error)) << error;
        return w.samples;
    };
    const auto plain = samples("");
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](int16_t v) { return v != 0; }));
    const auto no_pcm = samples("--no-pcm");
    ASSERT_EQ(no_pcm.size(), plain.size());
    EXPECT_TRUE(std::all_of(no_pcm.begin(), no_pcm.end(), [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(samples("--no-noise") == plain);
}

// temp_dir's folders go when the process that made them exits, and only
// that process's: a forked child that exits leaves its parent's folder.
TEST(TestSupport, TemporaryFoldersAreRemovedByTheProcessThatMadeThem) {
    const std::string parents = temp_dir("parent");
    int link[2];
    ASSERT_EQ(::pipe(link), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(link[0]);
        const std::string made = temp_dir("child");
        std::ofstream(made + "/file") << "x";
        const bool written = ::write(link[1], made.data(), made.size()) == static_cast<ssize_t>(made.size());
        ::close(link[1]);
        std::exit(written ? 0 : 3);  // runs the static destructors, as a test program's end does
    }
    ::close(link[1]);
    std::string made;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(link[0], buffer, sizeof buffer)) > 0) made.append(buffer, static_cast<size_t>(n));
    ::close(link[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(made.find("volarion-test-child-"), std::string::npos) << made;
    EXPECT_FALSE(fs::exists(made)) << made;
    EXPECT_TRUE(fs::is_directory(parents)) << parents;
}

// The channel switches of the option table: with --no-channel-N the WAV
// loses exactly channel N's share. sound_tone_four plays the same square
// wave on all four channels; what one muted channel takes away is what that
// channel alone (the other three muted) plays, sample by sample, within
// the rounding of the output steps.
TEST(Runner, AChannelSwitchRemovesThatChannelsShareOfTheWav) {
    const std::string dir = temp_dir("runner_mutes");
    auto wav = [&](const std::string& name, std::vector<std::string> flags) {
        std::vector<std::string> args = {test_rom("sound_tone_four"), "--frames", "45", "--wav", dir + "/" + name};
        args.insert(args.end(), flags.begin(), flags.end());
        const auto r = run_runner(args, false);
        EXPECT_EQ(r.exit_status, 0) << r.output;
        volarion::test::WavData w;
        std::string error;
        EXPECT_TRUE(volarion::test::read_wav(dir + "/" + name, w, error)) << error;
        return w;
    };
    const auto all = wav("all.wav", {});
    const std::vector<std::string> off = {"--no-channel-1", "--no-channel-2", "--no-channel-3", "--no-channel-4"};
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch + 1);
        const auto muted = wav("muted.wav", {off[ch]});
        std::vector<std::string> others;
        for (int k = 0; k < 4; ++k)
            if (k != ch) others.push_back(off[k]);
        const auto alone = wav("alone.wav", others);
        ASSERT_EQ(all.samples.size(), muted.samples.size());
        ASSERT_EQ(all.samples.size(), alone.samples.size());
        // From frame 15 on: at the start the four channels' sum, not yet
        // lost to the output capacitor, is held at full scale.
        const size_t first = 2 * 318 * 15;
        ASSERT_GT(all.samples.size(), 2 * first);
        int worst = 0;
        double share = 0;
        for (size_t i = first; i < all.samples.size(); ++i) {
            worst = std::max(worst, std::abs(all.samples[i] - muted.samples[i] - alone.samples[i]));
            share += std::abs(all.samples[i] - muted.samples[i]);
        }
        EXPECT_LE(worst, 3);
        // The channel's share: a quarter of the tone, 225 levels of 55 steps
        // from top to bottom, about half of it either side of the mean.
        EXPECT_GT(share / static_cast<double>(all.samples.size() - first), 2000);
    }
}
