// The cartridge's banks: which ROM and save blocks banks 1-15 show, set
// through ports 0xC0-0xC3, and the tables of the cartridge's blocks.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}

namespace volarion::io {

inline constexpr int kBlockTableEntries = 1024;

struct Banks {
    // The cartridge's 64 KB blocks as the bank registers number them (each
    // an unmapped block where the cartridge has none), how many it has, and
    // the bytes of save memory.
    uint8_t* rom_banks[kBlockTableEntries] = {};
    int32_t rom_bank_count = 0;
    uint8_t* sram_banks[kBlockTableEntries] = {};
    int32_t sram_bank_count = 0;
    int32_t sram_size = 0;
    // The ROM image as loaded, which the ROM blocks point into.
    uint8_t* rom_image = nullptr;
    // Ports 0xC0-0xC3 as written: the ROM blocks of banks 4-15 / 16, the
    // save block of bank 1, the ROM blocks of banks 2 and 3.
    uint8_t registers[4] = {};
    // Set while the extra instruction of a port 0xC0 write runs.
    bool bank_switch_step = false;

    template <class Io>
    void serialize(Io& io) {
        // Any byte names a block of the tables (an unmapped one past the
        // cartridge's); the banks follow from them (banks_after_load).
        io(registers);
    }
};

// Ports 0xC0-0xC3: what each holds (the read mask applies on top), and the
// writes, which map the blocks they name.
uint8_t bank_port_read(const core::Core& hw, uint32_t port);
void bank_port_write(core::Core& hw, uint32_t port, uint8_t value);
// The banks 0-15 from the registers, with `sram_block` in bank 1 (when the
// save memory is no EEPROM): at reset and after a state is loaded.
void map_banks(core::Core& hw, int32_t sram_block);
// Which save block bank 1 shows (0 when none): port 0xC1 maps a block only
// when it names one, so the block is saved beside the port.
int32_t sram_block_of(const core::Core& hw);

}  // namespace volarion::io
