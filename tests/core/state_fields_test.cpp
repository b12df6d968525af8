// Every scalar of every section of a real state set in turn to 0, 1 and its
// type's largest and smallest value, with the checksum fixed so that the
// framing passes: each such state is either refused with a reason, leaving
// the machine exactly as it was, or it loads, runs 60 frames (under the
// sanitizer build, without a report) and saves a state of the same size that
// loads again. The fields come from the writer itself (a field walker), so
// the table follows the blocks' serialize functions as they change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "core/save_state.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "volarion/machine.h"

namespace {

using volarion::Machine;
using volarion::core::StateAccess;
using volarion::core::StateField;

constexpr int kShards = 8;

std::string rom(const std::string& name) {
    if (name == "demo") return VOLARION_DEMO_CART;
    return std::string(VOLARION_TEST_ROM_DIR) + "/" + name + ".ws";
}

// The extremes of a field's type, as its bytes hold them.
std::vector<uint64_t> extremes(const StateField& f) {
    const unsigned bits = 8u * f.size;
    const uint64_t all = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    std::vector<uint64_t> v = {0, 1};
    if (f.is_signed) {
        v.push_back(all >> 1);                 // largest
        v.push_back((all >> 1) + 1);           // smallest
        v.push_back(all);                      // -1
    } else {
        v.push_back(all);
    }
    return v;
}

std::vector<uint8_t> with_value(std::vector<uint8_t> state, const StateField& f, uint64_t value) {
    for (unsigned i = 0; i < f.size; ++i) state[f.offset + i] = static_cast<uint8_t>(value >> (8 * i));
    const size_t body = state.size() - 4;
    const uint32_t crc = StateAccess::checksum({state.data(), body});
    for (int i = 0; i < 4; ++i) state[body + i] = static_cast<uint8_t>(crc >> (8 * i));
    return state;
}

class StateFieldExtremes : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(StateFieldExtremes, AreRefusedOrRunOn) {
    const auto [cart, shard] = GetParam();
    Machine m;
    std::string error;
    ASSERT_TRUE(m.load(rom(cart), error)) << error;
    for (int f = 0; f < 90; ++f) {
        m.set_buttons(f % 30 < 10 ? volarion::button::kA : 0);
        m.run_frame();
    }
    const std::vector<uint8_t> good = m.save_state();
    const std::vector<StateField> fields = StateAccess::fields(m);
    ASSERT_GT(fields.size(), 100u);
    ASSERT_TRUE(m.load_state(good, error)) << error;
    ASSERT_TRUE(m.save_state() == good) << "a state loaded does not save as itself";

    int refused = 0, accepted = 0;
    for (size_t i = static_cast<size_t>(shard); i < fields.size(); i += kShards) {
        const StateField& f = fields[i];
        const std::string where = std::string(f.section) + " field " + std::to_string(f.index);
        for (uint64_t value : extremes(f)) {
            const std::vector<uint8_t> bad = with_value(good, f, value);
            ASSERT_TRUE(m.load_state(good, error)) << error;
            if (!m.load_state(bad, error)) {
                ++refused;
                EXPECT_FALSE(error.empty()) << where;
                ASSERT_TRUE(m.save_state() == good) << where << " = " << value << ": a refused state changed the machine";
                continue;
            }
            ++accepted;
            for (int frame = 0; frame < 60; ++frame) m.run_frame();
            const std::vector<uint8_t> after = m.save_state();
            ASSERT_EQ(after.size(), good.size()) << where << " = " << value << " changed the state's size";
            ASSERT_EQ(m.state_size(), good.size()) << where;
            ASSERT_TRUE(m.load_state(after, error)) << where << " = " << value << ": " << error;
        }
    }
    std::printf("%s shard %d: %d refused, %d accepted\n", cart, shard, refused, accepted);
}

INSTANTIATE_TEST_SUITE_P(Fields, StateFieldExtremes,
                         ::testing::Combine(::testing::Values("demo"), ::testing::Range(0, kShards)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
                         });

// The scheduler's section: its first field is the counter (budget_end),
// then the events' due cycles in EventKind order.
uint64_t field_value(const std::vector<uint8_t>& state, const StateField& f) {
    uint64_t v = 0;
    for (unsigned i = 0; i < f.size; ++i) v |= uint64_t{state[f.offset + i]} << (8 * i);
    return v;
}

std::vector<StateField> scheduler_fields(const Machine& m) {
    std::vector<StateField> out;
    for (const StateField& f : StateAccess::fields(m))
        if (std::string(f.section) == "SCHD" && f.index <= volarion::core::kEventCount) out.push_back(f);
    return out;
}

struct DueCase {
    int event;           // EventKind
    int64_t from_clock;  // the due cycle, relative to the counter
    bool loads;
};

// An event overdue by what one run can pass loads, and the next frame
// handles it (the state then saved has every event ahead again); one
// further back than kMaxFrameCycles, or too far ahead, is refused.
TEST(StateSchedulerEvents, OverdueWithinARunLoadsAndCatchesUp) {
    using volarion::core::kMaxFrameCycles;
    const int64_t max_run = static_cast<int64_t>(kMaxFrameCycles);
    const DueCase cases[] = {
        {volarion::core::kEventLine, 0, true},
        {volarion::core::kEventLine, -200, true},
        {volarion::core::kEventLine, -max_run, true},
        {volarion::core::kEventLine, -max_run - 1, false},
        {volarion::core::kEventLine, 257, false},
        {volarion::core::kEventDisplayLatch, -3000, true},
        {volarion::core::kEventSound, -max_run, true},
        {volarion::core::kEventSound, -max_run - 1, false},
        {volarion::core::kEventSerial, -40, true},
        {volarion::core::kEventSerial, -max_run - 1, false},
    };
    Machine m;
    std::string error;
    ASSERT_TRUE(m.load(rom("cpu_interrupts"), error)) << error;
    for (int f = 0; f < 30; ++f) m.run_frame();
    const std::vector<uint8_t> good = m.save_state();
    const std::vector<StateField> sched = scheduler_fields(m);
    ASSERT_EQ(sched.size(), 1u + volarion::core::kEventCount);
    const uint64_t counter = field_value(good, sched[0]);
    ASSERT_GT(counter, kMaxFrameCycles);
    for (const DueCase& c : cases) {
        const std::string where = "event " + std::to_string(c.event) + " at " + std::to_string(c.from_clock);
        const std::vector<uint8_t> edited =
            with_value(good, sched[1 + c.event], counter + static_cast<uint64_t>(c.from_clock));
        ASSERT_TRUE(m.load_state(good, error)) << error;
        EXPECT_EQ(m.load_state(edited, error), c.loads) << where << ": " << error;
        if (!c.loads) {
            EXPECT_NE(error.find("clock: event due"), std::string::npos) << where << ": " << error;
            continue;
        }
        m.run_frame();
        const std::vector<uint8_t> after = m.save_state();
        const uint64_t now = field_value(after, sched[0]);
        for (int k = 0; k < volarion::core::kEventCount; ++k)
            EXPECT_GT(field_value(after, sched[1 + k]), now) << where << ": event " << k << " still overdue";
        EXPECT_TRUE(m.load_state(after, error)) << where << ": " << error;
    }
}

}  // namespace
