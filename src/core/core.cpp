#include "core/core.h"

#include <cstring>

#include "io/dma.h"
#include "io/interrupts.h"
#include "io/keypad.h"
#include "io/sound_dma.h"
#include "io/timers.h"

namespace volarion::core {

// The blocks behind Core's references, in one allocation.
struct Core::Blocks {
    io::InterruptController irq;
    io::Timers timers;
    io::Keypad keypad;
    io::GeneralDma dma;
    io::SoundDma sound_dma;
};

Core::Core() : blocks_(std::make_unique<Blocks>()), irq(blocks_->irq),
      timers(blocks_->timers),
      keypad(blocks_->keypad),
      dma(blocks_->dma),
      sound_dma(blocks_->sound_dma) {
    for (auto& b : mem.unmapped_bank) b = 0xFF;
    for (auto& p : mem.bank_base) p = mem.unmapped_bank;
    mem.bank_base[0] = mem.internal_ram;
    for (auto& p : mem.rom_banks) p = mem.unmapped_bank;
    for (auto& p : mem.sram_banks) p = mem.unmapped_bank;
    io::apply_port_mode(*this);
}

Core::~Core() { delete[] mem.rom_image; }

void clear_ports(Core& hw) {
    std::memset(hw.mem.io_ports, 0, sizeof hw.mem.io_ports);
    hw.irq = io::InterruptController{};
    hw.timers = io::Timers{};
    hw.keypad.port = 0;
    hw.dma = io::GeneralDma{};
    hw.sound_dma = io::SoundDma{};
}

}  // namespace volarion::core
