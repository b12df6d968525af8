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
constexpr uint8_t kCartridgeBits = 0x0C;  // bit 2: 16-bit ROM bus, bit 3: ROM wait state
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
    hw.cpu.mono_chip = hw.system.model == Model::mono ? 1 : 0;
    hw.mem.plain_ram_end = hw.system.model == Model::mono ? core::kMonoRamBytes : 0xFE00;
    apply_port_mode(hw);
}

void apply_port_mode(core::Core& hw) {
    std::memcpy(hw.system.read_masks, read_masks_for(port_mode(hw)), sizeof hw.system.read_masks);
}

}  // namespace volarion::io
