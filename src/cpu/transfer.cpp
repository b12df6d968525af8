// Data transfer and stack: MOV, XCHG, LEA, LDS/LES, XLAT, SAHF/LAHF, PUSH,
// POP, PUSHA/POPA, PUSHF/POPF, ENTER/LEAVE and BOUND.
#include <utility>

#include "core/core.h"
#include "cpu/internal.h"
#include "cpu/transfer.h"

namespace volarion::cpu {

namespace {

using core::mem_read_byte;
using core::mem_read_word;

// Segment register named by the reg field of a ModRM byte. Only two bits
// select it, so reg fields 4-7 alias ES, CS, SS and DS.
inline uint16_t& sreg_of(core::Core& hw, uint8_t m) { return hw.cpu.regs[ES + ((m >> 3) & 3)]; }

// Linear address of the second word of a far pointer or bound pair: two
// above ea_linear inside the same 64 KB bank.
inline uint32_t second_word_address(core::Core& hw) {
    return (hw.cpu.ea_linear & ~0xFFFFu) | ((hw.cpu.ea_linear + 2) & 0xFFFFu);
}

// --- MOV ---------------------------------------------------------------------
void mov_rm16_sreg(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    const uint16_t v = sreg_of(hw, m);
    if (m >= 0xC0)
        hw.cpu.regs[hw.cpu.modrm_rm_word[m]] = v;
    else
        core::mem_write_word(hw, operand_address(hw, m), v);
    hw.cpu.cycles_left -= 1;
}
void mov_sreg_rm16(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    const uint16_t v = read_rm_word(hw, m);
    // Only the low two bits of the reg field select the segment register.
    sreg_of(hw, m) = v;
    hw.cpu.idle_skip_inhibit = 1;
    hw.cpu.cycles_left -= m >= 0xC0 ? 2 : 3;
}
// --- XCHG, LEA, LES/LDS, XLAT --------------------------------------------------
void xchg_r8_rm8(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    uint8_t& r = reg_byte_of(hw, m);
    const uint8_t old = r;
    r = read_rm_byte(hw, m);
    write_rm_byte(hw, m, old);
    hw.cpu.cycles_left -= m >= 0xC0 ? 3 : 5;
}
void xchg_r16_rm16(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    uint16_t& r = reg_word_of(hw, m);
    const uint16_t old = r;
    r = read_rm_word(hw, m);
    write_rm_word(hw, m, old);
    hw.cpu.cycles_left -= m >= 0xC0 ? 3 : 5;
}
template <int Index>
void xchg_ax(core::Core& hw) {
    const uint16_t t = hw.cpu.regs[AX];
    hw.cpu.regs[AX] = hw.cpu.regs[Index];
    hw.cpu.regs[Index] = t;
    hw.cpu.cycles_left -= 3;
}
template <int Seg>
void load_far_pointer(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    // A register form reads the pointer at its own address mode.
    const uint16_t offset = mem_read_word(hw, any_form_address(hw, m));
    const uint16_t segment = mem_read_word(hw, second_word_address(hw));
    reg_word_of(hw, m) = offset;
    hw.cpu.regs[Seg] = segment;
    two_register_rebate(hw, m);
    // 6; the register form, whose address adds two registers, 8
    // (WSTimingTest: C4 C0 and C5 C0).
    hw.cpu.cycles_left -= m >= 0xC0 ? 8 : 6;
}
void xlat(core::Core& hw) {
    reg8(hw, AL) = mem_read_byte(hw, data_base(hw, DS) + static_cast<uint16_t>(hw.cpu.regs[BX] + reg8(hw, AL)));
    hw.cpu.cycles_left -= 5;
}
// SAHF loads CF, PF, AF, ZF and SF from AH bits 0, 2, 4, 6 and 7; TF, IF,
// DF and OF keep their values.
void sahf(core::Core& hw) {
    const uint8_t ah = reg8(hw, AH);
    set_cf(hw, (ah & 0x01) != 0);
    set_sign_zero_parity(hw, (ah & 0x80) != 0, (ah & 0x40) != 0, (ah & 0x04) != 0);
    set_af(hw, (ah & 0x10) != 0);
    hw.cpu.cycles_left -= 4;
}
void lahf(core::Core& hw) {
    // The low byte of the flags word; its bit 1 always reads 1.
    reg8(hw, AH) = static_cast<uint8_t>((kFixedFlagBits & 0xFF) | (flag_cf(hw) ? 0x01 : 0) | (flag_pf(hw) ? 0x04 : 0) |
                                    (flag_af(hw) ? 0x10 : 0) | (flag_zf(hw) ? 0x40 : 0) | (flag_sf(hw) ? 0x80 : 0));
    hw.cpu.cycles_left -= 2;
}

// --- Stack ---------------------------------------------------------------------
template <int Seg>
void push_sreg(core::Core& hw) {
    push(hw, hw.cpu.regs[Seg]);
    hw.cpu.cycles_left -= 2;
}
template <int Seg>
void pop_sreg(core::Core& hw) {
    hw.cpu.regs[Seg] = pop(hw);
    if (Seg == SS) hw.cpu.idle_skip_inhibit = 1;
    hw.cpu.cycles_left -= 3;
}
void push_imm16(core::Core& hw) {
    push(hw, fetch_word(hw));
    hw.cpu.cycles_left -= 1;
}
void push_imm8(core::Core& hw) {
    push(hw, static_cast<uint16_t>(static_cast<int8_t>(fetch_byte(hw))));
    hw.cpu.cycles_left -= 1;
}
void pop_rm16(core::Core& hw) {
    const uint16_t v = pop(hw);
    const uint8_t m = fetch_byte(hw);
    if (m >= 0xC0) {
        hw.cpu.regs[hw.cpu.modrm_rm_word[m]] = v;
        hw.cpu.cycles_left -= 1;
    } else {
        core::mem_write_word(hw, operand_address(hw, m), v);
        two_register_rebate(hw, m);
        hw.cpu.cycles_left -= 3;
    }
}
void pusha(core::Core& hw) {
    const uint16_t sp = hw.cpu.regs[SP];
    const uint16_t words[8] = {hw.cpu.regs[DI], hw.cpu.regs[SI], hw.cpu.regs[BP], sp,
                               hw.cpu.regs[BX], hw.cpu.regs[DX], hw.cpu.regs[CX], hw.cpu.regs[AX]};
    const uint32_t low = seg_base(hw, SS) + static_cast<uint16_t>(sp - 16);
    if (sp >= 16 && core::plain_ram_block(hw, low, 16)) {
        // The whole frame lies in plain RAM without a wrap: store it at once.
        uint8_t* p = hw.mem.internal_ram + (low & 0xFFFF);
        for (int i = 0; i < 8; ++i) {
            p[2 * i] = static_cast<uint8_t>(words[i]);
            p[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        hw.cpu.regs[SP] = static_cast<uint16_t>(sp - 16);
    } else {
        for (int i = 7; i >= 0; --i) push(hw, words[i]);
    }
    hw.cpu.cycles_left -= 9;
}
void popa(core::Core& hw) {
    const uint16_t sp = hw.cpu.regs[SP];
    const uint32_t low = seg_base(hw, SS) + sp;
    uint16_t words[8];
    if (sp <= 0xFFF0 && (low & 0xFFFF) <= 0xFFF0) {
        // Inside one bank without a wrap: read the frame from one block.
        const uint8_t* p = hw.mem.bank_base[(low >> 16) & 0xF] + (low & 0xFFFF);
        for (int i = 0; i < 8; ++i) words[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        hw.cpu.regs[SP] = static_cast<uint16_t>(sp + 16);
    } else {
        for (auto& w : words) w = pop(hw);
    }
    // The stored SP (words[3]) is skipped.
    hw.cpu.regs[DI] = words[0];
    hw.cpu.regs[SI] = words[1];
    hw.cpu.regs[BP] = words[2];
    hw.cpu.regs[BX] = words[4];
    hw.cpu.regs[DX] = words[5];
    hw.cpu.regs[CX] = words[6];
    hw.cpu.regs[AX] = words[7];
    hw.cpu.cycles_left -= 9;  // WSTimingTest
}
void enter(core::Core& hw) {
    const uint16_t size = fetch_word(hw);
    const uint8_t level = fetch_byte(hw);
    // Level 0 takes 8 cycles (WSTimingTest); the deeper levels keep the
    // listed 19 and 4 per copied frame pointer, unmeasured.
    hw.cpu.cycles_left -= level == 0 ? 8 : 19;
    // As the 80186 defines it: push BP; copy the level - 1 enclosing frame
    // pointers from the frame being left ([BP - 2], [BP - 4], ... of the old
    // BP) and push the new frame pointer, all just below the saved BP; then
    // BP is the new frame and the local area is reserved below the copies.
    const uint16_t old_frame = hw.cpu.regs[BP];
    push(hw, old_frame);
    const uint16_t frame = hw.cpu.regs[SP];
    const uint32_t base = data_base(hw, SS);
    for (int i = 1; i < level; ++i) {
        push(hw, mem_read_word(hw, base + static_cast<uint16_t>(old_frame - 2 * i)));
        hw.cpu.cycles_left -= 4;
    }
    if (level >= 1) push(hw, frame);
    hw.cpu.regs[BP] = frame;
    hw.cpu.regs[SP] = static_cast<uint16_t>(hw.cpu.regs[SP] - size);
}
void leave(core::Core& hw) {
    hw.cpu.regs[SP] = hw.cpu.regs[BP];
    hw.cpu.regs[BP] = pop(hw);
    hw.cpu.cycles_left -= 3;  // WSTimingTest
}
void bound(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    // The bounds and the register are signed words.
    // A register form reads the bounds at its own address mode, as LES does
    // (WSTimingTest: 62 D7 checks DX against [BX+DI] and passes).
    const int16_t lower = static_cast<int16_t>(mem_read_word(hw, any_form_address(hw, m)));
    const int16_t upper = static_cast<int16_t>(mem_read_word(hw, second_word_address(hw)));
    const int16_t v = static_cast<int16_t>(reg_word_of(hw, m));
    // 14 cycles within the bounds, 21 and the interrupt's entry outside
    // (WSTimingTest).
    if (v >= lower && v <= upper) {
        hw.cpu.cycles_left -= 14;
    } else {
        raise_interrupt(hw, 5);
        hw.cpu.cycles_left -= 21;
    }
}

template <int... I>
void install_reg_forms(OpcodeTable& table, std::integer_sequence<int, I...>) {
    ((table[0xB0 + I] = ops::mov_r8_imm<(I & 3) * 2 + (I >> 2), core::Core>), ...);
    ((table[0xB8 + I] = ops::mov_r16_imm<I, core::Core>), ...);
    ((table[0x50 + I] = ops::push_r16<I, core::Core>), ...);
    ((table[0x58 + I] = ops::pop_r16<I, core::Core>), ...);
}

}  // namespace

void install_transfer(OpcodeTable& table) {
    install_reg_forms(table, std::make_integer_sequence<int, 8>{});
    table[0x88] = with_modrm<ops::mov_rm8_r8<core::Core>>;
    table[0x89] = with_modrm<ops::mov_rm16_r16<core::Core>>;
    table[0x8A] = with_modrm<ops::mov_r8_rm8<core::Core>>;
    table[0x8B] = with_modrm<ops::mov_r16_rm16<core::Core>>;
    table[0x8C] = mov_rm16_sreg;
    table[0x8D] = with_modrm<ops::lea<core::Core>>;
    table[0x8E] = mov_sreg_rm16;
    table[0x8F] = pop_rm16;
    table[0xA0] = ops::mov_al_moffs<core::Core>;
    table[0xA1] = ops::mov_ax_moffs<core::Core>;
    table[0xA2] = ops::mov_moffs_al<core::Core>;
    table[0xA3] = ops::mov_moffs_ax<core::Core>;
    table[0xC6] = with_modrm<ops::mov_rm8_imm<core::Core>>;
    table[0xC7] = with_modrm<ops::mov_rm16_imm<core::Core>>;
    table[0x86] = xchg_r8_rm8;
    table[0x87] = xchg_r16_rm16;
    table[0x91] = xchg_ax<CX>;
    table[0x92] = xchg_ax<DX>;
    table[0x93] = xchg_ax<BX>;
    table[0x94] = xchg_ax<SP>;
    table[0x95] = xchg_ax<BP>;
    table[0x96] = xchg_ax<SI>;
    table[0x97] = xchg_ax<DI>;
    table[0xC4] = load_far_pointer<ES>;
    table[0xC5] = load_far_pointer<DS>;
    table[0xD7] = xlat;
    table[0x9E] = sahf;
    table[0x9F] = lahf;
    table[0x06] = push_sreg<ES>;
    table[0x0E] = push_sreg<CS>;
    table[0x16] = push_sreg<SS>;
    table[0x1E] = push_sreg<DS>;
    table[0x07] = pop_sreg<ES>;
    table[0x17] = pop_sreg<SS>;
    table[0x1F] = pop_sreg<DS>;
    table[0x68] = push_imm16;
    table[0x6A] = push_imm8;
    table[0x60] = pusha;
    table[0x61] = popa;
    table[0x9C] = push_flags;
    table[0x9D] = pop_flags;
    table[0xC8] = enter;
    table[0xC9] = leave;
    table[0x62] = bound;
}

void push_flags(core::Core& hw) {
    push(hw, pack_flags(hw));
    hw.cpu.cycles_left -= 2;
}

// POPF (and IRET) may set IF: the budget ends, so that a pending request
// is taken before the next instruction.
void pop_flags(core::Core& hw) {
    unpack_flags(hw, pop(hw));
    hw.cpu.cycles_left -= 3;
    core::end_budget(hw);
}

}  // namespace volarion::cpu
