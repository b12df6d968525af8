// The cartridge's bank registers: which ROM and save blocks banks 1-15 show.
#pragma once

#include "core/core.h"

#include <cstdint>

namespace volarion::io {

// Port writes: 0xC0 ROM blocks of banks 4-15, 0xC1 save block of bank 1,
// 0xC2 and 0xC3 ROM blocks of banks 2 and 3.
void rom_bank_base_write(core::Core& hw, uint32_t port, uint8_t value);
void sram_bank_write(core::Core& hw, uint32_t port, uint8_t value);
void rom_bank_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
