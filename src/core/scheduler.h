// The emulation loop: CPU slices, the scanline scheduler with its timers,
// interrupt requests, keypad latch, sound DMA and the snapshots the frame
// renderer draws from.
#pragma once

#include <atomic>
#include <cstdint>

namespace volarion::core {

inline constexpr int kSlicesPerLine = 8;
inline constexpr int kLinesPerFrame = 159;
inline constexpr int kSlicesPerFrame = kSlicesPerLine * kLinesPerFrame;  // 1272
inline constexpr int kVisibleLines = 144;
inline constexpr int kSnapshotPorts = 0x16;
inline constexpr int kMaxSprites = 128;

extern int32_t line_phase;
extern int32_t skip_counter;
extern uint32_t prev_key_state;

// Settings written by the window thread and read here; relaxed atomics cost
// what a plain load costs and keep the two threads free of data races.
extern std::atomic<int32_t> cycles_per_slice;  // 16, 32, 256 or 512
extern std::atomic<int32_t> frame_skip;        // 0, 1, 2, 4 or 8
extern std::atomic<uint32_t> key_state;        // 12 console buttons, see below
extern std::atomic<uint8_t> sound_enabled;

// key_state bits: 0-3 read when port 0xB5 bit 4 is set, 4-7 with bit 5,
// 8-11 with bit 6.
extern uint8_t line_snapshot[kVisibleLines][kSnapshotPorts];
extern uint8_t sprite_snapshot[kMaxSprites][4];
extern uint8_t sprite_count;

// Counts frames completed by the scheduler (line counter wrapping to 0);
// read by front ends (from any thread), never by the emulated machine.
extern std::atomic<uint64_t> frames_completed;

void run_slice();
uint8_t line_step();
// Copies the sprite table as slice 4 of line 140 does.
void take_sprite_snapshot();
// Ports 0xB5 bits 0-3 from the groups selected in its bits 4-6.
void latch_keypad();

}  // namespace volarion::core
