// The emulation loop: CPU slices and the scanline scheduler, which gives
// each slice of a line its work: the keypad scan, the sound step and sound
// DMA, the snapshots the frame renderer draws from and the render itself,
// the timers and the display's interrupts, and the line counter.
#pragma once

#include "core/core.h"

#include <atomic>
#include <cstdint>

#include "io/keypad.h"
#include "volarion/machine.h"

namespace volarion::core {

// The frame's shape: 159 lines of 8 slices (256 CPU cycles a line).
using volarion::kLinesPerFrame;
using volarion::kSlicesPerFrame;
using volarion::kSlicesPerLine;
inline constexpr int kVisibleLines = 144;
inline constexpr int kSnapshotPorts = 0x16;
inline constexpr int kMaxSprites = 128;

extern int32_t line_phase;
extern int32_t skip_counter;

// Settings written by the window thread and read here; relaxed atomics cost
// what a plain load costs and keep the two threads free of data races.
extern std::atomic<int32_t> cycles_per_slice;  // 16, 32, 256 or 512
extern std::atomic<int32_t> frame_skip;        // 0, 1, 2, 4 or 8
extern std::atomic<uint8_t> sound_enabled;

extern uint8_t line_snapshot[kVisibleLines][kSnapshotPorts];
extern uint8_t sprite_snapshot[kMaxSprites][4];
extern uint8_t sprite_count;

// Counts frames completed by the scheduler (line counter wrapping to 0);
// read by front ends (from any thread), never by the emulated machine.
extern std::atomic<uint64_t> frames_completed;

void run_slice(core::Core& hw);
uint8_t line_step();
// Copies the sprite table as slice 4 of line 140 does.
void take_sprite_snapshot();

}  // namespace volarion::core
