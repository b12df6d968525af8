// The sound block's output does not depend on when or how often it catches
// up with the CPU: a cartridge run plainly and the same run stopped every
// few cycles with a read of the block's live ports (each read brings the
// block up to the CPU's cycle) give the same samples and the same state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runner.h"
#include "volarion/debug.h"
#include "volarion/machine.h"

using namespace volarion;

namespace {

constexpr uint64_t kFrames = 170;

std::vector<int16_t> plain(Machine& m) {
    std::vector<int16_t> out;
    while (m.frames_completed() < kFrames) {
        m.run_frame();
        out.insert(out.end(), m.audio().begin(), m.audio().end());
    }
    return out;
}

// Stops every `every` cycles (an odd count, so the stops fall at every
// place within the output samples) and peeks the noise register, the
// sweep's frequency and the sound DMA's length.
std::vector<int16_t> caught_up(Machine& m, uint64_t every) {
    std::vector<int16_t> out;
    debug::Debugger& dbg = m.debugger();
    uint64_t frames = 0;
    int peeks = 0;
    while (m.frames_completed() < kFrames - 1) {
        dbg.run_cycles(every);
        for (uint16_t port : {0x92, 0x84, 0x4E}) dbg.peek_port(port);
        ++peeks;
        if (m.frames_completed() != frames) {
            frames = m.frames_completed();
            out.insert(out.end(), m.audio().begin(), m.audio().end());
        }
    }
    dbg.run_frame();  // to the last frame's end
    out.insert(out.end(), m.audio().begin(), m.audio().end());
    EXPECT_EQ(m.frames_completed(), kFrames);
    EXPECT_GT(peeks, static_cast<int>(kFrames * 159 * 256 / every / 2));
    return out;
}

}  // namespace

TEST(SoundCatchUp, ExtraCatchUpsLeaveTheOutputAsItWas) {
    for (const char* rom : {"sound_dma", "sound_hyper", "sound_noise", "sound_sweep", "sound_voice"}) {
        SCOPED_TRACE(rom);
        Machine a, b;
        std::string error;
        ASSERT_TRUE(a.load(test::test_rom(rom), error)) << error;
        ASSERT_TRUE(b.load(test::test_rom(rom), error)) << error;
        const std::vector<int16_t> want = plain(a);
        const std::vector<int16_t> got = caught_up(b, 97);
        ASSERT_EQ(want.size(), got.size());
        size_t differ = 0, first = want.size();
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i] != got[i]) {
                if (first == want.size()) first = i;
                ++differ;
            }
        EXPECT_EQ(differ, 0u) << "first at sample " << first / 2;
        EXPECT_TRUE(a.save_state() == b.save_state());
    }
}
