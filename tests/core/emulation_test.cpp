/*
 * Drives the emulation thread through start, pause, resume and stop, checking the core's global
 * state after each step. That state is shared by the tests, so a test that starts a run also stops
 * it.
 */
#include "core/emulation.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/cartridge.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "support/runner.h"

using namespace volarion::core;

TEST(EmulationThread, PausesAndStopsAtASliceBoundary) {
    std::string error;
    ASSERT_TRUE(emulation_start(volarion::test::test_rom("core_idle"), error)) << error;
    EXPECT_TRUE(emulation_running());

    // Wait (without a clock) until the machine has run a frame, then park it.
    while (frames_completed.load() == 0) std::this_thread::yield();
    emulation_pause();
    ASSERT_TRUE(emulation_paused());
    // Sampled only after the pause is confirmed, since a running machine would change these values
    // between reads.
    const uint8_t line = io_ports[0x02];
    const int32_t phase = line_phase;
    const uint64_t frames = frames_completed.load();
    // Yields give a thread that had not really parked the chance to move the line, phase or frame
    // count.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_EQ(io_ports[0x02], line);
    EXPECT_EQ(line_phase, phase);
    EXPECT_EQ(frames_completed.load(), frames);

    emulation_resume();
    while (frames_completed.load() == frames) std::this_thread::yield();
    emulation_stop();
    EXPECT_FALSE(emulation_running());
    EXPECT_TRUE(save_cartridge_memory().ok);
}

TEST(EmulationThread, AFailedLoadEndsTheRunWithItsReason) {
    std::string error;
    EXPECT_FALSE(emulation_start("/nonexistent/volarion/game.ws", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(emulation_running());
}

TEST(EmulationThread, StopWhilePausedEndsTheRun) {
    std::string error;
    ASSERT_TRUE(emulation_start(volarion::test::test_rom("core_idle"), error)) << error;
    // No resume follows, so the stop itself has to end a parked run.
    emulation_pause();
    emulation_stop();
    EXPECT_FALSE(emulation_running());
    EXPECT_TRUE(save_cartridge_memory().ok);
}
