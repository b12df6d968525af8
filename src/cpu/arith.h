// Bodies of the two-operand arithmetic and logic instructions (00-3D), group
// 1 (80-83), TEST (84, 85, A8, A9) and INC/DEC of a word register (40-4F),
// shared by the table handlers (arith.cpp) and the threaded run loop. C is
// core::Core or Local (see internal.h); m is the ModRM byte, already fetched.
#pragma once

#include "core/core.h"
#include "cpu/alu.h"
#include "cpu/internal.h"

namespace volarion::cpu::ops {

// True when the top two bits of the ModRM byte are both set, which means r/m names a register. The
// bodies below use it to choose the cycle count.
inline bool is_reg(uint8_t m) { return m >= 0xC0; }

// Form 0: r/m8 op= r8.
template <int Op, class C>
[[gnu::always_inline]] inline void op_rm8_r8(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t s = reg_byte_of(hw, m);
    const uint32_t d = read_rm_byte(c, m);
    const uint32_t r = alu<Op, false>(hw, d, s);
    // CMP is a subtraction kept only for its flags, so its result never reaches the operand.
    if constexpr (Op != kCmp) write_rm_byte(c, m, static_cast<uint8_t>(r));
    // A register operand costs 1 cycle. In memory, CMP only reads and costs 2, while the other
    // operations also write back and cost 3.
    cycles_of(c) -= is_reg(m) ? 1 : (Op == kCmp ? 2 : 3);
}

// Form 1: r/m16 op= r16.
template <int Op, class C>
[[gnu::always_inline]] inline void op_rm16_r16(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t s = reg_word_of(hw, m);
    const uint32_t d = read_rm_word(c, m);
    // The r/m operand is on the left, which matters for SUB, SBB and CMP: 0x0005 - 0x0007 gives
    // 0xFFFE with the carry set.
    const uint32_t r = alu<Op, true>(hw, d, s);
    if constexpr (Op != kCmp) write_rm_word(c, m, static_cast<uint16_t>(r));
    cycles_of(c) -= is_reg(m) ? 1 : (Op == kCmp ? 2 : 3);
}

// Form 2: r8 op= r/m8.
template <int Op, class C>
[[gnu::always_inline]] inline void op_r8_rm8(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t d = reg_byte_of(hw, m);
    const uint32_t s = read_rm_byte(c, m);
    const uint32_t r = alu<Op, false>(hw, d, s);
    if constexpr (Op != kCmp) reg_byte_of(hw, m) = static_cast<uint8_t>(r);
    // The destination is a register, so a memory operand is only read and costs 2 cycles for every
    // operation, CMP or not.
    cycles_of(c) -= is_reg(m) ? 1 : 2;
}

// Form 3: r16 op= r/m16.
template <int Op, class C>
[[gnu::always_inline]] inline void op_r16_rm16(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t d = reg_word_of(hw, m);
    const uint32_t s = read_rm_word(c, m);
    const uint32_t r = alu<Op, true>(hw, d, s);
    if constexpr (Op != kCmp) reg_word_of(hw, m) = static_cast<uint16_t>(r);
    cycles_of(c) -= is_reg(m) ? 1 : 2;
}

// Form 4: AL op= imm8.
template <int Op, class C>
[[gnu::always_inline]] inline void op_al_imm8(C& c) {
    core::Core& hw = core_of(c);
    const uint32_t s = fetch_byte(c);
    const uint32_t r = alu<Op, false>(hw, reg8(hw, AL), s);
    if constexpr (Op != kCmp) reg8(hw, AL) = static_cast<uint8_t>(r);
    // The immediate comes from the instruction stream and no memory operand is involved, so the
    // cost is fixed.
    cycles_of(c) -= 1;
}

// Form 5: AX op= imm16.
template <int Op, class C>
[[gnu::always_inline]] inline void op_ax_imm16(C& c) {
    core::Core& hw = core_of(c);
    const uint32_t s = fetch_word(c);
    const uint32_t r = alu<Op, true>(hw, reg(hw, AX), s);
    if constexpr (Op != kCmp) reg(hw, AX) = static_cast<uint16_t>(r);
    cycles_of(c) -= 1;
}

// Group 1. 80 and 82: r/m8, imm8.
template <class C>
[[gnu::always_inline]] inline void group1_rm8_imm8(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t d = read_rm_byte(c, m);
    // The immediate follows any displacement in the instruction, so it may be fetched only after
    // read_rm_byte has dealt with the operand's address.
    const uint32_t s = fetch_byte(c);
    // The mask keeps op within 0 to 7, which alu_dynamic relies on because its default case is
    // unreachable. For m = 0x3E this gives 7, kCmp.
    const int op = (m & 0x38) >> 3;
    const uint32_t r = alu_dynamic<false>(hw, op, d, s);
    if (op != kCmp) write_rm_byte(c, m, static_cast<uint8_t>(r));
    cycles_of(c) -= is_reg(m) ? 1 : 3;
}

// Group 1 words: 81 with imm16, 83 with imm8 sign-extended to 16 bits.
template <bool SignExtendedByte, class C>
[[gnu::always_inline]] inline void group1_rm16(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t d = read_rm_word(c, m);
    uint32_t s;
    // The byte is widened with its sign, then cut to 16 bits because the ALU routines expect
    // zero-extended operands. 0xFE becomes 0xFFFE, so adding it to 5 gives 0x10003: result 3,
    // carry set. Left at 32 bits, the sign's upper ones would disturb the bits the flags are taken
    // from.
    if constexpr (SignExtendedByte)
        s = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(fetch_byte(c))));
    else
        s = fetch_word(c);
    const int op = (m & 0x38) >> 3;
    const uint32_t r = alu_dynamic<true>(hw, op, d, s);
    if (op != kCmp) write_rm_word(c, m, static_cast<uint16_t>(r));
    cycles_of(c) -= is_reg(m) ? 1 : 3;
}

// TEST is an AND that drops its result: alu_logic_result is called for its flags alone, and it
// clears the sources of CF, OF and AF. Nothing is written back, so a memory operand costs 2
// cycles, as for CMP.
template <class C>
[[gnu::always_inline]] inline void test_rm8_r8(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t s = reg_byte_of(hw, m);
    const uint32_t d = read_rm_byte(c, m);
    alu_logic_result<false>(hw, d & s);
    cycles_of(c) -= is_reg(m) ? 1 : 2;
}

template <class C>
[[gnu::always_inline]] inline void test_rm16_r16(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t s = reg_word_of(hw, m);
    const uint32_t d = read_rm_word(c, m);
    alu_logic_result<true>(hw, d & s);
    cycles_of(c) -= is_reg(m) ? 1 : 2;
}

template <class C>
[[gnu::always_inline]] inline void test_al_imm8(C& c) {
    core::Core& hw = core_of(c);
    const uint32_t s = fetch_byte(c);
    alu_logic_result<false>(hw, reg8(hw, AL) & s);
    cycles_of(c) -= 1;
}

template <class C>
[[gnu::always_inline]] inline void test_ax_imm16(C& c) {
    core::Core& hw = core_of(c);
    const uint32_t s = fetch_word(c);
    alu_logic_result<true>(hw, reg(hw, AX) & s);
    cycles_of(c) -= 1;
}

// alu_inc does not touch the carry source, so a carry from an earlier instruction survives: 0xFFFF
// becomes 0 and CF stays as it was. Using alu_add with 1 here would break that.
template <int R, class C>
[[gnu::always_inline]] inline void inc_reg16(C& c) {
    core::Core& hw = core_of(c);
    reg(hw, R) = static_cast<uint16_t>(alu_inc<true>(hw, reg(hw, R)));
    cycles_of(c) -= 1;
}

// As with INC, CF is kept even when the value wraps: 0 becomes 0xFFFF without setting a borrow.
template <int R, class C>
[[gnu::always_inline]] inline void dec_reg16(C& c) {
    core::Core& hw = core_of(c);
    reg(hw, R) = static_cast<uint16_t>(alu_dec<true>(hw, reg(hw, R)));
    cycles_of(c) -= 1;
}

}  // namespace volarion::cpu::ops
