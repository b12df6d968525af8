// Two-operand arithmetic and logic: ADD, OR, ADC, SBB, AND, SUB, XOR, CMP in
// their six encodings (00-3D), group 1 with an immediate (80-83), TEST (84,
// 85, A8, A9) and INC/DEC of a word register (40-4F).
#include <utility>

#include "core/core.h"
#include "cpu/alu.h"
#include "cpu/arith.h"
#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

using core::Core;

template <int Op>
void install_operation() {
    opcode_table[Op * 8 + 0] = with_modrm<ops::op_rm8_r8<Op, Core>>;
    opcode_table[Op * 8 + 1] = with_modrm<ops::op_rm16_r16<Op, Core>>;
    opcode_table[Op * 8 + 2] = with_modrm<ops::op_r8_rm8<Op, Core>>;
    opcode_table[Op * 8 + 3] = with_modrm<ops::op_r16_rm16<Op, Core>>;
    opcode_table[Op * 8 + 4] = ops::op_al_imm8<Op, Core>;
    opcode_table[Op * 8 + 5] = ops::op_ax_imm16<Op, Core>;
}

template <int R>
void install_inc_dec() {
    opcode_table[0x40 + R] = ops::inc_reg16<R, Core>;
    opcode_table[0x48 + R] = ops::dec_reg16<R, Core>;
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
    opcode_table[0x80] = with_modrm<ops::group1_rm8_imm8<Core>>;
    opcode_table[0x81] = with_modrm<ops::group1_rm16<false, Core>>;
    opcode_table[0x82] = with_modrm<ops::group1_rm8_imm8<Core>>;
    opcode_table[0x83] = with_modrm<ops::group1_rm16<true, Core>>;
    opcode_table[0x84] = with_modrm<ops::test_rm8_r8<Core>>;
    opcode_table[0x85] = with_modrm<ops::test_rm16_r16<Core>>;
    opcode_table[0xA8] = ops::test_al_imm8<Core>;
    opcode_table[0xA9] = ops::test_ax_imm16<Core>;
    install_inc_dec_all(std::make_integer_sequence<int, 8>{});
}

}  // namespace volarion::cpu
