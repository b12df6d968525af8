// Bodies of the plain moves (88-8B, A0-A3, B0-BF, C6, C7), LEA (8D) and of PUSH/POP of
// a word register (50-5F), shared by the table handlers (transfer.cpp) and
// the threaded run loop. C is core::Core or Local (see internal.h); m is the
// ModRM byte, already fetched.
#pragma once

#include "core/core.h"
#include "cpu/internal.h"

namespace volarion::cpu::ops {

// The table lookups take the whole ModRM byte as their index, so neither the reg nor the r/m field
// is masked out here. 88 C1, for example, copies AL to CL.
template <class C>
[[gnu::always_inline]] inline void mov_rm8_r8(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    // From 0xC0 up both mod bits are set and r/m names a register, so there is no address to work
    // out.
    if (m >= 0xC0)
        reg8(hw, hw.cpu.modrm_rm_byte[m]) = reg_byte_of(hw, m);
    else
        core::mem_write_byte(hw, operand_address(c, m), reg_byte_of(hw, m));
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_rm16_r16(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    if (m >= 0xC0)
        hw.cpu.regs[hw.cpu.modrm_rm_word[m]] = reg_word_of(hw, m);
    else
        core::mem_write_word(hw, operand_address(c, m), reg_word_of(hw, m));
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_r8_rm8(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    reg_byte_of(hw, m) = read_rm_byte(c, m);
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_r16_rm16(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    reg_word_of(hw, m) = read_rm_word(c, m);
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_al_moffs(C& c) {
    core::Core& hw = core_of(c);
    // The offset follows the opcode directly, with no ModRM byte, so it is the next word of the
    // instruction stream.
    const uint16_t offset = fetch_word(c);
    reg8(hw, AL) = core::mem_read_byte(hw, data_base(c, DS) + offset);
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_ax_moffs(C& c) {
    core::Core& hw = core_of(c);
    const uint16_t offset = fetch_word(c);
    // With offset 0xFFFF the low byte comes from base + 0xFFFF and the high byte from base + 0,
    // since the cast cuts 0x10000 to 0.
    const uint32_t base = data_base(c, DS);
    // The word wraps inside the segment.
    hw.cpu.regs[AX] = static_cast<uint16_t>(core::mem_read_byte(hw, base + offset) |
                                           (core::mem_read_byte(hw, base + static_cast<uint16_t>(offset + 1)) << 8));
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_moffs_al(C& c) {
    core::Core& hw = core_of(c);
    const uint16_t offset = fetch_word(c);
    core::mem_write_byte(hw, data_base(c, DS) + offset, reg8(hw, AL));
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_moffs_ax(C& c) {
    core::Core& hw = core_of(c);
    const uint16_t offset = fetch_word(c);
    // Stored as two bytes, low one first, for the same wrap as in the load: at offset 0xFFFF AH
    // goes to base + 0.
    const uint32_t base = data_base(c, DS);
    core::mem_write_byte(hw, base + offset, reg8(hw, AL));
    core::mem_write_byte(hw, base + static_cast<uint16_t>(offset + 1), reg8(hw, AH));
    cycles_of(c) -= 1;
}
template <int Offset, class C>
[[gnu::always_inline]] inline void mov_r8_imm(C& c) {
    reg8(core_of(c), Offset) = fetch_byte(c);
    cycles_of(c) -= 1;
}
template <int Index, class C>
[[gnu::always_inline]] inline void mov_r16_imm(C& c) {
    core_of(c).cpu.regs[Index] = fetch_word(c);
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_rm8_imm(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    if (m >= 0xC0) {
        reg8(hw, hw.cpu.modrm_rm_byte[m]) = fetch_byte(c);
    } else {
        // The address comes first, in its own statement: any displacement bytes stand before the
        // immediate, and C++ leaves the order of call arguments open.
        const uint32_t a = operand_address(c, m);
        core::mem_write_byte(hw, a, fetch_byte(c));
    }
    cycles_of(c) -= 1;
}
template <class C>
[[gnu::always_inline]] inline void mov_rm16_imm(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    if (m >= 0xC0) {
        hw.cpu.regs[hw.cpu.modrm_rm_word[m]] = fetch_word(c);
    } else {
        // Same order as in the byte form: displacement first, then the immediate word.
        const uint32_t a = operand_address(c, m);
        core::mem_write_word(hw, a, fetch_word(c));
    }
    cycles_of(c) -= 1;
}

// Nothing is read from memory: any_form_address is called for the ea_offset it leaves behind,
// which has no segment base in it. With BX = 0x1000 and SI = 0x20, LEA AX,[BX+SI] gives 0x1020.
template <class C>
[[gnu::always_inline]] inline void lea(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    // A register form loads the offset of its own address mode.
    any_form_address(c, m);
    reg_word_of(hw, m) = hw.cpu.ea_offset;
    two_register_rebate(c, m);
    cycles_of(c) -= 1;
}

template <int Index, class C>
[[gnu::always_inline]] inline void push_r16(C& c) {
    core::Core& hw = core_of(c);
    // PUSH SP stores the already decremented SP.
    hw.cpu.regs[SP] = static_cast<uint16_t>(hw.cpu.regs[SP] - 2);
    // The cast above wraps SP inside the stack segment: a push with SP = 0 writes at SS:FFFE.
    core::mem_write_word(hw, seg_base(hw, SS) + hw.cpu.regs[SP], hw.cpu.regs[Index]);
    cycles_of(c) -= 1;
}
template <int Index, class C>
[[gnu::always_inline]] inline void pop_r16(C& c) {
    core::Core& hw = core_of(c);
    // The word is held in v so that the register write comes after pop has finished with SP.
    const uint16_t v = pop(hw);
    hw.cpu.regs[Index] = v;  // POP SP: SP is the popped word
    cycles_of(c) -= 1;
}

}  // namespace volarion::cpu::ops
