// One element of each string instruction MOVS, CMPS, STOS, LODS and SCAS,
// with its own cost, shared by the table handlers, the repeat loops
// (string.cpp) and the threaded run loop. C is core::Core or Local (see
// internal.h).
#pragma once

#include "core/core.h"
#include "core/memory.h"
#include "cpu/alu.h"
#include "cpu/internal.h"

namespace volarion::cpu::ops {

using core::mem_read_byte;
using core::mem_read_word;

// SI is added as a full 16-bit offset to the base that data_base gives for DS. The destination
// below takes its base from seg_base with ES instead, since string instructions fix their
// destination segment.
template <class C>
inline uint32_t source_address(C& c) {
    return data_base(c, DS) + core_of(c).cpu.regs[SI];
}
inline uint32_t dest_address(core::Core& hw) { return seg_base(hw, ES) + hw.cpu.regs[DI]; }

// Moves SI or DI past one element, down when DF is set and up otherwise. The cast wraps the index
// within 16 bits: a word step up from 0xFFFF gives 0x0001, a byte step down from 0 gives 0xFFFF.
// No flag changes, so a comparison's ZF survives for the repeat loop to test.
template <int Size>
inline void step(core::Core& hw, int index) {
    hw.cpu.regs[index] = static_cast<uint16_t>(hw.cpu.regs[index] + (hw.cpu.df ? -Size : Size));
}

// Flags of a - b as CMP sets them.
inline void compare_byte(core::Core& hw, uint32_t a, uint32_t b) { alu_sub<false>(hw, a, b); }
inline void compare_word(core::Core& hw, uint32_t a, uint32_t b) { alu_sub<true>(hw, a, b); }

// --- One element of each string instruction, with its own cost -------------------
template <class C>
[[gnu::always_inline]] inline void movsb(C& c) {
    core::Core& hw = core_of(c);
    // Both addresses must be formed before the steps below change SI and DI.
    core::mem_write_byte(hw, dest_address(hw), mem_read_byte(hw, source_address(c)));
    step<1>(hw, SI);
    step<1>(hw, DI);
    // A repeat loop adds its own extra to this: REP MOVSB with CX = 3 costs 5 + 3 * (5 + 2) = 26
    // cycles.
    cycles_of(c) -= 5;
}
template <class C>
[[gnu::always_inline]] inline void movsw(C& c) {
    core::Core& hw = core_of(c);
    core::mem_write_word(hw, dest_address(hw), mem_read_word(hw, source_address(c)));
    step<2>(hw, SI);
    step<2>(hw, DI);
    cycles_of(c) -= 5;
}
template <class C>
[[gnu::always_inline]] inline void cmpsb(C& c) {
    core::Core& hw = core_of(c);
    // The source element is the minuend: 0x10 at SI against 0x20 at DI borrows and sets CF.
    compare_byte(hw, mem_read_byte(hw, source_address(c)), mem_read_byte(hw, dest_address(hw)));
    step<1>(hw, SI);
    step<1>(hw, DI);
    cycles_of(c) -= 6;
}
template <class C>
[[gnu::always_inline]] inline void cmpsw(C& c) {
    core::Core& hw = core_of(c);
    compare_word(hw, mem_read_word(hw, source_address(c)), mem_read_word(hw, dest_address(hw)));
    step<2>(hw, SI);
    step<2>(hw, DI);
    cycles_of(c) -= 6;
}
template <class C>
[[gnu::always_inline]] inline void stosb(C& c) {
    core::Core& hw = core_of(c);
    core::mem_write_byte(hw, dest_address(hw), reg8(hw, AL));
    step<1>(hw, DI);
    cycles_of(c) -= 3;
}
template <class C>
[[gnu::always_inline]] inline void stosw(C& c) {
    core::Core& hw = core_of(c);
    core::mem_write_word(hw, dest_address(hw), hw.cpu.regs[AX]);
    step<2>(hw, DI);
    cycles_of(c) -= 3;
}
template <class C>
[[gnu::always_inline]] inline void lodsb(C& c) {
    core::Core& hw = core_of(c);
    // Replaces only the low byte of AX; AH keeps its value.
    reg8(hw, AL) = mem_read_byte(hw, source_address(c));
    step<1>(hw, SI);
    cycles_of(c) -= 3;
}
template <class C>
[[gnu::always_inline]] inline void lodsw(C& c) {
    core::Core& hw = core_of(c);
    hw.cpu.regs[AX] = mem_read_word(hw, source_address(c));
    step<2>(hw, SI);
    cycles_of(c) -= 3;
}
template <class C>
[[gnu::always_inline]] inline void scasb(C& c) {
    core::Core& hw = core_of(c);
    compare_byte(hw, reg8(hw, AL), mem_read_byte(hw, dest_address(hw)));
    step<1>(hw, DI);
    cycles_of(c) -= 4;
}
template <class C>
[[gnu::always_inline]] inline void scasw(C& c) {
    core::Core& hw = core_of(c);
    // DI steps even on a match, so REPNE SCASW with CX = 5 that matches the second word ends with
    // CX = 3 and DI one word beyond the match (DF clear).
    compare_word(hw, hw.cpu.regs[AX], mem_read_word(hw, dest_address(hw)));
    step<2>(hw, DI);
    cycles_of(c) -= 4;
}

}  // namespace volarion::cpu::ops
