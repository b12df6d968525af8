#include "core/core.h"
#include "core/scheduler.h"

#include <algorithm>

#include "core/memory.h"
#include "cpu/cpu.h"
#include "io/display_timing.h"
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

// The sound block runs on between the writes and reads that sync it, so
// that what it makes and what sound DMA reads stay within a line of the CPU.
void sound_event(core::Core& hw) {
    const uint64_t at = hw.clock.due[kEventSound];
    schedule(hw.clock, kEventSound, at + kCyclesPerLine);
    sound::run_to(hw, at);
}

void handle_event(core::Core& hw, int kind) {
    switch (kind) {
        case kEventLine: io::display_line_event(hw); break;
        case kEventDisplayLatch: io::display_latch_event(hw); break;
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
    io::display_reset(hw);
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
