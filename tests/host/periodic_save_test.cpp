// The periodic save, driven with a clock of the test's own: a change
// reaches the file within two seconds, also while the game goes on
// writing, at most once a second, and a failing write is said once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/periodic_save.h"
#include "support/runner.h"

namespace {

using volarion::host::PeriodicSave;
using Clock = PeriodicSave::Clock;
using namespace std::chrono_literals;

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PeriodicSave, AChangeReachesTheFileWithinTwoSecondsAndAtMostOnceASecond) {
    const std::string path = volarion::test::temp_dir("periodic") + "/game.sv1";
    std::vector<uint8_t> memory(256, 0);
    PeriodicSave save;
    save.watch(path, memory);
    const Clock::time_point t0 = Clock::now();

    // Nothing changed: nothing is written.
    save.after_frame(memory, t0);
    save.wait_idle();
    EXPECT_EQ(save.writes(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));

    // The game writes every 13 ms of its time for 5 seconds. Each write of
    // the file holds the memory as it was then, comes within 2 s of the
    // oldest change not yet on disk, and at least 1 s after the last one.
    Clock::time_point oldest_unwritten{}, last_write{};
    uint64_t writes = 0;
    for (auto t = t0 + 1ms; t < t0 + 5s; t += 13ms) {
        ++memory[writes % memory.size()];
        if (oldest_unwritten == Clock::time_point{}) oldest_unwritten = t;
        save.after_frame(memory, t);
        save.wait_idle();
        if (save.writes() == writes) {
            ASSERT_LE(t - oldest_unwritten, 2s);
            continue;
        }
        ASSERT_EQ(save.writes(), writes + 1);
        ++writes;
        EXPECT_EQ(read_all(path), memory);
        if (writes > 1) {
            EXPECT_GE(t - last_write, 1s);
        }
        last_write = t;
        oldest_unwritten = {};
    }
    EXPECT_GE(writes, 4u);
    EXPECT_LE(writes, 5u);
    // The game stops writing: its last change is written too.
    save.after_frame(memory, t0 + 7s);
    save.wait_idle();
    EXPECT_EQ(read_all(path), memory);
    // A pause hands over at once, whatever the intervals.
    ++memory[0];
    save.flush(memory);
    save.wait_idle();
    EXPECT_EQ(read_all(path), memory);
}

// Counted memory (the console EEPROM): a change that the game's write
// counter does not announce, as a loaded state's, is neither written by the
// polls nor by a flush; the game's next write writes the memory whole.
TEST(PeriodicSave, CountedMemoryIsWrittenOnlyAfterTheGamesOwnWrites) {
    const std::string path = volarion::test::temp_dir("periodic-counted") + "/console.eeprom";
    std::vector<uint8_t> memory(64, 0);
    PeriodicSave save;
    save.watch(path, memory);
    save.watch_generation(7);
    const Clock::time_point t0 = Clock::now();
    memory.assign(64, 0xAA);  // a state loaded: new contents, the counter as it was
    for (auto t = t0; t < t0 + 3s; t += 100ms) save.after_frame(memory, 7, t);
    save.flush(memory, 7);
    save.wait_idle();
    EXPECT_EQ(save.writes(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));

    memory[3] = 0x55;  // the game writes
    save.after_frame(memory, 8, t0 + 4s);
    save.wait_idle();
    ASSERT_EQ(save.writes(), 1u);
    EXPECT_EQ(read_all(path), memory);
    memory.assign(64, 0x11);  // another load: the file stays
    save.after_frame(memory, 8, t0 + 6s);
    save.flush(memory, 8);
    save.wait_idle();
    EXPECT_EQ(save.writes(), 1u);
    EXPECT_NE(read_all(path), memory);
}

TEST(PeriodicSave, AFailingWriteIsSaidOnceAndTheGameGoesOn) {
    const std::string path = volarion::test::temp_dir("periodic-fail") + "/no such folder/game.sv1";
    std::vector<uint8_t> memory(16, 0);
    std::vector<std::string> problems;
    PeriodicSave save;
    save.on_problem = [&](const volarion::WriteResult& r) { problems.push_back(r.error); };
    save.watch(path, memory);
    const Clock::time_point t0 = Clock::now();
    for (int second = 0; second < 4; ++second) {
        ++memory[0];
        save.after_frame(memory, t0 + std::chrono::seconds(second));
        save.wait_idle();
    }
    save.stop();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("game.sv1"), std::string::npos) << problems[0];
    EXPECT_EQ(save.writes(), 0u);
}

}  // namespace
