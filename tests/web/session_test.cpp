// The web page's session (src/web/session.*), built natively: its frame loop,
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

// The page's frame loop: a 60 Hz display calling run_paced, by the host
// layer's pacing rule (each frame's length from the machine's cycle counter
// against the page's clock).
TEST(WebSession, RunsTheFramesThePageClockAsksFor) {
    Session s;
    ASSERT_TRUE(s.load_demo()) << s.message();
    int frames = 0;
    for (int tick = 0; tick <= 600; ++tick) frames += s.run_paced(tick / 60.0, 0, 8);
    // Ten seconds at the demo's 159-line frames, 75.47 a second (and the
    // frame due at 0).
    EXPECT_NEAR(frames, 10 * kFrameRate + 1, 1.0);
    EXPECT_EQ(uint64_t(frames), s.machine().frames_completed());
}

TEST(WebSession, CatchesUpAShortDelayButNotAStall) {
    struct Case {
        const char* what;
        double gap;      // seconds between two display frames
        int min, max;    // frames the second one runs
    } cases[] = {
        {"a late display frame: the frames it owes", 0.08, 6, 7},
        {"a hidden tab back after two seconds: afresh, no race", 2.0, 1, 2},
    };
    for (const Case& c : cases) {
        Session s;
        ASSERT_TRUE(s.load_demo());
        EXPECT_EQ(s.run_paced(0, 0, 8), 1) << c.what;
        const int ran = s.run_paced(c.gap, 0, 8);
        EXPECT_GE(ran, c.min) << c.what;
        EXPECT_LE(ran, c.max) << c.what;
    }
    // A restart (a resume) runs one frame at once, then by the clock again.
    Session s;
    ASSERT_TRUE(s.load_demo());
    s.run_paced(0, 0, 8);
    s.restart_pacing();
    EXPECT_EQ(s.run_paced(100.0, 0, 8), 1);
    EXPECT_EQ(s.run_paced(100.0 + 0.5 / kFrameRate, 0, 8), 0);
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
