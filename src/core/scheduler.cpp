#include "core/scheduler.h"

#include "core/memory.h"
#include "cpu/cpu.h"
#include "io/dma.h"
#include "io/interrupts.h"
#include "io/keypad.h"
#include "io/port_map.h"
#include "io/timers.h"
#include "sound/sound.h"
#include "video/renderer.h"

namespace volarion::core {

int32_t line_phase = 0;
int32_t skip_counter = 0;
std::atomic<int32_t> cycles_per_slice{16};
std::atomic<int32_t> frame_skip{1};
std::atomic<uint8_t> sound_enabled{1};
uint8_t line_snapshot[kVisibleLines][kSnapshotPorts];
uint8_t sprite_snapshot[kMaxSprites][4];
uint8_t sprite_count = 0;
std::atomic<uint64_t> frames_completed{0};

namespace {

using namespace io;

// The line whose slice 4 copies the sprite table for the next frame.
constexpr int kSpriteSnapshotLine = 140;

void sound_slice() {
    set_port_word(kPortNoiseCounter, sound::sound_step());
    sound_dma_tick();
}

void display_slice(int line) {
    if (line == kSpriteSnapshotLine) take_sprite_snapshot();
    if (!(io_ports[kPortLcdControl] & 1)) return;
    if (line == 0 && ++skip_counter > frame_skip.load(std::memory_order_relaxed)) skip_counter = 0;
    if (skip_counter != 0) return;
    if (line < kVisibleLines) {
        for (int p = 0; p < kSnapshotPorts; ++p) line_snapshot[line][p] = io_ports[p];
    } else if (line == kVisibleLines) {
        video::render_frame();
    }
}

// The timers, and the display's own interrupts: the vertical blank and the
// line compare.
void timer_slice(int line) {
    const bool vblank = line == kVisibleLines;
    timers_line_tick(vblank);
    if (vblank) request_interrupt(kIrqVblank);
    if (line == io_ports[kPortLineCompare]) request_interrupt(kIrqLineCompare);
}

void line_counter_slice(int line) {
    int next = (line + 1) & 0xFF;
    if (next >= kLinesPerFrame) {
        next = 0;
        frames_completed.fetch_add(1, std::memory_order_relaxed);
    }
    io_ports[kPortLine] = static_cast<uint8_t>(next);
}

}  // namespace

void take_sprite_snapshot() {
    sprite_count = io_ports[io::kPortSpriteCount];
    // The snapshot holds 128 entries; a larger count is clamped to what it holds.
    if (sprite_count > kMaxSprites) sprite_count = kMaxSprites;
    const uint32_t base = (io_ports[io::kPortSpriteBase] & 0x1Fu) * 512 + io_ports[io::kPortSpriteFirst] * 4u;
    for (int i = 0; i < sprite_count; ++i)
        for (int b = 0; b < 4; ++b) sprite_snapshot[i][b] = internal_ram[(base + i * 4u + b) & 0xFFFF];
}

uint8_t line_step() {
    if (++line_phase >= kSlicesPerLine) line_phase = 0;
    const int line = io_ports[io::kPortLine];
    switch (line_phase) {
        case 0:
            if (line == kVisibleLines) io::keypad_tick();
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
    return io::pending_interrupts();
}

void run_slice(core::Core& hw) {
    cpu::cpu_run(hw, cycles_per_slice.load(std::memory_order_relaxed));
    const uint8_t pending = line_step();
    if (pending != 0) cpu::irq_entry(hw, io::interrupt_vector_address(pending));
}

}  // namespace volarion::core
