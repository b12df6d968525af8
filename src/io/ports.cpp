#include "core/core.h"
#include "io/ports.h"

#include <array>

#include "io/banks.h"
#include "io/dma.h"
#include "io/eeprom.h"
#include "io/interrupts.h"
#include "io/keypad.h"
#include "io/lcd.h"
#include "io/port_map.h"
#include "io/serial.h"
#include "io/sound_dma.h"
#include "io/timers.h"
#include "sound/sound.h"

namespace volarion::io {


namespace {

using PortWrite = void (*)(core::Core& hw, uint32_t port, uint8_t value);

// Ports with nothing but the stored byte.
void store(core::Core& hw, uint32_t port, uint8_t value) { hw.mem.io_ports[port] = value; }

// Ports with bits the hardware holds at a fixed value.
void store_with_bit7(core::Core& hw, uint32_t port, uint8_t value) { hw.mem.io_ports[port] = value | 0x80; }
void system_control_write(core::Core& hw, uint32_t port, uint8_t) { hw.mem.io_ports[port] = 0x02; }

// The writer of each port 0x00-0xFF; every block owns its ports' effects.
constexpr std::array<PortWrite, 0x100> make_port_table() {
    std::array<PortWrite, 0x100> t{};
    for (auto& w : t) w = store;
    t[kPortMapBase] = map_base_write;
    for (uint32_t p = kPortShadePool; p < kPortMonoPalettes; ++p) t[p] = shade_pool_write;
    for (uint32_t p = kPortMonoPalettes; p <= kPortMonoPalettesEnd; ++p) t[p] = mono_palette_write;
    t[kPortDmaControl] = general_dma_write;
    for (uint32_t p = kPortSoundDmaSource; p <= kPortSoundDmaControl; ++p) t[p] = sound_dma_write;
    for (uint32_t p = 0x64; p <= 0x6B; ++p) t[p] = sound::port_write;
    for (uint32_t p = 0x80; p <= 0x9F; ++p) t[p] = sound::port_write;
    t[kPortRtcControl] = store_with_bit7;
    t[kPortSystemControl] = system_control_write;
    t[kPortTimerControl] = timer_control_write;
    for (uint32_t p = kPortLineTimerReload; p < kPortLineTimer; ++p) t[p] = timer_reload_write;
    t[kPortSerialData] = serial_data_write;
    t[kPortSerialStatus] = serial_status_write;
    t[kPortKeypad] = keypad_write;
    t[kPortIrqStatus] = irq_status_write;
    t[kPortIrqAck] = irq_ack_write;
    t[kPortIrqEnable] = irq_enable_write;
    t[kPortEepromControl] = internal_eeprom_write;
    t[kPortRomBankBase] = rom_bank_base_write;
    t[kPortSramBank] = sram_bank_write;
    t[kPortRomBank2] = rom_bank_write;
    t[kPortRomBank3] = rom_bank_write;
    t[kPortCartEepromControl] = cart_eeprom_write;
    return t;
}

constexpr std::array<PortWrite, 0x100> kPortWrite = make_port_table();

}  // namespace

void port_write(core::Core& hw, uint32_t port, uint8_t value) {
    if (port >= 0x100) return;
    kPortWrite[port](hw, port, value);
}

}  // namespace volarion::io
