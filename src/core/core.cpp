/*
 * Sets up the Core with its hardware blocks and a memory map that can be read before a cartridge
 * is loaded. The constructor allocates the blocks, binds the references to them and fills the bank
 * tables. clear_ports zeroes registers for a reset but leaves bank pointers and key states alone.
 */
#include "core/core.h"

#include <cstring>

#include "io/banks.h"
#include "io/display_timing.h"
#include "io/dma.h"
#include "io/eeprom.h"
#include "io/interrupts.h"
#include "io/keypad.h"
#include "io/lcd.h"
#include "io/serial.h"
#include "io/sound_dma.h"
#include "io/timers.h"
#include "sound/sound.h"
#include "video/renderer.h"

namespace volarion::core {

// The blocks behind Core's references, in one allocation.
struct Core::Blocks {
    io::InterruptController irq;
    io::Timers timers;
    io::Keypad keypad;
    io::Serial serial;
    io::GeneralDma dma;
    io::SoundDma sound_dma;
    io::Eeproms eeprom;
    io::Banks banks;
    sound::Sound sound;
    video::VideoState video;
    io::DisplayTiming display;
    io::Lcd lcd;
};

// Members are initialised in declaration order, and blocks_ is declared before the references, so
// they bind to blocks that already exist.
Core::Core() : blocks_(std::make_unique<Blocks>()), irq(blocks_->irq),
      timers(blocks_->timers),
      keypad(blocks_->keypad),
      serial(blocks_->serial),
      dma(blocks_->dma),
      sound_dma(blocks_->sound_dma),
      eeprom(blocks_->eeprom),
      banks(blocks_->banks),
      sound(blocks_->sound),
      video(blocks_->video),
      display(blocks_->display),
      lcd(blocks_->lcd) {
    for (auto& b : mem.unmapped_bank) b = 0xFF;
    for (auto& p : mem.bank_base) p = mem.unmapped_bank;
    mem.bank_base[0] = mem.internal_ram;
    for (auto& p : banks.rom_banks) p = mem.unmapped_bank;
    for (auto& p : banks.sram_banks) p = mem.unmapped_bank;
    io::apply_port_mode(*this);
}

// This body runs before blocks_ is destroyed, so banks can still be read here.
Core::~Core() { delete[] banks.rom_image; }

void clear_ports(Core& hw) {
    std::memset(hw.mem.io_ports, 0, sizeof hw.mem.io_ports);
    hw.irq = io::InterruptController{};
    hw.timers = io::Timers{};
    hw.keypad.port = 0;
    hw.serial = io::Serial{};
    hw.dma = io::GeneralDma{};
    hw.sound_dma = io::SoundDma{};
    // Only the registers: assigning a fresh Banks would overwrite the ROM image pointer that the
    // destructor frees.
    std::memset(hw.banks.registers, 0, sizeof hw.banks.registers);
    for (io::Eeprom* e : {&hw.eeprom.cart, &hw.eeprom.console}) {
        std::memset(e->data_port, 0, sizeof e->data_port);
        std::memset(e->command_port, 0, sizeof e->command_port);
        e->control = 0;
    }
}

}  // namespace volarion::core
