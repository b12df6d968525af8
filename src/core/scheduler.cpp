#include "core/core.h"
#include "core/scheduler.h"

#include <algorithm>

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


namespace {

using namespace io;

// The line whose slice 4 copies the sprite table for the next frame.
constexpr int kSpriteSnapshotLine = 140;

void sound_slice(core::Core& hw) {
    set_port_word(hw, kPortNoiseCounter, sound::sound_step(hw));
    sound_dma_tick(hw);
}

void display_slice(core::Core& hw, int line) {
    if (line == kSpriteSnapshotLine) take_sprite_snapshot(hw);
    if (line == 0) hw.sched.skip_counter = frame_skip_phase(hw);
    if (!(hw.mem.io_ports[kPortLcdControl] & 1)) return;
    if (hw.sched.skip_counter != 0) return;
    if (line < kVisibleLines) {
        for (int p = 0; p < kSnapshotPorts; ++p) hw.sched.line_snapshot[line][p] = hw.mem.io_ports[p];
    } else if (line == kVisibleLines) {
        video::render_frame(hw);
    }
}

// The timers, and the display's own interrupts: the vertical blank and the
// line compare.
void timer_slice(core::Core& hw, int line) {
    const bool vblank = line == kVisibleLines;
    timers_line_tick(hw, vblank);
    if (vblank) request_interrupt(hw, kIrqVblank);
    if (line == hw.mem.io_ports[kPortLineCompare]) request_interrupt(hw, kIrqLineCompare);
}

void line_counter_slice(core::Core& hw, int line) {
    int next = (line + 1) & 0xFF;
    if (next >= kLinesPerFrame) {
        next = 0;
        hw.sched.frames_completed.fetch_add(1, std::memory_order_relaxed);
    }
    hw.mem.io_ports[kPortLine] = static_cast<uint8_t>(next);
}

}  // namespace

int32_t frame_skip_phase(const core::Core& hw) {
    const uint64_t skip = static_cast<uint64_t>(std::max(0, hw.sched.frame_skip.load(std::memory_order_relaxed)));
    return static_cast<int32_t>((hw.sched.frames_completed.load(std::memory_order_relaxed) + 1) % (skip + 1));
}

void take_sprite_snapshot(core::Core& hw) {
    hw.sched.sprite_count = hw.mem.io_ports[io::kPortSpriteCount];
    // The snapshot holds 128 entries; a larger count is clamped to what it holds.
    if (hw.sched.sprite_count > kMaxSprites) hw.sched.sprite_count = kMaxSprites;
    const uint32_t base = (hw.mem.io_ports[io::kPortSpriteBase] & 0x1Fu) * 512 + hw.mem.io_ports[io::kPortSpriteFirst] * 4u;
    for (int i = 0; i < hw.sched.sprite_count; ++i)
        for (int b = 0; b < 4; ++b) hw.sched.sprite_snapshot[i][b] = hw.mem.internal_ram[(base + i * 4u + b) & 0xFFFF];
}

uint8_t line_step(core::Core& hw) {
    if (++hw.sched.line_phase >= kSlicesPerLine) hw.sched.line_phase = 0;
    const int line = hw.mem.io_ports[io::kPortLine];
    switch (hw.sched.line_phase) {
        case 0:
            if (line == kVisibleLines) io::keypad_tick(hw);
            break;
        case 2:
            if (hw.sched.sound_enabled.load(std::memory_order_relaxed) != 0) sound_slice(hw);
            break;
        case 4:
            display_slice(hw, line);
            break;
        case 6:
            timer_slice(hw, line);
            break;
        case 7:
            line_counter_slice(hw, line);
            break;
        default:
            break;
    }
    return io::pending_interrupts(hw);
}

namespace {

// What follows every slice: the line step, then the entry of an interrupt
// it leaves pending. Returns the cycles of the next slice.
int32_t end_slice(core::Core& hw) {
    const uint8_t pending = line_step(hw);
    if (pending != 0) cpu::irq_entry(hw, io::interrupt_vector_address(hw, pending));
    return hw.sched.cycles_per_slice.load(std::memory_order_relaxed);
}

}  // namespace

void run_slice(core::Core& hw) {
    cpu::cpu_run(hw, hw.sched.cycles_per_slice.load(std::memory_order_relaxed));
    end_slice(hw);
}

void run_slices(core::Core& hw, int slices) {
    cpu::cpu_run_slices(hw, hw.sched.cycles_per_slice.load(std::memory_order_relaxed), slices, end_slice);
}

}  // namespace volarion::core
