// Cartridge image loading, machine reset and the save file.
#pragma once

#include "core/core.h"

#include <span>
#include <string>
#include <vector>

namespace volarion::core {

// The save file name the load gives the cartridge at path: the cartridge's
// name with the extension ".sv1", in its folder.
std::string save_file_for(const std::string& path);

// Result of writing the save file. The old save file is replaced only once
// the new one has been written completely.
struct SaveResult {
    bool ok;
    std::string error;  // why the save could not be written, when !ok
    std::string note;   // something the user should know, e.g. where an old file was kept
};

// Loads the cartridge image at path and resets the machine. Returns 0 on
// success and -1 on failure; on failure hw.cart.load_error says why and the
// machine must not be run.
int load_cartridge(core::Core& hw, const char* path);
// The same from an image in memory. The save file beside the cartridge file
// save_beside is read (and later written); with null there is none.
int load_cartridge(core::Core& hw, std::span<const uint8_t> image, const char* save_beside);
// What the last load noticed without failing (an unknown save type, a save
// file under its old name or longer than the save memory) is in
// hw.cart.load_warnings, one line each, to be shown once.

// The power-on state of the loaded cartridge's machine.
void reset_machine(core::Core& hw);

// Writes the save memory to hw.cart.save_path (when there is one), keeping the
// cartridge loaded.
SaveResult write_save_memory(core::Core& hw);
// Writes save memory contents to a save file as write_save_memory does (a
// longer old file kept first); touches no machine.
SaveResult write_save_file(const std::string& path, const uint8_t* data, size_t size);

// Writes the save memory to hw.cart.save_path and frees the ROM and save blocks.
SaveResult save_cartridge_memory(core::Core& hw);

}  // namespace volarion::core
