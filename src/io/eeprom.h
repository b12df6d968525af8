// The 93C-family serial EEPROMs: the console's own (ports 0xBA-0xBE) and
// the cartridge's (ports 0xC4-0xC8), each driven through a data word, a
// command word and a control port.
#pragma once

#include <cstdint>

namespace volarion::core {
struct Core;
}

namespace volarion::io {

// The console's own EEPROM of each model: 128 bytes on the mono console,
// 2 KB on the colour one.
inline constexpr uint32_t kConsoleEepromMono = 128;
inline constexpr uint32_t kConsoleEepromColor = 2048;

// One EEPROM and its ports.
struct Eeprom {
    uint8_t* data = nullptr;     // 16-bit words, low byte first; null when absent
    uint32_t write_enabled = 0;  // set and cleared by the enable/disable commands
    // Words the EEPROM holds (a power of two; 0: as many as the command's
    // address bits reach), and the commands that changed it since the
    // machine was made (never saved: front ends compare it to know when to
    // write the file).
    uint32_t words = 0;
    uint64_t changes = 0;
    // The ports as they hold their bytes: the data word and the command
    // word (low byte first), and the control port as it reads (status).
    uint8_t data_port[2] = {};
    uint8_t command_port[2] = {};
    uint8_t control = 0;

    template <class Io>
    void serialize(Io& io) {
        io(write_enabled);
        io.check(write_enabled <= 1, "EEPROM: write_enabled");
        io(data_port);
        io(command_port);
        io(control);
    }
};

// Both EEPROMs. The console's of both models are kept for the machine's
// life, so a load of another cartridge (and another model) keeps what a
// game left; `console` works on the one of the running model.
struct Eeproms {
    Eeprom cart;
    Eeprom console;
    uint8_t console_mono[kConsoleEepromMono] = {};
    uint8_t console_color[kConsoleEepromColor] = {};
    // The cartridge's save memory is an EEPROM (its save blocks hold it).
    uint32_t cart_present = 0;

    template <class Io>
    void serialize(Io& io) {
        cart.serialize(io);
        console.serialize(io);
        // The console EEPROMs of both models: any byte is a value.
        io.bytes(console_mono, sizeof console_mono);
        io.bytes(console_color, sizeof console_color);
    }
};

// Runs the command held in the EEPROM's command word against it; a read
// puts the word in the data word, any other command clears it.
void eeprom_execute(Eeprom& eeprom);

// Ports 0xBA-0xBE and 0xC4-0xC8: what each holds (the read mask applies on
// top), and the writes; a write to 0xBE (the console's) or 0xC8 (the
// cartridge's) runs a command and stores its status.
uint8_t eeprom_port_read(const core::Core& hw, uint32_t port);
void eeprom_port_write(core::Core& hw, uint32_t port, uint8_t value);

}  // namespace volarion::io
