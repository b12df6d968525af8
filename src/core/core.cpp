#include "core/core.h"

#include <cstring>

#include "io/interrupts.h"
#include "io/timers.h"

namespace volarion::core {

// The blocks behind Core's references, in one allocation.
struct Core::Blocks {
    io::InterruptController irq;
    io::Timers timers;
};

Core::Core() : blocks_(std::make_unique<Blocks>()), irq(blocks_->irq), timers(blocks_->timers) {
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
}

}  // namespace volarion::core
