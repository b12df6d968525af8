// Cartridges inside archives (.zip, .7z, .gz, .tar.*, .rar and the other
// formats libarchive reads), read into memory; the archive is never changed.
// Built without libarchive, archive_support() is false and every archive is
// refused with a message saying so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace volarion::host {

// No cartridge is larger than 128 Mbit; an entry over this is refused
// before it is read.
inline constexpr size_t kMaxCartridgeBytes = 16u << 20;

bool archive_support();

// Whether path names an archive by its extension (.zip, .7z, .gz, .tgz,
// .tar, .bz2, .xz, .zst, .lz4, .lzma, .rar, .cab; any case). Anything else
// is loaded as a bare cartridge image.
bool is_archive_name(const std::string& path);

// Whether an entry's name is a cartridge image's (.ws, .wsc, .pc2).
bool is_cartridge_name(const std::string& name);

// The cartridge entries of the archive at path, in archive order (a plain
// compressed file such as game.wsc.gz holds one, named without the
// compression's extension). False with the reason when the archive cannot
// be read (not an archive, damaged, no such file).
bool list_cartridges(const std::string& path, std::vector<std::string>& entries, std::string& error);

// Reads one cartridge out of the archive: `entry` names it (as
// list_cartridges gives it); empty takes the only one. Refused with a
// message when the archive holds no cartridge, several and none was named
// (the message lists them), the named one is missing, an entry is over
// kMaxCartridgeBytes, or the archive is damaged. entry_name is the entry
// read.
bool read_cartridge(const std::string& path, const std::string& entry, std::vector<uint8_t>& image,
                    std::string& entry_name, std::string& error);

}  // namespace volarion::host
