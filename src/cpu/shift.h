// Bodies of group 2: rotates and shifts of a byte or word operand by 1 (D0,
// D1), by CL (D2, D3) or by an immediate count (C0, C1), shared by the table
// handlers (shift.cpp) and the threaded run loop. C is core::Core or Local
// (see internal.h); m is the ModRM byte, already fetched.
#pragma once

#include "core/core.h"
#include "cpu/alu.h"
#include "cpu/internal.h"

namespace volarion::cpu::ops {

enum ShiftOp : int { kRol = 0, kRor, kRcl, kRcr, kShl, kShr, kNone, kSar };

// OF after a shift or rotate by one: the top bit of the result XOR CF for
// ROL, RCL and SHL; the two top bits of the result XORed for ROR and RCR;
// the operand's old top bit for SHR; 0 for SAR. Each of these is the
// change of the top bit between operand and result.
template <bool Word>
inline int32_t overflow_of_one_bit(uint32_t v, uint32_t r) {
    return static_cast<int32_t>((r ^ v) & Width<Word>::kSign);
}

// Shift by one (D0, D1). Returns false for the operation that does nothing.
template <bool Word>
[[gnu::always_inline]] inline bool shift_once(core::Core& hw, int op, uint32_t v, uint32_t& r) {
    using W = Width<Word>;
    bool sets_af = false;  // SHL and SHR set AF; the rotates leave it alone
    switch (op) {
        case kRol:
            r = ((v << 1) | (v >> (W::kBits - 1))) & W::kMask;
            set_cf(hw, (v & W::kSign) != 0);
            break;
        case kRor:
            r = (v >> 1) | ((v & 1) << (W::kBits - 1));
            set_cf(hw, (v & 1) != 0);
            break;
        case kRcl: {
            const uint32_t t = (v << 1) | (flag_cf(hw) ? 1u : 0u);
            r = t & W::kMask;
            set_cf(hw, (t & W::kCarry) != 0);
            break;
        }
        case kRcr:
            r = (v >> 1) | (flag_cf(hw) ? W::kSign : 0u);
            set_cf(hw, (v & 1) != 0);
            break;
        case kShl: {
            const uint32_t t = v << 1;
            r = t & W::kMask;
            set_cf(hw, (t & W::kCarry) != 0);
            set_szp<Word>(hw, r);
            sets_af = true;
            break;
        }
        case kShr:
            r = v >> 1;
            set_cf(hw, (v & 1) != 0);
            set_szp<Word>(hw, r);
            sets_af = true;
            break;
        case kSar:
            r = (v >> 1) | (v & W::kSign);
            set_cf(hw, (v & 1) != 0);
            set_szp<Word>(hw, r);
            // The word form sets AF, the byte form leaves it alone.
            if constexpr (Word)
                set_of_af(hw, false, true);
            else
                set_of(hw, false);
            return true;
        default:
            return false;
    }
    const bool of = overflow_of_one_bit<Word>(v, r) != 0;
    if (sets_af)
        set_of_af(hw, of, true);
    else
        set_of(hw, of);
    return true;
}

// Shift by n = 1..31 (D2, D3, C0, C1). A count of 1 sets OF as the
// shift by one does; a larger count leaves it alone (the CPU does not
// define it). The rotates set only CF and run one bit at a time.
template <bool Word>
bool shift_count(core::Core& hw, int op, uint32_t v, int n, uint32_t& r) {
    using W = Width<Word>;
    switch (op) {
        case kRol:
            for (int i = 0; i < n; ++i) {
                const uint32_t out = (v & W::kSign) ? 1u : 0u;
                v = ((v << 1) | out) & W::kMask;
                set_cf(hw, out != 0);
            }
            r = v;
            return true;
        case kRor:
            for (int i = 0; i < n; ++i) {
                const uint32_t out = v & 1;
                v = (v >> 1) | (out << (W::kBits - 1));
                set_cf(hw, out != 0);
            }
            r = v;
            return true;
        case kRcl:
            for (int i = 0; i < n; ++i) {
                const uint32_t t = (v << 1) | (flag_cf(hw) ? 1u : 0u);
                set_cf(hw, (t & W::kCarry) != 0);
                v = t & W::kMask;
            }
            r = v;
            return true;
        case kRcr:
            for (int i = 0; i < n; ++i) {
                const uint32_t out = v & 1;
                v = (v >> 1) | (flag_cf(hw) ? W::kSign : 0u);
                set_cf(hw, out != 0);
            }
            r = v;
            return true;
        case kShl: {
            // Bit W of v << n is bit W - n of v, and 0 once n exceeds W.
            const uint32_t t = v << n;
            r = t & W::kMask;
            set_cf(hw, (t & W::kCarry) != 0);
            set_szp<Word>(hw, r);
            set_af(hw, true);
            return true;
        }
        case kShr: {
            const uint32_t t = v >> (n - 1);
            set_cf(hw, (t & 1) != 0);
            r = t >> 1;
            set_szp<Word>(hw, r);
            set_af(hw, true);
            return true;
        }
        case kSar: {
            const int32_t sv = Word ? static_cast<int32_t>(static_cast<int16_t>(v))
                                    : static_cast<int32_t>(static_cast<int8_t>(v));
            const int32_t t = sv >> (n - 1);
            set_cf(hw, (t & 1) != 0);
            r = static_cast<uint32_t>(t >> 1) & W::kMask;
            set_szp<Word>(hw, r);
            return true;
        }
        default:
            return false;
    }
}

template <bool Word, class C>
[[gnu::always_inline]] inline uint32_t read_operand(C& c, uint8_t m) {
    if constexpr (Word)
        return read_rm_word(c, m);
    else
        return read_rm_byte(c, m);
}

template <bool Word, class C>
[[gnu::always_inline]] inline void write_operand(C& c, uint8_t m, uint32_t r) {
    if constexpr (Word)
        write_rm_word(c, m, static_cast<uint16_t>(r));
    else
        write_rm_byte(c, m, static_cast<uint8_t>(r));
}

// D0, D1.
template <bool Word, class C>
[[gnu::always_inline]] inline void shift_by_one(C& c, uint8_t m) {
    const uint32_t v = read_operand<Word>(c, m);
    cycles_of(c) -= m >= 0xC0 ? 1 : 3;
    uint32_t r = 0;
    if (shift_once<Word>(core_of(c), (m & 0x38) >> 3, v, r)) write_operand<Word>(c, m, r);
}

// D2, D3 (count in CL) and C0, C1 (immediate count): a fixed cost whatever
// the count (WSTimingTest: ROR [mem],CL takes 5 with CL running through the
// loop counter's low byte).
template <bool Word, bool Immediate, class C>
[[gnu::always_inline]] inline void shift_by_count(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const uint32_t v = read_operand<Word>(c, m);
    const int n = (Immediate ? fetch_byte(c) : reg8(hw, CL)) & 0x1F;
    const int op = (m & 0x38) >> 3;
    cycles_of(c) -= m >= 0xC0 ? 3 : 5;
    if (n == 0) return;
    uint32_t r = 0;
    if (!shift_count<Word>(hw, op, v, n, r)) return;
    if (n == 1) set_of(hw, overflow_of_one_bit<Word>(v, r) != 0);
    write_operand<Word>(c, m, r);
}

}  // namespace volarion::cpu::ops
