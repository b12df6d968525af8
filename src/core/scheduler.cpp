#include "core/scheduler.h"

#include <bit>

#include "core/memory.h"
#include "cpu/cpu.h"
#include "sound/sound.h"
#include "video/renderer.h"

namespace volarion::core {

int32_t line_phase = 0;
int32_t skip_counter = 0;
uint32_t prev_key_state = 0;
std::atomic<int32_t> cycles_per_slice{16};
std::atomic<int32_t> frame_skip{1};
std::atomic<uint32_t> key_state{0};
std::atomic<uint8_t> sound_enabled{1};
uint8_t line_snapshot[kVisibleLines][kSnapshotPorts];
uint8_t sprite_snapshot[kMaxSprites][4];
uint8_t sprite_count = 0;
std::atomic<uint64_t> frames_completed{0};

namespace {

enum Irq : uint8_t {
    kIrqKey = 1 << 1,
    kIrqLineCompare = 1 << 4,
    kIrqFrameTimer = 1 << 5,
    kIrqVblank = 1 << 6,
    kIrqLineTimer = 1 << 7,
};

uint8_t* const ports = io_ports;

inline uint16_t port_word(int port) { return static_cast<uint16_t>(ports[port] | (ports[port + 1] << 8)); }
inline void set_port_word(int port, uint32_t v) {
    ports[port] = static_cast<uint8_t>(v);
    ports[port + 1] = static_cast<uint8_t>(v >> 8);
}
inline void request(uint8_t irq) {
    if (ports[0xB2] & irq) ports[0xB6] |= irq;
}

// Bits 0-3 of port 0xB5 from the button groups selected in bits 4-6.
void latch_buttons(uint32_t held) {
    const uint8_t select = ports[0xB5] & 0xF0;
    uint8_t buttons = 0;
    if (select & 0x40) buttons |= (held >> 8) & 0x0F;
    if (select & 0x20) buttons |= (held >> 4) & 0x0F;
    if (select & 0x10) buttons |= held & 0x0F;
    ports[0xB5] = static_cast<uint8_t>(select | buttons);
}

void keypad_slice() {
    // One read of key_state serves the latch and the release test, so both
    // see the same buttons even while the window thread changes them.
    const uint32_t held = key_state.load(std::memory_order_relaxed);
    latch_buttons(held);
    const uint32_t old = prev_key_state;
    prev_key_state = held;
    if (old & ~held) request(kIrqKey);
}

void sound_slice() {
    const uint32_t v = sound::sound_step();
    ports[0x92] = static_cast<uint8_t>(v);
    ports[0x93] = static_cast<uint8_t>(v >> 8);
    if ((ports[0x52] & 0x88) != 0x80) return;
    uint32_t source = ports[0x4A] | (ports[0x4B] << 8) | (static_cast<uint32_t>(ports[0x4C]) << 16);
    ports[0x89] = mem_read_byte(source);
    ++source;
    ports[0x4A] = static_cast<uint8_t>(source);
    ports[0x4B] = static_cast<uint8_t>(source >> 8);
    ports[0x4C] = static_cast<uint8_t>(source >> 16);
    int32_t length = static_cast<int32_t>(port_word(0x4E)) - 1;
    if (length < 32) {
        ports[0x52] &= 0x7F;
        length = 0;
    }
    set_port_word(0x4E, static_cast<uint32_t>(length));
}

void display_slice(int line) {
    if (line == 140) take_sprite_snapshot();
    if (!(ports[0x14] & 1)) return;
    if (line == 0 && ++skip_counter > frame_skip.load(std::memory_order_relaxed)) skip_counter = 0;
    if (skip_counter != 0) return;
    if (line < kVisibleLines) {
        for (int p = 0; p < kSnapshotPorts; ++p) line_snapshot[line][p] = ports[p];
    } else if (line == kVisibleLines) {
        video::render_frame();
    }
}

void timer_slice(int line) {
    const uint16_t reload = port_word(0xA4);
    uint16_t counter = port_word(0xA8);
    if ((ports[0xA2] & 0x01) && counter != 0) {
        if (--counter == 0) {
            if (ports[0xA2] & 0x02) counter = reload;
            request(kIrqLineTimer);
        }
        set_port_word(0xA8, counter);
    } else if (reload == 1) {
        request(kIrqLineTimer);
    }

    if (line == kVisibleLines) {
        request(kIrqVblank);
        uint16_t frame_counter = port_word(0xAA);
        if ((ports[0xA2] & 0x04) && frame_counter != 0) {
            if (--frame_counter == 0) {
                if (ports[0xA2] & 0x08) frame_counter = port_word(0xA6);
                request(kIrqFrameTimer);
            }
            set_port_word(0xAA, frame_counter);
        }
    }

    if (line == ports[0x03]) request(kIrqLineCompare);
}

void line_counter_slice(int line) {
    int next = (line + 1) & 0xFF;
    if (next >= kLinesPerFrame) {
        next = 0;
        frames_completed.fetch_add(1, std::memory_order_relaxed);
    }
    ports[0x02] = static_cast<uint8_t>(next);
}

}  // namespace

void latch_keypad() { latch_buttons(key_state.load(std::memory_order_relaxed)); }

void take_sprite_snapshot() {
    sprite_count = ports[0x06];
    // The snapshot holds 128 entries; a larger count is clamped to what it holds.
    if (sprite_count > kMaxSprites) sprite_count = kMaxSprites;
    const uint32_t base = (ports[0x04] & 0x1Fu) * 512 + ports[0x05] * 4u;
    for (int i = 0; i < sprite_count; ++i)
        for (int b = 0; b < 4; ++b) sprite_snapshot[i][b] = internal_ram[(base + i * 4u + b) & 0xFFFF];
}

uint8_t line_step() {
    if (++line_phase >= kSlicesPerLine) line_phase = 0;
    const int line = ports[0x02];
    switch (line_phase) {
        case 0:
            if (line == kVisibleLines) keypad_slice();
            break;
        case 2:
            if (sound_enabled.load(std::memory_order_relaxed) != 0) sound_slice();
            break;
        case 4:
            display_slice(line);
            break;
        case 6:
            timer_slice(line);
            break;
        case 7:
            line_counter_slice(line);
            break;
        default:
            break;
    }
    return ports[0xB6];
}

void run_slice() {
    cpu::cpu_run(cycles_per_slice.load(std::memory_order_relaxed));
    const uint8_t pending = line_step();
    if (pending != 0) {
        const int level = std::bit_width(pending) - 1;
        cpu::irq_entry((static_cast<uint32_t>(ports[0xB0]) + level) * 4);
    }
}

}  // namespace volarion::core
