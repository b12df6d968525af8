// String instructions (MOVS, CMPS, STOS, LODS, SCAS, INS, OUTS), their
// repeat loops, and the port instructions IN and OUT.
#include "core/core.h"
#include "cpu/internal.h"
#include "cpu/port_io.h"
#include "cpu/string_ops.h"
#include "io/ports.h"

namespace volarion::cpu {

namespace {

using core::mem_read_byte;
using core::mem_read_word;
using namespace ops;

// INS and OUTS, byte or word: 5 cycles an element (WSTimingTest).
constexpr int32_t kStringPortCycles = 5;

[[gnu::always_inline]] inline void insb(core::Core& hw) {
    core::mem_write_byte(hw, dest_address(hw), io::port_read(hw, hw.cpu.regs[DX]));
    step<1>(hw, DI);
    hw.cpu.cycles_left -= kStringPortCycles;
}
[[gnu::always_inline]] inline void insw(core::Core& hw) {
    // The high byte goes to DI + 1 inside the segment; the port number wraps too.
    const uint32_t es = seg_base(hw, ES);
    const uint16_t di = hw.cpu.regs[DI];
    core::mem_write_byte(hw, es + di, io::port_read(hw, hw.cpu.regs[DX]));
    core::mem_write_byte(hw, es + static_cast<uint16_t>(di + 1),
                         io::port_read(hw, static_cast<uint16_t>(hw.cpu.regs[DX] + 1)));
    step<2>(hw, DI);
    hw.cpu.cycles_left -= kStringPortCycles;
}
[[gnu::always_inline]] inline void outsb(core::Core& hw) {
    io::port_write(hw, hw.cpu.regs[DX], mem_read_byte(hw, source_address(hw)));
    step<1>(hw, SI);
    hw.cpu.cycles_left -= kStringPortCycles;
}
[[gnu::always_inline]] inline void outsw(core::Core& hw) {
    // The high byte comes from SI + 1 inside the segment; the port number wraps.
    const uint32_t base = data_base(hw, DS);
    const uint16_t si = hw.cpu.regs[SI];
    const uint8_t lo = mem_read_byte(hw, base + si);
    const uint8_t hi = mem_read_byte(hw, base + static_cast<uint16_t>(si + 1));
    const uint16_t dx = hw.cpu.regs[DX];
    io::port_write(hw, dx, lo);
    io::port_write(hw, static_cast<uint16_t>(dx + 1), hi);
    step<2>(hw, SI);
    hw.cpu.cycles_left -= kStringPortCycles;
}

// --- Port instructions -------------------------------------------------------------
void out_imm_al(core::Core& hw) {
    io::port_write(hw, fetch_byte(hw), reg8(hw, AL));
    hw.cpu.cycles_left -= kPortImmediateCycles;
}
void out_imm_ax(core::Core& hw) {
    const uint32_t port = fetch_byte(hw);
    io::port_write(hw, port, reg8(hw, AL));
    io::port_write(hw, port + 1, reg8(hw, AH));
    hw.cpu.cycles_left -= kPortImmediateCycles;
}
void out_dx_al(core::Core& hw) {
    io::port_write(hw, hw.cpu.regs[DX], reg8(hw, AL));
    hw.cpu.cycles_left -= kPortDxCycles;
}
void out_dx_ax(core::Core& hw) {
    const uint32_t port = hw.cpu.regs[DX];
    io::port_write(hw, port, reg8(hw, AL));
    io::port_write(hw, port + 1, reg8(hw, AH));
    hw.cpu.cycles_left -= kPortDxCycles;
}

// --- Repeat loops --------------------------------------------------------------------
enum EndWhen : uint8_t { kNever, kZfClear, kZfSet };

template <EndWhen When>
inline bool ends(core::Core& hw) {
    if constexpr (When == kZfClear) return !flag_zf(hw);
    if constexpr (When == kZfSet) return flag_zf(hw);
    return false;
}

// Every repeat loop runs element by element against the budget: when the
// budget ends (an event is due) it stops between elements and leaves IP on
// the first prefix with the remaining count in CX, so that events and
// interrupts are taken between elements. Going on after an event it pays no
// base cost again (repeat_resume); after an interrupt's IRET it starts again
// whole. A count of 65535 never holds the machine.
template <Handler Body, int Base, int Extra, EndWhen When>
void repeat_budgeted(core::Core& hw, uint16_t start_ip) {
    if (!hw.cpu.repeat_resume) hw.cpu.cycles_left -= Base;
    hw.cpu.repeat_resume = 0;
    if (hw.cpu.regs[CX] == 0) return;
    for (;;) {
        if (hw.cpu.cycles_left < 0) {
            hw.cpu.regs[IP] = start_ip;
            hw.cpu.repeat_resume = 1;
            return;
        }
        Body(hw);
        hw.cpu.cycles_left -= Extra;
        hw.cpu.regs[CX] = static_cast<uint16_t>(hw.cpu.regs[CX] - 1);
        if (hw.cpu.regs[CX] == 0 || ends<When>(hw)) return;
    }
}

// Builds repeat_loop_table: the loop of each repeat prefix (F3, F2)
// for each string opcode.
struct RepeatLoops {
    RepeatLoopTable loop{};

    template <int Op, Handler Body, int RepExtra, bool Compare, int RepneExtra>
    void add() {
        if constexpr (Compare) {
            loop[kRepeatF3][Op] = repeat_budgeted<Body, 5, RepExtra, kZfClear>;
            loop[kRepeatF2][Op] = repeat_budgeted<Body, 5, RepneExtra, kZfSet>;
        } else {
            loop[kRepeatF3][Op] = repeat_budgeted<Body, 5, RepExtra, kNever>;
            loop[kRepeatF2][Op] = repeat_budgeted<Body, 2, 0, kNever>;
        }
    }

    // The extra cycles of each repeated element over the single instruction,
    // from WSTimingTest's rows of 1 and of 1000 elements under F3 (and F2
    // for the comparisons): INS and OUTS 6 an element, MOVS 7, CMPS 10 under
    // REPE and REPNE alike, STOS and LODS 6, SCAS 9.
    RepeatLoops() {
        add<0x6C, insb, 1, false, 0>();
        add<0x6D, insw, 1, false, 0>();
        add<0x6E, outsb, 1, false, 0>();
        add<0x6F, outsw, 1, false, 0>();
        add<0xA4, movsb<core::Core>, 2, false, 0>();
        add<0xA5, movsw<core::Core>, 2, false, 0>();
        add<0xA6, cmpsb<core::Core>, 4, true, 4>();
        add<0xA7, cmpsw<core::Core>, 4, true, 4>();
        add<0xAA, stosb<core::Core>, 3, false, 0>();
        add<0xAB, stosw<core::Core>, 3, false, 0>();
        add<0xAC, lodsb<core::Core>, 3, false, 0>();
        add<0xAD, lodsw<core::Core>, 3, false, 0>();
        add<0xAE, scasb<core::Core>, 5, true, 5>();
        add<0xAF, scasw<core::Core>, 5, true, 5>();
    }
};

}  // namespace

const RepeatLoopTable repeat_loop_table = RepeatLoops().loop;

void install_string(OpcodeTable& table) {
    table[0x6C] = insb;
    table[0x6D] = insw;
    table[0x6E] = outsb;
    table[0x6F] = outsw;
    table[0xA4] = movsb<core::Core>;
    table[0xA5] = movsw<core::Core>;
    table[0xA6] = cmpsb<core::Core>;
    table[0xA7] = cmpsw<core::Core>;
    table[0xAA] = stosb<core::Core>;
    table[0xAB] = stosw<core::Core>;
    table[0xAC] = lodsb<core::Core>;
    table[0xAD] = lodsw<core::Core>;
    table[0xAE] = scasb<core::Core>;
    table[0xAF] = scasw<core::Core>;
    table[0xE4] = ops::in_al_imm<core::Core>;
    table[0xE5] = ops::in_ax_imm<core::Core>;
    table[0xE6] = out_imm_al;
    table[0xE7] = out_imm_ax;
    table[0xEC] = ops::in_al_dx<core::Core>;
    table[0xED] = ops::in_ax_dx<core::Core>;
    table[0xEE] = out_dx_al;
    table[0xEF] = out_dx_ax;
}

}  // namespace volarion::cpu
