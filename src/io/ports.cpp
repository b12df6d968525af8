#include "io/ports.h"

#include "core/core.h"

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
#include "io/system.h"
#include "io/timers.h"
#include "sound/sound.h"

namespace volarion::io {


namespace {

using PortWrite = void (*)(core::Core& hw, uint32_t port, uint8_t value);
using PortRead = uint8_t (*)(const core::Core& hw, uint32_t port);

// The byte a port holds in the port array.
uint8_t stored(const core::Core& hw, uint32_t port) { return hw.mem.io_ports[port]; }

// Ports with nothing but the stored byte.
void store(core::Core& hw, uint32_t port, uint8_t value) { hw.mem.io_ports[port] = value; }
// Ports a write does not change: counters and sense lines the hardware
// sets, the latch of the interrupt controller.
void read_only(core::Core&, uint32_t, uint8_t) {}

// Ports with bits the hardware holds at a fixed value.
void store_with_bit7(core::Core& hw, uint32_t port, uint8_t value) { hw.mem.io_ports[port] = value | 0x80; }

// The writer of each port 0x00-0xFF; every block owns its ports' effects.
constexpr std::array<PortWrite, 0x100> make_port_table() {
    std::array<PortWrite, 0x100> t{};
    for (auto& w : t) w = store;
    t[kPortLine] = read_only;
    t[kPortMapBase] = map_base_write;
    t[kPortLcdSense] = read_only;
    for (uint32_t p = kPortShadePool; p < kPortMonoPalettes; ++p) t[p] = shade_pool_write;
    for (uint32_t p = kPortMonoPalettes; p <= kPortMonoPalettesEnd; ++p) t[p] = mono_palette_write;
    for (uint32_t p = kPortDmaSource; p <= kPortDmaControl; ++p) t[p] = general_dma_write;
    for (uint32_t p = kPortSoundDmaSource; p <= kPortSoundDmaControl; ++p) t[p] = sound_dma_write;
    t[kPortDisplayMode] = display_mode_write;
    for (uint32_t p = 0x64; p <= 0x6B; ++p) t[p] = sound::port_write;
    for (uint32_t p = 0x80; p <= 0x9F; ++p) t[p] = sound::port_write;
    t[kPortRtcControl] = store_with_bit7;
    t[kPortSystemControl] = system_control_write;
    for (uint32_t p = kPortTimerControl; p < kPortLineTimer + 4; ++p) t[p] = timer_port_write;
    t[kPortSerialData] = serial_data_write;
    t[kPortSerialStatus] = serial_status_write;
    t[kPortKeypad] = keypad_write;
    for (uint32_t p : {kPortIrqBase, kPortIrqEnable, kPortIrqStatus, kPortIrqAck, kPortNmiControl}) t[p] = irq_port_write;
    for (uint32_t p = kPortEepromData; p <= kPortEepromControl; ++p) t[p] = eeprom_port_write;
    for (uint32_t p = kPortCartEepromData; p <= kPortCartEepromControl; ++p) t[p] = eeprom_port_write;
    for (uint32_t p = kPortRomBankBase; p <= kPortRomBank3; ++p) t[p] = bank_port_write;
    return t;
}

constexpr std::array<PortWrite, 0x100> kPortWrite = make_port_table();

// What each port 0x00-0xFF holds: the port array's byte, or the block's
// register the port names.
constexpr std::array<PortRead, 0x100> make_read_table() {
    std::array<PortRead, 0x100> t{};
    for (auto& r : t) r = stored;
    for (uint32_t p = kPortDmaSource; p <= kPortDmaControl; ++p) t[p] = general_dma_read;
    for (uint32_t p = kPortSoundDmaSource; p <= kPortSoundDmaControl; ++p) t[p] = sound_dma_read;
    for (uint32_t p = kPortTimerControl; p < kPortLineTimer + 4; ++p) t[p] = timer_port_read;
    t[kPortKeypad] = keypad_read;
    t[kPortSerialData] = serial_read;
    t[kPortSerialStatus] = serial_read;
    for (uint32_t p = kPortRomBankBase; p <= kPortRomBank3; ++p) t[p] = bank_port_read;
    for (uint32_t p = kPortEepromData; p <= kPortEepromControl; ++p) t[p] = eeprom_port_read;
    for (uint32_t p = kPortCartEepromData; p <= kPortCartEepromControl; ++p) t[p] = eeprom_port_read;
    for (uint32_t p : {kPortIrqBase, kPortIrqEnable, kPortIrqStatus, kPortIrqAck, kPortNmiControl}) t[p] = irq_port_read;
    return t;
}

constexpr std::array<PortRead, 0x100> kPortRead = make_read_table();

// Every block's PortEntry rows gathered by port: the read masks of each mode
// and the start-up values of each model. A port no block names reads 0x90
// on the mono console and 0 on the colour one, as absent ports do there.
struct PortTables {
    PortMask masks[kPortModes][0x100];
    uint8_t start[2][0x100];
};

PortTables gather() {
    PortTables t{};
    for (int p = 0; p < 0x100; ++p) {
        t.masks[static_cast<int>(PortMode::mono)][p] = to_mask(kAbsentMono);
        t.masks[static_cast<int>(PortMode::color_mono)][p] = to_mask(kAbsent);
        t.masks[static_cast<int>(PortMode::color)][p] = to_mask(kAbsent);
    }
    for (auto block : {lcd_port_table(), dma_port_table(), sound_dma_port_table(), sound_port_table(), system_port_table(), timer_port_table(),
                       interrupt_port_table(), keypad_port_table(), serial_port_table(), eeprom_port_table(),
                       bank_port_table()})
        for (const PortEntry& s : block) {
            t.masks[static_cast<int>(PortMode::mono)][s.port] = to_mask(s.mono);
            t.masks[static_cast<int>(PortMode::color_mono)][s.port] = to_mask(s.color_mono);
            t.masks[static_cast<int>(PortMode::color)][s.port] = to_mask(s.color);
            // Stored as far as the port keeps it: an absent port stores 0 and
            // reads its fixed bits through the mask.
            t.start[static_cast<int>(Model::mono)][s.port] = s.start_mono & to_mask(s.mono).keep;
            t.start[static_cast<int>(Model::color)][s.port] = s.start_color & to_mask(s.color).keep;
        }
    return t;
}

const PortTables& tables() {
    static const PortTables t = gather();
    return t;
}

}  // namespace

uint8_t port_peek(const core::Core& hw, uint32_t port) {
    if (port >= 0x100) return 0;
    const PortMask m = hw.system.read_masks[port];
    return static_cast<uint8_t>((kPortRead[port](hw, port) & m.keep) | m.set);
}

uint8_t port_read(core::Core& hw, uint32_t port) {
    // The sound block's running registers are brought up to this cycle.
    if (sound::live_port(port)) sound::sync(hw);
    return port_peek(hw, port);
}

bool port_in_array(uint32_t port) { return port < 0x100 && kPortRead[port] == stored; }

void port_write(core::Core& hw, uint32_t port, uint8_t value) {
    if (port >= 0x100) return;
    kPortWrite[port](hw, port, value);
}

const PortMask* read_masks_for(PortMode mode) { return tables().masks[static_cast<int>(mode)]; }

uint8_t startup_value(Model model, uint32_t port) { return tables().start[static_cast<int>(model)][port & 0xFF]; }

}  // namespace volarion::io
