// The shared host layer's tables: the option table every front end is made
// from, the rotation policy and the button layouts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/buttons.h"
#include "host/options.h"
#include "host/rotation.h"

namespace {

using namespace volarion;
using namespace volarion::host;

// Every option's defaults are values of its own list, and every listed
// value set and read back is itself: a table entry whose get and set
// disagree, or a default nobody can choose, fails here.
TEST(OptionTable, EveryValueRoundTripsAndDefaultsAreListed) {
    std::set<std::string> names, app_keys, flags, libretro_keys;
    for (const OptionDef& o : option_table()) {
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(names.insert(o.name).second);
        if (o.app_key) {
            EXPECT_TRUE(app_keys.insert(o.app_key).second);
        }
        if (o.runner_flag) {
            EXPECT_TRUE(flags.insert(o.runner_flag).second);
        }
        if (o.libretro_key) {
            EXPECT_TRUE(libretro_keys.insert(o.libretro_key).second);
        }
        for (FrontEnd f : {FrontEnd::app, FrontEnd::runner, FrontEnd::libretro})
            EXPECT_NE(listed_value(o, default_value(o, f)), nullptr);
        for (const OptionValue& v : o.values) {
            Settings s = default_settings(FrontEnd::app);
            std::string error;
            ASSERT_TRUE(set_option(s, o, v.value, error)) << v.value;
            EXPECT_EQ(o.get(s), v.value);
        }
        EXPECT_EQ(o.get(default_settings(FrontEnd::runner)), default_value(o, FrontEnd::runner));
    }
}

TEST(OptionTable, AValueNotListedIsRefusedAndChangesNothing) {
    const struct {
        const char* option;
        const char* text;
        const char* error;
    } cases[] = {
        {"frame_skip", "3", "must be 0, 1, 2, 4 or 8, not '3'"},
        {"rotation", "sideways", "must be auto, level or upright, not 'sideways'"},
        {"sound", "loud", "must be on or off, not 'loud'"},
    };
    for (const auto& c : cases) {
        const OptionDef* o = find_option(c.option);
        ASSERT_NE(o, nullptr) << c.option;
        Settings s = default_settings(FrontEnd::app);
        const std::string before = o->get(s);
        std::string error;
        EXPECT_FALSE(set_option(s, *o, c.text, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(o->get(s), before);
    }
    // A switch takes the spellings of each front end.
    const OptionDef* sound = find_option("sound");
    for (const char* off : {"off", "false", "disabled", "0"}) {
        Settings s = default_settings(FrontEnd::app);
        std::string error;
        ASSERT_TRUE(set_option(s, *sound, off, error)) << off;
        EXPECT_FALSE(s.machine.sound) << off;
    }
}

TEST(RotationPolicy, FollowsTheGameUnlessFixedAndTurnsToTheOther) {
    const struct {
        Rotation rotation;
        Orientation game, shown;
    } cases[] = {
        {Rotation::automatic, Orientation::level, Orientation::level},
        {Rotation::automatic, Orientation::upright, Orientation::upright},
        {Rotation::level, Orientation::upright, Orientation::level},
        {Rotation::upright, Orientation::level, Orientation::upright},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_orientation(c.rotation, c.game), c.shown);
        EXPECT_NE(shown_orientation(turned(c.shown), c.game), c.shown);
    }
}

// In each orientation every console button is on exactly one pad button
// (and the pad not on the d-pad on the stick too), and the default keys
// are eleven different keys.
TEST(ButtonLayouts, EachButtonOnceOnThePadAndOneKeyEach) {
    for (Orientation o : {Orientation::level, Orientation::upright}) {
        std::set<PadInput> inputs;
        uint32_t on_buttons = 0;
        int count = 0;
        for (const PadBinding& b : pad_layout(o)) {
            EXPECT_TRUE(inputs.insert(b.input).second);
            if (b.input >= PadInput::stick_up) continue;
            EXPECT_EQ(on_buttons & b.console, 0u);
            on_buttons |= b.console;
            ++count;
        }
        EXPECT_EQ(count, kConsoleButtonCount);
        uint32_t all = 0;
        for (const ConsoleButton& b : console_buttons()) all |= b.bit;
        EXPECT_EQ(on_buttons, all);
        EXPECT_EQ(all, button::kAll);
        const auto keys = default_keys(o);
        EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), size_t(kConsoleButtonCount));
    }
    ASSERT_NE(find_button("START"), nullptr);
    EXPECT_EQ(find_button("START")->bit, button::kStart);
    EXPECT_EQ(find_button("c"), nullptr);
}

}  // namespace
