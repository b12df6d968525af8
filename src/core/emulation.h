// The emulation thread and its control. The thread loads the cartridge,
// resets the machine and then runs scheduler slices until it is stopped.
// Pause and stop take effect at a slice boundary; nothing is ever killed
// from outside, so the machine state is always consistent when the caller
// gets control back.
#pragma once

#include <string>
#include <vector>

namespace volarion::core {

// Starts a run of the cartridge at path on a new emulation thread and waits
// until its load has finished. Returns false, with the reason in `error`,
// when the cartridge does not load (the thread has then ended) or a run is
// already going on.
bool emulation_start(const std::string& path, std::string& error);

// Parks the thread at the next slice boundary; returns once it is parked.
void emulation_pause();
void emulation_resume();
// Ends the run at the next slice boundary and joins the thread. The caller
// then closes the sound and writes the save memory.
void emulation_stop();

// What the last successful load noticed without failing (load_warnings).
std::vector<std::string> emulation_load_warnings();

bool emulation_running();  // a run exists, paused or not
bool emulation_paused();

// When set, the thread holds the console's frame rate (3,072,000 / (256 x
// 159) frames a second) instead of running as fast as the host allows.
void emulation_set_paced(bool paced);

}  // namespace volarion::core
