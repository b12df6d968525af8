// The core options the libretro front end shows, and what the core makes of
// their values.
#pragma once

#include <libretro.h>

#include <volarion/machine.h>

namespace volarion::libretro {

// Which way the picture and the buttons are turned.
enum class RotationMode { automatic, level, upright };

// How the sixteen grey shades of a monochrome game are shown.
enum class MonoShades { grey, green, amber };

struct Settings {
    int frame_skip = 0;
    MonoShades shades = MonoShades::grey;
    RotationMode rotation = RotationMode::automatic;
    bool sound = true;
    bool pcm = true;
    bool noise = true;
};

// The option definitions, terminated by an entry with a null key.
const retro_core_option_definition* option_definitions();

// Declares the options to the front end: the definition table where the
// front end takes one, else the older "Description; a|b|c" variables.
void declare_options(retro_environment_t environment);

// Reads every option's current value; an option the front end does not
// report, or reports with a value not in its list, keeps its default.
Settings read_settings(retro_environment_t environment);

// The machine's options for these settings, starting from the machine's own.
Options machine_options(const Settings& settings, Options base);

}  // namespace volarion::libretro
