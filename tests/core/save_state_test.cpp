// Save states: a state taken at frame N and loaded again replays the same
// frames, pictures and sound; damaged, foreign or truncated states are
// refused with their reason and leave the machine as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "volarion/debug.h"
#include "volarion/machine.h"

namespace {

using volarion::Machine;

std::string rom(const std::string& name) {
    if (name == "demo") return VOLARION_DEMO_CART;
    return std::string(VOLARION_TEST_ROM_DIR) + "/" + name + ".ws";
}

// Buttons for frame f of a run: a few presses and releases.
uint32_t buttons_at(int f) {
    if (f % 40 < 10) return volarion::button::kA;
    if (f % 40 < 15) return volarion::button::kStart | volarion::button::kX2;
    return 0;
}

// Everything observable over `frames` frames: per frame the picture (when
// drawn) and the audio, and at the end RAM, ports, registers and the save
// memory.
struct Trace {
    std::vector<uint16_t> pictures;
    std::vector<int16_t> audio;
    std::vector<uint8_t> ram, ports, save;
    std::vector<uint16_t> regs;
    uint64_t frames = 0;
    bool operator==(const Trace&) const = default;
};

Trace play(Machine& m, int first, int frames) {
    Trace t;
    for (int f = first; f < first + frames; ++f) {
        m.set_buttons(buttons_at(f));
        m.run_frame();
        const auto a = m.audio();
        t.audio.insert(t.audio.end(), a.begin(), a.end());
        if (m.frame_drawn()) {
            const volarion::FrameView v = m.frame();
            for (int y = 0; y < v.height; ++y) t.pictures.insert(t.pictures.end(), v.pixels + y * v.stride,
                                                                 v.pixels + y * v.stride + v.width);
        }
    }
    t.ram.assign(m.internal_ram().begin(), m.internal_ram().end());
    t.ports.assign(m.ports().begin(), m.ports().end());
    t.save.assign(m.save_memory().begin(), m.save_memory().end());
    const volarion::Registers r = m.registers();
    t.regs = {r.ax, r.cx, r.dx, r.bx, r.sp, r.bp, r.si, r.di, r.es, r.cs, r.ss, r.ds, r.ip, r.flags};
    t.frames = m.frames_completed();
    return t;
}

void load(Machine& m, const std::string& name) {
    std::string error;
    ASSERT_TRUE(m.load(rom(name), error)) << name << ": " << error;
}

class SaveStateRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(SaveStateRoundTrip, LoadingTheStateReplaysTheSameFrames) {
    Machine m;
    load(m, GetParam());
    if (HasFatalFailure()) return;
    play(m, 0, 97);
    const std::vector<uint8_t> state = m.save_state();
    EXPECT_EQ(state.size(), m.state_size());
    const Trace first = play(m, 97, 80);
    // The whole machine after the frames, its cycle counter included, which
    // nothing else here shows.
    const std::vector<uint8_t> after = m.save_state();
    EXPECT_EQ(after.size(), state.size()) << "the size of a state changed while the cartridge ran";

    std::string error;
    ASSERT_TRUE(m.load_state(state, error)) << error;
    const Trace replay = play(m, 97, 80);
    EXPECT_TRUE(replay.pictures == first.pictures);
    EXPECT_TRUE(replay.audio == first.audio);
    EXPECT_TRUE(replay == first);
    EXPECT_TRUE(m.save_state() == after) << "the machine went on differently after the load";

    // A state also carries into a machine freshly loaded with the cartridge.
    m.unload();
    load(m, GetParam());
    play(m, 0, 5);
    ASSERT_TRUE(m.load_state(state, error)) << error;
    EXPECT_TRUE(play(m, 97, 80) == first);
    EXPECT_TRUE(m.save_state() == after) << "the machine went on differently after the load";

    // And into a new machine that has run nothing, as in a new process.
    Machine fresh;
    load(fresh, GetParam());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fresh.load_state(state, error)) << error;
    EXPECT_TRUE(play(fresh, 97, 80) == first);
    EXPECT_TRUE(fresh.save_state() == after) << "a new machine went on differently after the load";
}

// The demo; CPU-heavy, interrupt, DMA and sound-heavy test cartridges; one
// with save memory; one running from slow ROM, whose code fetch waits carry
// from one frame into the next (state_code_wait); one whose interrupt entry
// at the frame's end pushes onto a stack in save RAM (state_irq_wait).
INSTANTIATE_TEST_SUITE_P(Cartridges, SaveStateRoundTrip,
                         ::testing::Values("demo", "cpu_bench", "cpu_interrupts", "cpu_hog_dma", "sound_tone_four",
                                           "sound_on_off", "core_save", "cpu_hlt", "state_derived",
                                           "state_code_wait", "state_irq_wait"));

// A state taken within a frame (at a debugger stop) loads into a fresh
// machine that goes on as the run it was taken from: the picture of that
// frame, then the pictures, sound and machine of the frames after it. What
// the display took of the frame so far (the lines' registers, its copy of
// the sprite table), the palettes in use and the wave area's place are not
// in the state but derived from the registers and RAM. The stops fall
// before line 0's latch, among the drawn lines, after the sprite copy at
// line 140 and after the picture was drawn at line 144; state_derived
// switches display modes, palettes, shades, the wave area and a sprite
// between frames. The demo changes its line registers at lines 92 and 124
// (a split screen): a state taken after those within the frame draws that
// one frame with the registers as they stood at the save, so its stops
// here are before the split and after the picture.
TEST(SaveState, AStateTakenWithinAFrameGoesOnAsTheRunItWasTakenFrom) {
    constexpr int kFrame = 97;
    struct Stop {
        const char* cart;
        uint64_t cycles;  // into the frame
    };
    const Stop kStops[] = {
        {"state_derived", 50},        {"state_derived", 60 * 256 + 10}, {"state_derived", 141 * 256 + 30},
        {"state_derived", 150 * 256}, {"demo", 50},                     {"demo", 60 * 256 + 10},
        {"demo", 150 * 256},
    };
    for (const Stop& stop : kStops) {
        const std::string at = std::string(stop.cart) + " at cycle " + std::to_string(stop.cycles);
        Machine one, split, resumed;
        load(one, stop.cart);
        load(split, stop.cart);
        load(resumed, stop.cart);
        if (HasFatalFailure()) return;
        play(one, 0, kFrame);
        one.set_buttons(buttons_at(kFrame));
        one.run_frame();
        ASSERT_TRUE(one.frame_drawn()) << at;
        const volarion::FrameView f = one.frame();
        const std::vector<uint16_t> picture(f.pixels, f.pixels + f.height * f.stride);
        const Trace after = play(one, kFrame + 1, 30);

        play(split, 0, kFrame);
        split.set_buttons(buttons_at(kFrame));
        split.debugger().run_cycles(stop.cycles);
        ASSERT_TRUE(split.debugger().in_frame()) << at;
        std::string error;
        ASSERT_TRUE(resumed.load_state(split.save_state(), error)) << at << ": " << error;
        resumed.run_frame();
        // Drawn in the rest of the frame unless it was drawn before the stop.
        EXPECT_EQ(resumed.frame_drawn(), stop.cycles < 144 * 256) << at;
        const volarion::FrameView r = resumed.frame();
        EXPECT_TRUE(std::vector<uint16_t>(r.pixels, r.pixels + r.height * r.stride) == picture)
            << at << ": the picture of the frame the state was taken in";
        const Trace replay = play(resumed, kFrame + 1, 30);
        EXPECT_TRUE(replay.pictures == after.pictures) << at;
        EXPECT_TRUE(replay.audio == after.audio) << at;
        EXPECT_TRUE(replay == after) << at;
    }
}

// A state taken after any number of frames, with presses, loads into a
// fresh machine: the frame may end right after an interrupt entry or a long
// DMA, and such a state is as good as any.
TEST(SaveState, StatesAfterAnyFrameCountLoad) {
    const char* carts[] = {"cpu_interrupts", "cpu_hog_dma", "cpu_hlt", "clock_timing", "demo"};
    for (const char* cart : carts) {
        Machine m, fresh;
        load(m, cart);
        load(fresh, cart);
        if (HasFatalFailure()) return;
        std::string error;
        for (int f = 0; f < 70; ++f) {
            m.set_buttons(buttons_at(f));
            m.run_frame();
            const std::vector<uint8_t> state = m.save_state();
            ASSERT_TRUE(fresh.load_state(state, error)) << cart << " after " << f + 1 << " frames: " << error;
            EXPECT_TRUE(fresh.save_state() == state) << cart << " after " << f + 1 << " frames";
        }
    }
}

struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>& state);
    const char* reason;
};

const Damage kDamages[] = {
    {"empty", [](std::vector<uint8_t>& s) { s.clear(); }, "empty"},
    {"not a state", [](std::vector<uint8_t>& s) { s[0] ^= 0xFF; }, "not a Volarion save state"},
    // A state of version 6, before the interrupt controller and the timers
    // left the port array: refused, naming its version.
    {"older version", [](std::vector<uint8_t>& s) { s[8] = 6; }, "format version 6"},
    {"unknown version", [](std::vector<uint8_t>& s) { s[8] = 200; }, "format version 200"},
    {"other cartridge footer", [](std::vector<uint8_t>& s) { s[12 + 4] ^= 0x01; }, "another cartridge"},
    {"other ROM checksum", [](std::vector<uint8_t>& s) { s[22] ^= 0x80; }, "another cartridge"},
    {"truncated", [](std::vector<uint8_t>& s) { s.resize(s.size() - 1000); }, "truncated"},
    {"truncated header", [](std::vector<uint8_t>& s) { s.resize(20); }, "truncated"},
    {"too long", [](std::vector<uint8_t>& s) { s.push_back(0); }, "bytes long"},
    {"flipped RAM byte", [](std::vector<uint8_t>& s) { s[s.size() / 3] ^= 0x10; }, "damaged"},
    {"flipped checksum byte", [](std::vector<uint8_t>& s) { s.back() ^= 0x01; }, "damaged"},
};

TEST(SaveState, DamagedOrForeignStatesAreRefusedAndTheMachineIsUntouched) {
    Machine m;
    load(m, "sound_tone_four");
    if (HasFatalFailure()) return;
    play(m, 0, 60);
    const std::vector<uint8_t> good = m.save_state();
    play(m, 60, 25);
    const std::vector<uint8_t> before = m.save_state();
    for (const Damage& d : kDamages) {
        std::vector<uint8_t> bad = good;
        d.apply(bad);
        std::string error;
        EXPECT_FALSE(m.load_state(bad, error)) << d.name;
        EXPECT_NE(error.find(d.reason), std::string::npos) << d.name << ": " << error;
        EXPECT_TRUE(m.save_state() == before) << d.name << ": the machine changed";
    }
}

TEST(SaveState, AStateOfAnotherCartridgeIsRefused) {
    std::vector<uint8_t> other;
    {
        Machine m;
        load(m, "cpu_interrupts");
        if (HasFatalFailure()) return;
        play(m, 0, 10);
        other = m.save_state();
    }
    Machine m;
    load(m, "sound_tone");
    if (HasFatalFailure()) return;
    play(m, 0, 10);
    const std::vector<uint8_t> before = m.save_state();
    std::string error;
    EXPECT_FALSE(m.load_state(other, error));
    EXPECT_NE(error.find("another cartridge than sound_tone.ws"), std::string::npos) << error;
    EXPECT_TRUE(m.save_state() == before);
}

// A state holds one console model's machine: the other model refuses it,
// naming both, and goes on as it was.
TEST(SaveState, AStateOfTheOtherConsoleModelIsRefused) {
    const struct {
        volarion::ModelChoice saved, loaded;
        const char* reason;
    } kCases[] = {
        {volarion::ModelChoice::mono, volarion::ModelChoice::color, "the state is of the mono console"},
        {volarion::ModelChoice::color, volarion::ModelChoice::mono, "the state is of the colour console"},
    };
    for (const auto& c : kCases) {
        const auto start = [](Machine& m, volarion::ModelChoice model) {
            volarion::Options o = m.options();
            o.model = model;
            m.set_options(o);
            load(m, "cpu_interrupts");
        };
        std::vector<uint8_t> state;
        {
            Machine m;
            start(m, c.saved);
            if (HasFatalFailure()) return;
            play(m, 0, 10);
            state = m.save_state();
        }
        Machine m;
        start(m, c.loaded);
        if (HasFatalFailure()) return;
        play(m, 0, 10);
        const std::vector<uint8_t> before = m.save_state();
        std::string error;
        EXPECT_FALSE(m.load_state(state, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(m.save_state() == before) << c.reason << ": the machine changed";
        // The same model takes it.
        Machine same;
        start(same, c.saved);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(same.load_state(state, error)) << error;
    }
}

TEST(SaveState, FilesAreWrittenWholeAndReadBack) {
    // A folder of this process's own: other builds' runs of the suite may go on at the same time.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("volarion-state-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a.state").string();
    Machine m;
    load(m, "demo");
    if (HasFatalFailure()) return;
    play(m, 0, 30);
    ASSERT_TRUE(m.save_state_file(path).ok);
    EXPECT_EQ(std::filesystem::file_size(path), m.state_size());
    const Trace first = play(m, 30, 20);
    std::string error;
    ASSERT_TRUE(m.load_state_file(path, error)) << error;
    EXPECT_TRUE(play(m, 30, 20) == first);

    const volarion::WriteResult nowhere = m.save_state_file((dir / "no" / "b.state").string());
    EXPECT_FALSE(nowhere.ok);
    EXPECT_NE(nowhere.error.find("b.state"), std::string::npos) << nowhere.error;
    EXPECT_FALSE(m.load_state_file((dir / "missing.state").string(), error));
    EXPECT_NE(error.find("missing.state"), std::string::npos) << error;
    // Nothing but the state itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace

#include "core/crc32.h"

// The checksum of states and the cartridge identity is the zlib / PNG CRC-32.
TEST(StateChecksum, IsTheStandardCrc32) {
    const std::string check = "123456789";
    EXPECT_EQ(volarion::core::crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    const std::string odd = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(volarion::core::crc32({reinterpret_cast<const uint8_t*>(odd.data()), odd.size()}), 0x414FA339u);
}
