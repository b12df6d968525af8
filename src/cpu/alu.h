// Flag-producing arithmetic shared by the instruction handlers: the eight
// two-operand operations and INC/DEC, for bytes and words. Each routine
// takes zero-extended operands, stores the lazy flag sources and returns the
// result (callers truncate it to the operand width).
#pragma once

#include <cstdint>

#include "cpu/internal.h"

namespace volarion::cpu {

// Operation index of opcodes 00-3D (bits 5-3) and of the group 1 reg field.
enum AluOp : int { kAdd = 0, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };

template <bool Word>
struct Width {
    static constexpr uint32_t kMask = Word ? 0xFFFFu : 0xFFu;
    static constexpr uint32_t kSign = Word ? 0x8000u : 0x80u;
    static constexpr uint32_t kCarry = Word ? 0x10000u : 0x100u;
    static constexpr int kBits = Word ? 16 : 8;
};

template <bool Word>
inline void set_szp(core::Core& hw, uint32_t r) {
    if constexpr (Word)
        set_szp_word(hw, r);
    else
        set_szp_byte(hw, r);
}

// ADD and ADC: carry is the incoming carry, 0 or 1. OF and AF follow from
// both operands and the result, so ADC's carry in counts as it does on the
// CPU (0x00 + 0x7F + 1 overflows).
template <bool Word>
inline uint32_t alu_add(core::Core& hw, uint32_t d, uint32_t s, uint32_t carry = 0) {
    using W = Width<Word>;
    const uint32_t r = d + s + carry;
    set_cf_from_result<Word>(hw, r);
    set_of_af_from_carries<Word>(hw, d ^ s ^ r);
    set_szp<Word>(hw, r);
    return r & W::kMask;
}

// SUB, CMP, SBB and NEG (a subtraction from 0): borrow is the incoming
// borrow, 0 or 1.
template <bool Word>
inline uint32_t alu_sub(core::Core& hw, uint32_t d, uint32_t s, uint32_t borrow = 0) {
    using W = Width<Word>;
    // A borrow makes the 32-bit difference wrap, which sets the carry bit.
    const uint32_t r = d - s - borrow;
    set_cf_from_result<Word>(hw, r);
    // The borrows into each bit, as the carries of an addition.
    set_of_af_from_carries<Word>(hw, d ^ s ^ r);
    set_szp<Word>(hw, r);
    return r & W::kMask;
}

template <bool Word>
inline uint32_t alu_logic_result(core::Core& hw, uint32_t r) {
    hw.cpu.cf_src = 0;
    hw.cpu.oa_src = 0;
    set_szp<Word>(hw, r);
    return r & Width<Word>::kMask;
}

template <int Op, bool Word>
inline uint32_t alu(core::Core& hw, uint32_t d, uint32_t s) {
    if constexpr (Op == kAdd) return alu_add<Word>(hw, d, s);
    if constexpr (Op == kOr) return alu_logic_result<Word>(hw, d | s);
    if constexpr (Op == kAdc) return alu_add<Word>(hw, d, s, flag_cf(hw) ? 1u : 0u);
    if constexpr (Op == kSbb) return alu_sub<Word>(hw, d, s, flag_cf(hw) ? 1u : 0u);
    if constexpr (Op == kAnd) return alu_logic_result<Word>(hw, d & s);
    if constexpr (Op == kSub || Op == kCmp) return alu_sub<Word>(hw, d, s);
    if constexpr (Op == kXor) return alu_logic_result<Word>(hw, d ^ s);
    return 0;
}

// Group 1: the operation comes from the ModRM reg field at run time.
template <bool Word>
[[gnu::always_inline]] inline uint32_t alu_dynamic(core::Core& hw, int op, uint32_t d, uint32_t s) {
    switch (op) {
        case kAdd: return alu<kAdd, Word>(hw, d, s);
        case kOr: return alu<kOr, Word>(hw, d, s);
        case kAdc: return alu<kAdc, Word>(hw, d, s);
        case kSbb: return alu<kSbb, Word>(hw, d, s);
        case kAnd: return alu<kAnd, Word>(hw, d, s);
        case kSub: return alu<kSub, Word>(hw, d, s);
        case kXor: return alu<kXor, Word>(hw, d, s);
        case kCmp: return alu<kCmp, Word>(hw, d, s);
        // op is a 3-bit field: with every value a case, the jump table needs
        // no range test.
        default: __builtin_unreachable();
    }
}

// INC and DEC: CF is left alone.
template <bool Word>
inline uint32_t alu_inc(core::Core& hw, uint32_t v) {
    using W = Width<Word>;
    const uint32_t r = v + 1;
    // The carries of v + 1 are v ^ r but for bit 0, which neither flag reads.
    set_of_af_from_carries<Word>(hw, v ^ r);
    set_szp<Word>(hw, r);
    return r & W::kMask;
}

template <bool Word>
inline uint32_t alu_dec(core::Core& hw, uint32_t v) {
    using W = Width<Word>;
    const uint32_t r = v - 1;
    set_of_af_from_carries<Word>(hw, v ^ r);
    set_szp<Word>(hw, r);
    return r & W::kMask;
}

}  // namespace volarion::cpu
