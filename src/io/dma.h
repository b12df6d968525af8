// The two DMA units: the general DMA copies a block into internal RAM at
// once while the CPU waits; the sound DMA feeds one byte a line to the
// channel-2 voice port.
#pragma once

#include "core/core.h"

#include <cstdint>

namespace volarion::io {

// Port 0x48 write: bit 7 starts the general DMA.
void general_dma_write(core::Core& hw, uint32_t port, uint8_t value);
// Port 0x52 write: the sound DMA's control (bit 7 runs it).
void sound_dma_control_write(core::Core& hw, uint32_t port, uint8_t value);
// Once per line while sound is on.
void sound_dma_tick(core::Core& hw);

}  // namespace volarion::io
