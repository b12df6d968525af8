#include "core/core.h"
#include "core/scheduler.h"

#include <algorithm>

#include "core/memory.h"
#include "cpu/cpu.h"
#include "io/dma.h"
#include "io/interrupts.h"
#include "io/keypad.h"
#include "io/port_map.h"
#include "io/serial.h"
#include "io/sound_dma.h"
#include "io/timers.h"
#include "sound/sound.h"
#include "video/renderer.h"

namespace volarion::core {

namespace {

using namespace io;

// The line whose latch copies the sprite table for the next frame.
constexpr int kSpriteSnapshotLine = 140;

// The sound block runs on between the writes and reads that sync it, so
// that what it makes and what sound DMA reads stay within a line of the CPU.
void sound_event(core::Core& hw) {
    const uint64_t at = hw.clock.due[kEventSound];
    schedule(hw.clock, kEventSound, at + kCyclesPerLine);
    sound::run_to(hw, at);
}

// The display takes the line's registers (or, at line 144, draws the frame
// from those it took).
void display_latch_event(core::Core& hw) {
    schedule(hw.clock, kEventDisplayLatch, hw.clock.due[kEventDisplayLatch] + kCyclesPerLine);
    const int line = hw.mem.io_ports[kPortLine];
    if (line == kSpriteSnapshotLine) take_sprite_snapshot(hw);
    if (line == 0 || hw.sched.skip_counter == kSkipUndecided) hw.sched.skip_counter = frame_skip_phase(hw);
    if (hw.sched.skip_counter != 0) return;
    if (line < kVisibleLines) {
        // Every line of a drawn frame is taken, the display on or off (port
        // 0x14 bit 0 in the line's registers: a line with it off ends the
        // frame unshown), so what the display holds at the frame's end is
        // this frame's alone.
        for (int p = 0; p < kSnapshotPorts; ++p) hw.sched.line_snapshot[line][p] = hw.mem.io_ports[p];
    } else if (line == kVisibleLines && (hw.mem.io_ports[kPortLcdControl] & 1)) {
        video::render_frame(hw);
    }
}

// A line ends: the line timer counts it, the line counter moves on (to 0
// after the line port 0x16 names, which ends the frame), and the line
// begun raises what it raises: VBlank with the frame timer and the keypad
// scan at line 144, the line compare at the line port 0x03 names. A line
// counter past port 0x16 (the port lowered during the frame) also wraps at
// once; what the console does then is not measured.
void line_event(core::Core& hw) {
    const uint64_t at = hw.clock.due[kEventLine];
    schedule(hw.clock, kEventLine, at + kCyclesPerLine);
    const int line = hw.mem.io_ports[kPortLine];
    int next = line + 1;
    if (line >= hw.mem.io_ports[kPortLastLine]) {
        next = 0;
        hw.sched.frame_end_cycle = at;
        hw.clock.frame_ended = true;
        hw.sched.frames_completed.fetch_add(1, std::memory_order_relaxed);
    }
    hw.mem.io_ports[kPortLine] = static_cast<uint8_t>(next);
    const bool vblank = next == kVisibleLines;
    timers_line_tick(hw, vblank);
    if (vblank) {
        request_interrupt(hw, kIrqVblank);
        keypad_tick(hw);
    }
    if (next == hw.mem.io_ports[kPortLineCompare]) request_interrupt(hw, kIrqLineCompare);
}

void handle_event(core::Core& hw, int kind) {
    switch (kind) {
        case kEventLine: line_event(hw); break;
        case kEventDisplayLatch: display_latch_event(hw); break;
        case kEventSound: sound_event(hw); break;
        case kEventSerial: io::serial_event(hw); break;
        case kEventSoundDma: io::sound_dma_event(hw); break;
        default: break;
    }
}

// Handles the earliest event due.
void handle_next_event(core::Core& hw) {
    int kind = 0;
    for (int k = 1; k < kEventCount; ++k)
        if (hw.clock.due[k] < hw.clock.due[kind]) kind = k;
    handle_event(hw, kind);
}

// Handles every event due at or before the cycle counter, earliest first,
// and leaves the counter in budget_end. An event that stalls the CPU (sound
// DMA's transfer) moves the counter on, and the events due in the stall
// come next.
void handle_due_events(core::Core& hw) {
    for (;;) {
        hw.clock.budget_end = now(hw);
        hw.cpu.cycles_left = 0;
        if (hw.clock.next_due > hw.clock.budget_end) return;
        handle_next_event(hw);
    }
}

// Handles every event due at or before the cycle counter, then offers the highest pending request to the CPU (which wakes a halted
// CPU, and enters it with IF set). Leaves the counter in budget_end.
void between_instructions(core::Core& hw) {
    handle_due_events(hw);
    const uint8_t pending = pending_interrupts(hw);
    if (pending != 0) {
        cpu::irq_entry(hw, interrupt_vector_address(hw, pending));
        // The entry's cycles may have passed more events.
        handle_due_events(hw);
    }
}

// The budget end of a run: the events due, an interrupt, then the cycles
// to the next event (or to the end of the run; 0 once the run is over).
int32_t next_budget(core::Core& hw) {
    between_instructions(hw);
    const uint64_t t = hw.clock.budget_end;
    if (hw.clock.frame_ended || t >= hw.clock.stop_at) return 0;
    const uint64_t target = hw.clock.next_due < hw.clock.stop_at ? hw.clock.next_due : hw.clock.stop_at;
    hw.clock.budget_end = target;
    return static_cast<int32_t>(target - t);
}

void run(core::Core& hw) {
    const int32_t n = next_budget(hw);
    if (n > 0) cpu::cpu_run_chain(hw, n, next_budget);
}

}  // namespace

void clock_reset(core::Core& hw) {
    hw.clock = Clock{};
    hw.cpu.cycles_left = 0;
    schedule(hw.clock, kEventLine, kCyclesPerLine);
    schedule(hw.clock, kEventDisplayLatch, kDisplayLatchOffset);
    schedule(hw.clock, kEventSound, kSoundStepOffset);
    schedule(hw.clock, kEventSerial, kNever);
    schedule(hw.clock, kEventSoundDma, kNever);
    hw.sched.frame_end_cycle = 0;
    // The machine starts in line 1 (the boot code hands over there), so the
    // first frame has no line 0: its first latch decides whether it is drawn
    // (with the frame-skip setting the front end gives after the reset).
    hw.sched.skip_counter = kSkipUndecided;
}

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

void run_frame(core::Core& hw) {
    hw.clock.frame_ended = false;
    hw.clock.stop_at = now(hw) + kMaxFrameCycles;
    run(hw);
}

void run_until(core::Core& hw, uint64_t cycle) {
    hw.clock.frame_ended = false;
    hw.clock.stop_at = cycle;
    // The frame's end does not stop this run: it goes on to the cycle asked.
    while (now(hw) < cycle) {
        run(hw);
        hw.clock.frame_ended = false;
    }
}

void pass_time(core::Core& hw, uint64_t cycle) {
    hw.clock.budget_end = now(hw);
    hw.cpu.cycles_left = 0;
    while (hw.clock.next_due <= cycle) handle_next_event(hw);
    hw.clock.budget_end = std::max(now(hw), cycle);
    hw.cpu.cycles_left = 0;
}

void run_between_instructions(core::Core& hw) { between_instructions(hw); }

void step_instruction(core::Core& hw) {
    between_instructions(hw);
    if (hw.cpu.halted) {
        // Time passes to the next event, which may wake the CPU.
        hw.clock.budget_end = hw.clock.next_due;
    } else {
        cpu::cpu_step(hw);
    }
    between_instructions(hw);
}

}  // namespace volarion::core
