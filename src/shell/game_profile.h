// The app's settings a game may have of its own (host/game_settings.h), as
// the window holds them, and their conversion to and from the text values
// the host layer keeps: the global ones come from the app's settings file,
// a game's from its file in the per-game folder.
#pragma once

#include <QString>

#include "host/game_settings.h"
#include "host/lcd_look.h"
#include "host/rotation.h"
#include "shell/key_map.h"
#include "volarion/machine.h"

namespace volarion::shell {

struct GameProfile {
    host::Rotation rotation = host::Rotation::automatic;
    host::LcdSettings lcd;
    KeyMaps maps = default_key_maps();
    int turbo_a = 0, turbo_b = 0, turbo_other = 0;  // presses a second, 0: held
    int audio_latency_ms = 50;
    // Taken at the game's next load or reset, as the global choice is.
    ModelChoice model = ModelChoice::auto_;
};

// Every key of every group (host::game_setting_groups()) with its value.
host::SettingValues profile_values(const GameProfile& profile);
// The profile the values give; a key missing or unreadable keeps base's.
GameProfile profile_from_values(const host::SettingValues& values, const GameProfile& base);

// Where the games' files are: "games" beside the app's settings file.
QString game_settings_folder();

}  // namespace volarion::shell
