// The settings a game has of its own: which keys a game may have, the
// game's value over the global one, "reset to global", and the file (its
// checks, a damaged file kept aside, nothing lost).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/game_settings.h"
#include "support/runner.h"

namespace volarion::host {
namespace {

namespace fs = std::filesystem;

std::string joined(const SettingValues& values) {
    std::string out;
    for (const auto& [k, v] : values) out += (out.empty() ? "" : ";") + k + "=" + v;
    return out;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr uint32_t kCrc = 0x1A2B3C4D;

// Each line of a file is taken or said; a file of another game or none of
// ours gives nothing.
TEST(GameSettings, FilesAreCheckedLineByLine) {
    const struct {
        const char* what;
        const char* text;
        bool ok;
        const char* values;    // what is taken
        const char* problems;  // what is said, joined by " | "
    } cases[] = {
        {"every kind of key", "# c\ncrc=1A2B3C4D\nname=g.wsc\nrotation=upright\nlcd_correct=on\n"
                              "keys_level/key/A=88\nkeys_upright/gamepad/Start=-1\naudio_latency=100\nmodel=mono\n",
         true,
         "audio_latency=100;keys_level/key/A=88;keys_upright/gamepad/Start=-1;lcd_correct=on;model=mono;"
         "rotation=upright",
         ""},
        {"CRLF and spaces", "crc = 1A2B3C4D\r\n  turbo_a = 15 \r\n", true, "turbo_a=15", ""},
        {"bad lines skipped, the rest taken",
         "crc=1A2B3C4D\nframe_skip=2\nlcd_blend=sideways\nturbo_b=12\nkeys_level/gamepad/A=40\nnonsense\n"
         "lcd_correct=true\nturbo_b=20\nmodel=crystal\n",
         true, "turbo_b=20",
         "line 2: 'frame_skip' is no setting a game may have of its own | "
         "line 3: lcd_blend must be off, average or decay, not 'sideways' | "
         "line 5: keys_level/gamepad/A must be a gamepad button from -1 (none) to 31, not '40' | "
         "line 6: expected KEY=VALUE | line 7: lcd_correct must be on or off, not 'true' | "
         "line 8: turbo_b given again (the last one is taken) | "
         "line 9: model must be auto, mono or color, not 'crystal'"},
        {"another game's", "crc=DEADBEEF\nrotation=level\n", false, "",
         "line 1: the settings of the cartridge with CRC-32 DEADBEEF, not of this one (1A2B3C4D)"},
        {"no crc first", "rotation=level\ncrc=1A2B3C4D\n", false, "", "line 1: no crc=CRC first: not a game's settings file"},
        {"empty", "\n# nothing\n", false, "", "empty: no crc=CRC line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameSettings s;
        s.values["rotation"] = "level";  // replaced, not merged
        std::vector<std::string> problems;
        EXPECT_EQ(parse_game_settings(c.text, kCrc, s, problems), c.ok);
        EXPECT_EQ(joined(s.values), c.values);
        std::string said;
        for (const std::string& p : problems) said += (said.empty() ? "" : " | ") + p;
        EXPECT_EQ(said, c.problems);
        EXPECT_EQ(s.crc, kCrc);
    }
    // What is written reads back as it was, the name's line breaks flattened.
    GameSettings s{kCrc, "odd\nname", {}};
    std::string error;
    ASSERT_TRUE(s.set("mono_shades", "amber", error)) << error;
    ASSERT_TRUE(s.set("keys_upright/key/X1", "65", error)) << error;
    GameSettings back;
    std::vector<std::string> problems;
    ASSERT_TRUE(parse_game_settings(format_game_settings(s), kCrc, back, problems));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(back.values, s.values);
    EXPECT_EQ(back.name, "odd name");
}

// The game's value where it has one, the global one elsewhere; a group is
// set and reset as a whole; a key no game may have is refused.
TEST(GameSettings, TheGamesValueOverTheGlobalOneUntilReset) {
    const SettingValues global = {{"lcd_blend", "off"}, {"lcd_correct", "off"}, {"mono_shades", "grey"},
                                  {"turbo_a", "0"},     {"keys_level/key/A", "88"}};
    GameSettings game{kCrc, "g", {}};
    std::string error;
    const GameSettingGroup* lcd = find_game_setting_group("lcd");
    const GameSettingGroup* map = find_game_setting_group("button_map");
    ASSERT_TRUE(lcd && map);
    EXPECT_FALSE(game.overrides(*lcd));
    EXPECT_EQ(game.value("lcd_blend", global), "off");

    ASSERT_TRUE(game.set("lcd_blend", "average", error)) << error;
    ASSERT_TRUE(game.set("keys_level/key/A", "90", error)) << error;
    EXPECT_TRUE(game.overrides(*lcd));
    EXPECT_TRUE(game.overrides(*map));
    EXPECT_FALSE(game.overrides(*find_game_setting_group("turbo")));
    EXPECT_EQ(game.value("lcd_blend", global), "average");
    EXPECT_EQ(game.value("lcd_correct", global), "off");
    EXPECT_EQ(joined(game.in_effect(global)),
              "keys_level/key/A=90;lcd_blend=average;lcd_correct=off;mono_shades=grey;turbo_a=0");

    EXPECT_FALSE(game.set("frame_skip", "2", error));
    EXPECT_EQ(error, "'frame_skip' is no setting a game may have of its own");
    EXPECT_FALSE(game.set("turbo_a", "7", error));
    EXPECT_EQ(game.values.count("turbo_a"), 0u);

    game.reset(*lcd);
    EXPECT_FALSE(game.overrides(*lcd));
    EXPECT_EQ(game.value("lcd_blend", global), "off");
    EXPECT_TRUE(game.overrides(*map));
    EXPECT_EQ(keys_of_group(*map).size(), 44u);  // 11 buttons, key and gamepad, two orientations
    for (const std::string& key : keys_of_group(*map)) EXPECT_EQ(group_of_key(key), map) << key;
    game.reset(*map);
    EXPECT_TRUE(game.values.empty());
}

// The file: written whole, read back, removed when the game has nothing of
// its own; a damaged one is kept as .bak with what could be read going on;
// something that is no regular file is neither read nor replaced.
TEST(GameSettings, TheFileKeepsWhatItCanAndLosesNothing) {
    const fs::path dir = test::temp_dir("game-settings");
    const std::string folder = (dir / "games").string();
    const std::string path = game_settings_path(folder, kCrc);
    EXPECT_EQ(fs::path(path).filename(), "1A2B3C4D.cfg");

    GameSettings s;
    EXPECT_EQ(load_game_settings(folder, kCrc, "g.wsc", s), "");  // none yet: nothing said
    EXPECT_TRUE(s.values.empty());
    std::string error;
    ASSERT_TRUE(s.set("rotation", "upright", error));
    ASSERT_TRUE(save_game_settings(folder, s, error)) << error;  // makes the folder
    GameSettings back;
    EXPECT_EQ(load_game_settings(folder, kCrc, "g.wsc", back), "");
    EXPECT_EQ(back.values, s.values);
    EXPECT_EQ(back.name, "g.wsc");

    // Damaged: said with its line, the whole old file kept aside, the rest taken.
    const std::string damaged = "crc=1A2B3C4D\nrotation=upright\nlcd_blend=purple\n";
    std::ofstream(path, std::ios::binary) << damaged;
    const std::string said = load_game_settings(folder, kCrc, "g.wsc", back);
    EXPECT_EQ(said, path + ": line 3: lcd_blend must be off, average or decay, not 'purple'; kept as " + path +
                        ".bak, the rest taken");
    EXPECT_EQ(read_text(path + ".bak"), damaged);
    EXPECT_EQ(joined(back.values), "rotation=upright");
    EXPECT_EQ(load_game_settings(folder, kCrc, "g.wsc", back), "") << "the new file is whole";

    // Reset to global of everything removes the file.
    back.values.clear();
    ASSERT_TRUE(save_game_settings(folder, back, error)) << error;
    EXPECT_FALSE(fs::exists(path));

    // A folder under the name: said, left alone, not replaced.
    fs::create_directory(path);
    EXPECT_EQ(load_game_settings(folder, kCrc, "g.wsc", back), path + ": is a directory; the global settings are used");
    EXPECT_FALSE(save_game_settings(folder, s, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);

    // A folder that cannot be written: the reason, naming the file.
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        error.clear();
        EXPECT_FALSE(save_game_settings(folder, s, error));
        EXPECT_NE(error.find("1A2B3C4D.cfg"), std::string::npos) << error;
        fs::permissions(folder, fs::perms::owner_all);
    }
}

}  // namespace
}  // namespace volarion::host
