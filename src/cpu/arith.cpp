// Two-operand arithmetic and logic: ADD, OR, ADC, SBB, AND, SUB, XOR, CMP in
// their six encodings (00-3D), group 1 with an immediate (80-83), TEST (84,
// 85, A8, A9) and INC/DEC of a word register (40-4F).
#include <utility>

#include "core/core.h"
#include "cpu/alu.h"
#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

inline bool is_reg(uint8_t m) { return m >= 0xC0; }

// Form 0: r/m8 op= r8.
template <int Op>
[[gnu::always_inline]] inline void op_rm8_r8_body(core::Core& hw, uint8_t m) {
    const uint32_t s = reg_byte_of(hw, m);
    const uint32_t d = read_rm_byte(hw, m);
    const uint32_t r = alu<Op, false>(hw, d, s);
    if constexpr (Op != kCmp) write_rm_byte(hw, m, static_cast<uint8_t>(r));
    hw.cpu.cycles_left -= is_reg(m) ? 1 : (Op == kCmp ? 2 : 3);
}
template <int Op>
void op_rm8_r8(core::Core& hw) {
    split_by_operand<op_rm8_r8_body<Op>>(hw);
}

// Form 1: r/m16 op= r16.
template <int Op>
[[gnu::always_inline]] inline void op_rm16_r16_body(core::Core& hw, uint8_t m) {
    const uint32_t s = reg_word_of(hw, m);
    const uint32_t d = read_rm_word(hw, m);
    const uint32_t r = alu<Op, true>(hw, d, s);
    if constexpr (Op != kCmp) write_rm_word(hw, m, static_cast<uint16_t>(r));
    hw.cpu.cycles_left -= is_reg(m) ? 1 : (Op == kCmp ? 2 : 3);
}
template <int Op>
void op_rm16_r16(core::Core& hw) {
    split_by_operand<op_rm16_r16_body<Op>>(hw);
}

// Form 2: r8 op= r/m8.
template <int Op>
[[gnu::always_inline]] inline void op_r8_rm8_body(core::Core& hw, uint8_t m) {
    const uint32_t d = reg_byte_of(hw, m);
    const uint32_t s = read_rm_byte(hw, m);
    const uint32_t r = alu<Op, false>(hw, d, s);
    if constexpr (Op != kCmp) reg_byte_of(hw, m) = static_cast<uint8_t>(r);
    hw.cpu.cycles_left -= is_reg(m) ? 1 : 2;
}
template <int Op>
void op_r8_rm8(core::Core& hw) {
    split_by_operand<op_r8_rm8_body<Op>>(hw);
}

// Form 3: r16 op= r/m16.
template <int Op>
[[gnu::always_inline]] inline void op_r16_rm16_body(core::Core& hw, uint8_t m) {
    const uint32_t d = reg_word_of(hw, m);
    const uint32_t s = read_rm_word(hw, m);
    const uint32_t r = alu<Op, true>(hw, d, s);
    if constexpr (Op != kCmp) reg_word_of(hw, m) = static_cast<uint16_t>(r);
    hw.cpu.cycles_left -= is_reg(m) ? 1 : 2;
}
template <int Op>
void op_r16_rm16(core::Core& hw) {
    split_by_operand<op_r16_rm16_body<Op>>(hw);
}

// Form 4: AL op= imm8.
template <int Op>
void op_al_imm8(core::Core& hw) {
    const uint32_t s = fetch_byte(hw);
    const uint32_t r = alu<Op, false>(hw, reg8(hw, AL), s);
    if constexpr (Op != kCmp) reg8(hw, AL) = static_cast<uint8_t>(r);
    hw.cpu.cycles_left -= 1;
}

// Form 5: AX op= imm16.
template <int Op>
void op_ax_imm16(core::Core& hw) {
    const uint32_t s = fetch_word(hw);
    const uint32_t r = alu<Op, true>(hw, reg(hw, AX), s);
    if constexpr (Op != kCmp) reg(hw, AX) = static_cast<uint16_t>(r);
    hw.cpu.cycles_left -= 1;
}

// Group 1. 80 and 82: r/m8, imm8.
[[gnu::always_inline]] inline void group1_rm8_imm8_body(core::Core& hw, uint8_t m) {
    const uint32_t d = read_rm_byte(hw, m);
    const uint32_t s = fetch_byte(hw);
    const int op = (m & 0x38) >> 3;
    const uint32_t r = alu_dynamic<false>(hw, op, d, s);
    if (op != kCmp) write_rm_byte(hw, m, static_cast<uint8_t>(r));
    hw.cpu.cycles_left -= is_reg(m) ? 1 : 3;
}
void group1_rm8_imm8(core::Core& hw) {
    split_by_operand<group1_rm8_imm8_body>(hw);
}

// Group 1 words: 81 with imm16, 83 with imm8 sign-extended to 16 bits.
template <bool SignExtendedByte>
[[gnu::always_inline]] inline void group1_rm16_body(core::Core& hw, uint8_t m) {
    const uint32_t d = read_rm_word(hw, m);
    uint32_t s;
    if constexpr (SignExtendedByte)
        s = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(fetch_byte(hw))));
    else
        s = fetch_word(hw);
    const int op = (m & 0x38) >> 3;
    const uint32_t r = alu_dynamic<true>(hw, op, d, s);
    if (op != kCmp) write_rm_word(hw, m, static_cast<uint16_t>(r));
    hw.cpu.cycles_left -= is_reg(m) ? 1 : 3;
}
template <bool SignExtendedByte>
void group1_rm16(core::Core& hw) {
    split_by_operand<group1_rm16_body<SignExtendedByte>>(hw);
}

[[gnu::always_inline]] inline void test_rm8_r8_body(core::Core& hw, uint8_t m) {
    const uint32_t s = reg_byte_of(hw, m);
    const uint32_t d = read_rm_byte(hw, m);
    alu_logic_result<false>(hw, d & s);
    hw.cpu.cycles_left -= is_reg(m) ? 1 : 2;
}
void test_rm8_r8(core::Core& hw) {
    split_by_operand<test_rm8_r8_body>(hw);
}

[[gnu::always_inline]] inline void test_rm16_r16_body(core::Core& hw, uint8_t m) {
    const uint32_t s = reg_word_of(hw, m);
    const uint32_t d = read_rm_word(hw, m);
    alu_logic_result<true>(hw, d & s);
    hw.cpu.cycles_left -= is_reg(m) ? 1 : 2;
}
void test_rm16_r16(core::Core& hw) {
    split_by_operand<test_rm16_r16_body>(hw);
}

void test_al_imm8(core::Core& hw) {
    const uint32_t s = fetch_byte(hw);
    alu_logic_result<false>(hw, reg8(hw, AL) & s);
    hw.cpu.cycles_left -= 1;
}

void test_ax_imm16(core::Core& hw) {
    const uint32_t s = fetch_word(hw);
    alu_logic_result<true>(hw, reg(hw, AX) & s);
    hw.cpu.cycles_left -= 1;
}

template <int R>
void inc_reg16(core::Core& hw) {
    reg(hw, R) = static_cast<uint16_t>(alu_inc<true>(hw, reg(hw, R)));
    hw.cpu.cycles_left -= 1;
}

template <int R>
void dec_reg16(core::Core& hw) {
    reg(hw, R) = static_cast<uint16_t>(alu_dec<true>(hw, reg(hw, R)));
    hw.cpu.cycles_left -= 1;
}

template <int Op>
void install_operation() {
    opcode_table[Op * 8 + 0] = op_rm8_r8<Op>;
    opcode_table[Op * 8 + 1] = op_rm16_r16<Op>;
    opcode_table[Op * 8 + 2] = op_r8_rm8<Op>;
    opcode_table[Op * 8 + 3] = op_r16_rm16<Op>;
    opcode_table[Op * 8 + 4] = op_al_imm8<Op>;
    opcode_table[Op * 8 + 5] = op_ax_imm16<Op>;
}

template <int R>
void install_inc_dec() {
    opcode_table[0x40 + R] = inc_reg16<R>;
    opcode_table[0x48 + R] = dec_reg16<R>;
}

template <int... Rs>
void install_inc_dec_all(std::integer_sequence<int, Rs...>) {
    (install_inc_dec<Rs>(), ...);
}

}  // namespace

void install_arith() {
    install_operation<kAdd>();
    install_operation<kOr>();
    install_operation<kAdc>();
    install_operation<kSbb>();
    install_operation<kAnd>();
    install_operation<kSub>();
    install_operation<kXor>();
    install_operation<kCmp>();
    opcode_table[0x80] = group1_rm8_imm8;
    opcode_table[0x81] = group1_rm16<false>;
    opcode_table[0x82] = group1_rm8_imm8;
    opcode_table[0x83] = group1_rm16<true>;
    opcode_table[0x84] = test_rm8_r8;
    opcode_table[0x85] = test_rm16_r16;
    opcode_table[0xA8] = test_al_imm8;
    opcode_table[0xA9] = test_ax_imm16;
    install_inc_dec_all(std::make_integer_sequence<int, 8>{});
}

}  // namespace volarion::cpu
