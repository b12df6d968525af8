// Loading a symbol file for a cartridge, as the runner and the app do it.
#pragma once

#include <cstddef>
#include <string>

#include "volarion/debug.h"

namespace volarion::host {

// Loads path into symbols. A NASM map of a one-bank program (as
// volarion-mkcart builds) gives offsets in the image's last bank; a map
// reaching past that bank, offsets in the whole image.
bool load_symbols(const std::string& path, size_t rom_bytes, debug::Symbols& symbols, std::string& error);

}  // namespace volarion::host
