// Cartridge patches (IPS, UPS, BPS), applied to the image in memory on load;
// the cartridge file is never changed.
//
// IPS: records of offset, length and bytes (or a run of one byte), ended by
// "EOF" and optionally a 3-byte size the image is truncated to. It carries
// no checksum, so any image takes it.
// UPS and BPS carry the CRC-32 of the image they were made for, of the image
// they make and of the patch itself: a patch for another cartridge (or
// another revision, or an already patched image) is refused with the reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace volarion::host {

enum class PatchFormat { unknown, ips, ups, bps };

// The format a patch's first bytes name ("PATCH", "UPS1", "BPS1").
PatchFormat patch_format(std::span<const uint8_t> patch);
const char* patch_format_name(PatchFormat format);

// The extensions of patch files, lower case with the dot: .ips, .ups, .bps.
bool is_patch_extension(const std::string& extension);

// Applies patch to image (replaced by the patched image on success). On
// failure image is left as it was and error says why (the format is
// unknown, the patch is damaged, or its CRC-32 says it is for another
// image: "made for an image with CRC-32 0x..., this one has 0x...").
bool apply_patch(std::span<const uint8_t> patch, std::vector<uint8_t>& image, std::string& error);

// CRC-32 (the zlib polynomial) of bytes, continued from crc.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The patch files beside a cartridge that carry its name: for
// "games/game.wsc" every existing regular "games/game.ips", ".ups" and
// ".bps" (any case of the extension), sorted. For an archive, pass the
// name the cartridge would have beside it ("games/game.wsc" for
// "games/game.zip" holding "game.wsc").
std::vector<std::string> patches_beside(const std::string& cartridge_path);

}  // namespace volarion::host
