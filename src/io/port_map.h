// The console's I/O ports by name, each with what the hardware does with it.
// Multi-byte registers are named by their first (low) byte.
#pragma once

#include <cstdint>

#include "core/memory.h"

namespace volarion::io {

// --- LCD ---------------------------------------------------------------------
inline constexpr uint32_t kPortDisplayControl = 0x00;  // screen 1/2 and sprite enables, window modes
inline constexpr uint32_t kPortBackColour = 0x01;      // background colour (palette and index)
inline constexpr uint32_t kPortLine = 0x02;            // line being displayed, 0-158 (read only)
inline constexpr uint32_t kPortLineCompare = 0x03;     // line that raises the line-compare interrupt
inline constexpr uint32_t kPortSpriteBase = 0x04;      // sprite table address / 512
inline constexpr uint32_t kPortSpriteFirst = 0x05;     // first sprite of the table to show
inline constexpr uint32_t kPortSpriteCount = 0x06;     // number of sprites to show
inline constexpr uint32_t kPortMapBase = 0x07;         // screen 1 (bits 0-3) and 2 (4-7) maps / 2048
inline constexpr uint32_t kPortScreen2Window = 0x08;   // screen 2 window: left, top, right, bottom
inline constexpr uint32_t kPortSpriteWindow = 0x0C;    // sprite window: left, top, right, bottom
inline constexpr uint32_t kPortScroll1 = 0x10;         // screen 1 scroll x, y
inline constexpr uint32_t kPortScroll2 = 0x12;         // screen 2 scroll x, y
inline constexpr uint32_t kPortLcdControl = 0x14;      // bit 0: the LCD shows a picture
inline constexpr uint32_t kPortLcdSegments = 0x15;     // the LCD's icons; bits 1/2 the orientation marks
inline constexpr uint32_t kPortLastLine = 0x16;        // number of the frame's last line (lines per frame - 1)
inline constexpr uint32_t kPortLcdTiming = 0x17;       // line at which the LCD's timing restarts (kept, no effect here)
inline constexpr uint32_t kPortUnknown18 = 0x18;       // no known function; keeps what is written
inline constexpr uint32_t kPortAbsent19 = 0x19;        // absent: 0x90 on the mono console, 0 on the colour one
inline constexpr uint32_t kPortAbsent1B = 0x1B;        // absent: reads 0
inline constexpr uint32_t kPortLcdSense = 0x1A;       // bit 5 cartridge working, bit 1 headphones (read only)
inline constexpr uint32_t kPortShadePool = 0x1C;       // 0x1C-0x1F: eight grey shades, two per port
inline constexpr uint32_t kPortMonoPalettes = 0x20;    // 0x20-0x3F: sixteen palettes of four shades
inline constexpr uint32_t kPortMonoPalettesEnd = 0x3F;
inline constexpr uint32_t kPortDisplayMode = 0x60;     // colour, 4-bit and packed tile modes
inline constexpr uint32_t kPortSwanCrystalLcd = 0x70; // 0x70-0x7F (and 0x61-0x63): the SwanCrystal's LCD, absent here

// --- General DMA ---------------------------------------------------------------
inline constexpr uint32_t kPortDmaSource = 0x40;       // 0x40-0x42: 20-bit source address
inline constexpr uint32_t kPortDmaDest = 0x44;         // 0x44-0x45: destination in internal RAM
inline constexpr uint32_t kPortDmaDestBank = 0x43;     // bank byte of the destination as it ends
inline constexpr uint32_t kPortDmaLength = 0x46;       // 0x46-0x47: bytes to copy
inline constexpr uint32_t kPortDmaControl = 0x48;      // bit 7: start (reads 0 once done)

// --- Sound DMA -----------------------------------------------------------------
inline constexpr uint32_t kPortSoundDmaSource = 0x4A;  // 0x4A-0x4C: 20-bit source address
inline constexpr uint32_t kPortSoundDmaLength = 0x4E;  // 0x4E-0x50: bytes left (20 bits)
inline constexpr uint32_t kPortSoundDmaControl = 0x52; // bit 7: running; bit 3 must be clear
inline constexpr uint32_t kPortHyperVoice = 0x64;      // 0x64-0x6B: the colour console's Hyper Voice (sound block)

// --- Sound -------------------------------------------------------------------
inline constexpr uint32_t kPortChannelPitch = 0x80;    // 0x80-0x87: 11-bit frequency of channels 1-4
inline constexpr uint32_t kPortChannelVolume = 0x88;   // 0x88-0x8B: left/right volumes of channels 1-4
inline constexpr uint32_t kPortSweepAmount = 0x8C;     // channel 3 frequency step per sweep
inline constexpr uint32_t kPortSweepTime = 0x8D;       // channel 3 sweep period, in 32-line steps - 1
inline constexpr uint32_t kPortNoiseControl = 0x8E;    // channel 4 noise mode (hw, bits 0-2)
inline constexpr uint32_t kPortWaveBase = 0x8F;        // wave table address / 64
inline constexpr uint32_t kPortChannelControl = 0x90;  // channel enables, voice, sweep and noise modes
inline constexpr uint32_t kPortSoundOutput = 0x91;     // output control, bits 0-3; bit 7 reads 1 with headphones in
inline constexpr uint32_t kPortNoiseCounter = 0x92;    // 0x92-0x93: noise shift register (read only)
inline constexpr uint32_t kPortVoiceVolume = 0x94;    // channel 2 voice levels: bits 3/2 left full/half, 1/0 right
inline constexpr uint32_t kPortSoundTest = 0x95;       // sound test bits (bit 1: the sweep at full speed)
inline constexpr uint32_t kPortVolumeSteps = 0x9E;     // colour console: bits 0-1 the volume buttons' step
inline constexpr uint32_t kPortChannelOutput = 0x96;   // 0x96-0x9D: the channels' output levels (read only)
inline constexpr uint32_t kPortChannelOutputEnd = 0x9D;

// --- System, timers, interrupts, keypad ------------------------------------------
inline constexpr uint32_t kPortSystemControl = 0xA0;   // bit 0 boot ROM locked, 1 colour console, 2-3 cartridge bus
inline constexpr uint32_t kPortAbsentA1 = 0xA1;        // absent: 0x90 on the mono console, 0 on the colour one
inline constexpr uint32_t kPortTimerControl = 0xA2;    // line/frame timer enable (bits 0/2), repeat (1/3)
inline constexpr uint32_t kPortTimerControlHigh = 0xA3; // keeps bits 0-3 (no known function)
inline constexpr uint32_t kPortLineTimerReload = 0xA4; // 0xA4-0xA5: line timer reload value
inline constexpr uint32_t kPortFrameTimerReload = 0xA6;// 0xA6-0xA7: frame timer reload value
inline constexpr uint32_t kPortLineTimer = 0xA8;       // 0xA8-0xA9: line timer count
inline constexpr uint32_t kPortFrameTimer = 0xAA;      // 0xAA-0xAB: frame timer count
inline constexpr uint32_t kPortIrqBase = 0xB0;         // interrupt vector of request 0
inline constexpr uint32_t kPortSerialData = 0xB1;      // serial port: the byte received; a write sends one
inline constexpr uint32_t kPortIrqEnable = 0xB2;       // requests that may be latched
inline constexpr uint32_t kPortSerialStatus = 0xB3;    // serial port: bit 7 on, 6 rate, 2 send buffer empty
// The interrupt controller's status port, read-only: the requests that are
// latched (the latch is kept in this port's byte).
inline constexpr uint32_t kPortIrqStatus = 0xB4;
inline constexpr uint32_t kPortKeypad = 0xB5;          // bits 4-6 select button groups, 0-3 read them
// Acknowledge port: writing 1 bits clears those latched requests; reads 0.
inline constexpr uint32_t kPortIrqAck = 0xB6;
inline constexpr uint32_t kPortNmiControl = 0xB7;     // bit 4: the low-battery NMI

// --- Serial EEPROMs and cartridge ------------------------------------------------
inline constexpr uint32_t kPortEepromData = 0xBA;      // 0xBA-0xBB: console EEPROM data word
inline constexpr uint32_t kPortEepromCommand = 0xBC;   // 0xBC-0xBD: console EEPROM command word
inline constexpr uint32_t kPortEepromControl = 0xBE;   // console EEPROM: start a command
inline constexpr uint32_t kPortRomBankBase = 0xC0;     // ROM blocks of banks 4-15 / 16
inline constexpr uint32_t kPortSramBank = 0xC1;        // save block seen in bank 1
inline constexpr uint32_t kPortRomBank2 = 0xC2;        // ROM block seen in bank 2
inline constexpr uint32_t kPortRomBank3 = 0xC3;        // ROM block seen in bank 3
inline constexpr uint32_t kPortCartEepromData = 0xC4;  // 0xC4-0xC5: cartridge EEPROM data word
inline constexpr uint32_t kPortCartEepromCommand = 0xC6;  // 0xC6-0xC7: cartridge EEPROM command word
inline constexpr uint32_t kPortCartEepromControl = 0xC8;  // cartridge EEPROM: start a command, status
inline constexpr uint32_t kPortRtcControl = 0xCA;      // cartridge clock control; bit 7 (ready) reads 1
inline constexpr uint32_t kPortRtcData = 0xCB;         // cartridge clock data
inline constexpr uint32_t kPortCartridgeAbsent = 0xCC; // 0xCC-0xFF: no register on the cartridges Volarion runs

// A 16-bit register of two ports, low byte first.
inline uint16_t port_word(core::Core& hw, uint32_t port) {
    return static_cast<uint16_t>(hw.mem.io_ports[port] | (hw.mem.io_ports[port + 1] << 8));
}
inline void set_port_word(core::Core& hw, uint32_t port, uint32_t v) {
    hw.mem.io_ports[port] = static_cast<uint8_t>(v);
    hw.mem.io_ports[port + 1] = static_cast<uint8_t>(v >> 8);
}
// A 20-bit address of three ports, low byte first.
inline uint32_t port_address(core::Core& hw, uint32_t port) {
    return hw.mem.io_ports[port] | (hw.mem.io_ports[port + 1] << 8) | (static_cast<uint32_t>(hw.mem.io_ports[port + 2]) << 16);
}
inline void set_port_address(core::Core& hw, uint32_t port, uint32_t v) {
    hw.mem.io_ports[port] = static_cast<uint8_t>(v);
    hw.mem.io_ports[port + 1] = static_cast<uint8_t>(v >> 8);
    hw.mem.io_ports[port + 2] = static_cast<uint8_t>(v >> 16);
}

}  // namespace volarion::io
