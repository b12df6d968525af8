// The machine's records in save-state sections (see Machine::save_state).
#pragma once

#include "core/state_io.h"

namespace volarion::core {

struct Core;

// Appends the sections of the CPU, memory, save memory, scheduler, video,
// sound block and sound DMA.
void write_machine_sections(Core& hw, StateWriter& w);
// Reads them back, in the same order, into the loaded cartridge's machine.
void read_machine_sections(Core& hw, StateReader& r);

}  // namespace volarion::core
