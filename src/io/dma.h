// The general DMA: it copies a block into internal RAM at once while the CPU
// waits. The sound DMA is in io/sound_dma.h.
#pragma once

#include "core/core.h"

#include <cstdint>

namespace volarion::io {

// Port 0x48 write: bit 7 starts the general DMA.
void general_dma_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
