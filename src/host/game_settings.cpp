/*
 * Keeps the settings one game has in place of the global ones, as key and value text in a file
 * named after the cartridge's CRC-32. A table of groups decides which keys are allowed, and set()
 * checks key and value against it before storing, also for lines read from a file. Loading takes
 * what it can use and gathers the problems; a file with problems is renamed and a new one written
 * from the usable lines. Saving with no values left removes the file, so a missing file simply
 * means that the global settings apply.
 */
#include "host/game_settings.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/buttons.h"
#include "host/options.h"
#include "host/text_lines.h"
#include "volarion/files.h"

namespace volarion::host {

namespace {

constexpr const char* kRotationOptions[] = {"rotation"};
constexpr const char* kLcdOptions[] = {"lcd_blend", "lcd_correct", "mono_shades"};
constexpr const char* kTurboOptions[] = {"turbo_a", "turbo_b", "turbo_other"};
constexpr const char* kLatencyOptions[] = {"audio_latency"};
constexpr const char* kModelOptions[] = {"model"};

// A key belongs to the first group that claims it. The button map lists no options: its flag makes
// its keys be built from the tables below and the console's buttons.
const GameSettingGroup kGroups[] = {
    {"rotation", "Rotation", kRotationOptions, false},
    {"lcd", "LCD look", kLcdOptions, false},
    {"button_map", "Keys and gamepad buttons", {}, true},
    {"turbo", "Turbo rates", kTurboOptions, false},
    {"audio_latency", "Sound latency", kLatencyOptions, false},
    {"model", "Console", kModelOptions, false},
};

// The button map's keys as the app's settings file names them:
// keys_level/key/X1, keys_level/gamepad/X1, ... keys_upright/gamepad/Start.
constexpr const char* kMapGroups[] = {"keys_level", "keys_upright"};
// button_map_key() compares with the text "gamepad", so a change of that word must be made there
// too.
constexpr const char* kMapKinds[] = {"key", "gamepad"};
// A gamepad button is a number below this, or -1 for none.
constexpr int kGamepadButtons = 32;

// "keys_level/key/A" -> true with gamepad set when it is a gamepad button.
bool button_map_key(std::string_view key, bool& gamepad) {
    // Names are compared whole and with their case. When none matches, gamepad keeps the value the
    // caller gave it.
    for (const char* g : kMapGroups)
        for (const char* k : kMapKinds)
            for (const ConsoleButton& b : console_buttons())
                if (key == std::string(g) + "/" + k + "/" + b.label) {
                    gamepad = std::string_view(k) == "gamepad";
                    return true;
                }
    return false;
}

std::string crc_text(uint32_t crc) {
    // Eight digits and the closing zero. Leading zeros and capitals matter, because the file's
    // name and the check of its crc line both use this exact text.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", crc);
    return text;
}

}  // namespace

std::span<const GameSettingGroup> game_setting_groups() { return kGroups; }

const GameSettingGroup* find_game_setting_group(std::string_view name) {
    for (const GameSettingGroup& g : kGroups)
        if (name == g.name) return &g;
    return nullptr;
}

// The result points into kGroups, which lets overrides() compare groups by address.
const GameSettingGroup* group_of_key(std::string_view key) {
    bool gamepad = false;
    for (const GameSettingGroup& g : kGroups) {
        if (g.button_map && button_map_key(key, gamepad)) return &g;
        for (const char* o : g.options)
            if (key == o) return &g;
    }
    return nullptr;
}

// The button names must be put together here just as in button_map_key(), or reset() would leave
// some of a group's keys behind.
std::vector<std::string> keys_of_group(const GameSettingGroup& group) {
    std::vector<std::string> out(group.options.begin(), group.options.end());
    if (group.button_map)
        for (const char* g : kMapGroups)
            for (const char* k : kMapKinds)
                for (const ConsoleButton& b : console_buttons()) out.push_back(std::string(g) + "/" + k + "/" + b.label);
    return out;
}

bool check_game_value(std::string_view key, std::string_view value, std::string& error) {
    bool gamepad = false;
    if (button_map_key(key, gamepad)) {
        int n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // from_chars stops at the first character it cannot use, so "12x" ends short of the text
        // and is refused; a number too large for an int sets ec. A leading '+' or blank fails too.
        const bool whole = ec == std::errc() && end == value.data() + value.size() && !value.empty();
        // So "-1" passes for keys_level/gamepad/A but not for keys_level/key/A.
        if (gamepad ? whole && n >= -1 && n < kGamepadButtons : whole && n >= 0) return true;
        error = std::string(key) + (gamepad ? " must be a gamepad button from -1 (none) to 31" : " must be a key code, 0 or more") +
                ", not '" + std::string(value) + "'";
        return false;
    }
    // The group is looked up first, so an option the app knows but no group lists is refused like
    // an unknown key.
    const GameSettingGroup* group = group_of_key(key);
    const OptionDef* option = group ? find_option(key) : nullptr;
    if (!option) {
        error = "'" + std::string(key) + "' is no setting a game may have of its own";
        return false;
    }
    // Switches are written as on and off only, so that a file reads one way.
    if (const char* v = listed_value(*option, value); v && v == value) return true;
    error = std::string(key) + " must be " + value_list(*option) + ", not '" + std::string(value) + "'";
    return false;
}

// Compares addresses: group must be an element of game_setting_groups(), as a copy would match
// nothing.
bool GameSettings::overrides(const GameSettingGroup& group) const {
    for (const auto& [key, value] : values)
        if (group_of_key(key) == &group) return true;
    return false;
}

// A refused value changes nothing: an earlier one for the key stays, and error says why.
bool GameSettings::set(std::string_view key, std::string_view value, std::string& error) {
    if (!check_game_value(key, value, error)) return false;
    values.insert_or_assign(std::string(key), std::string(value));
    return true;
}

void GameSettings::reset(const GameSettingGroup& group) {
    for (const std::string& key : keys_of_group(group)) values.erase(key);
}

// A key found in neither place gives an empty text, which looks the same as a stored empty value.
std::string GameSettings::value(std::string_view key, const SettingValues& global) const {
    if (auto it = values.find(key); it != values.end()) return it->second;
    if (auto it = global.find(key); it != global.end()) return it->second;
    return {};
}

SettingValues GameSettings::in_effect(const SettingValues& global) const {
    SettingValues out = global;
    for (const auto& [key, value] : values) out.insert_or_assign(key, value);
    return out;
}

// Folder "cfg" and CRC 0x1A2B give "cfg/00001A2B.cfg".
std::string game_settings_path(const std::string& folder, uint32_t crc) {
    return (std::filesystem::path(folder) / (crc_text(crc) + ".cfg")).string();
}

std::string format_game_settings(const GameSettings& settings) {
    std::string out = "# Volarion: the settings this game has of its own (the others are the global ones)\n";
    // Comes before the name and the values because parse_game_settings() refuses a file whose
    // first line, blanks and comments aside, is anything else.
    out += "crc=" + crc_text(settings.crc) + "\n";
    // A name is one line of text: a line break in it would end the line.
    std::string name = settings.name;
    for (char& c : name)
        if (c == '\n' || c == '\r') c = ' ';
    if (!name.empty()) out += "name=" + name + "\n";
    for (const auto& [key, value] : settings.values) out += key + "=" + value + "\n";
    return out;
}

// False leaves settings empty but for the crc. True can still come with problems, since a bad line
// after the crc costs only itself, so callers must look at both.
bool parse_game_settings(std::string_view text, uint32_t crc, GameSettings& settings,
                         std::vector<std::string>& problems) {
    GameSettings out;
    out.crc = crc;
    bool have_crc = false;
    int number = 0;
    std::string_view line;
    while (next_line(text, line)) {
        ++number;
        if (line.empty() || line.front() == '#') continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        const size_t eq = line.find('=');
        // Without a '=' the whole line becomes the key. The split is at the first '=', so later
        // ones stay in the value.
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(line.substr(eq + 1));
        if (!have_crc) {
            if (eq == std::string_view::npos || key != "crc") {
                problems.push_back(at + "no crc=CRC first: not a game's settings file");
                settings = GameSettings{crc, {}, {}};
                return false;
            }
            if (value != crc_text(crc)) {
                problems.push_back(at + "the settings of the cartridge with CRC-32 " + std::string(value) +
                                   ", not of this one (" + crc_text(crc) + ")");
                settings = GameSettings{crc, {}, {}};
                return false;
            }
            have_crc = true;
            continue;
        }
        if (eq == std::string_view::npos) {
            problems.push_back(at + "expected KEY=VALUE");
            continue;
        }
        if (key == "name") {
            out.name = std::string(value);
            continue;
        }
        std::string error;
        if (out.values.count(key)) problems.push_back(at + std::string(key) + " given again (the last one is taken)");
        if (!out.set(key, value, error)) problems.push_back(at + error);
    }
    // Reached only when the text has nothing but blank lines and comments, as any other first line
    // has been judged above.
    if (!have_crc) {
        problems.push_back("empty: no crc=CRC line");
        settings = GameSettings{crc, {}, {}};
        return false;
    }
    settings = std::move(out);
    return true;
}

std::string load_game_settings(const std::string& folder, uint32_t crc, const std::string& name,
                               GameSettings& settings) {
    // Set before anything can fail, so the early returns below leave the game with its name and no
    // values of its own.
    settings = GameSettings{crc, name, {}};
    const std::string path = game_settings_path(folder, crc);
    std::vector<uint8_t> bytes;
    std::string why;
    bool missing = false;
    // Opened first only to tell a missing file, which is no problem and gives no message, from one
    // that cannot be used.
    if (std::FILE* f = open_regular_file(path, why, missing)) {
        std::fclose(f);
        if (!read_regular_file(path, bytes, why)) return path + ": " + why + "; the global settings are used";
    } else {
        if (missing) return {};
        // A folder, a FIFO, a device: left alone (and never written).
        return path + ": " + why + "; the global settings are used";
    }
    std::vector<std::string> problems;
    GameSettings read;
    // The result can be ignored: on false, read has no values and problems has an entry, so the
    // file is set aside below.
    parse_game_settings(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), crc, read,
                        problems);
    // The caller's name wins over the one in the file.
    read.name = name;
    settings = read;
    if (problems.empty()) return {};
    std::string message = path + ": ";
    for (size_t i = 0; i < problems.size(); ++i) message += (i ? "; " : "") + problems[i];
    // Kept aside whole; what could be read goes on in a new file.
    const std::string kept = path + ".bak";
    std::error_code ec;
    // Must come before the save, which writes to the same path. If it fails, nothing is written
    // and the player's file keeps its text. An earlier .bak file is replaced.
    std::filesystem::rename(path, kept, ec);
    if (ec)
        return message + "; could not be kept as " + kept + " (" + ec.message() + "), so it is left as it is";
    std::string error;
    // If no line was usable, values is empty and this writes no file, leaving just the .bak.
    if (!save_game_settings(folder, settings, error)) return message + "; kept as " + kept + "; " + error;
    return message + "; kept as " + kept + ", the rest taken";
}

bool save_game_settings(const std::string& folder, const GameSettings& settings, std::string& error) {
    const std::string path = game_settings_path(folder, settings.crc);
    std::error_code ec;
    // Resetting a game's last setting ends here: its name alone is not worth a file.
    if (settings.values.empty()) {
        // Only a regular file (or a link to one) is removed.
        if (std::filesystem::is_symlink(path, ec) || !std::filesystem::exists(path, ec)) {
            // A path that does not exist is no error here, and of a link only the link itself
            // goes.
            std::filesystem::remove(path, ec);
            if (ec) error = path + ": " + ec.message();
            return !ec;
        }
        if (!std::filesystem::is_regular_file(path, ec)) {
            error = path + ": is not a regular file";
            return false;
        }
        std::filesystem::remove(path, ec);
        if (ec) error = path + ": " + ec.message();
        return !ec;
    }
    // A folder that is already there is no error.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    const std::string text = format_game_settings(settings);
    FileReplacement file;
    // The chain stops at the first step that fails, so commit() is not reached after a failed
    // write.
    return file.open(path, error, true) && file.write(text.data(), text.size(), error) && file.commit(error);
}

}  // namespace volarion::host
