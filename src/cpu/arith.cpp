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

// Each operation owns a row of eight opcodes and fills the first six: kSub is 5, so its forms land
// on 0x28 to 0x2D. Slots 6 and 7 of the row are left as they are in the table. The first four
// forms go through with_modrm because their bodies take the ModRM byte as an argument; the
// accumulator forms have none.
template <int Op>
void install_operation(OpcodeTable& table) {
    table[Op * 8 + 0] = with_modrm<ops::op_rm8_r8<Op, Core>>;
    table[Op * 8 + 1] = with_modrm<ops::op_rm16_r16<Op, Core>>;
    table[Op * 8 + 2] = with_modrm<ops::op_r8_rm8<Op, Core>>;
    table[Op * 8 + 3] = with_modrm<ops::op_r16_rm16<Op, Core>>;
    table[Op * 8 + 4] = ops::op_al_imm8<Op, Core>;
    table[Op * 8 + 5] = ops::op_ax_imm16<Op, Core>;
}

// R is the register number in the opcode's low three bits: R = 3 fills 0x43 (INC) and 0x4B (DEC).
template <int R>
void install_inc_dec(OpcodeTable& table) {
    table[0x40 + R] = ops::inc_reg16<R, Core>;
    table[0x48 + R] = ops::dec_reg16<R, Core>;
}

// R must be a compile-time constant, so a fold over the sequence 0 to 7 stands in for a loop.
template <int... Rs>
void install_inc_dec_all(OpcodeTable& table, std::integer_sequence<int, Rs...>) {
    (install_inc_dec<Rs>(table), ...);
}

}  // namespace

void install_arith(OpcodeTable& table) {
    install_operation<kAdd>(table);
    install_operation<kOr>(table);
    install_operation<kAdc>(table);
    install_operation<kSbb>(table);
    install_operation<kAnd>(table);
    install_operation<kSub>(table);
    install_operation<kXor>(table);
    install_operation<kCmp>(table);
    table[0x80] = with_modrm<ops::group1_rm8_imm8<Core>>;
    table[0x81] = with_modrm<ops::group1_rm16<false, Core>>;
    // 0x82 behaves exactly as 0x80, so both share one handler.
    table[0x82] = with_modrm<ops::group1_rm8_imm8<Core>>;
    table[0x83] = with_modrm<ops::group1_rm16<true, Core>>;
    table[0x84] = with_modrm<ops::test_rm8_r8<Core>>;
    table[0x85] = with_modrm<ops::test_rm16_r16<Core>>;
    table[0xA8] = ops::test_al_imm8<Core>;
    table[0xA9] = ops::test_ax_imm16<Core>;
    install_inc_dec_all(table, std::make_integer_sequence<int, 8>{});
}

}  // namespace volarion::cpu
