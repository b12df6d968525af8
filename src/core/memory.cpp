#include "core/core.h"
#include "core/memory.h"

#include "core/scheduler.h"
#include "io/display_timing.h"
#include "io/lcd.h"
#include "sound/sound.h"

namespace volarion::core {

const BankWrite bank_write[16] = {
    write_internal_ram, write_save_bank, write_ignored, write_ignored, write_ignored, write_ignored,
    write_ignored,      write_ignored,   write_ignored, write_ignored, write_ignored, write_ignored,
    write_ignored,      write_ignored,   write_ignored, write_ignored,
};
const uint8_t shade_table[16] = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88,
                                 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};

void update_color(core::Core& hw, int index) {
    hw.lcd.color_palette[index] = palette_to_rgb565(hw.lcd.palette_shadow[2 * index], hw.lcd.palette_shadow[2 * index + 1]);
    // The display takes the palettes again at the next line's latch.
    hw.display.palettes_changed = true;
}

void write_internal_ram(core::Core& hw, uint32_t linear, uint8_t value) {
    const uint32_t offset = linear & 0xFFFF;
    // The mono console has 16 KB of RAM: a store above it goes nowhere.
    if (offset >= kMonoRamBytes && hw.system.model == Model::mono) return;
    // The sound block plays the wave area as it stands: it runs up to this
    // cycle before the area changes.
    const int32_t wave = hw.wave_area.base;
    if (wave != sound::kNoWaveArea && ((offset - static_cast<uint32_t>(wave)) & 0xFFFF) < 64)
        sound::wave_ram_write(hw, static_cast<int>((offset - static_cast<uint32_t>(wave)) & 0x3F), value);
    hw.mem.internal_ram[offset] = value;
    // Palette RAM: its colours are in use only in the colour display mode
    // (a change of mode rebuilds the palettes from it).
    if (offset >= 0xFE00 && io::colour_palettes(hw)) {
        hw.lcd.palette_shadow[offset & 0x1FF] = value;
        update_color(hw, static_cast<int>((offset & 0x1FE) / 2));
    }
}

void write_save_bank(core::Core& hw, uint32_t linear, uint8_t value) {
    if (hw.mem.bank_base[1] != hw.mem.unmapped_bank) hw.mem.bank_base[1][linear & 0xFFFF] = value;
}

void write_ignored(Core&, uint32_t, uint8_t) {}

}  // namespace volarion::core
