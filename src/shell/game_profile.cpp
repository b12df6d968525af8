/*
 * Converts a GameProfile to text values by key and back, using host::Settings as the go-between
 * because the option table's get and set work on that type. Going out, the options of each group
 * are read from the Settings, and the button maps are written entry by entry under keys from
 * map_key. Coming back, a copy of the base profile is overlaid with the values that pass
 * host::check_game_value, so a partial or damaged set still gives a complete profile.
 */
#include "shell/game_profile.h"

#include <QFileInfo>
#include <QSettings>

#include "host/options.h"

namespace volarion::shell {

namespace {

// A field copied here must also be copied back in profile_from_values, or a changed value is lost
// on the way. The button maps have no place in Settings and travel separately.
host::Settings as_settings(const GameProfile& p) {
    host::Settings s;
    s.rotation = p.rotation;
    s.lcd_blend = p.lcd.blend;
    s.lcd_correct = p.lcd.correct;
    s.mono_shades = p.lcd.shades;
    s.turbo_a = p.turbo_a;
    s.turbo_b = p.turbo_b;
    s.turbo_other = p.turbo_other;
    s.audio_latency_ms = p.audio_latency_ms;
    s.machine.model = p.model;
    return s;
}

// The button map's key of one entry, as host::keys_of_group names it.
std::string map_key(bool upright, bool gamepad, int button) {
    // For example, level and gamepad give "keys_level/gamepad/" plus the button's label, the same
    // path save_map in key_map.cpp writes.
    return std::string(upright ? "keys_upright" : "keys_level") + (gamepad ? "/gamepad/" : "/key/") +
           host::console_buttons()[button].label;
}

}  // namespace

host::SettingValues profile_values(const GameProfile& profile) {
    const host::Settings s = as_settings(profile);
    host::SettingValues out;
    for (const host::GameSettingGroup& g : host::game_setting_groups()) {
        for (const char* name : g.options)
            if (const host::OptionDef* o = host::find_option(name)) out[name] = o->get(s);
        if (!g.button_map) continue;
        for (bool upright : {false, true}) {
            const ButtonMap& m = profile.maps.for_orientation(upright);
            for (int i = 0; i < kConsoleButtons; ++i) {
                out[map_key(upright, false, i)] = std::to_string(m.key[i]);
                out[map_key(upright, true, i)] = std::to_string(m.gamepad[i]);
            }
        }
    }
    return out;
}

GameProfile profile_from_values(const host::SettingValues& values, const GameProfile& base) {
    host::Settings s = as_settings(base);
    GameProfile out = base;
    for (const auto& [key, value] : values) {
        std::string ignored;
        // A rejected value is skipped, which leaves base's setting in s.
        if (!host::check_game_value(key, value, ignored)) continue;
        if (const host::OptionDef* o = host::find_option(key)) o->set(s, value);
    }
    out.rotation = s.rotation;
    out.lcd = {s.lcd_blend, s.lcd_correct, s.mono_shades};
    out.turbo_a = s.turbo_a;
    out.turbo_b = s.turbo_b;
    out.turbo_other = s.turbo_other;
    out.audio_latency_ms = s.audio_latency_ms;
    out.model = s.machine.model;
    for (bool upright : {false, true}) {
        ButtonMap& m = out.maps.for_orientation(upright);
        for (int i = 0; i < kConsoleButtons; ++i)
            for (bool gamepad : {false, true}) {
                const auto it = values.find(map_key(upright, gamepad, i));
                std::string ignored;
                if (it == values.end() || !host::check_game_value(it->first, it->second, ignored)) continue;
                const int n = std::stoi(it->second);
                // Gamepad numbers past the known buttons become none: 14 is kept, 15 turns into
                // kNoGamepadButton.
                if (gamepad)
                    m.gamepad[i] = n < kGamepadButtonCount ? n : kNoGamepadButton;
                else
                    m.key[i] = n;
            }
    }
    return out;
}

// Worked out on each call, so it follows the settings path in force at that moment.
QString game_settings_folder() { return QFileInfo(QSettings().fileName()).absolutePath() + "/games"; }

}  // namespace volarion::shell
