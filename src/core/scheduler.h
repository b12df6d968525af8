// The run loop and the events of a line: the CPU runs until the nearest
// event, then every event due is handled (each reschedules itself) and a
// pending interrupt is entered. A line is 256 cycles: the display's latch
// of the line's registers at cycle 1 of the line, the sound step at cycle 64
// and the line's end at cycle 256 (the timers, VBlank, line compare, the
// keypad scan and the line counter).
#pragma once

#include <cstdint>

#include "volarion/machine.h"

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::core {

using volarion::kCyclesPerLine;
using volarion::kLinesPerFrame;
inline constexpr int kVisibleLines = 144;
inline constexpr int kSnapshotPorts = 0x16;
inline constexpr int kMaxSprites = 128;
inline constexpr int32_t kSkipUndecided = -1;
// Where in its line each line event falls (cycles from the line's start).
inline constexpr uint64_t kSoundStepOffset = 64;
// The display takes a line's scroll, window and control registers as the
// line counter turns to it (1 cycle after, so that the two events never
// fall on one cycle): a write the CPU makes once it has seen the counter at
// line N shows from line N + 1 on. WSHWTest's window test (it waits for
// lines 31, 39 and 47 and then rewrites the windows) shows no black line
// only so; where within the line the console takes them is not measured
// (unverified).
inline constexpr uint64_t kDisplayLatchOffset = 1;
// The line counter after reset, before the first line ends. Port 0x16
// holds the last line's number; it starts at the model's value (io's table).
inline constexpr int kStartupLastLine = kLinesPerFrame - 1;
// run_frame runs at most this many cycles: two frames of 159 lines, so that
// no value of port 0x16 makes a call unbounded.
inline constexpr uint64_t kMaxFrameCycles = 2ull * kCyclesPerLine * kLinesPerFrame;

// Puts the clock at cycle 0 with the line events of line 0 due.
void clock_reset(core::Core& hw);
// Runs the machine to the end of the current frame, or for kMaxFrameCycles
// at most.
void run_frame(core::Core& hw);
// Runs the machine until the cycle counter reaches at least `cycle` (the
// last instruction may run past it).
void run_until(core::Core& hw, uint64_t cycle);
// Runs exactly one instruction (or, with the CPU halted, lets time pass to
// the next event), then handles the events due and enters a pending
// interrupt, as between any two instructions.
void step_instruction(core::Core& hw);
// What step_instruction does before and after its instruction: handles the
// events due at the cycle counter and enters a pending interrupt. The
// debugger's path runs this and cpu::cpu_step in turn, with its checks
// between them.
void run_between_instructions(core::Core& hw);
// Lets time pass to `cycle` with the CPU standing still: the events due
// are handled and nothing else (no instruction, no interrupt entry).
void pass_time(core::Core& hw, uint64_t cycle);

}  // namespace volarion::core
