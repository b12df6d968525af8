#include "core/memory.h"

#include "core/scheduler.h"
#include "sound/sound.h"

namespace volarion::core {

uint8_t* bank_base[16];
const BankWrite bank_write[16] = {
    write_internal_ram, write_save_bank, write_ignored, write_ignored, write_ignored, write_ignored,
    write_ignored,      write_ignored,   write_ignored, write_ignored, write_ignored, write_ignored,
    write_ignored,      write_ignored,   write_ignored, write_ignored,
};

uint8_t internal_ram[kBankSize];
uint8_t* rom_banks[1024];
int32_t rom_bank_count = 0;
uint8_t* sram_banks[1024];
int32_t sram_bank_count = 0;
int32_t sram_size = 0;
uint8_t unmapped_bank[kBankSize];
uint8_t io_ports[0x10001];
uint8_t palette_shadow[528];
uint16_t color_palette[264];
const uint8_t shade_table[16] = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88,
                                 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
uint8_t shade_pool[8];
int32_t wave_base = kNoWaveArea;
uint32_t screen1_map = 0;
uint32_t screen2_map = 0;
EepromState cart_eeprom{nullptr, 0};
EepromState internal_eeprom{nullptr, 0};
uint32_t cart_has_eeprom = 0;
int32_t vertical_game = 1;

namespace {
// Until a cartridge is loaded every bank reads the unmapped block, so a
// stray read never dereferences a null pointer.
struct InitialMapping {
    InitialMapping() {
        for (auto& b : unmapped_bank) b = 0xFF;
        for (auto& p : bank_base) p = unmapped_bank;
        bank_base[0] = internal_ram;
        for (auto& p : rom_banks) p = unmapped_bank;
        for (auto& p : sram_banks) p = unmapped_bank;
    }
} initial_mapping;
}  // namespace

void update_color(int index) {
    color_palette[index] = palette_to_rgb565(palette_shadow[2 * index], palette_shadow[2 * index + 1]);
}

void write_internal_ram(uint32_t linear, uint8_t value) {
    const uint32_t offset = linear & 0xFFFF;
    internal_ram[offset] = value;
    if (offset >= 0xFE00) {
        palette_shadow[offset & 0x1FF] = value;
        update_color(static_cast<int>((offset & 0x1FE) / 2));
    }
    if (wave_base != kNoWaveArea && sound_enabled.load(std::memory_order_relaxed) != 0 &&
        ((offset - static_cast<uint32_t>(wave_base)) & 0xFFFF) < 64) {
        sound::wave_ram_write(static_cast<int>(offset & 0x3F), value);
    }
}

void write_save_bank(uint32_t linear, uint8_t value) {
    if (bank_base[1] != unmapped_bank) bank_base[1][linear & 0xFFFF] = value;
}

void write_ignored(uint32_t, uint8_t) {}

}  // namespace volarion::core
