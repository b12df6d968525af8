#include "io/eeprom.h"

#include "core/core.h"

#include <bit>

#include "io/port_map.h"
#include "io/port_table.h"

#include <array>

namespace volarion::io {

namespace {

void write_word(uint8_t* data, uint32_t address, uint16_t value) {
    data[2 * address] = static_cast<uint8_t>(value);
    data[2 * address + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void eeprom_execute(Eeprom& eeprom) {
    if (eeprom.data == nullptr) return;
    const uint8_t* command_ports = eeprom.command_port;
    uint8_t* data_ports = eeprom.data_port;
    const uint32_t w = command_ports[0] | (command_ports[1] << 8);
    // A word of 0 has no start bit; it is treated like the short words, which
    // decode to "disable writes".
    const int n = w == 0 ? 0 : std::bit_width(w) - 1;
    uint32_t opcode = 0, extended = 0, address = 0, mask = 0;
    if (n > 3) {
        opcode = (w >> (n - 2)) & 3;
        extended = (w >> (n - 4)) & 3;
        mask = (1u << (n - 2)) - 1;
        // An EEPROM of a known size decodes only its own address bits.
        if (eeprom.words != 0) mask &= eeprom.words - 1;
        address = w & mask;
    }
    const uint16_t data_word = static_cast<uint16_t>(data_ports[0] | (data_ports[1] << 8));
    uint8_t* bytes = eeprom.data;
    switch (opcode) {
        case 2:  // read
            data_ports[0] = bytes[2 * address];
            data_ports[1] = bytes[2 * address + 1];
            return;
        case 1:  // write
            if (eeprom.write_enabled) write_word(bytes, address, data_word);
            eeprom.changes += eeprom.write_enabled;
            break;
        case 3:  // erase
            if (eeprom.write_enabled) write_word(bytes, address, 0xFFFF);
            eeprom.changes += eeprom.write_enabled;
            break;
        default:
            switch (extended) {
                case 0: eeprom.write_enabled = 0; break;
                case 1:
                    if (eeprom.write_enabled)
                        for (uint32_t a = mask + 1; a-- > 0;) write_word(bytes, a, data_word);
                    eeprom.changes += eeprom.write_enabled;
                    break;
                case 2:
                    if (eeprom.write_enabled)
                        for (uint32_t i = 0; i < (mask + 1) * 2; ++i) bytes[i] = 0xFF;
                    eeprom.changes += eeprom.write_enabled;
                    break;
                default: eeprom.write_enabled = 1; break;
            }
            break;
    }
    data_ports[0] = 0;
    data_ports[1] = 0;
}

namespace {

uint8_t cart_eeprom_status(uint8_t v) {
    uint8_t s = v;
    if (s & 0x10) s >>= 4;
    if (s & 0x20) s >>= 4;
    if (s & 0x40) s >>= 5;
    return s;
}

// The EEPROM whose ports `port` is among, and the port's place in them
// (0-1 data word, 2-3 command word, 4 control).
struct PortOf {
    Eeprom* eeprom;
    uint32_t index;
};
PortOf port_of(Eeproms& e, uint32_t port) {
    if (port >= kPortCartEepromData) return {&e.cart, port - kPortCartEepromData};
    return {&e.console, port - kPortEepromData};
}

}  // namespace

uint8_t eeprom_port_read(const core::Core& hw, uint32_t port) {
    const PortOf p = port_of(hw.eeprom, port);
    if (p.index < 2) return p.eeprom->data_port[p.index];
    if (p.index < 4) return p.eeprom->command_port[p.index - 2];
    return p.eeprom->control;
}

void eeprom_port_write(core::Core& hw, uint32_t port, uint8_t value) {
    const PortOf p = port_of(hw.eeprom, port);
    if (p.index < 2) {
        p.eeprom->data_port[p.index] = value;
    } else if (p.index < 4) {
        p.eeprom->command_port[p.index - 2] = value;
    } else {
        eeprom_execute(*p.eeprom);
        // The console's control port keeps the value shifted to its status
        // bits, the cartridge's its status.
        p.eeprom->control = p.eeprom == &hw.eeprom.console ? static_cast<uint8_t>(value >> 4) : cart_eeprom_status(value);
    }
}

}  // namespace volarion::io

namespace volarion::io {

namespace {

// The console EEPROM's ports 0xBA-0xBE (data word, command word, control)
// read back as written; 0xB8, 0xB9 and 0xBF have nothing (the mono console's
// start-up table gives 0x90 at 0xB8 and 0xB9). WSHWTest does not test these
// ports: the masks are chosen and unverified.
constexpr std::array<PortEntry, 8> kEepromPorts = {{
    {0xB8, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00},
    {0xB9, kAbsentMono, kAbsent, kAbsent, 0x90, 0x00},
    {0xBA, kAll, kAll, kAll, 0x00, 0x00},
    {0xBB, kAll, kAll, kAll, 0x00, 0x00},
    {0xBC, kAll, kAll, kAll, 0x00, 0x00},
    {0xBD, kAll, kAll, kAll, 0x00, 0x00},
    {0xBE, kAll, kAll, kAll, 0x00, 0x00},
    {0xBF, kAbsent, kAbsent, kAbsent, 0x00, 0x00},
}};

}  // namespace

std::span<const PortEntry> eeprom_port_table() { return kEepromPorts; }

}  // namespace volarion::io
