// The I/O ports by name for the debuggers (the app's port window, the
// runner's gdb monitor), each register with the meaning its constant in
// io/port_map.h gives.
#include <algorithm>
#include <array>

#include "io/port_map.h"
#include "volarion/debug.h"

namespace volarion::debug {

namespace {

using namespace io;

// Narrows a port constant to the byte stored in the table. The cast drops everything above bit 7
// without complaint, so a constant over 0xFF would land on another port: 0x1A0 would become 0xA0.
constexpr uint8_t p(uint32_t port) { return static_cast<uint8_t>(port); }

// One row per register: its first port, how many consecutive ports it covers, a short name and a
// description. Index turns these rows into a port lookup, and port_names() hands them out in this
// order. Keep the ranges apart when adding a row: where two overlap, the later row takes the
// shared ports in the lookup, while both still appear in the list.
constexpr PortName kNames[] = {
    {p(kPortDisplayControl), 1, "display_control", "screen 1/2 and sprite enables, window modes"},
    {p(kPortBackColour), 1, "back_colour", "background colour (palette and index)"},
    {p(kPortLine), 1, "line", "line being displayed (read only)"},
    {p(kPortLineCompare), 1, "line_compare", "line that raises the line-compare interrupt"},
    {p(kPortSpriteBase), 1, "sprite_base", "sprite table address / 512"},
    {p(kPortSpriteFirst), 1, "sprite_first", "first sprite of the table to show"},
    {p(kPortSpriteCount), 1, "sprite_count", "number of sprites to show"},
    {p(kPortMapBase), 1, "map_base", "screen 1 (bits 0-3) and 2 (4-7) maps / 2048"},
    {p(kPortScreen2Window), 4, "screen2_window", "screen 2 window: left, top, right, bottom"},
    {p(kPortSpriteWindow), 4, "sprite_window", "sprite window: left, top, right, bottom"},
    {p(kPortScroll1), 2, "scroll1", "screen 1 scroll x, y"},
    {p(kPortScroll2), 2, "scroll2", "screen 2 scroll x, y"},
    {p(kPortLcdControl), 1, "lcd_control", "bit 0: the LCD shows a picture"},
    {p(kPortLcdSegments), 1, "lcd_segments", "the LCD's icons; bits 1/2 the orientation marks"},
    {p(kPortLastLine), 1, "last_line", "number of the frame's last line"},
    {p(kPortLcdTiming), 1, "lcd_timing", "line at which the LCD's timing restarts"},
    {p(kPortUnknown18), 1, "unknown18", "no known function; keeps what is written"},
    {p(kPortLcdSense), 1, "lcd_sense", "colour console: cartridge working, headphones (read only)"},
    {p(kPortShadePool), 4, "shade_pool", "eight grey shades, two a port"},
    {p(kPortMonoPalettes), 32, "mono_palettes", "sixteen palettes of four shades, two ports each"},
    {p(kPortDmaSource), 3, "dma_source", "general DMA: 20-bit source address"},
    {p(kPortDmaDestBank), 1, "dma_dest_bank", "general DMA: bank byte of the destination"},
    {p(kPortDmaDest), 2, "dma_dest", "general DMA: destination in internal RAM"},
    {p(kPortDmaLength), 2, "dma_length", "general DMA: bytes to copy"},
    {p(kPortDmaControl), 1, "dma_control", "general DMA: bit 7 start"},
    {p(kPortSoundDmaSource), 3, "sound_dma_source", "sound DMA: 20-bit source address"},
    {p(kPortSoundDmaLength), 3, "sound_dma_length", "sound DMA: bytes left"},
    {p(kPortSoundDmaControl), 1, "sound_dma_control", "sound DMA: bit 7 running"},
    {p(kPortDisplayMode), 1, "display_mode", "colour, 4-bit and packed tile modes"},
    {p(kPortHyperVoice), 8, "hyper_voice", "the colour console's headphone sample output"},
    {p(kPortSwanCrystalLcd), 16, "swan_crystal_lcd", "the SwanCrystal's LCD (absent here)"},
    {p(kPortChannelPitch), 8, "channel_pitch", "11-bit frequency of channels 1-4, two ports each"},
    {p(kPortChannelVolume), 4, "channel_volume", "left/right volumes of channels 1-4"},
    {p(kPortSweepAmount), 1, "sweep_amount", "channel 3 frequency step per sweep"},
    {p(kPortSweepTime), 1, "sweep_time", "channel 3 sweep period"},
    {p(kPortNoiseControl), 1, "noise_control", "channel 4 noise mode"},
    {p(kPortWaveBase), 1, "wave_base", "wave table address / 64"},
    {p(kPortChannelControl), 1, "channel_control", "channel enables, voice, sweep and noise modes"},
    {p(kPortSoundOutput), 1, "sound_output", "output control; bit 7 headphones in"},
    {p(kPortNoiseCounter), 2, "noise_counter", "noise shift register (read only)"},
    {p(kPortVoiceVolume), 1, "voice_volume", "channel 2 voice levels: bits 3/2 left full/half, 1/0 right"},
    {p(kPortSoundTest), 1, "sound_test", "sound test bits"},
    {p(kPortChannelOutput), 8, "channel_output", "the channels' output levels (read only)"},
    {p(kPortVolumeSteps), 1, "volume_steps", "colour console: the volume buttons' step"},
    {p(kPortSystemControl), 1, "system_control", "boot ROM locked, colour console, cartridge bus"},
    {p(kPortTimerControl), 1, "timer_control", "line/frame timer enables and repeat"},
    {p(kPortTimerControlHigh), 1, "timer_control_high", "keeps bits 0-3 (no known function)"},
    {p(kPortLineTimerReload), 2, "line_timer_reload", "line timer reload value"},
    {p(kPortFrameTimerReload), 2, "frame_timer_reload", "frame timer reload value"},
    {p(kPortLineTimer), 2, "line_timer", "line timer count"},
    {p(kPortFrameTimer), 2, "frame_timer", "frame timer count"},
    {p(kPortIrqBase), 1, "irq_base", "interrupt vector of request 0"},
    {p(kPortSerialData), 1, "serial_data", "serial port: byte received / sent"},
    {p(kPortIrqEnable), 1, "irq_enable", "requests that may be latched"},
    {p(kPortSerialStatus), 1, "serial_status", "serial port: on, rate, send buffer empty"},
    {p(kPortIrqStatus), 1, "irq_status", "the latched requests (read only)"},
    {p(kPortKeypad), 1, "keypad", "bits 4-6 select button groups, 0-3 read them"},
    {p(kPortIrqAck), 1, "irq_ack", "writing 1 bits clears those latched requests"},
    {p(kPortNmiControl), 1, "nmi_control", "bit 4: the low-battery NMI"},
    {p(kPortEepromData), 2, "eeprom_data", "console EEPROM data word"},
    {p(kPortEepromCommand), 2, "eeprom_command", "console EEPROM command word"},
    {p(kPortEepromControl), 1, "eeprom_control", "console EEPROM: start a command"},
    {p(kPortRomBankBase), 1, "rom_bank_base", "ROM blocks of banks 4-15 / 16"},
    {p(kPortSramBank), 1, "sram_bank", "save block seen in bank 1"},
    {p(kPortRomBank2), 1, "rom_bank2", "ROM block seen in bank 2"},
    {p(kPortRomBank3), 1, "rom_bank3", "ROM block seen in bank 3"},
    {p(kPortCartEepromData), 2, "cart_eeprom_data", "cartridge EEPROM data word"},
    {p(kPortCartEepromCommand), 2, "cart_eeprom_command", "cartridge EEPROM command word"},
    {p(kPortCartEepromControl), 1, "cart_eeprom_control", "cartridge EEPROM: start a command, status"},
    {p(kPortRtcControl), 1, "rtc_control", "cartridge clock control"},
    {p(kPortRtcData), 1, "rtc_data", "cartridge clock data"},
};

// The register of each port, made once from the table.
struct Index {
    // Holds, for each one-byte port number, the row of kNames that covers it, or -1 where no row
    // does. The signed 16-bit type leaves room for the -1 as well as for row numbers above 127.
    std::array<int16_t, 256> of{};
    constexpr Index() {
        // The fill has to come before the loop. The array starts out as zeros, and zero is a valid
        // row, so without it the unnamed ports would be reported as display_control.
        of.fill(-1);
        // A row with first port f and count n claims f to f + n - 1. The two ports of scroll1
        // therefore both hold the number of the one scroll1 row, and the 32 ports of mono_palettes
        // share theirs.
        for (size_t i = 0; i < std::size(kNames); ++i)
            for (int k = 0; k < kNames[i].count; ++k) of[kNames[i].first + k] = static_cast<int16_t>(i);
    }
};
// Built by the compiler, so it is ready before any code runs, including the constructors of other
// static objects. It also checks the table: a row whose range ran past port 0xFF would index
// outside the array, which is an error in a constant expression and stops the build.
constexpr Index kIndex;

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and the caller has
// nothing to free. It has one element per register, not per port; a caller that wants each port
// has to step through the row's count.
std::span<const PortName> port_names() { return kNames; }

// Finds the register that a port belongs to, not just one that starts there. For the second port
// of scroll2 it returns the scroll2 row, whose first is one less than the port asked for, so the
// difference tells which byte of the register it is. The pointer is into the static table; nullptr
// means that the port has no name.
const PortName* port_name(uint16_t port) {
    // The range test must come first, because port can be as large as 0xFFFF and the index has 256
    // entries. It also means that a wide port such as 0x1A0 is answered with nullptr and not
    // folded onto 0xA0.
    if (port > 0xFF || kIndex.of[port] < 0) return nullptr;
    return &kNames[kIndex.of[port]];
}

}  // namespace volarion::debug
