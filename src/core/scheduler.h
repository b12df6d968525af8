// The emulation loop: CPU slices and the scanline scheduler, which gives
// each slice of a line its work: the keypad scan, the sound step and sound
// DMA, the snapshots the frame renderer draws from and the render itself,
// the timers and the display's interrupts, and the line counter.
#pragma once

#include <atomic>
#include <cstdint>

#include "volarion/machine.h"

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::core {

// The frame's shape: 159 lines of 8 slices (256 CPU cycles a line).
using volarion::kLinesPerFrame;
using volarion::kSlicesPerFrame;
using volarion::kSlicesPerLine;
inline constexpr int kVisibleLines = 144;
inline constexpr int kSnapshotPorts = 0x16;
inline constexpr int kMaxSprites = 128;

// The scheduler of one machine.
struct SchedulerState {
    int32_t line_phase = 0;
    // 0 in a frame that is drawn: frame_skip_phase at the frame's line 0.
    int32_t skip_counter = 0;
    // Settings.
    std::atomic<int32_t> cycles_per_slice{16};  // 16, 32, 256 or 512
    std::atomic<int32_t> frame_skip{1};         // 0, 1, 2, 4 or 8
    std::atomic<uint8_t> sound_enabled{1};
    uint8_t line_snapshot[kVisibleLines][kSnapshotPorts] = {};
    uint8_t sprite_snapshot[kMaxSprites][4] = {};
    uint8_t sprite_count = 0;
    // Counts frames completed by the scheduler (line counter wrapping to 0);
    // read by front ends, never by the emulated machine.
    std::atomic<uint64_t> frames_completed{0};
};

// Runs one slice: the CPU for the slice's cycles, then the line step and
// any interrupt it raises.
void run_slice(core::Core& hw);
// Runs `slices` slices, as many calls of run_slice do.
void run_slices(core::Core& hw, int slices);
uint8_t line_step(core::Core& hw);
// Which frame of a frame-skip cycle the frame now running is: the frame is
// drawn when this is 0. It follows from the frames completed alone, so a run
// split by a save state draws the same frames as one run.
int32_t frame_skip_phase(const core::Core& hw);
// Copies the sprite table as slice 4 of line 140 does.
void take_sprite_snapshot(core::Core& hw);

}  // namespace volarion::core
