// One-operand groups F6/F7 (TEST, NOT, NEG, MUL, IMUL, DIV, IDIV) and FE/FF
// (INC, DEC, indirect CALL/JMP, PUSH), the three-operand IMUL (69, 6B), the
// decimal adjustments (27, 2F, 37, 3F, D4, D5), CBW, CWD and SALC.
#include "core/core.h"
#include "cpu/alu.h"
#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

inline bool is_reg(uint8_t m) { return m >= 0xC0; }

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
        case 0x08:  // undefined: no immediate, no cost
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
            set_cf(hw, reg8(hw, AH) != 0);
            set_of(hw, flag_cf(hw));
            hw.cpu.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x28: {  // IMUL: AX = AL * v, signed
            const int32_t p = static_cast<int8_t>(reg8(hw, AL)) * static_cast<int8_t>(v);
            reg(hw, AX) = static_cast<uint16_t>(p);
            // CF and OF: the product does not fit the signed lower half.
            set_cf(hw, p < -128 || p > 127);
            set_of(hw, flag_cf(hw));
            hw.cpu.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x30: {  // DIV: AL = AX / v, AH = AX % v
            const int cost = r ? 15 : 16;
            if (v == 0) {
                raise_interrupt(hw, 0);
                hw.cpu.cycles_left -= cost;
                break;
            }
            const uint32_t dividend = reg(hw, AX);
            const uint32_t q = dividend / v;
            if (q > 0xFF) {
                raise_interrupt(hw, 0);
                break;
            }
            reg8(hw, AL) = static_cast<uint8_t>(q);
            reg8(hw, AH) = static_cast<uint8_t>(dividend % v);
            hw.cpu.cycles_left -= cost;
            break;
        }
        default: {  // 0x38 IDIV: signed, quotient toward zero
            const int cost = r ? 17 : 18;
            if (v == 0) {
                raise_interrupt(hw, 0);
                hw.cpu.cycles_left -= cost;
                break;
            }
            const int32_t dividend = static_cast<int16_t>(reg(hw, AX));
            const int32_t divisor = static_cast<int8_t>(v);
            const int32_t q = dividend / divisor;
            // A quotient that does not fit a signed byte faults.
            if (q < -128 || q > 127) {
                raise_interrupt(hw, 0);
                break;
            }
            reg8(hw, AL) = static_cast<uint8_t>(q);
            reg8(hw, AH) = static_cast<uint8_t>(dividend % divisor);
            hw.cpu.cycles_left -= cost;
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
        case 0x08:  // undefined: no immediate, no cost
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
            set_cf(hw, reg(hw, DX) != 0);
            set_of(hw, flag_cf(hw));
            hw.cpu.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x28: {  // IMUL: DX:AX = AX * v, signed
            const int32_t p = static_cast<int16_t>(reg(hw, AX)) * static_cast<int16_t>(v);
            const uint32_t u = static_cast<uint32_t>(p);
            reg(hw, AX) = static_cast<uint16_t>(u);
            reg(hw, DX) = static_cast<uint16_t>(u >> 16);
            set_cf(hw, p < -32768 || p > 32767);
            set_of(hw, flag_cf(hw));
            hw.cpu.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x30: {  // DIV: AX = DX:AX / v, DX = DX:AX % v
            const int cost = r ? 23 : 24;
            if (v == 0) {
                raise_interrupt(hw, 0);
                hw.cpu.cycles_left -= cost;
                break;
            }
            const uint32_t dividend = (static_cast<uint32_t>(reg(hw, DX)) << 16) | reg(hw, AX);
            const uint32_t q = dividend / v;
            if (q > 0xFFFF) {
                raise_interrupt(hw, 0);
                break;
            }
            reg(hw, AX) = static_cast<uint16_t>(q);
            reg(hw, DX) = static_cast<uint16_t>(dividend % v);
            hw.cpu.cycles_left -= cost;
            break;
        }
        default: {  // 0x38 IDIV: signed, quotient toward zero
            const int cost = r ? 24 : 25;
            if (v == 0) {
                raise_interrupt(hw, 0);
                hw.cpu.cycles_left -= cost;
                break;
            }
            // 64-bit arithmetic: 0x80000000 / -1 gives +2^31, which the host
            // divides without a trap and which faults like any other quotient
            // that does not fit a signed word.
            const int64_t dividend =
                static_cast<int32_t>((static_cast<uint32_t>(reg(hw, DX)) << 16) | reg(hw, AX));
            const int64_t divisor = static_cast<int16_t>(v);
            const int64_t q = dividend / divisor;
            if (q < -32768 || q > 32767) {
                raise_interrupt(hw, 0);
                break;
            }
            reg(hw, AX) = static_cast<uint16_t>(static_cast<uint64_t>(q));
            reg(hw, DX) = static_cast<uint16_t>(static_cast<uint64_t>(dividend % divisor));
            hw.cpu.cycles_left -= cost;
            break;
        }
    }
}

// --- FE / FF -----------------------------------------------------------------

void group_fe(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    const uint8_t v = read_rm_byte(hw, m);
    switch (m & 0x38) {
        case 0x00:
            write_rm_byte(hw, m, static_cast<uint8_t>(alu_inc<false>(hw, v)));
            hw.cpu.cycles_left -= is_reg(m) ? 1 : 3;
            break;
        case 0x08:
            write_rm_byte(hw, m, static_cast<uint8_t>(alu_dec<false>(hw, v)));
            hw.cpu.cycles_left -= is_reg(m) ? 1 : 3;
            break;
        default:  // reg 2-7: the ModRM byte and displacement are consumed, nothing else
            break;
    }
}

// Segment word of a far pointer at ea_linear: the offset wraps inside the
// 64 KB bank of ea_linear.
inline uint16_t far_pointer_segment(core::Core& hw) {
    const uint32_t a = (hw.cpu.ea_linear & ~0xFFFFu) | ((hw.cpu.ea_linear + 2) & 0xFFFFu);
    return core::mem_read_word(hw, a);
}

void group_ff(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    const uint16_t v = read_rm_word(hw, m);
    const bool r = is_reg(m);
    switch (m & 0x38) {
        case 0x00:  // INC
            write_rm_word(hw, m, static_cast<uint16_t>(alu_inc<true>(hw, v)));
            hw.cpu.cycles_left -= r ? 1 : 3;
            break;
        case 0x08:  // DEC
            write_rm_word(hw, m, static_cast<uint16_t>(alu_dec<true>(hw, v)));
            hw.cpu.cycles_left -= r ? 1 : 3;
            break;
        case 0x10:  // CALL near: return address is the next instruction
            push(hw, reg(hw, IP));
            reg(hw, IP) = v;
            hw.cpu.cycles_left -= r ? 5 : 6;
            break;
        case 0x18: {  // CALL far through the pointer at ea_linear
            // The register form takes the register as the new offset and the
            // segment from the pointer at the last ea_linear.
            const uint16_t new_cs = far_pointer_segment(hw);
            const uint16_t old_cs = reg(hw, CS);
            reg(hw, CS) = new_cs;
            push(hw, old_cs);
            push(hw, reg(hw, IP));
            reg(hw, IP) = v;
            hw.cpu.cycles_left -= r ? 1 : 12;
            break;
        }
        case 0x20:  // JMP near
            reg(hw, IP) = v;
            hw.cpu.cycles_left -= r ? 4 : 5;
            break;
        case 0x28:  // JMP far, register form as for CALL far
            reg(hw, IP) = v;
            reg(hw, CS) = far_pointer_segment(hw);
            hw.cpu.cycles_left -= r ? 1 : 10;
            break;
        case 0x30:  // PUSH: the value read before SP moves (PUSH SP pushes the old SP)
            push(hw, v);
            hw.cpu.cycles_left -= r ? 1 : 2;
            break;
        default:  // reg 7: nothing beyond the ModRM byte and displacement
            break;
    }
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
    set_cf(hw, p < -32768 || p > 32767);
    set_of(hw, flag_cf(hw));
    hw.cpu.cycles_left -= is_reg(m) ? 3 : 4;
}

// --- Decimal adjustments -----------------------------------------------------

// DAA and DAS only ever set AF and CF, never clear them.
template <bool Subtract>
void decimal_adjust(core::Core& hw) {
    uint8_t al = reg8(hw, AL);
    if (flag_af(hw) || (al & 0x0F) > 9) {
        al = static_cast<uint8_t>(Subtract ? al - 6 : al + 6);
        set_af(hw, true);
    }
    if (flag_cf(hw) || al > 0x9F) {
        al = static_cast<uint8_t>(Subtract ? al - 0x60 : al + 0x60);
        set_cf(hw, true);
    }
    reg8(hw, AL) = al;
    set_szp_byte(hw, al);
    hw.cpu.cycles_left -= Subtract ? 11 : 10;  // DAA 10, DAS 11 (WSTimingTest)
}

template <bool Subtract>
void ascii_adjust(core::Core& hw) {
    if (flag_af(hw) || (reg8(hw, AL) & 0x0F) > 9) {
        reg8(hw, AH) = static_cast<uint8_t>(Subtract ? reg8(hw, AH) - 1 : reg8(hw, AH) + 1);
        reg8(hw, AL) = static_cast<uint8_t>(Subtract ? reg8(hw, AL) - 6 : reg8(hw, AL) + 6);
        set_af(hw, true);
        set_cf(hw, true);
    } else {
        set_af(hw, false);
        set_cf(hw, false);
    }
    reg8(hw, AL) &= 0x0F;
    hw.cpu.cycles_left -= 9;
}

// AAM and AAD always use base 10; their immediate byte is skipped unread.
void aam(core::Core& hw) {
    reg(hw, IP) = static_cast<uint16_t>(reg(hw, IP) + 1);
    const uint8_t al = reg8(hw, AL);
    reg8(hw, AH) = static_cast<uint8_t>(al / 10);
    reg8(hw, AL) = static_cast<uint8_t>(al % 10);
    set_szp_word(hw, reg(hw, AX));
    hw.cpu.cycles_left -= 16;  // WSTimingTest
}

void aad(core::Core& hw) {
    reg(hw, IP) = static_cast<uint16_t>(reg(hw, IP) + 1);
    reg8(hw, AL) = static_cast<uint8_t>(reg8(hw, AH) * 10 + reg8(hw, AL));
    reg8(hw, AH) = 0;
    set_szp_byte(hw, reg8(hw, AL));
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

void salc(core::Core& hw) {
    reg8(hw, AL) = flag_cf(hw) ? 0xFF : 0x00;
    hw.cpu.cycles_left -= 8;  // WSTimingTest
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
