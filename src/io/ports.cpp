#include "io/ports.h"

#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/eeprom.h"
#include "sound/sound.h"

namespace volarion::io {

using namespace core;

namespace {

uint8_t* const ports = io_ports;

bool colour_mode() { return (ports[0x60] & 0x80) != 0; }
bool sound_on() { return sound_enabled.load(std::memory_order_relaxed) != 0; }

// Both bytes of a palette_shadow colour set to one grey shade.
void set_shade(int color_index, uint8_t shade) {
    palette_shadow[2 * color_index] = shade;
    palette_shadow[2 * color_index + 1] = shade;
    update_color(color_index);
}

void rebuild_mono_palette_port(uint32_t port, uint8_t value) {
    const int p = static_cast<int>(port - 0x20) >> 1;
    const int c = 2 * static_cast<int>(port & 1);
    set_shade(16 * p + c, shade_pool[value & 7]);
    set_shade(16 * p + c + 1, shade_pool[(value >> 4) & 7]);
}

void write_shade_pool(uint32_t port, uint8_t value) {
    const int k = static_cast<int>(port - 0x1C);
    const uint8_t a = shade_table[value & 0x0F];
    const uint8_t b = shade_table[value >> 4];
    shade_pool[2 * k] = a;
    shade_pool[2 * k + 1] = b;
    set_shade(256 + 2 * k, a);
    set_shade(257 + 2 * k, b);
    for (uint32_t q = 0x20; q <= 0x3F; ++q) rebuild_mono_palette_port(q, ports[q]);
}

// The general DMA moves 16-bit words over the bus while the CPU waits; each
// word costs the CPU this many cycles (an odd count's last byte counts as a
// word). Charging the wait keeps a program that restarts large copies in a
// loop at the same host cost per emulated cycle as any other code.
constexpr int32_t kDmaCyclesPerWord = 2;

void general_dma(uint8_t value) {
    uint32_t source = ports[0x40] | (ports[0x41] << 8) | (static_cast<uint32_t>(ports[0x42]) << 16);
    uint32_t dest = ports[0x44] | (ports[0x45] << 8);
    const uint32_t count = ports[0x46] | (ports[0x47] << 8);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = mem_read_byte(source);
        const uint32_t offset = dest & 0xFFFF;
        internal_ram[offset] = b;
        if ((offset & 0xFE00) == 0xFE00) {
            palette_shadow[offset & 0x1FF] = b;
            update_color(static_cast<int>((offset & 0x1FE) / 2));
        }
        ++source;
        ++dest;
    }
    ports[0x40] = static_cast<uint8_t>(source);
    ports[0x41] = static_cast<uint8_t>(source >> 8);
    ports[0x42] = static_cast<uint8_t>(source >> 16);
    ports[0x44] = static_cast<uint8_t>(dest);
    ports[0x45] = static_cast<uint8_t>(dest >> 8);
    ports[0x43] = static_cast<uint8_t>(dest >> 16);
    ports[0x46] = 0;
    ports[0x47] = 0;
    ports[0x48] = value & 0x7F;
    cpu::cpu_stall(static_cast<int32_t>((count + 1) / 2) * kDmaCyclesPerWord);
}

void timer_control(uint8_t value) {
    ports[0xA8] = (value & 0x01) ? ports[0xA4] : 0;
    ports[0xA9] = (value & 0x01) ? ports[0xA5] : 0;
    ports[0xAA] = (value & 0x04) ? ports[0xA6] : 0;
    ports[0xAB] = (value & 0x04) ? ports[0xA7] : 0;
    ports[0xA2] = value;
}

// Set while the extra instruction of a port 0xC0 write runs.
bool bank_switch_step = false;

void rom_bank_base(uint8_t value) {
    // Code running in banks 4-15 executes one more instruction under the
    // old mapping before the banks move. When that instruction writes port
    // 0xC0 itself, it does not step again: a run of such writes would
    // otherwise nest one call per instruction and never end once IP wraps.
    if (cpu::cpu_get_reg(12) >= 0x4000 && !bank_switch_step) {
        bank_switch_step = true;
        cpu::cpu_step();
        bank_switch_step = false;
    }
    for (int k = 4; k < 16; ++k) bank_base[k] = rom_banks[(value & 0x0F) * 16 + k];
    ports[0xC0] = value;
}

// Starts or stops a mixer channel on a change of its on-condition.
void switch_channel(int ch, uint8_t old_value, uint8_t new_value, uint8_t mask, uint8_t on) {
    const bool was_on = (old_value & mask) == on;
    const bool is_on = (new_value & mask) == on;
    if (is_on && !was_on)
        sound::channel_start(ch);
    else if (!is_on && was_on)
        sound::channel_stop(ch);
}

void channel_control(uint8_t value) {
    const uint8_t old = ports[0x90];
    switch_channel(0, old, value, 0x01, 0x01);
    switch_channel(1, old, value, 0x22, 0x02);
    switch_channel(2, old, value, 0x04, 0x04);
    switch_channel(3, old, value, 0x88, 0x08);
    switch_channel(5, old, value, 0x88, 0x88);
}

uint8_t cart_eeprom_status(uint8_t v) {
    uint8_t s = v;
    if (s & 0x10) s >>= 4;
    if (s & 0x20) s >>= 4;
    if (s & 0x40) s >>= 5;
    return s;
}

// Sound ports 0x80-0x8E, 0x90: returns after storing the value.
void sound_port(uint32_t port, uint8_t value) {
    if (sound_on()) {
        const int f = ports[port - 1] + 256 * (value & 7);
        switch (port) {
            case 0x81: sound::set_channel_frequency(0, f); break;
            case 0x83: sound::set_channel_frequency(1, f); break;
            case 0x85: sound::set_channel_frequency(2, f); break;
            case 0x87:
                sound::set_channel_frequency(5, f);
                sound::set_channel_frequency(3, f);
                break;
            case 0x88: sound::set_channel_volume(0, value >> 4, value & 0x0F); break;
            case 0x89:
                if (!(ports[0x90] & 0x20)) sound::set_channel_volume(1, value >> 4, value & 0x0F);
                break;
            case 0x8A: sound::set_channel_volume(2, value >> 4, value & 0x0F); break;
            case 0x8B:
                sound::set_channel_volume(5, value >> 4, value & 0x0F);
                sound::set_channel_volume(3, value >> 4, value & 0x0F);
                break;
            case 0x8C: sound::sweep_amount = value; break;
            case 0x8D: sound::sweep_time = (value + 1) * 32; break;
            case 0x8E: sound::upload_sample(5, value & 7); break;
            case 0x90: channel_control(value); break;
            default: break;
        }
    }
    ports[port] = value;
}

}  // namespace

void port_write(uint32_t port, uint8_t value) {
    if (port >= 0x100) return;
    switch (port) {
        case 0x07:
            screen1_map = (value & 0x0Fu) * 2048;
            screen2_map = (value >> 4) * 2048u;
            break;
        case 0x1C: case 0x1D: case 0x1E: case 0x1F:
            if (!colour_mode()) {
                ports[port] = value;
                write_shade_pool(port, value);
            }
            break;
        case 0x48:
            if (value & 0x80) {
                general_dma(value);
                return;
            }
            break;
        case 0x80: case 0x82: case 0x84: case 0x86:
            break;
        case 0x81: case 0x83: case 0x85: case 0x87: case 0x88: case 0x89: case 0x8A: case 0x8B:
        case 0x8C: case 0x8D: case 0x8E: case 0x90:
            sound_port(port, value);
            return;
        case 0x8F:
            wave_base = value * 64;
            break;
        case 0x91: case 0xCA:
            value |= 0x80;
            break;
        case 0xA0:
            value = 0x02;
            break;
        case 0xA2:
            timer_control(value);
            return;
        case 0xA4: case 0xA5: case 0xA6: case 0xA7:
            ports[port + 4] = value;
            break;
        case 0xB3:
            value = (value & 0xDF) | 0x04;
            break;
        case 0xB5:
            ports[0xB5] = value & 0xF0;
            latch_keypad();
            return;
        case kPortIrqStatus:
            return;  // read-only: reads show the latch
        case kPortIrqAck:
            ports[kPortIrqAck] &= static_cast<uint8_t>(~value);
            return;
        case 0xBE:
            eeprom_execute(internal_eeprom, &ports[0xBC], &ports[0xBA]);
            value >>= 4;
            break;
        case 0xC0:
            rom_bank_base(value);
            return;
        case 0xC1:
            if (value < sram_bank_count) bank_base[1] = sram_banks[value];
            break;
        case 0xC2: case 0xC3:
            bank_base[port - 0xC0] = rom_banks[value];
            break;
        case 0xC8:
            eeprom_execute(cart_eeprom, &ports[0xC6], &ports[0xC4]);
            value = cart_eeprom_status(value);
            break;
        default:
            if (port >= 0x20 && port <= 0x3F && !colour_mode()) {
                ports[port] = value;
                rebuild_mono_palette_port(port, value);
            }
            break;
    }
    ports[port] = value;
}

}  // namespace volarion::io
