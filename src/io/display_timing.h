// The display's timing: the line counter (port 0x02) steps at the end of
// every 256-cycle line and wraps after the line port 0x16 names, which ends
// the frame; the line begun raises VBlank (with the frame timer and the
// keypad scan) at line 144 and the line compare at the line port 0x03
// names. Near each line's start the display takes the line's registers, at
// line 140 it copies the sprite table, and at line 144 it draws the frame
// from what it took. The registers themselves are the LCD's ports (the
// port array).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/scheduler.h"

namespace volarion::core {
struct Core;
}

namespace volarion::io {

// The host colours the palettes give (16 palettes of 16, then the shade pool's 8).
inline constexpr int kHostColours = 264;

struct DisplayTiming {
    // 0 in a frame that is drawn: frame_skip_phase at the frame's line 0
    // (core::kSkipUndecided until the first frame's first latch, after a
    // reset).
    int32_t skip_counter = 0;
    // Settings.
    std::atomic<int32_t> frame_skip{1};  // 0, 1, 2, 4 or 8
    // What the display takes of a drawn frame: each line's ports 0x00-0x15
    // at its latch, and the sprite table at line 140. Derived after a state
    // is loaded (display_after_load), never saved.
    uint8_t line_snapshot[core::kVisibleLines][core::kSnapshotPorts] = {};
    uint8_t sprite_snapshot[core::kMaxSprites][4] = {};
    uint8_t sprite_count = 0;
    // The palettes each line of a drawn frame took at its latch (the host
    // colours, io::Lcd::color_palette): line l shows
    // palette_takes[line_palette[l]]. A line takes a new copy only when a
    // colour changed since the line before (palettes_changed, set by every
    // change of a host colour) and at the frame's line 0, so a frame whose
    // palettes stand still costs one copy. Derived like the rest of the
    // display's take, never saved.
    uint16_t palette_takes[core::kVisibleLines][kHostColours] = {};
    uint8_t line_palette[core::kVisibleLines] = {};
    int32_t palette_take_count = 0;
    bool palettes_changed = true;
    // The cycle at which the last frame ended (its last line's end).
    uint64_t frame_end_cycle = 0;
    // Counts frames completed (line counter wrapping to 0); read by front
    // ends, never by the emulated machine.
    std::atomic<uint64_t> frames_completed{0};

    // The cycle of the frame's end is checked against the clock by the
    // caller (it cannot lie ahead of the counter).
    template <class Io>
    void serialize(Io& io) {
        io(frame_end_cycle);
        io(frames_completed);
    }
};

// The clock's kEventLine: a line ends.
void display_line_event(core::Core& hw);
// The clock's kEventDisplayLatch: the display takes the line's registers
// (or, at line 144, draws the frame from those it took).
void display_latch_event(core::Core& hw);
// At reset: no frame has ended, the first frame's drawing is undecided.
void display_reset(core::Core& hw);
// Which frame of a frame-skip cycle the frame now running is: the frame is
// drawn when this is 0. It follows from the frames completed alone, so a run
// split by a save state draws the same frames as one run.
int32_t frame_skip_phase(const core::Core& hw);
// Copies the sprite table as the display does once a frame.
void take_sprite_snapshot(core::Core& hw);
// What the display took of the frame so far, rebuilt after a state is
// loaded (with the frame-skip phase).
void display_after_load(core::Core& hw);

}  // namespace volarion::io
