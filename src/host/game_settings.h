// Settings of one game, kept beside the global ones: which settings a game
// may have of its own, how its values are found (the game's where it has
// one, the global one otherwise) and the file they are kept in, one per
// cartridge, named after its CRC-32.
//
// The values are text as the app's settings file writes them: an option of
// the option table (options.h) takes one of its listed values ("on"/"off"
// for a switch), a key of the button map ("keys_level/key/A",
// "keys_upright/gamepad/Start") a whole number.
//
// The file, "CRC.cfg" (eight capital hex digits), is text:
//     # comment
//     crc=1A2B3C4D
//     name=game.wsc
//     lcd_blend=average
// The crc line comes first and must name the file's game; every other line
// is KEY=VALUE with a key a game may have and a value the key takes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volarion::host {

// One setting a game may have of its own, as a whole: a game that sets its
// LCD look sets all three of its parts, and "reset to global" removes all.
struct GameSettingGroup {
    const char* name;   // "lcd"
    const char* label;  // "LCD look"
    std::span<const char* const> options;  // the option table's names in it
    bool button_map;    // the group is the button map (both orientations)
};

// Rotation, LCD look, button map, turbo, sound latency, console model.
std::span<const GameSettingGroup> game_setting_groups();
const GameSettingGroup* find_game_setting_group(std::string_view name);
// The group a key belongs to, or null when a game may not have that key.
const GameSettingGroup* group_of_key(std::string_view key);
// Every key of a group (for the button map, "keys_level/key/X1" ... for
// both orientations, keys and gamepad buttons).
std::vector<std::string> keys_of_group(const GameSettingGroup& group);
// Whether value is one the key takes; false with the reason in error.
bool check_game_value(std::string_view key, std::string_view value, std::string& error);

using SettingValues = std::map<std::string, std::string, std::less<>>;

struct GameSettings {
    uint32_t crc = 0;
    std::string name;      // the cartridge's name, for a person reading the file
    SettingValues values;  // only keys a game may have, with checked values

    // Whether the game has a group of its own.
    bool overrides(const GameSettingGroup& group) const;
    // Sets a key; false with the reason, nothing changed, when the key is
    // none a game may have or the value is not one it takes.
    bool set(std::string_view key, std::string_view value, std::string& error);
    // "Reset to global": the group's keys are removed.
    void reset(const GameSettingGroup& group);
    // The value in effect: the game's when it has it, else the global one.
    std::string value(std::string_view key, const SettingValues& global) const;
    // The global values with the game's put over them.
    SettingValues in_effect(const SettingValues& global) const;
};

// "1A2B3C4D.cfg" in folder.
std::string game_settings_path(const std::string& folder, uint32_t crc);
std::string format_game_settings(const GameSettings& settings);
// Reads a file's text for the game of crc. Lines that do not hold a key a
// game may have with a value it takes are skipped, each said in problems
// ("line 4: ..."). False (settings empty, the reason in problems) when the
// text is no game's settings or another game's.
bool parse_game_settings(std::string_view text, uint32_t crc, GameSettings& settings,
                         std::vector<std::string>& problems);

// Reads the game's file from folder. Nothing there: no values, nothing said.
// A file with problems is kept as NAME.bak and a new one written with what
// could be read, so nothing of it is lost; what happened is returned (empty
// when all went well), naming the file.
std::string load_game_settings(const std::string& folder, uint32_t crc, const std::string& name,
                               GameSettings& settings);
// Writes the game's file (a complete new file renamed over the old one;
// only a regular file is written, also through a link) or, without values,
// removes it. The folder is made when missing. False with the reason,
// naming the file.
bool save_game_settings(const std::string& folder, const GameSettings& settings, std::string& error);

}  // namespace volarion::host
