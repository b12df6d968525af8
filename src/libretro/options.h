// The core options the libretro front end shows, made from the shared
// option table (src/host/options.h), and what the core makes of them.
#pragma once

#include <libretro.h>

#include <volarion/machine.h>

#include "host/options.h"

namespace volarion::libretro {

using Settings = host::Settings;

// The option definitions, terminated by an entry with a null key: every
// option of the table with a libretro key, its default the first value.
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
