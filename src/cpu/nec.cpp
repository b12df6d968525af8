// Opcode 0F: NEC's extended instructions, chosen by a second byte. Implemented:
// the single-bit instructions TEST1, CLR1, SET1, NOT1, the packed-BCD string
// instructions ADD4S, SUB4S, CMP4S and the nibble rotations ROL4, ROR4.
// Other second bytes do nothing; a few of them skip one operand byte.
#include "core/core.h"
#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

enum BitOp : int { kTest1 = 0, kClr1, kSet1, kNot1 };

// Second bytes 10-1F: bit 0 selects the width, bits 1-2 the operation and
// bit 3 the source of the bit number (CL or an immediate byte after the
// ModRM operand).
template <bool Word>
void bit_instruction(core::Core& hw, int op, bool immediate) {
    const uint8_t m = fetch_byte(hw);
    const uint32_t v = Word ? read_rm_word(hw, m) : read_rm_byte(hw, m);
    const uint32_t count = immediate ? fetch_byte(hw) : reg8(hw, CL);
    const uint32_t mask = 1u << (count & (Word ? 15u : 7u));
    uint32_t r = v;
    switch (op) {
        case kTest1:
            set_sign_zero_parity(hw, flag_sf(hw), (v & mask) == 0, flag_pf(hw));
            set_cf(hw, false);
            set_of(hw, false);
            hw.cpu.cycles_left -= 4;
            return;
        case kClr1: r = v & ~mask; break;
        case kSet1: r = v | mask; break;
        default: r = v ^ mask; break;
    }
    if constexpr (Word)
        write_rm_word(hw, m, static_cast<uint16_t>(r));
    else
        write_rm_byte(hw, m, static_cast<uint8_t>(r));
    hw.cpu.cycles_left -= 4;
}

enum BcdOp : int { kAdd4s, kSub4s, kCmp4s };

inline int32_t bcd_value(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// ADD4S, SUB4S, CMP4S: (CL + 1) / 2 bytes of packed decimal digits, lowest
// byte first, at source base + SI + i and ES:DI + i. Digits above 9 are
// taken at face value (10-15).
void bcd_string(core::Core& hw, int op) {
    const uint32_t src_base = data_base(hw, DS) + reg(hw, SI);
    const uint32_t dst_base = seg_base(hw, ES) + reg(hw, DI);
    const uint32_t count = (static_cast<uint32_t>(reg8(hw, CL)) + 1) / 2;
    int32_t carry = 0;
    bool all_zero = true;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t sv = bcd_value(core::mem_read_byte(hw, src_base + i));
        const int32_t dv = bcd_value(core::mem_read_byte(hw, dst_base + i));
        int32_t r;
        if (op == kAdd4s) {
            r = dv + sv + carry;
            carry = r > 99 ? 1 : 0;
            r %= 100;
        } else {
            const int32_t borrow = dv < sv + carry ? 1 : 0;
            r = dv + 100 * borrow - sv - carry;
            carry = borrow;
        }
        // Out-of-range digits can make r negative or above 99; the digits
        // are then formed with truncating division and cut to a byte.
        const int32_t result = (r / 10) * 16 | (r % 10);
        if (op != kCmp4s) core::mem_write_byte(hw, dst_base + i, static_cast<uint8_t>(result & 0xFF));
        if (result != 0) all_zero = false;
    }
    set_cf(hw, carry != 0);
    set_sign_zero_parity(hw, flag_sf(hw), all_zero, flag_pf(hw));
    hw.cpu.cycles_left -= 2;
}

// ROL4 (28) and ROR4 (2A) on a byte operand and the low nibble of AL. AL is
// written first, so with AL as the operand the operand's value remains.
template <bool Left>
void nibble_rotate(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    const uint8_t x = read_rm_byte(hw, m);
    const uint8_t al = reg8(hw, AL);
    uint8_t nx;
    if constexpr (Left) {
        nx = static_cast<uint8_t>(((x & 0x0F) << 4) | (al & 0x0F));
        reg8(hw, AL) = static_cast<uint8_t>((al & 0xF0) | (x >> 4));
    } else {
        nx = static_cast<uint8_t>(((al & 0x0F) << 4) | (x >> 4));
        reg8(hw, AL) = static_cast<uint8_t>((al & 0xF0) | (x & 0x0F));
    }
    write_rm_byte(hw, m, nx);
    if constexpr (Left)
        hw.cpu.cycles_left -= m >= 0xC0 ? 15 : 9;
    else
        hw.cpu.cycles_left -= m >= 0xC0 ? 19 : 13;
}

void nec_extended(core::Core& hw) {
    const uint8_t sub = fetch_byte(hw);
    if (sub >= 0x10 && sub <= 0x1F) {
        const int op = (sub >> 1) & 3;
        const bool immediate = (sub & 0x08) != 0;
        if (sub & 1)
            bit_instruction<true>(hw, op, immediate);
        else
            bit_instruction<false>(hw, op, immediate);
        return;
    }
    switch (sub) {
        case 0x20: bcd_string(hw, kAdd4s); break;
        case 0x22: bcd_string(hw, kSub4s); break;
        case 0x26: bcd_string(hw, kCmp4s); break;
        case 0x28: nibble_rotate<true>(hw); break;
        case 0x2A: nibble_rotate<false>(hw); break;
        case 0x31:  // INS, register form
        case 0x33:  // EXT, register form
        case 0xE0:  // BRKXA
        case 0xF0:  // RETXA
        case 0xFF:  // BRKEM
            // Not supported: the operand byte is skipped and nothing is charged.
            reg(hw, IP) = static_cast<uint16_t>(reg(hw, IP) + 1);
            break;
        case 0x92:
            hw.cpu.cycles_left -= 2;
            break;
        default:  // any other second byte: nothing happens, nothing is charged
            break;
    }
}

}  // namespace

void install_nec(OpcodeTable& table) { table[0x0F] = nec_extended; }

}  // namespace volarion::cpu
