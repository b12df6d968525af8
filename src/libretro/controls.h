// How the front end's RetroPad plays the console's eleven buttons, for a
// game held level and for one held upright (picture turned a quarter turn
// anticlockwise, so the pads turn with it).
#pragma once

#include <libretro.h>

#include <cstdint>

#include <volarion/machine.h>

namespace volarion::libretro {

// The console buttons (button:: bits) held on port 0, read through the
// front end's input_state callback.
uint32_t read_buttons(retro_input_state_t input_state, Orientation orientation);

// The input descriptors for the orientation, terminated by an entry with a
// null description; they stay valid for the whole run.
const retro_input_descriptor* input_descriptors(Orientation orientation);

}  // namespace volarion::libretro
