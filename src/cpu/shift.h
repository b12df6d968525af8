// Bodies of group 2: rotates and shifts of a byte or word operand by 1 (D0,
// D1), by CL (D2, D3) or by an immediate count (C0, C1), shared by the table
// handlers (shift.cpp) and the threaded run loop. C is core::Core or Local
// (see internal.h); m is the ModRM byte, already fetched.
//
// The V30MZ writes the same flags whatever the count (measured on the
// console, every count 0-31 of every byte):
// - the count is taken modulo 32; a count of 0 moves nothing and keeps CF;
//   otherwise CF is the last bit shifted out (0 once every bit has gone out
//   of SHL or SHR, the sign for SAR);
// - OF is CF XOR the top bit of the result for ROL, RCL and SHL, and the two
//   top bits of the result XORed for ROR, RCR, SHR and SAR (so SHR by 1 gives
//   the old top bit, SAR by 1 or more gives 0), also for a count of 0;
// - the shifts set SF, ZF and PF from the result (also for a count of 0) and
//   always clear AF; the rotates leave SF, ZF, PF and AF alone;
// - the reg field 6 form clears its operand and leaves every flag alone.
#pragma once

#include "core/core.h"
#include "cpu/alu.h"
#include "cpu/internal.h"

namespace volarion::cpu::ops {

enum ShiftOp : int { kRol = 0, kRor, kRcl, kRcr, kShl, kShr, kClear, kSar };

// The result of shifting or rotating v by n (0-31) with the operation op,
// with the flags written as the chip writes them.
template <bool Word>
[[gnu::always_inline]] inline uint32_t shift_rotate(core::Core& hw, int op, uint32_t v, int n) {
    using W = Width<Word>;
    constexpr int kBits = W::kBits;
    uint32_t r;
    bool cf = flag_cf(hw);
    switch (op) {
        case kRol: {
            const int k = n & (kBits - 1);
            r = k == 0 ? v : ((v << k) | (v >> (kBits - k))) & W::kMask;
            if (n != 0) cf = (r & 1) != 0;
            set_cf(hw, cf);
            set_of(hw, cf != ((r & W::kSign) != 0));
            return r;
        }
        case kRor: {
            const int k = n & (kBits - 1);
            r = k == 0 ? v : ((v >> k) | (v << (kBits - k))) & W::kMask;
            if (n != 0) cf = (r & W::kSign) != 0;
            set_cf(hw, cf);
            set_of(hw, ((r ^ (r << 1)) & W::kSign) != 0);
            return r;
        }
        case kRcl: {
            // A rotate through the kBits + 1 bits of CF and the operand.
            uint32_t t = v | (cf ? W::kCarry : 0u);
            const int k = n % (kBits + 1);
            if (k != 0) t = ((t << k) | (t >> (kBits + 1 - k))) & (W::kCarry | W::kMask);
            r = t & W::kMask;
            cf = (t & W::kCarry) != 0;
            set_cf(hw, cf);
            set_of(hw, cf != ((r & W::kSign) != 0));
            return r;
        }
        case kRcr: {
            uint32_t t = v | (cf ? W::kCarry : 0u);
            const int k = n % (kBits + 1);
            if (k != 0) t = ((t >> k) | (t << (kBits + 1 - k))) & (W::kCarry | W::kMask);
            r = t & W::kMask;
            set_cf(hw, (t & W::kCarry) != 0);
            set_of(hw, ((r ^ (r << 1)) & W::kSign) != 0);
            return r;
        }
        case kShl: {
            // Bit kBits of v << n is the last bit out (0 once n exceeds kBits).
            const uint64_t t = static_cast<uint64_t>(v) << n;
            r = static_cast<uint32_t>(t) & W::kMask;
            if (n != 0) cf = ((t >> kBits) & 1) != 0;
            set_cf(hw, cf);
            set_of_af(hw, cf != ((r & W::kSign) != 0), false);
            set_szp<Word>(hw, r);
            return r;
        }
        case kShr: {
            if (n != 0) {
                const uint32_t t = n > kBits ? 0u : v >> (n - 1);
                cf = (t & 1) != 0;
                r = t >> 1;
            } else {
                r = v;
            }
            set_cf(hw, cf);
            set_of_af(hw, ((r ^ (r << 1)) & W::kSign) != 0, false);
            set_szp<Word>(hw, r);
            return r;
        }
        case kSar: {
            if (n != 0) {
                const int32_t sv = Word ? static_cast<int32_t>(static_cast<int16_t>(v))
                                        : static_cast<int32_t>(static_cast<int8_t>(v));
                // Past the width every bit is the sign.
                const int32_t t = sv >> (n > kBits ? kBits : n - 1);
                cf = (t & 1) != 0;
                r = static_cast<uint32_t>(t >> 1) & W::kMask;
            } else {
                r = v;
            }
            set_cf(hw, cf);
            set_of_af(hw, ((r ^ (r << 1)) & W::kSign) != 0, false);
            set_szp<Word>(hw, r);
            return r;
        }
        default:  // kClear
            return 0;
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
    write_operand<Word>(c, m, shift_rotate<Word>(core_of(c), (m & 0x38) >> 3, v, 1));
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
    write_operand<Word>(c, m, shift_rotate<Word>(hw, op, v, n));
}

}  // namespace volarion::cpu::ops
