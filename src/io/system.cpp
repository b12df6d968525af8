#include "core/core.h"
#include "io/system.h"

#include <array>
#include <cstring>

#include "io/port_map.h"
#include "io/ports.h"

namespace volarion::io {

namespace {

constexpr uint8_t kBootRomLocked = 0x01;
constexpr uint8_t kColorConsole = 0x02;
constexpr uint8_t kRomBus16 = 0x04;       // bit 2: 16-bit ROM bus (clear: 8-bit)
constexpr uint8_t kRomWaitState = 0x08;   // bit 3: ROM wait states
constexpr uint8_t kCartridgeBits = kRomBus16 | kRomWaitState;
// The wait states of each access to cartridge ROM set slow: WSTimingTest's
// README speaks of 3; no program here measures it (unverified; the
// cartridge header's "1 or 3 cycles" reading would make it 2).
constexpr int kSlowRomWaitCycles = 3;
constexpr uint8_t kColourMode = 0x80;     // port 0x60 bit 7

// 0xA0 as written reads back only where the write handler keeps it; the
// mono console has no 0xA1 (reads 0x90), the colour one reads 0 there.
constexpr std::array<PortEntry, 2> kSystemPorts = {{
    {0xA0, 0x008F, 0x008F, 0x008F, 0x00, kColorConsole},
    {0xA1, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00},
}};

}  // namespace

std::span<const PortEntry> system_port_table() { return kSystemPorts; }

void system_control_write(core::Core& hw, uint32_t port, uint8_t value) {
    const uint8_t old = hw.mem.io_ports[port];
    hw.mem.io_ports[port] = static_cast<uint8_t>((old & (kBootRomLocked | kColorConsole)) | (value & (kBootRomLocked | kCartridgeBits)));
    update_bus_waits(hw);
}

bool slow_rom(const core::Core& hw) { return (hw.mem.io_ports[kPortSystemControl] & kRomWaitState) != 0; }

void update_bus_waits(core::Core& hw) {
    const uint8_t a0 = hw.mem.io_ports[kPortSystemControl];
    // Bit 2 clear: an 8-bit ROM bus, a word in two bus cycles.
    const int rom_cycles_per_word = (a0 & kRomBus16) ? 1 : 2;
    const int rom_wait = slow_rom(hw) ? kSlowRomWaitCycles : 0;
    hw.mem.byte_wait[0] = 0;
    hw.mem.word_wait[0] = 0;
    // The save RAM's bus is 8 bits wide: a word takes two bus cycles, no
    // wait states (unverified).
    hw.mem.byte_wait[1] = 0;
    hw.mem.word_wait[1] = 1;
    for (int bank = 2; bank < 16; ++bank) {
        hw.mem.byte_wait[bank] = static_cast<uint8_t>(rom_wait);
        hw.mem.word_wait[bank] = static_cast<uint8_t>(rom_cycles_per_word - 1 + rom_cycles_per_word * rom_wait);
    }
}

Model chosen_model(const SystemState& s) {
    if (s.choice == ModelChoice::mono) return Model::mono;
    if (s.choice == ModelChoice::color) return Model::color;
    return s.footer_color ? Model::color : Model::mono;
}

PortMode port_mode(const core::Core& hw) {
    if (hw.system.model == Model::mono) return PortMode::mono;
    return (hw.mem.io_ports[kPortDisplayMode] & kColourMode) ? PortMode::color : PortMode::color_mono;
}

void system_after_load(core::Core& hw) {
    update_bus_waits(hw);
    hw.cpu.mono_chip = hw.system.model == Model::mono ? 1 : 0;
    hw.mem.plain_ram_end = hw.system.model == Model::mono ? core::kMonoRamBytes : 0xFE00;
    apply_port_mode(hw);
}

void apply_port_mode(core::Core& hw) {
    std::memcpy(hw.system.read_masks, read_masks_for(port_mode(hw)), sizeof hw.system.read_masks);
}

}  // namespace volarion::io
