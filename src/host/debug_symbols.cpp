/*
 * Loads a symbol file on the guess that it covers the image's last 64 KB, and again with base 0 if
 * a ROM symbol then lies past that bank.
 */
#include "host/debug_symbols.h"

namespace volarion::host {

bool load_symbols(const std::string& path, size_t rom_bytes, debug::Symbols& symbols, std::string& error) {
    const uint32_t last_bank = rom_bytes >= 0x10000 ? static_cast<uint32_t>(rom_bytes - 0x10000) : 0;
    debug::Symbols loaded;
    if (!loaded.load(path, last_bank, error)) return false;
    bool whole_image = false;
    for (const debug::Symbol& s : loaded.all())
        if (s.address.kind == debug::Address::Kind::rom && s.address.rom_offset >= last_bank + 0x10000) whole_image = true;
    if (whole_image) {
        loaded = debug::Symbols{};
        if (!loaded.load(path, 0, error)) return false;
    }
    // Assigned only after success, so a failed load leaves the caller's symbols alone.
    symbols = std::move(loaded);
    return true;
}

}  // namespace volarion::host
