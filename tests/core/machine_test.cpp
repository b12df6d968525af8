// The public Machine: loading from a file and from bytes, one frame's audio
// with the fraction carried, the views front ends read, and reset.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "volarion/machine.h"
#include "volarion/wav.h"

namespace {

using volarion::Machine;

std::string rom(const char* name) { return std::string(VOLARION_TEST_ROM_DIR) + "/" + name + ".ws"; }

// A file that cannot be opened gives an empty vector, not an error, because the stream iterator is
// at its end from the start.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything a run is judged by after `frames` frames: RAM, ports, registers
// and the audio of every frame.
struct Outcome {
    std::vector<uint8_t> ram, ports;
    volarion::Registers regs{};
    std::vector<int16_t> audio;
    // Counts samples, not int16_t values: a sample is two values in audio, so 318 here stands for
    // 636 values there.
    std::vector<size_t> audio_per_frame;
};

// Plays on from whatever state the machine is in. Runs can be compared only if the caller loads or
// resets first, as the tests here do.
Outcome run(Machine& m, int frames) {
    Outcome r;
    for (int f = 0; f < frames; ++f) {
        m.run_frame();
        const auto a = m.audio();
        // Copied frame by frame, since audio() gives only the samples of the frame just run and
        // the next run_frame() replaces them.
        r.audio.insert(r.audio.end(), a.begin(), a.end());
        r.audio_per_frame.push_back(a.size() / 2);
    }
    // RAM, ports and registers are read once, after the last frame. They are copied out, so an
    // Outcome stays usable after its machine is destroyed, which the tests that run machines in
    // inner scopes rely on.
    r.ram.assign(m.internal_ram().begin(), m.internal_ram().end());
    r.ports.assign(m.ports().begin(), m.ports().end());
    r.regs = m.registers();
    return r;
}

bool same_registers(const volarion::Registers& a, const volarion::Registers& b) {
    return a.ax == b.ax && a.cx == b.cx && a.dx == b.dx && a.bx == b.bx && a.sp == b.sp && a.bp == b.bp &&
           a.si == b.si && a.di == b.di && a.es == b.es && a.cs == b.cs && a.ss == b.ss && a.ds == b.ds &&
           a.ip == b.ip && a.flags == b.flags;
}

TEST(Machine, EachFrameRendersItsShareOfTheAudioWithTheFractionCarried) {
    Machine m;
    std::string error;
    ASSERT_TRUE(m.load(rom("sound_tone"), error)) << error;
    const Outcome r = run(m, 150);
    int64_t total = 0;
    for (size_t f = 0; f < r.audio_per_frame.size(); ++f) {
        total += static_cast<int64_t>(r.audio_per_frame[f]);
        // Two samples a line; the first frame lacks line 0 (the console
        // starts in line 1): 316, then 318 a frame of 159 lines.
        ASSERT_EQ(r.audio_per_frame[f], f == 0 ? 316u : 318u) << f;
        // Ties the running total to the count worked out in one step from the cycles since the
        // start. After two frames both must be 316 + 318 = 634, so a fraction dropped or counted
        // twice at a frame's end would show.
        ASSERT_EQ(total, volarion::audio_samples_for_cycles(volarion::cycles_for_frames(f + 1, 159), volarion::kAudioRate)) << f;
    }
    // The tone cartridge plays: the recording is not silence.
    EXPECT_NE(std::count(r.audio.begin(), r.audio.end(), int16_t{0}), static_cast<long>(r.audio.size()));
}

TEST(Machine, LoadingFromBytesRunsLikeLoadingTheFileAndEveryLoadStartsAfresh) {
    const std::string path = rom("sound_tone");
    std::string error;
    Outcome from_file, again, from_bytes;
    {
        Machine m;
        ASSERT_TRUE(m.load(path, error)) << error;
        EXPECT_EQ(m.cartridge().name, "sound_tone.ws");
        from_file = run(m, 120);
        // A second load in the same machine and process gives the same run.
        ASSERT_TRUE(m.load(path, error)) << error;
        // The second load follows without an unload, so it must itself clear what 120 frames left
        // in RAM, ports, registers and sound.
        again = run(m, 120);
    }
    {
        Machine m;
        const std::vector<uint8_t> image = file_bytes(path);
        ASSERT_TRUE(m.load(image, "tone", error)) << error;
        EXPECT_EQ(m.cartridge().name, "tone");
        EXPECT_EQ(m.cartridge().rom_bytes, image.size());
        // The footer is the last ten bytes of the image, so its index 9 must be the image's last
        // byte.
        EXPECT_EQ(m.cartridge().footer[9], image.back());
        from_bytes = run(m, 120);
    }
    for (const Outcome* r : {&again, &from_bytes}) {
        EXPECT_EQ(r->ram, from_file.ram);
        EXPECT_EQ(r->ports, from_file.ports);
        EXPECT_TRUE(same_registers(r->regs, from_file.regs));
        EXPECT_EQ(r->audio, from_file.audio);
    }
}

TEST(Machine, ResetRestartsTheRunAndKeepsTheSaveMemory) {
    Machine m;
    std::string error;
    const std::vector<uint8_t> image = file_bytes(rom("core_save"));
    ASSERT_TRUE(m.load(image, "save", error)) << error;
    // Guards the size() - 1 and back() below, which need at least one byte.
    ASSERT_FALSE(m.save_memory().empty());
    const Outcome first = run(m, 30);
    // XOR with a nonzero value changes the byte whatever it held: 0x00 becomes 0x5A and 0xFF
    // becomes 0xA5. The view is writable and reaches the machine's own save memory.
    m.save_memory()[m.save_memory().size() - 1] ^= 0x5A;
    const uint8_t marked = m.save_memory().back();
    m.reset();
    // Checked before the second run, as the program may write to save memory itself once frames
    // run again.
    EXPECT_EQ(m.save_memory().back(), marked);
    const Outcome second = run(m, 30);
    EXPECT_TRUE(same_registers(second.regs, first.regs));
    EXPECT_EQ(second.audio, first.audio);
}

TEST(Machine, SaveMemoryOfSeveralBlocksIsTheWholeSaveFileInOrder) {
    // The process number in the name keeps test processes running at the same time out of each
    // other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("volarion-machine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> image = file_bytes(rom("core_save"));
    // The footer begins ten bytes before the end, and its byte 5 selects the save memory.
    image[image.size() - 10 + 5] = 0x05;  // 512 KB of SRAM in eight 64 KB blocks
    const std::string cart = (dir / "big.ws").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load() reads it.
    std::ofstream(cart, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    {
        Machine m;
        std::string error;
        ASSERT_TRUE(m.load(cart, error)) << error;
        ASSERT_EQ(m.save_memory().size(), 8u * 65536);
        m.run_frame();  // the program counts its run in block 0's first byte
        EXPECT_EQ(m.save_memory()[0], 1);
        EXPECT_EQ(m.save_memory()[1], 0x5A);
        // Offset 3 * 65536 + 7 is byte 7 of block 3. With the first and last bytes it shows that
        // blocks keep their order: a swapped or missing block would move one of the three marks in
        // the file.
        m.save_memory()[3 * 65536 + 7] = 0x42;
        m.save_memory().back() = 0x24;
        ASSERT_TRUE(m.unload().ok);
    }
    // The save file lies beside the cartridge under the same stem, big.ws giving big.sv1. It is
    // read only after unload() has reported success.
    const std::vector<uint8_t> saved = file_bytes((dir / "big.sv1").string());
    ASSERT_EQ(saved.size(), 8u * 65536);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[3 * 65536 + 7], 0x42);
    EXPECT_EQ(saved.back(), 0x24);
    std::filesystem::remove_all(dir);
}

TEST(Machine, RefusesABrokenImageAndThenHoldsNoCartridge) {
    Machine m;
    std::string error;
    // Three bytes cannot even hold the ten-byte footer.
    const std::vector<uint8_t> tiny = {1, 2, 3};
    EXPECT_FALSE(m.load(tiny, "tiny", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(m.loaded());
    // Running a frame without a cartridge is allowed and does nothing: the frame count stays 0 and
    // there is no audio.
    m.run_frame();
    EXPECT_EQ(m.frames_completed(), 0u);
    EXPECT_TRUE(m.audio().empty());
    EXPECT_FALSE(m.load("/no/such/dir/x.ws", error));
    // The reason must carry the system's own text for a missing file.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(Machine, SettingsOutsideTheirChoicesFallBackToTheDefaults) {
    Machine m;
    volarion::Options o;
    o.frame_skip = 3;
    o.volume = 9;
    m.set_options(o);
    const volarion::Options defaults;
    EXPECT_EQ(m.options().frame_skip, defaults.frame_skip);
    // Compared with the number itself, so this check does not follow a change to the default in
    // Options, unlike the one above.
    EXPECT_EQ(m.options().volume, 6);
}

}  // namespace

namespace {

// Two machines on different cartridges, their frames interleaved, end as
// each does when it runs alone: nothing of one machine lives outside it.
TEST(Machine, TwoInterleavedMachinesRunAsTheyDoAlone) {
    const std::string first = rom("sound_tone_four"), second = rom("cpu_interrupts");
    std::string error;
    Outcome alone_a, alone_b;
    {
        Machine a;
        ASSERT_TRUE(a.load(first, error)) << error;
        alone_a = run(a, 90);
    }
    {
        Machine b;
        ASSERT_TRUE(b.load(second, error)) << error;
        alone_b = run(b, 90);
    }
    Machine a, b;
    ASSERT_TRUE(a.load(first, error)) << error;
    ASSERT_TRUE(b.load(second, error)) << error;
    Outcome together_a, together_b;
    for (int f = 0; f < 90; ++f) {
        // Each pass runs one frame of a, then one of b. The pairs hold pointers, so the loop works
        // on the machines and outcomes themselves and not on copies.
        for (auto [m, o] : {std::pair{&a, &together_a}, std::pair{&b, &together_b}}) {
            m->run_frame();
            const auto audio = m->audio();
            o->audio.insert(o->audio.end(), audio.begin(), audio.end());
        }
    }
    // Read only after both machines have finished, so anything b's last frame wrote into a's state
    // would show here too.
    for (auto [m, o] : {std::pair{&a, &together_a}, std::pair{&b, &together_b}}) {
        o->ram.assign(m->internal_ram().begin(), m->internal_ram().end());
        o->ports.assign(m->ports().begin(), m->ports().end());
        o->regs = m->registers();
    }
    EXPECT_EQ(together_a.ram, alone_a.ram);
    EXPECT_EQ(together_a.ports, alone_a.ports);
    EXPECT_TRUE(same_registers(together_a.regs, alone_a.regs));
    EXPECT_EQ(together_a.audio, alone_a.audio);
    EXPECT_EQ(together_b.ram, alone_b.ram);
    EXPECT_EQ(together_b.ports, alone_b.ports);
    EXPECT_TRUE(same_registers(together_b.regs, alone_b.regs));
    EXPECT_EQ(together_b.audio, alone_b.audio);
    // The two runs differ, so the comparison says something.
    EXPECT_NE(alone_a.ram, alone_b.ram);
}

}  // namespace
