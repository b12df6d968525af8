#include "core/save_state.h"

#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/banks.h"
#include "io/display_timing.h"
#include "io/dma.h"
#include "io/eeprom.h"
#include "io/interrupts.h"
#include "io/keypad.h"
#include "io/lcd.h"
#include "io/port_map.h"
#include "io/ports.h"
#include "io/serial.h"
#include "io/timers.h"
#include "io/sound_dma.h"
#include "sound/sound.h"
#include "video/renderer.h"

namespace volarion::core {

namespace {

bool is_flag(uint32_t v) { return v <= 1; }

// The CPU between two instructions. What only lives inside one instruction
// (the segment override of a prefix, the effective address, the budget)
// is not saved: a state is taken between frames,
// where none of it is live.
template <class Io>
void serialize_cpu(cpu::CpuState& c, Io& io) {
    io(c.regs);
    // The flags as six separate words (see cpu.h): any value is a flag.
    cpu::SignZeroParitySources szp{};
    cpu::OverflowAuxSources oa{};
    int32_t cf = 0;
    if constexpr (!Io::loading) {
        szp = cpu::sign_zero_parity_sources(c);
        oa = cpu::overflow_aux_sources(c);
        cf = c.cf_src & 0x10000;
    }
    io(szp.sf);
    io(oa.af);
    io(oa.of);
    io(szp.zf);
    io(cf);
    io(szp.pf);
    if constexpr (Io::loading) {
        c.cf_src = cf != 0 ? 0x10000 : 0;
        cpu::set_sign_zero_parity_sources(c, szp);
        cpu::set_overflow_aux_sources(c, oa);
    }
    io(c.tf);
    io.check(is_flag(c.tf), "cpu: trap flag");
    io(c.if_flag);
    io.check(is_flag(c.if_flag), "cpu: interrupt flag");
    io(c.df);
    io.check(is_flag(c.df), "cpu: direction flag");
    io(c.halted);
    io.check(is_flag(c.halted), "cpu: halted");
    io(c.aux_words);
    io(c.idle_skip_inhibit);
    io.check(is_flag(c.idle_skip_inhibit), "cpu: idle_skip_inhibit");
    io(c.repeat_resume);
    io.check(is_flag(c.repeat_resume), "cpu: repeat_resume");
    // The multiplier's CF, which the next divide may repeat (cpu.h).
    io(c.mul_carry);
    io.check(is_flag(c.mul_carry), "cpu: multiplier carry");
    // The code word whose fetch waits are already counted (cpu.h): the
    // next instruction in that word waits no more for it. It outlives the
    // frame, so a state that dropped it would charge that word's wait twice.
    io(c.counted_code_word);
    // Counted from CS * 16 + IP unwrapped: up to 0x10FFEF and an instruction.
    io.check(c.counted_code_word < 0x88000 || c.counted_code_word == 0xFFFFFFFF, "cpu: counted_code_word");
}

void cpu_after_load(cpu::CpuState& c) {
    c.seg_override_active = 0;
    c.seg_override_base = 0;
    c.cycles_left = 0;
}

template <class Io>
void serialize_memory(Memory& mem, Io& io) {
    io.bytes(mem.internal_ram, sizeof mem.internal_ram);
    // The ports the port array holds, one by one, so that a field walker
    // sets each (the blocks with their own structs save their registers in
    // their sections).
    for (uint32_t p = 0; p < 0x100; ++p)
        if (io::port_in_array(p)) io(mem.io_ports[p]);
    // The palettes in use, the shade pool and the wave area's place follow
    // from the ports and RAM (memory_after_load): not saved.
}

// Everything derived from the ports, the registers and RAM that a state
// does not hold: the banks' blocks, the LCD's palettes in use with their host
// colours and its screen maps, and the sound block's wave area.
void memory_after_load(Core& hw, int32_t sram_block) {
    Memory& mem = hw.mem;
    const uint8_t* ports = mem.io_ports;
    io::map_banks(hw, sram_block);
    io::rebuild_palettes(hw);
    io::map_base_write(hw, io::kPortMapBase, ports[io::kPortMapBase]);
    hw.wave_area.base = ports[io::kPortWaveBase] * 64;
    hw.banks.bank_switch_step = false;
}

template <class Io>
void serialize_save_memory(Core& hw, Io& io) {
    const size_t block = static_cast<size_t>(std::min<int32_t>(hw.banks.sram_size, 65536));
    for (int32_t j = 0; j < hw.banks.sram_bank_count; ++j) io.bytes(hw.banks.sram_banks[j], block);
}

// The clock and the scheduler. The frame-skip phase, the
// nearest event and what the display took of the frame's lines so far (its
// per-line registers and its copy of the sprite table) are derived
// (scheduler_after_load).
template <class Io>
void serialize_scheduler(Core& hw, Io& io) {
    Clock& clock = hw.clock;
    io(clock.budget_end);
    // A state is taken between instructions, normally with every event due
    // handled: each event due after the counter, the line events within a
    // line, the serial port's within one byte at the slowest rate, or never.
    // An event may also stand overdue: a state taken where an instruction's
    // overrun (a long DMA) or an interrupt entry moved the counter past it
    // before it was handled is a good state, and the next run handles it
    // first. The run loop handles the events after an entry, so the states
    // it saves have none overdue, but the bound is what a run can pass,
    // kMaxFrameCycles: the handling loop then catches up within
    // kMaxFrameCycles / kCyclesPerLine steps. One further back is refused.
    for (int k = 0; k < kEventCount; ++k) {
        io(clock.due[k]);
        const uint64_t due = clock.due[k];
        const uint64_t limit = k == kEventSerial     ? kMaxFrameCycles
                               : k == kEventSoundDma ? io::kSoundDmaMaxWait
                                                     : static_cast<uint64_t>(kCyclesPerLine);
        const bool may_be_never = k == kEventSerial || k == kEventSoundDma;
        const bool ahead = due > clock.budget_end && due - clock.budget_end <= limit;
        const bool overdue = due <= clock.budget_end && clock.budget_end - due <= kMaxFrameCycles;
        if (!io.check(ahead || overdue || (may_be_never && due == kNever), "clock: event due")) break;
    }
}

void scheduler_after_load(Core& hw) {
    schedule(hw.clock, kEventLine, hw.clock.due[kEventLine]);
    hw.clock.frame_ended = false;
    io::display_after_load(hw);
}

template <class Io>
void serialize_video(Core& hw, Io& io) {
    // The LCD's last picture: any RGB565 value is a colour.
    io.words(hw.video.frame_buffer, std::size(hw.video.frame_buffer));
}

template <class Io>
void serialize_sections(Core& hw, Io& io) {
    int32_t sram_block = 0;
    if constexpr (!Io::loading) sram_block = io::sram_block_of(hw);
    io.section("CPU ", [&] { serialize_cpu(hw.cpu, io); });
    io.section("MEM ", [&] { serialize_memory(hw.mem, io); });
    io.section("SYS ", [&] { io::serialize(hw.system, io); });
    io.section("SAVE", [&] { serialize_save_memory(hw, io); });
    io.section("IRQ ", [&] { hw.irq.serialize(io); });
    io.section("TIMR", [&] { hw.timers.serialize(io); });
    io.section("DMA ", [&] { hw.dma.serialize(io); });
    io.section("KEYS", [&] { hw.keypad.serialize(io); });
    io.section("SER ", [&] { hw.serial.serialize(io); });
    io.section("EEPR", [&] { hw.eeprom.serialize(io); });
    io.section("BANK", [&] {
        hw.banks.serialize(io);
        io(sram_block);
        io.check(sram_block >= 0 && sram_block < std::max(hw.banks.sram_bank_count, 1), "banks: save block of bank 1");
    });
    io.section("SCHD", [&] { serialize_scheduler(hw, io); });
    io.section("DISP", [&] {
        hw.display.serialize(io);
        io.check(hw.display.frame_end_cycle <= hw.clock.budget_end, "display: frame_end_cycle");
    });
    io.section("VID ", [&] { serialize_video(hw, io); });
    io.section("SND ", [&] {
        hw.sound.serialize(io);
        // The block runs behind the machine's time, never ahead of it.
        io.check(hw.sound.now <= hw.clock.budget_end, "sound: the cycle it has run to");
        hw.sound_dma.serialize(io);
    });
    if constexpr (Io::loading) {
        if (!io.ok()) return;
        cpu_after_load(hw.cpu);
        memory_after_load(hw, sram_block);
        io::system_after_load(hw);
        scheduler_after_load(hw);
        hw.sound.out_count = 0;  // the samples of the frame before the state are not the state's
    }
}

}  // namespace

void serialize_machine(Core& hw, StateWriter& w) { serialize_sections(hw, w); }
void serialize_machine(Core& hw, StateReader& r) { serialize_sections(hw, r); }

}  // namespace volarion::core
