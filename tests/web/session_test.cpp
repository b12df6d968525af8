// The web page's session (src/web/session.*), built natively: its pacing,
// its save watch and the refusals that must lose nothing. The page itself is
// tested in headless chromium (page_test.py).
#include "web/session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/runner.h"

namespace volarion::web {
namespace {

std::vector<uint8_t> read_rom(const std::string& name) {
    std::ifstream in(test::test_rom(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ten seconds of a 60 Hz display calling frames_due, the frames counted.
TEST(WebPacer, RunsTheFramesTheClockAndTheSoundQueueAskFor) {
    const double frame = 1.0 / kFrameRate;
    struct Case {
        const char* what;
        double queued;  // the sound queue's fill level, held there
        double rate;    // the speed expected
    } cases[] = {
        {"no sound: the host clock alone", -1, 1.0},
        {"the queue at its target", 0.1, 1.0},
        {"the queue empty: 0.5 % faster", 0.0, 1.005},
        {"the queue far over its target: at most 0.5 % slower", 5.0, 0.995},
    };
    for (const Case& c : cases) {
        Pacer pacer;
        int frames = 0;
        for (int tick = 0; tick <= 600; ++tick) {
            const int due = pacer.frames_due(tick / 60.0, frame, c.queued, 0.1);
            for (int i = 0; i < due; ++i) pacer.ran(frame);
            frames += due;
        }
        EXPECT_NEAR(frames, 10 * kFrameRate * c.rate, 1.5) << c.what;
        EXPECT_DOUBLE_EQ(pacer.rate(), c.rate) << c.what;
    }
}

TEST(WebPacer, StartsOverAfterAStallRatherThanRacing) {
    const double frame = 1.0 / kFrameRate;
    Pacer pacer;
    int due = pacer.frames_due(0, frame, -1, 0.1);
    for (int i = 0; i < due; ++i) pacer.ran(frame);
    // A hidden tab comes back two seconds later: one frame, not 150.
    EXPECT_EQ(pacer.frames_due(2.0, frame, -1, 0.1), 1);
    // Within the allowed lag it catches up: 0.2 s is 15 frames.
    Pacer catching;
    due = catching.frames_due(0, frame, -1, 0.1);
    for (int i = 0; i < due; ++i) catching.ran(frame);
    EXPECT_EQ(catching.frames_due(0.2, frame, -1, 0.1), 15);
}

TEST(WebSession, SeesTheGameWriteItsSaveOnceAndRefusesASaveOfAnotherSize) {
    Session s;
    const std::vector<uint8_t> rom = read_rom("core_save");
    ASSERT_TRUE(s.load(rom, "core_save.ws")) << s.message();
    EXPECT_FALSE(s.save_changed());
    s.run_frame(0);  // the cartridge counts its run in save byte 0
    EXPECT_TRUE(s.save_changed());
    EXPECT_FALSE(s.save_changed());
    EXPECT_EQ(s.save_memory()[0], 1);

    const std::vector<uint8_t> wrong(3, 0xAA);
    EXPECT_FALSE(s.put_save(wrong));
    EXPECT_NE(s.message().find("3 bytes"), std::string::npos) << s.message();
    EXPECT_EQ(s.save_memory()[0], 1);

    // A stored save that fits is taken without counting as a change.
    std::vector<uint8_t> kept(s.save_memory().size(), 0);
    kept[0] = 7;
    EXPECT_TRUE(s.put_save(kept));
    EXPECT_FALSE(s.save_changed());
    EXPECT_EQ(s.save_memory()[0], 7);
}

TEST(WebSession, RefusesBrokenInputWithTheReasonAndLosesNothing) {
    Session s;
    ASSERT_TRUE(s.load_demo()) << s.message();
    for (int i = 0; i < 10; ++i) s.run_frame(0);
    ASSERT_TRUE(s.save_state());
    const std::vector<uint8_t> demo_state = s.state();

    // Another cartridge's state is refused and the game goes on as it was.
    Session other;
    ASSERT_TRUE(other.load(read_rom("core_save"), "core_save.ws"));
    other.run_frame(0);
    const uint64_t frames = other.machine().frames_completed();
    EXPECT_FALSE(other.load_state(demo_state));
    EXPECT_NE(other.message().find("state not loaded"), std::string::npos) << other.message();
    EXPECT_EQ(other.machine().frames_completed(), frames);

    // A damaged state of the same cartridge too.
    std::vector<uint8_t> damaged = demo_state;
    damaged[damaged.size() / 2] ^= 0xFF;
    EXPECT_FALSE(s.load_state(damaged));
    EXPECT_EQ(s.machine().frames_completed(), 10u);
    EXPECT_TRUE(s.load_state(demo_state)) << s.message();

    // A file too short to be a cartridge names itself and the reason.
    Session broken;
    const std::vector<uint8_t> tiny = {1, 2, 3};
    EXPECT_FALSE(broken.load(tiny, "tiny.ws"));
    EXPECT_EQ(broken.message().rfind("tiny.ws: ", 0), 0u) << broken.message();
    EXPECT_FALSE(broken.loaded());
}

TEST(WebSession, ThePictureFollowsTheGameAndTheTurnByHand) {
    Session s;
    ASSERT_TRUE(s.load(read_rom("app_rotate"), "app_rotate.ws"));
    struct Step {
        int frames;          // run before looking
        bool turn;           // the turn by hand first
        Orientation shown;
    } steps[] = {
        {5, false, Orientation::upright},   // the game lights "held upright" for 20 frames
        {20, false, Orientation::level},    // then "held level"
        {1, true, Orientation::upright},    // turned by hand
        {20, false, Orientation::level},    // the game turns too: still the other one of what it asks
    };
    for (const Step& step : steps) {
        if (step.turn) s.turn();
        for (int i = 0; i < step.frames; ++i) s.run_frame(0);
        EXPECT_EQ(s.orientation(), step.shown) << "at frame " << s.machine().frames_completed();
    }
}

}  // namespace
}  // namespace volarion::web
