// CRC-32 (the zlib / PNG polynomial) of cartridge images and save states.
#pragma once

#include <cstdint>
#include <span>

namespace volarion::core {

uint32_t crc32(std::span<const uint8_t> bytes);

}  // namespace volarion::core
