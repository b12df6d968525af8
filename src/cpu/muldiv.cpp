// One-operand groups F6/F7 (TEST, NOT, NEG, MUL, IMUL, DIV, IDIV) and FE/FF
// (INC, DEC, indirect CALL/JMP, PUSH), the three-operand IMUL (69, 6B), the
// decimal adjustments (27, 2F, 37, 3F, D4, D5), CBW, CWD and SALC.
#include "core/core.h"
#include "cpu/alu.h"
#include "cpu/internal.h"
#include "cpu/refill.h"

namespace volarion::cpu {

namespace {

inline bool is_reg(uint8_t m) { return m >= 0xC0; }

// --- Multiply and divide flags ------------------------------------------------
// MUL and IMUL clear AF, PF and SF and set CF and OF when the product does
// not fit the lower half. IMUL (every form) sets ZF; unsigned MUL sets it on
// the colour console's chip and clears it on the mono console's.
inline void set_multiply_flags(core::Core& hw, bool carry, bool zf) {
    hw.cpu.mul_carry = carry ? 1 : 0;
    set_cf(hw, carry);
    set_of_af(hw, carry, false);
    set_sign_zero_parity(hw, false, zf, false);
}
// Flags of a divide whose own rule gives only ZF (the unsigned divides, the
// word IDIV): AF, PF and SF clear, CF and OF as given.
inline void set_divide_flags(core::Core& hw, bool carry, bool zf) {
    set_cf(hw, carry);
    set_of_af(hw, carry, false);
    set_sign_zero_parity(hw, false, zf, false);
}
// A divide that faults leaves AX (and DX) alone and clears AF, PF and SF;
// the 16/8 forms and AAM keep the multiplier's CF and OF, the 32/16 forms
// clear them. ZF after a fault follows no rule the console's test program
// shows for the divides: Volarion clears it (unverified).
inline void divide_fault(core::Core& hw, bool keeps_mul_carry) {
    set_divide_flags(hw, keeps_mul_carry && hw.cpu.mul_carry != 0, false);
    raise_interrupt(hw, 0);
}
// A divide by 0 faults after the same cycles whatever its width: 17 for
// DIV, 20 for IDIV with a memory operand (WSTimingTest: DIV and IDIV of a
// byte and of a word by a zero in memory); a register divisor 1 fewer, as
// the divides' register forms take (unverified).
constexpr int32_t divide_by_zero_cycles(bool is_signed, bool register_form) {
    return (is_signed ? 20 : 17) - (register_form ? 1 : 0);
}
// ZF of a divide that gives no sign, zero or parity: set when the remainder
// is 0 and the quotient odd.
inline bool divide_zero_flag(uint32_t quotient, uint32_t remainder) { return remainder == 0 && (quotient & 1) != 0; }

// IDIV 16/8 and 32/16 as the chip divides: by magnitudes, the quotient
// taking the sign of dividend XOR divisor and the remainder the dividend's.
// A quotient of magnitude 2^(bits - 1) or more faults (-2^(bits - 1) too).
// Dividing by 0 faults, except the most negative dividend: 0x8000 / 0 gives
// AX = 0x0081 and 0x80000000 / 0 gives DX:AX = 0x00008001, without a fault
// (measured on the console).
struct SignedQuotient {
    bool fault;
    uint32_t quotient, remainder;  // truncated to the width
};
template <int Bits>
SignedQuotient signed_divide(uint32_t dividend, uint32_t divisor) {
    constexpr uint32_t kTop = 1u << (2 * Bits - 1);  // the dividend's sign bit
    constexpr uint32_t kMask = (1u << Bits) - 1;
    const uint32_t dividend_mask = Bits == 16 ? 0xFFFFFFFFu : 0xFFFFu;
    const bool negative_dividend = (dividend & kTop) != 0;
    const bool negative_divisor = (divisor & (1u << (Bits - 1))) != 0;
    if ((divisor & kMask) == 0) {
        if (dividend == kTop) return {false, (1u << (Bits - 1)) | 1u, 0};
        return {true, 0, 0};
    }
    const uint64_t n = negative_dividend ? (static_cast<uint64_t>(~dividend & dividend_mask) + 1) : dividend;
    const uint64_t d = negative_divisor ? ((~divisor & kMask) + 1) : (divisor & kMask);
    if (n >= (d << (Bits - 1))) return {true, 0, 0};
    uint32_t q = static_cast<uint32_t>(n / d);
    uint32_t r = static_cast<uint32_t>(n % d);
    if (negative_dividend != negative_divisor) q = 0u - q;
    if (negative_dividend) r = 0u - r;
    return {false, q & kMask, r & kMask};
}

// --- F6: byte operand ------------------------------------------------------

void group_f6(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    const uint8_t v = read_rm_byte(hw, m);
    const bool r = is_reg(m);
    switch (m & 0x38) {
        case 0x00: {  // TEST r/m8, imm8
            const uint8_t imm = fetch_byte(hw);
            alu_logic_result<false>(hw, static_cast<uint32_t>(v & imm));
            hw.cpu.cycles_left -= r ? 1 : 2;
            break;
        }
        case 0x08:  // undefined: no immediate, no flag or register changed (an immediate after it is unverified)
            hw.cpu.cycles_left -= 1;
            break;
        case 0x10:  // NOT
            write_rm_byte(hw, m, static_cast<uint8_t>(~v));
            hw.cpu.cycles_left -= r ? 1 : 3;
            break;
        case 0x18:  // NEG: every flag as for 0 - v
            write_rm_byte(hw, m, static_cast<uint8_t>(alu_sub<false>(hw, 0, v)));
            hw.cpu.cycles_left -= r ? 1 : 3;
            break;
        case 0x20: {  // MUL: AX = AL * v
            const uint32_t p = static_cast<uint32_t>(reg8(hw, AL)) * v;
            reg(hw, AX) = static_cast<uint16_t>(p);
            set_multiply_flags(hw, p > 0xFF, hw.cpu.mono_chip == 0);
            hw.cpu.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x28: {  // IMUL: AX = AL * v, signed
            const int32_t p = static_cast<int8_t>(reg8(hw, AL)) * static_cast<int8_t>(v);
            reg(hw, AX) = static_cast<uint16_t>(p);
            set_multiply_flags(hw, p < -128 || p > 127, true);
            hw.cpu.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x30: {  // DIV: AL = AX / v, AH = AX % v; CF and OF from the last multiply
            const uint32_t dividend = reg(hw, AX);
            // Every divide that faults for a divisor of 0 takes its cycles
            // first; one whose quotient is too large faults at once.
            const bool fault = (dividend >> 8) >= v;
            if (v == 0)
                hw.cpu.cycles_left -= divide_by_zero_cycles(false, r);
            else if (!fault)
                hw.cpu.cycles_left -= r ? 15 : 16;
            if (fault) {
                divide_fault(hw, true);
                break;
            }
            const uint32_t q = dividend / v;
            const uint32_t rem = dividend % v;
            reg8(hw, AL) = static_cast<uint8_t>(q);
            reg8(hw, AH) = static_cast<uint8_t>(rem);
            set_divide_flags(hw, hw.cpu.mul_carry != 0, divide_zero_flag(q, rem));
            break;
        }
        default: {  // 0x38 IDIV: AL = AX / v, AH = AX % v, signed; SF, ZF, PF from AL
            const SignedQuotient d = signed_divide<8>(reg(hw, AX), v);
            if (d.fault && v == 0)
                hw.cpu.cycles_left -= divide_by_zero_cycles(true, r);
            else if (!d.fault)
                hw.cpu.cycles_left -= r ? 17 : 18;
            if (d.fault) {
                divide_fault(hw, true);
                break;
            }
            reg8(hw, AL) = static_cast<uint8_t>(d.quotient);
            reg8(hw, AH) = static_cast<uint8_t>(d.remainder);
            alu_logic_result<false>(hw, d.quotient);
            break;
        }
    }
}

// --- F7: word operand ------------------------------------------------------

void group_f7(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    const uint16_t v = read_rm_word(hw, m);
    const bool r = is_reg(m);
    switch (m & 0x38) {
        case 0x00: {  // TEST r/m16, imm16
            const uint16_t imm = fetch_word(hw);
            alu_logic_result<true>(hw, static_cast<uint32_t>(v & imm));
            hw.cpu.cycles_left -= r ? 1 : 2;
            break;
        }
        case 0x08:  // undefined: as F6 /1
            hw.cpu.cycles_left -= 1;
            break;
        case 0x10:  // NOT
            write_rm_word(hw, m, static_cast<uint16_t>(~v));
            hw.cpu.cycles_left -= r ? 1 : 3;
            break;
        case 0x18:  // NEG: every flag as for 0 - v
            write_rm_word(hw, m, static_cast<uint16_t>(alu_sub<true>(hw, 0, v)));
            hw.cpu.cycles_left -= r ? 1 : 3;
            break;
        case 0x20: {  // MUL: DX:AX = AX * v
            const uint32_t p = static_cast<uint32_t>(reg(hw, AX)) * static_cast<uint32_t>(v);
            reg(hw, AX) = static_cast<uint16_t>(p);
            reg(hw, DX) = static_cast<uint16_t>(p >> 16);
            set_multiply_flags(hw, p > 0xFFFF, hw.cpu.mono_chip == 0);
            hw.cpu.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x28: {  // IMUL: DX:AX = AX * v, signed
            const int32_t p = static_cast<int16_t>(reg(hw, AX)) * static_cast<int16_t>(v);
            const uint32_t u = static_cast<uint32_t>(p);
            reg(hw, AX) = static_cast<uint16_t>(u);
            reg(hw, DX) = static_cast<uint16_t>(u >> 16);
            set_multiply_flags(hw, p < -32768 || p > 32767, true);
            hw.cpu.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x30: {  // DIV: AX = DX:AX / v, DX = DX:AX % v
            const bool fault = reg(hw, DX) >= v;
            if (v == 0)
                hw.cpu.cycles_left -= divide_by_zero_cycles(false, r);
            else if (!fault)
                hw.cpu.cycles_left -= r ? 23 : 24;
            if (fault) {
                divide_fault(hw, false);
                break;
            }
            const uint32_t dividend = (static_cast<uint32_t>(reg(hw, DX)) << 16) | reg(hw, AX);
            const uint32_t q = dividend / v;
            const uint32_t rem = dividend % v;
            reg(hw, AX) = static_cast<uint16_t>(q);
            reg(hw, DX) = static_cast<uint16_t>(rem);
            set_divide_flags(hw, false, divide_zero_flag(q, rem));
            break;
        }
        default: {  // 0x38 IDIV: AX = DX:AX / v, DX = DX:AX % v, signed
            const SignedQuotient d =
                signed_divide<16>((static_cast<uint32_t>(reg(hw, DX)) << 16) | reg(hw, AX), v);
            if (d.fault && v == 0)
                hw.cpu.cycles_left -= divide_by_zero_cycles(true, r);
            else if (!d.fault)
                hw.cpu.cycles_left -= r ? 24 : 25;
            if (d.fault) {
                divide_fault(hw, false);
                break;
            }
            reg(hw, AX) = static_cast<uint16_t>(d.quotient);
            reg(hw, DX) = static_cast<uint16_t>(d.remainder);
            set_divide_flags(hw, false, divide_zero_flag(d.quotient, d.remainder));
            break;
        }
    }
}

// --- FE / FF -----------------------------------------------------------------

// Segment word of a far pointer at ea_linear: the offset wraps inside the
// 64 KB bank of ea_linear.
inline uint16_t far_pointer_segment(core::Core& hw) {
    const uint32_t a = (hw.cpu.ea_linear & ~0xFFFFu) | ((hw.cpu.ea_linear + 2) & 0xFFFFu);
    return core::mem_read_word(hw, a);
}

// FF with the reg field 2-7 (FE with 2-6 runs the same). The far forms take
// the pointer at their address mode, the register forms' own
// (register_form_address) included.
void group_ff_transfer(core::Core& hw, uint8_t m) {
    const bool r = is_reg(m);
    switch (m & 0x38) {
        case 0x10: {  // CALL near: return address is the next instruction
            const uint16_t v = read_rm_word(hw, m);
            push(hw, reg(hw, IP));
            reg(hw, IP) = v;
            // 5 from memory and the refill (WSTimingTest; the register form 4, unverified)
            hw.cpu.cycles_left -= r ? 4 : 5;
            charge_refill(hw);
            break;
        }
        case 0x18: {  // CALL far: the return address is pushed before the pointer is read
            const uint32_t a = any_form_address(hw, m);
            push(hw, reg(hw, CS));
            push(hw, reg(hw, IP));
            hw.cpu.ea_linear = a;
            const uint16_t new_ip = core::mem_read_word(hw, a);
            reg(hw, CS) = far_pointer_segment(hw);
            reg(hw, IP) = new_ip;
            // 13 from memory and the refill (WSTimingTest)
            hw.cpu.cycles_left -= r ? 1 : 13;
            charge_refill(hw);
            break;
        }
        case 0x20:  // JMP near
            reg(hw, IP) = read_rm_word(hw, m);
            // 6 from memory (WSTimingTest), 4 from a register
            hw.cpu.cycles_left -= r ? 4 : 6;
            charge_refill(hw);
            break;
        case 0x28: {  // JMP far
            const uint16_t new_ip = core::mem_read_word(hw, any_form_address(hw, m));
            reg(hw, CS) = far_pointer_segment(hw);
            reg(hw, IP) = new_ip;
            hw.cpu.cycles_left -= r ? 1 : 10;
            charge_refill(hw);
            break;
        }
        case 0x30:  // PUSH: the value read before SP moves (PUSH SP pushes the old SP)
            push(hw, read_rm_word(hw, m));
            hw.cpu.cycles_left -= r ? 1 : 2;
            break;
        default:  // reg 7: nothing beyond the ModRM byte and displacement, in 1 cycle
                  // (WSTimingTest, register form; the memory form's cost unverified)
            if (!r) operand_address(hw, m);
            hw.cpu.cycles_left -= 1;
            break;
    }
}

void group_fe(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    switch (m & 0x38) {
        case 0x00:
        case 0x08: {
            const uint8_t v = read_rm_byte(hw, m);
            write_rm_byte(hw, m, static_cast<uint8_t>((m & 0x08) ? alu_dec<false>(hw, v) : alu_inc<false>(hw, v)));
            hw.cpu.cycles_left -= is_reg(m) ? 1 : 3;
            break;
        }
        case 0x38:  // nothing beyond the ModRM byte and displacement, in 1 cycle (unverified, as FF /7)
            if (!is_reg(m)) operand_address(hw, m);
            hw.cpu.cycles_left -= 1;
            break;
        default:  // 2-6: the word forms of FF (measured for PUSH; the others unverified)
            group_ff_transfer(hw, m);
            break;
    }
}

void group_ff(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    if ((m & 0x30) == 0) {  // INC, DEC
        const uint16_t v = read_rm_word(hw, m);
        write_rm_word(hw, m, static_cast<uint16_t>((m & 0x08) ? alu_dec<true>(hw, v) : alu_inc<true>(hw, v)));
        hw.cpu.cycles_left -= is_reg(m) ? 1 : 3;
        return;
    }
    group_ff_transfer(hw, m);
}

// --- Three-operand IMUL ------------------------------------------------------

template <bool ByteImmediate>
void imul_r16_rm16_imm(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    const int32_t v = static_cast<int16_t>(read_rm_word(hw, m));
    int32_t imm;
    if constexpr (ByteImmediate)
        imm = static_cast<int8_t>(fetch_byte(hw));
    else
        imm = static_cast<int16_t>(fetch_word(hw));
    const int32_t p = v * imm;
    reg_word_of(hw, m) = static_cast<uint16_t>(static_cast<uint32_t>(p));
    set_multiply_flags(hw, p < -32768 || p > 32767, true);
    hw.cpu.cycles_left -= is_reg(m) ? 3 : 4;
}

// --- Decimal adjustments -----------------------------------------------------

// DAA and DAS: both adjustments are chosen from AL as it was (AL above 0x99
// or CF adds or subtracts 0x60; a low digit above 9 or AF adds or subtracts
// 6), which set CF and AF (they are never cleared by a carry of the
// adjustment itself). OF is the overflow of the new AL minus the old one,
// SF, ZF and PF follow the new AL.
template <bool Subtract>
void decimal_adjust(core::Core& hw) {
    const uint8_t old = reg8(hw, AL);
    const bool cf = flag_cf(hw) || old > 0x99;
    const bool af = flag_af(hw) || (old & 0x0F) > 9;
    const uint8_t delta = static_cast<uint8_t>((cf ? 0x60 : 0) + (af ? 0x06 : 0));
    const uint8_t al = static_cast<uint8_t>(Subtract ? old - delta : old + delta);
    reg8(hw, AL) = al;
    const uint8_t diff = static_cast<uint8_t>(al - old);
    set_cf(hw, cf);
    set_of_af(hw, ((al ^ old) & (al ^ diff) & 0x80) != 0, af);
    set_szp_byte(hw, al);
    hw.cpu.cycles_left -= Subtract ? 11 : 10;  // DAA 10, DAS 11 (WSTimingTest)
}

// AAA and AAS: with AF set or a low digit above 9, AH steps by one and AL by
// 6, and AF, CF and ZF are set, SF cleared; otherwise AF, CF and ZF are
// cleared and SF set. AL keeps only its low digit; OF is always cleared and
// PF always set.
template <bool Subtract>
void ascii_adjust(core::Core& hw) {
    const bool adjust = flag_af(hw) || (reg8(hw, AL) & 0x0F) > 9;
    if (adjust) {
        reg8(hw, AH) = static_cast<uint8_t>(Subtract ? reg8(hw, AH) - 1 : reg8(hw, AH) + 1);
        reg8(hw, AL) = static_cast<uint8_t>(Subtract ? reg8(hw, AL) - 6 : reg8(hw, AL) + 6);
    }
    reg8(hw, AL) &= 0x0F;
    set_cf(hw, adjust);
    set_of_af(hw, false, adjust);
    set_sign_zero_parity(hw, !adjust, adjust, true);
    hw.cpu.cycles_left -= 9;
}

// AAM n: AH = AL / n, AL = AL % n, for any immediate byte n. AF, CF and OF
// are cleared; SF, ZF and PF follow AL. AAM 0 raises the divide fault with
// AX unchanged, AF, PF and SF cleared, CF and OF from the last multiply and
// ZF set while AL is below 0x40 (measured).
void aam(core::Core& hw) {
    const uint8_t base = fetch_byte(hw);
    const uint8_t al = reg8(hw, AL);
    hw.cpu.cycles_left -= 16;  // WSTimingTest
    if (base == 0) {
        set_divide_flags(hw, hw.cpu.mul_carry != 0, al < 0x40);
        raise_interrupt(hw, 0);
        return;
    }
    reg8(hw, AH) = static_cast<uint8_t>(al / base);
    reg8(hw, AL) = static_cast<uint8_t>(al % base);
    alu_logic_result<false>(hw, reg8(hw, AL));
}

// AAD n: AL = AH * n + AL, AH = 0, for any immediate byte n; the flags are
// those of the byte addition of the product's low byte and AL.
void aad(core::Core& hw) {
    const uint8_t base = fetch_byte(hw);
    const uint32_t product = static_cast<uint8_t>(reg8(hw, AH) * base);
    reg8(hw, AL) = static_cast<uint8_t>(alu_add<false>(hw, product, reg8(hw, AL)));
    reg8(hw, AH) = 0;
    hw.cpu.cycles_left -= 6;
}

// --- Sign extensions and SALC ------------------------------------------------

void cbw(core::Core& hw) {
    reg8(hw, AH) = (reg8(hw, AL) & 0x80) ? 0xFF : 0x00;
    hw.cpu.cycles_left -= 1;
}

void cwd(core::Core& hw) {
    reg(hw, DX) = (reg(hw, AX) & 0x8000) ? 0xFFFF : 0x0000;
    hw.cpu.cycles_left -= 1;
}

// SALC: AL = 0xFF with CF set, 0 without; no flag changes (8 cycles, measured).
void salc(core::Core& hw) {
    reg8(hw, AL) = flag_cf(hw) ? 0xFF : 0x00;
    hw.cpu.cycles_left -= 8;
}

}  // namespace

void install_muldiv(OpcodeTable& table) {
    table[0x27] = decimal_adjust<false>;
    table[0x2F] = decimal_adjust<true>;
    table[0x37] = ascii_adjust<false>;
    table[0x3F] = ascii_adjust<true>;
    table[0x69] = imul_r16_rm16_imm<false>;
    table[0x6B] = imul_r16_rm16_imm<true>;
    table[0x98] = cbw;
    table[0x99] = cwd;
    table[0xD4] = aam;
    table[0xD5] = aad;
    table[0xD6] = salc;
    table[0xF6] = group_f6;
    table[0xF7] = group_f7;
    table[0xFE] = group_fe;
    table[0xFF] = group_ff;
}

}  // namespace volarion::cpu
