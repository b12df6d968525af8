#include "io/display_timing.h"

#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "io/interrupts.h"
#include "io/keypad.h"
#include "io/port_map.h"
#include "io/timers.h"
#include "video/renderer.h"
#include "io/lcd.h"

namespace volarion::io {

using namespace core;

namespace {

// The line whose latch copies the sprite table for the next frame.
constexpr int kSpriteSnapshotLine = 140;
static_assert(sizeof(Lcd::color_palette) == sizeof(DisplayTiming::palette_takes[0]));

// The line takes the palettes as they stand: the mono palettes (ports
// 0x20-0x3F), the shade pool (0x1C-0x1F) and, in the colour display mode,
// palette RAM (0xFE00-0xFFFF). A game that rewrites a palette between lines
// shows the change from the next line's latch on, like the other line
// registers. For the mono ports this follows the console's line registers;
// that palette RAM, too, takes effect only at the next line's latch (and
// not at once, within the line being shown) is unverified: no public test
// program measures it.
void take_line_palette(core::Core& hw, int line) {
    DisplayTiming& d = hw.display;
    if (line == 0 || d.palette_take_count == 0 || d.palettes_changed) {
        // Line 0 starts the frame's takes; a frame that began elsewhere (the
        // first after a reset) starts them at its first line. At most one
        // take a line, so they never run past the visible lines.
        if (line == 0 || d.palette_take_count >= kVisibleLines) d.palette_take_count = 0;
        std::memcpy(d.palette_takes[d.palette_take_count], hw.lcd.color_palette, sizeof d.palette_takes[0]);
        ++d.palette_take_count;
        d.palettes_changed = false;
    }
    d.line_palette[line] = static_cast<uint8_t>(d.palette_take_count - 1);
}

}  // namespace

// The display takes the line's registers (or, at line 144, draws the frame
// from those it took).
void display_latch_event(core::Core& hw) {
    schedule(hw.clock, kEventDisplayLatch, hw.clock.due[kEventDisplayLatch] + kCyclesPerLine);
    const int line = hw.mem.io_ports[kPortLine];
    if (line == kSpriteSnapshotLine) take_sprite_snapshot(hw);
    if (line == 0 || hw.display.skip_counter == kSkipUndecided) hw.display.skip_counter = frame_skip_phase(hw);
    if (hw.display.skip_counter != 0) return;
    if (line < kVisibleLines) {
        // Every line of a drawn frame is taken, the display on or off (port
        // 0x14 bit 0 in the line's registers: a line with it off ends the
        // frame unshown), so what the display holds at the frame's end is
        // this frame's alone.
        for (int p = 0; p < kSnapshotPorts; ++p) hw.display.line_snapshot[line][p] = hw.mem.io_ports[p];
        take_line_palette(hw, line);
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
void display_line_event(core::Core& hw) {
    const uint64_t at = hw.clock.due[kEventLine];
    schedule(hw.clock, kEventLine, at + kCyclesPerLine);
    const int line = hw.mem.io_ports[kPortLine];
    int next = line + 1;
    if (line >= hw.mem.io_ports[kPortLastLine]) {
        next = 0;
        hw.display.frame_end_cycle = at;
        hw.clock.frame_ended = true;
        hw.display.frames_completed.fetch_add(1, std::memory_order_relaxed);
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

void display_reset(core::Core& hw) {
    hw.display.frame_end_cycle = 0;
    // The machine starts in line 1 (the boot code hands over there), so the
    // first frame has no line 0: its first latch decides whether it is drawn
    // (with the frame-skip setting the front end gives after the reset).
    hw.display.skip_counter = kSkipUndecided;
    hw.display.palette_take_count = 0;
    hw.display.palettes_changed = true;
}

int32_t frame_skip_phase(const core::Core& hw) {
    const uint64_t skip = static_cast<uint64_t>(std::max(0, hw.display.frame_skip.load(std::memory_order_relaxed)));
    return static_cast<int32_t>((hw.display.frames_completed.load(std::memory_order_relaxed) + 1) % (skip + 1));
}

void take_sprite_snapshot(core::Core& hw) {
    hw.display.sprite_count = hw.mem.io_ports[io::kPortSpriteCount];
    // The snapshot holds 128 entries; a larger count is clamped to what it holds.
    if (hw.display.sprite_count > kMaxSprites) hw.display.sprite_count = kMaxSprites;
    const uint32_t base = (hw.mem.io_ports[io::kPortSpriteBase] & 0x1Fu) * 512 + hw.mem.io_ports[io::kPortSpriteFirst] * 4u;
    for (int i = 0; i < hw.display.sprite_count; ++i)
        for (int b = 0; b < 4; ++b) hw.display.sprite_snapshot[i][b] = hw.mem.internal_ram[(base + i * 4u + b) & 0xFFFF];
}

// The display's take of the frame so far, rebuilt from the registers and
// RAM as they stand (the palettes after io::rebuild_palettes): each line
// of a drawn frame whose latch has passed gets
// the ports 0x00-0x15 with its own line number, and the sprite table is
// copied again. A state taken between frames (the front ends' states) has
// at most line 0 latched, after which nothing has changed the ports it
// takes, and the sprite copy is taken again at line 140 before the frame
// is drawn, so the frames drawn after a load are those of the run it was
// taken from. A state taken within a frame (at a debugger stop) where the
// game changed these ports or the sprite table after a line's latch draws
// the rest of that one frame with the values as they stood at the save.
void display_after_load(core::Core& hw) {
    hw.display.skip_counter = frame_skip_phase(hw);
    take_sprite_snapshot(hw);
    const int line = hw.mem.io_ports[io::kPortLine];
    // The latch of the current line has passed when the next one due falls
    // in the next line, after this line's end.
    const bool latched = hw.clock.due[kEventDisplayLatch] > hw.clock.due[kEventLine];
    const int taken = std::min(line + (latched ? 1 : 0), kVisibleLines);
    // Every line taken shows the palettes as they stand.
    std::memcpy(hw.display.palette_takes[0], hw.lcd.color_palette, sizeof hw.display.palette_takes[0]);
    hw.display.palette_take_count = 1;
    hw.display.palettes_changed = false;
    std::memset(hw.display.line_palette, 0, sizeof hw.display.line_palette);
    for (int l = 0; l < kVisibleLines; ++l) {
        uint8_t* s = hw.display.line_snapshot[l];
        if (l < taken && hw.display.skip_counter == 0) {
            std::memcpy(s, hw.mem.io_ports, kSnapshotPorts);
            s[io::kPortLine] = static_cast<uint8_t>(l);
        } else {
            std::memset(s, 0, kSnapshotPorts);
        }
    }
}

}  // namespace volarion::io
