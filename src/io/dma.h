// The general DMA: it copies a block into internal RAM at once while the CPU
// waits. The sound DMA is in io/sound_dma.h.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}

namespace volarion::io {

struct GeneralDma {
    // Ports 0x40-0x42: the source, as written (three whole bytes; the
    // read masks show bits 1-19). It counts as the copy runs.
    uint32_t source = 0;
    uint8_t dest_bank = 0;  // port 0x43: the bank byte of the destination as the last copy ended
    uint16_t dest = 0;      // ports 0x44-0x45: the destination in internal RAM
    uint16_t length = 0;    // ports 0x46-0x47: bytes to copy (0 once a copy ends)
    uint8_t control = 0;    // port 0x48: bit 7 starts a copy and reads 0 once done

    template <class Io>
    void serialize(Io& io) {
        io(source);
        io.check(source <= 0xFFFFFF, "general DMA: source");
        io(dest_bank);
        io(dest);
        io(length);
        io(control);
        // A copy ends within the write that starts it.
        io.check((control & 0x80) == 0, "general DMA: control");
    }
};

// Ports 0x40-0x48: what each holds (the read mask applies on top), and
// the writes; a write of bit 7 to 0x48 runs the copy.
uint8_t general_dma_read(const core::Core& hw, uint32_t port);
void general_dma_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
