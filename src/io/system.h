// The system block: which console this is (its model and headphone sense),
// the system control port 0xA0, and the read masks that port_read applies,
// which follow the model and the colour console's display mode.
#pragma once

#include <cstdint>

#include "io/port_table.h"
#include "volarion/machine.h"

namespace volarion::core {
struct Core;
}

namespace volarion::io {

struct SystemState {
    // The settings the next reset takes (a Machine sets them from its
    // Options; a bare Core runs the colour console), and what the
    // cartridge's footer says.
    ModelChoice choice = ModelChoice::color;
    bool headphones = true;
    bool footer_color = false;   // footer byte 1: the cartridge asks for a colour console
    uint8_t footer_flags = 0;    // footer byte 6: bit 2 ROM bus width, bit 3 ROM speed
    // The console running since the last reset.
    Model model = Model::color;
    // The read mask of every port 0x00-0xFF in the current mode (derived
    // from the model and port 0x60; never saved).
    PortMask read_masks[0x100] = {};
};

// Port 0xA0: bit 0 (the boot ROM lock) stays set once set, bit 1 says
// colour console, bits 2-3 (cartridge bus width and wait state) are
// written, bit 7 and bits 4-6 read 0.
void system_control_write(core::Core& hw, uint32_t port, uint8_t value);
// Cartridge ROM set slow by port 0xA0 bit 3: every access to it waits.
bool slow_rom(const core::Core& hw);
// The waits of CPU accesses to each bank (Memory's byte_wait and
// word_wait), from port 0xA0 and the save RAM's 8-bit bus.
void update_bus_waits(core::Core& hw);
// The console and its headphones in a save state; what follows from the
// model (the CPU's chip, the RAM bound, the read masks) is derived after a
// load by system_after_load.
template <class Io>
void serialize(SystemState& s, Io& io) {
    uint8_t model = static_cast<uint8_t>(s.model);
    uint8_t headphones = s.headphones ? 1 : 0;
    io(model);
    if (!io.check(model <= static_cast<uint8_t>(Model::color), "system: model")) return;
    // A state is one console's: loaded into the other model it would change
    // the console under the running game (RAM size, port masks, MUL's ZF).
    if constexpr (Io::loading) {
        if (!io.check(model == static_cast<uint8_t>(s.model),
                      s.model == Model::color ? "system: the state is of the mono console; this machine is the colour one"
                                              : "system: the state is of the colour console; this machine is the mono one"))
            return;
    }
    io(headphones);
    io.check(headphones <= 1, "system: headphones");
    if constexpr (Io::loading) {
        s.model = static_cast<Model>(model);
        s.headphones = headphones != 0;
    }
}
void system_after_load(core::Core& hw);

// The console a reset starts: the choice, or with auto_ the footer's.
Model chosen_model(const SystemState& s);
// The mode the read masks follow, and putting its masks in place: called
// at reset, on a write to port 0x60 and after a state is loaded.
PortMode port_mode(const core::Core& hw);
void apply_port_mode(core::Core& hw);

}  // namespace volarion::io
