// ELF symbol tables in a build without libelf (the web page): refused with
// the reason; text and NASM map files still load.
#include <string>

#include "volarion/debug.h"

namespace volarion::debug {

bool Symbols::load_elf(const std::string&, std::string& error) {
    error = "ELF symbol tables cannot be read in this build (it has no libelf)";
    return false;
}

}  // namespace volarion::debug
