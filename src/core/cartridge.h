// Cartridge image loading, machine reset and the save file.
#pragma once

#include <string>

namespace volarion::core {

// Name of the save file; empty when the cartridge has no save memory.
extern std::string save_path;

// Result of writing the save file. The old save file is replaced only once
// the new one has been written completely.
struct SaveResult {
    bool ok;
    std::string error;  // why the save could not be written, when !ok
};

// Loads the cartridge image at path and resets the machine. Returns 0 on
// success and -1 on failure; on failure `load_error` says why and the
// machine must not be run.
int load_cartridge(const char* path);
extern std::string load_error;

void reset_machine();

// Writes the save memory to `save_path` (when there is one), keeping the
// cartridge loaded.
SaveResult write_save_memory();

// Writes the save memory to `save_path` and frees the ROM and save blocks.
SaveResult save_cartridge_memory();

}  // namespace volarion::core
