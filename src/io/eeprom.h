// The 93C-family serial EEPROMs: the console's own and the cartridge's.
#pragma once

#include "core/core.h"

#include <cstdint>

#include "core/memory.h"

namespace volarion::io {

// Runs the command held in the two command-word ports against the EEPROM;
// data_ports are the two data-word ports (low byte first).
void eeprom_execute(core::EepromState& eeprom, const uint8_t* command_ports, uint8_t* data_ports);

// Port writes that start a command: 0xBE for the console's EEPROM (stores
// the value shifted to its status bits), 0xC8 for the cartridge's (stores
// its status).
void internal_eeprom_write(core::Core& hw, uint32_t port, uint8_t value);
void cart_eeprom_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
