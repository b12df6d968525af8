// One-operand groups F6/F7 (TEST, NOT, NEG, MUL, IMUL, DIV, IDIV) and FE/FF
// (INC, DEC, indirect CALL/JMP, PUSH), the three-operand IMUL (69, 6B), the
// decimal adjustments (27, 2F, 37, 3F, D4, D5), CBW, CWD and SALC.
#include "cpu/alu.h"
#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

inline bool is_reg(uint8_t m) { return m >= 0xC0; }
inline int32_t flag_bit(bool b) { return b ? 1 : 0; }

// --- F6: byte operand ------------------------------------------------------

void group_f6() {
    const uint8_t m = fetch_byte();
    const uint8_t v = read_rm_byte(m);
    const bool r = is_reg(m);
    switch (m & 0x38) {
        case 0x00: {  // TEST r/m8, imm8
            const uint8_t imm = fetch_byte();
            alu_logic_result<false>(static_cast<uint32_t>(v & imm));
            state.cycles_left -= r ? 1 : 2;
            break;
        }
        case 0x08:  // undefined: no immediate, no cost
            break;
        case 0x10:  // NOT
            write_rm_byte(m, static_cast<uint8_t>(~v));
            state.cycles_left -= r ? 1 : 3;
            break;
        case 0x18:  // NEG: every flag as for 0 - v
            write_rm_byte(m, static_cast<uint8_t>(alu_sub<false>(0, v)));
            state.cycles_left -= r ? 1 : 3;
            break;
        case 0x20: {  // MUL: AX = AL * v
            const uint32_t p = static_cast<uint32_t>(reg8(AL)) * v;
            reg(AX) = static_cast<uint16_t>(p);
            state.cf_src = state.of_src = flag_bit(reg8(AH) != 0);
            state.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x28: {  // IMUL: AX = AL * v, signed
            const int32_t p = static_cast<int8_t>(reg8(AL)) * static_cast<int8_t>(v);
            reg(AX) = static_cast<uint16_t>(p);
            // CF and OF: the product does not fit the signed lower half.
            state.cf_src = state.of_src = flag_bit(p < -128 || p > 127);
            state.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x30: {  // DIV: AL = AX / v, AH = AX % v
            const int cost = r ? 15 : 16;
            if (v == 0) {
                raise_interrupt(0);
                state.cycles_left -= cost;
                break;
            }
            const uint32_t dividend = reg(AX);
            const uint32_t q = dividend / v;
            if (q > 0xFF) {
                raise_interrupt(0);
                break;
            }
            reg8(AL) = static_cast<uint8_t>(q);
            reg8(AH) = static_cast<uint8_t>(dividend % v);
            state.cycles_left -= cost;
            break;
        }
        default: {  // 0x38 IDIV: signed, quotient toward zero
            const int cost = r ? 17 : 18;
            if (v == 0) {
                raise_interrupt(0);
                state.cycles_left -= cost;
                break;
            }
            const int32_t dividend = static_cast<int16_t>(reg(AX));
            const int32_t divisor = static_cast<int8_t>(v);
            const int32_t q = dividend / divisor;
            // A quotient that does not fit a signed byte faults.
            if (q < -128 || q > 127) {
                raise_interrupt(0);
                break;
            }
            reg8(AL) = static_cast<uint8_t>(q);
            reg8(AH) = static_cast<uint8_t>(dividend % divisor);
            state.cycles_left -= cost;
            break;
        }
    }
}

// --- F7: word operand ------------------------------------------------------

void group_f7() {
    const uint8_t m = fetch_byte();
    const uint16_t v = read_rm_word(m);
    const bool r = is_reg(m);
    switch (m & 0x38) {
        case 0x00: {  // TEST r/m16, imm16
            const uint16_t imm = fetch_word();
            alu_logic_result<true>(static_cast<uint32_t>(v & imm));
            state.cycles_left -= r ? 1 : 2;
            break;
        }
        case 0x08:  // undefined: no immediate, no cost
            break;
        case 0x10:  // NOT
            write_rm_word(m, static_cast<uint16_t>(~v));
            state.cycles_left -= r ? 1 : 3;
            break;
        case 0x18:  // NEG: every flag as for 0 - v
            write_rm_word(m, static_cast<uint16_t>(alu_sub<true>(0, v)));
            state.cycles_left -= r ? 1 : 3;
            break;
        case 0x20: {  // MUL: DX:AX = AX * v
            const uint32_t p = static_cast<uint32_t>(reg(AX)) * static_cast<uint32_t>(v);
            reg(AX) = static_cast<uint16_t>(p);
            reg(DX) = static_cast<uint16_t>(p >> 16);
            state.cf_src = state.of_src = flag_bit(reg(DX) != 0);
            state.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x28: {  // IMUL: DX:AX = AX * v, signed
            const int32_t p = static_cast<int16_t>(reg(AX)) * static_cast<int16_t>(v);
            const uint32_t u = static_cast<uint32_t>(p);
            reg(AX) = static_cast<uint16_t>(u);
            reg(DX) = static_cast<uint16_t>(u >> 16);
            state.cf_src = state.of_src = flag_bit(p < -32768 || p > 32767);
            state.cycles_left -= r ? 3 : 4;
            break;
        }
        case 0x30: {  // DIV: AX = DX:AX / v, DX = DX:AX % v
            const int cost = r ? 23 : 24;
            if (v == 0) {
                raise_interrupt(0);
                state.cycles_left -= cost;
                break;
            }
            const uint32_t dividend = (static_cast<uint32_t>(reg(DX)) << 16) | reg(AX);
            const uint32_t q = dividend / v;
            if (q > 0xFFFF) {
                raise_interrupt(0);
                break;
            }
            reg(AX) = static_cast<uint16_t>(q);
            reg(DX) = static_cast<uint16_t>(dividend % v);
            state.cycles_left -= cost;
            break;
        }
        default: {  // 0x38 IDIV: signed, quotient toward zero
            const int cost = r ? 24 : 25;
            if (v == 0) {
                raise_interrupt(0);
                state.cycles_left -= cost;
                break;
            }
            // 64-bit arithmetic: 0x80000000 / -1 gives +2^31, which the host
            // divides without a trap and which faults like any other quotient
            // that does not fit a signed word.
            const int64_t dividend =
                static_cast<int32_t>((static_cast<uint32_t>(reg(DX)) << 16) | reg(AX));
            const int64_t divisor = static_cast<int16_t>(v);
            const int64_t q = dividend / divisor;
            if (q < -32768 || q > 32767) {
                raise_interrupt(0);
                break;
            }
            reg(AX) = static_cast<uint16_t>(static_cast<uint64_t>(q));
            reg(DX) = static_cast<uint16_t>(static_cast<uint64_t>(dividend % divisor));
            state.cycles_left -= cost;
            break;
        }
    }
}

// --- FE / FF -----------------------------------------------------------------

void group_fe() {
    const uint8_t m = fetch_byte();
    const uint8_t v = read_rm_byte(m);
    switch (m & 0x38) {
        case 0x00:
            write_rm_byte(m, static_cast<uint8_t>(alu_inc<false>(v)));
            state.cycles_left -= is_reg(m) ? 1 : 3;
            break;
        case 0x08:
            write_rm_byte(m, static_cast<uint8_t>(alu_dec<false>(v)));
            state.cycles_left -= is_reg(m) ? 1 : 3;
            break;
        default:  // reg 2-7: the ModRM byte and displacement are consumed, nothing else
            break;
    }
}

// Segment word of a far pointer at ea_linear: the offset wraps inside the
// 64 KB bank of ea_linear.
inline uint16_t far_pointer_segment() {
    const uint32_t a = (state.ea_linear & ~0xFFFFu) | ((state.ea_linear + 2) & 0xFFFFu);
    return core::mem_read_word(a);
}

void group_ff() {
    const uint8_t m = fetch_byte();
    const uint16_t v = read_rm_word(m);
    const bool r = is_reg(m);
    switch (m & 0x38) {
        case 0x00:  // INC
            write_rm_word(m, static_cast<uint16_t>(alu_inc<true>(v)));
            state.cycles_left -= r ? 1 : 3;
            break;
        case 0x08:  // DEC
            write_rm_word(m, static_cast<uint16_t>(alu_dec<true>(v)));
            state.cycles_left -= r ? 1 : 3;
            break;
        case 0x10:  // CALL near: return address is the next instruction
            push(reg(IP));
            reg(IP) = v;
            state.cycles_left -= r ? 5 : 6;
            break;
        case 0x18: {  // CALL far through the pointer at ea_linear
            // The register form takes the register as the new offset and the
            // segment from the pointer at the last ea_linear.
            const uint16_t new_cs = far_pointer_segment();
            const uint16_t old_cs = reg(CS);
            reg(CS) = new_cs;
            push(old_cs);
            push(reg(IP));
            reg(IP) = v;
            state.cycles_left -= r ? 1 : 12;
            break;
        }
        case 0x20:  // JMP near
            reg(IP) = v;
            state.cycles_left -= r ? 4 : 5;
            break;
        case 0x28:  // JMP far, register form as for CALL far
            reg(IP) = v;
            reg(CS) = far_pointer_segment();
            state.cycles_left -= r ? 1 : 10;
            break;
        case 0x30:  // PUSH: the value read before SP moves (PUSH SP pushes the old SP)
            push(v);
            state.cycles_left -= r ? 1 : 2;
            break;
        default:  // reg 7: nothing beyond the ModRM byte and displacement
            break;
    }
}

// --- Three-operand IMUL ------------------------------------------------------

template <bool ByteImmediate>
void imul_r16_rm16_imm() {
    const uint8_t m = fetch_byte();
    const int32_t v = static_cast<int16_t>(read_rm_word(m));
    int32_t imm;
    if constexpr (ByteImmediate)
        imm = static_cast<int8_t>(fetch_byte());
    else
        imm = static_cast<int16_t>(fetch_word());
    const int32_t p = v * imm;
    reg_word_of(m) = static_cast<uint16_t>(static_cast<uint32_t>(p));
    state.cf_src = state.of_src = flag_bit(p < -32768 || p > 32767);
    state.cycles_left -= is_reg(m) ? 3 : 4;
}

// --- Decimal adjustments -----------------------------------------------------

// DAA and DAS only ever set AF and CF, never clear them.
template <bool Subtract>
void decimal_adjust() {
    uint8_t al = reg8(AL);
    if (flag_af() || (al & 0x0F) > 9) {
        al = static_cast<uint8_t>(Subtract ? al - 6 : al + 6);
        state.af_src = 1;
    }
    if (flag_cf() || al > 0x9F) {
        al = static_cast<uint8_t>(Subtract ? al - 0x60 : al + 0x60);
        state.cf_src = 1;
    }
    reg8(AL) = al;
    set_szp_byte(al);
    state.cycles_left -= 10;
}

template <bool Subtract>
void ascii_adjust() {
    if (flag_af() || (reg8(AL) & 0x0F) > 9) {
        reg8(AH) = static_cast<uint8_t>(Subtract ? reg8(AH) - 1 : reg8(AH) + 1);
        reg8(AL) = static_cast<uint8_t>(Subtract ? reg8(AL) - 6 : reg8(AL) + 6);
        state.af_src = state.cf_src = 1;
    } else {
        state.af_src = state.cf_src = 0;
    }
    reg8(AL) &= 0x0F;
    state.cycles_left -= 9;
}

// AAM and AAD always use base 10; their immediate byte is skipped unread.
void aam() {
    reg(IP) = static_cast<uint16_t>(reg(IP) + 1);
    const uint8_t al = reg8(AL);
    reg8(AH) = static_cast<uint8_t>(al / 10);
    reg8(AL) = static_cast<uint8_t>(al % 10);
    set_szp_word(reg(AX));
    state.cycles_left -= 17;
}

void aad() {
    reg(IP) = static_cast<uint16_t>(reg(IP) + 1);
    reg8(AL) = static_cast<uint8_t>(reg8(AH) * 10 + reg8(AL));
    reg8(AH) = 0;
    set_szp_byte(reg8(AL));
    state.cycles_left -= 6;
}

// --- Sign extensions and SALC ------------------------------------------------

void cbw() {
    reg8(AH) = (reg8(AL) & 0x80) ? 0xFF : 0x00;
    state.cycles_left -= 1;
}

void cwd() {
    reg(DX) = (reg(AX) & 0x8000) ? 0xFFFF : 0x0000;
    state.cycles_left -= 1;
}

void salc() {
    reg8(AL) = flag_cf() ? 0xFF : 0x00;
    state.cycles_left -= 3;
}

}  // namespace

void install_muldiv() {
    opcode_table[0x27] = decimal_adjust<false>;
    opcode_table[0x2F] = decimal_adjust<true>;
    opcode_table[0x37] = ascii_adjust<false>;
    opcode_table[0x3F] = ascii_adjust<true>;
    opcode_table[0x69] = imul_r16_rm16_imm<false>;
    opcode_table[0x6B] = imul_r16_rm16_imm<true>;
    opcode_table[0x98] = cbw;
    opcode_table[0x99] = cwd;
    opcode_table[0xD4] = aam;
    opcode_table[0xD5] = aad;
    opcode_table[0xD6] = salc;
    opcode_table[0xF6] = group_f6;
    opcode_table[0xF7] = group_f7;
    opcode_table[0xFE] = group_fe;
    opcode_table[0xFF] = group_ff;
}

}  // namespace volarion::cpu
