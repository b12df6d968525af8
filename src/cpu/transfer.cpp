// Data transfer and stack: MOV, XCHG, LEA, LDS/LES, XLAT, SAHF/LAHF, PUSH,
// POP, PUSHA/POPA, PUSHF/POPF, ENTER/LEAVE and BOUND.
#include <utility>

#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

using core::mem_read_byte;
using core::mem_read_word;

// Segment register named by the reg field of a ModRM byte. Only two bits
// select it, so reg fields 4-7 alias ES, CS, SS and DS.
inline uint16_t& sreg_of(uint8_t m) { return state.regs[ES + ((m >> 3) & 3)]; }

// Linear address of the second word of a far pointer or bound pair: two
// above ea_linear inside the same 64 KB bank.
inline uint32_t second_word_address() {
    return (state.ea_linear & ~0xFFFFu) | ((state.ea_linear + 2) & 0xFFFFu);
}

// --- MOV ---------------------------------------------------------------------
void mov_rm8_r8() {
    const uint8_t m = fetch_byte();
    if (m >= 0xC0)
        reg8(state.modrm_rm_byte[m]) = reg_byte_of(m);
    else
        core::mem_write_byte(ea_table[m](), reg_byte_of(m));
    state.cycles_left -= 1;
}
void mov_rm16_r16() {
    const uint8_t m = fetch_byte();
    if (m >= 0xC0)
        state.regs[state.modrm_rm_word[m]] = reg_word_of(m);
    else
        core::mem_write_word(ea_table[m](), reg_word_of(m));
    state.cycles_left -= 1;
}
void mov_r8_rm8() {
    const uint8_t m = fetch_byte();
    reg_byte_of(m) = read_rm_byte(m);
    state.cycles_left -= 1;
}
void mov_r16_rm16() {
    const uint8_t m = fetch_byte();
    reg_word_of(m) = read_rm_word(m);
    state.cycles_left -= 1;
}
void mov_rm16_sreg() {
    const uint8_t m = fetch_byte();
    const uint16_t v = sreg_of(m);
    if (m >= 0xC0)
        state.regs[state.modrm_rm_word[m]] = v;
    else
        core::mem_write_word(ea_table[m](), v);
    state.cycles_left -= 1;
}
void mov_sreg_rm16() {
    const uint8_t m = fetch_byte();
    const uint16_t v = read_rm_word(m);
    // Reg fields 4-7 name no segment register and load nothing.
    if ((m & 0x20) == 0) state.regs[ES + ((m >> 3) & 3)] = v;
    state.idle_skip_inhibit = 1;
    state.cycles_left -= m >= 0xC0 ? 2 : 3;
}
void mov_al_moffs() {
    const uint16_t offset = fetch_word();
    reg8(AL) = mem_read_byte(data_base(DS) + offset);
    state.cycles_left -= 1;
}
void mov_ax_moffs() {
    const uint16_t offset = fetch_word();
    const uint32_t base = data_base(DS);
    // The word wraps inside the segment.
    state.regs[AX] = static_cast<uint16_t>(mem_read_byte(base + offset) |
                                           (mem_read_byte(base + static_cast<uint16_t>(offset + 1)) << 8));
    state.cycles_left -= 1;
}
void mov_moffs_al() {
    const uint16_t offset = fetch_word();
    core::mem_write_byte(data_base(DS) + offset, reg8(AL));
    state.cycles_left -= 1;
}
void mov_moffs_ax() {
    const uint16_t offset = fetch_word();
    const uint32_t base = data_base(DS);
    core::mem_write_byte(base + offset, reg8(AL));
    core::mem_write_byte(base + static_cast<uint16_t>(offset + 1), reg8(AH));
    state.cycles_left -= 1;
}
template <int Offset>
void mov_r8_imm() {
    reg8(Offset) = fetch_byte();
    state.cycles_left -= 1;
}
template <int Index>
void mov_r16_imm() {
    state.regs[Index] = fetch_word();
    state.cycles_left -= 1;
}
void mov_rm8_imm() {
    const uint8_t m = fetch_byte();
    if (m >= 0xC0) {
        reg8(state.modrm_rm_byte[m]) = fetch_byte();
    } else {
        const uint32_t a = ea_table[m]();
        core::mem_write_byte(a, fetch_byte());
    }
    state.cycles_left -= 1;
}
void mov_rm16_imm() {
    const uint8_t m = fetch_byte();
    if (m >= 0xC0) {
        state.regs[state.modrm_rm_word[m]] = fetch_word();
    } else {
        const uint32_t a = ea_table[m]();
        core::mem_write_word(a, fetch_word());
    }
    state.cycles_left -= 1;
}

// --- XCHG, LEA, LES/LDS, XLAT --------------------------------------------------
void xchg_r8_rm8() {
    const uint8_t m = fetch_byte();
    uint8_t& r = reg_byte_of(m);
    const uint8_t old = r;
    r = read_rm_byte(m);
    write_rm_byte(m, old);
    state.cycles_left -= m >= 0xC0 ? 3 : 5;
}
void xchg_r16_rm16() {
    const uint8_t m = fetch_byte();
    uint16_t& r = reg_word_of(m);
    const uint16_t old = r;
    r = read_rm_word(m);
    write_rm_word(m, old);
    state.cycles_left -= m >= 0xC0 ? 3 : 5;
}
template <int Index>
void xchg_ax() {
    const uint16_t t = state.regs[AX];
    state.regs[AX] = state.regs[Index];
    state.regs[Index] = t;
    state.cycles_left -= 3;
}
void lea() {
    const uint8_t m = fetch_byte();
    // A register operand has no address: the instruction changes nothing.
    if (m < 0xC0) {
        ea_table[m]();
        reg_word_of(m) = state.ea_offset;
    }
    state.cycles_left -= 1;
}
template <int Seg>
void load_far_pointer() {
    const uint8_t m = fetch_byte();
    // With a register operand the offset comes from that register and the
    // segment word from two above the last memory operand's address.
    const uint16_t offset = read_rm_word(m);
    const uint16_t segment = mem_read_word(second_word_address());
    reg_word_of(m) = offset;
    state.regs[Seg] = segment;
    state.cycles_left -= 6;
}
void xlat() {
    reg8(AL) = mem_read_byte(data_base(DS) + static_cast<uint16_t>(state.regs[BX] + reg8(AL)));
    state.cycles_left -= 5;
}
// SAHF loads CF, PF, AF, ZF and SF from AH bits 0, 2, 4, 6 and 7; TF, IF,
// DF and OF keep their values.
void sahf() {
    const uint8_t ah = reg8(AH);
    state.cf_src = ah & 0x01;
    state.pf_src = (ah & 0x04) ? 0 : 1;
    state.af_src = ah & 0x10;
    state.zf_src = (ah & 0x40) ? 0 : 1;
    state.sf_src = (ah & 0x80) ? -1 : 0;
    state.cycles_left -= 4;
}
void lahf() {
    // The low byte of the flags word; its bit 1 always reads 1.
    reg8(AH) = static_cast<uint8_t>((kFixedFlagBits & 0xFF) | (flag_cf() ? 0x01 : 0) | (flag_pf() ? 0x04 : 0) |
                                    (flag_af() ? 0x10 : 0) | (flag_zf() ? 0x40 : 0) | (flag_sf() ? 0x80 : 0));
    state.cycles_left -= 2;
}

// --- Stack ---------------------------------------------------------------------
template <int Index>
void push_r16() {
    // PUSH SP stores the already decremented SP.
    state.regs[SP] = static_cast<uint16_t>(state.regs[SP] - 2);
    core::mem_write_word(seg_base(SS) + state.regs[SP], state.regs[Index]);
    state.cycles_left -= 1;
}
template <int Index>
void pop_r16() {
    const uint16_t v = pop();
    state.regs[Index] = v;  // POP SP: SP is the popped word
    state.cycles_left -= 1;
}
template <int Seg>
void push_sreg() {
    push(state.regs[Seg]);
    state.cycles_left -= 2;
}
template <int Seg>
void pop_sreg() {
    state.regs[Seg] = pop();
    if (Seg == SS) state.idle_skip_inhibit = 1;
    state.cycles_left -= 3;
}
void push_imm16() {
    push(fetch_word());
    state.cycles_left -= 1;
}
void push_imm8() {
    push(static_cast<uint16_t>(static_cast<int8_t>(fetch_byte())));
    state.cycles_left -= 1;
}
void pop_rm16() {
    const uint16_t v = pop();
    const uint8_t m = fetch_byte();
    if (m >= 0xC0) {
        state.regs[state.modrm_rm_word[m]] = v;
        state.cycles_left -= 1;
    } else {
        core::mem_write_word(ea_table[m](), v);
        state.cycles_left -= 3;
    }
}
void pusha() {
    const uint16_t sp = state.regs[SP];
    const uint16_t words[8] = {state.regs[DI], state.regs[SI], state.regs[BP], sp,
                               state.regs[BX], state.regs[DX], state.regs[CX], state.regs[AX]};
    const uint32_t low = seg_base(SS) + static_cast<uint16_t>(sp - 16);
    if (sp >= 16 && core::plain_ram_block(low, 16)) {
        // The whole frame lies in plain RAM without a wrap: store it at once.
        uint8_t* p = core::internal_ram + (low & 0xFFFF);
        for (int i = 0; i < 8; ++i) {
            p[2 * i] = static_cast<uint8_t>(words[i]);
            p[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        state.regs[SP] = static_cast<uint16_t>(sp - 16);
    } else {
        for (int i = 7; i >= 0; --i) push(words[i]);
    }
    state.cycles_left -= 9;
}
void popa() {
    const uint16_t sp = state.regs[SP];
    const uint32_t low = seg_base(SS) + sp;
    uint16_t words[8];
    if (sp <= 0xFFF0 && (low & 0xFFFF) <= 0xFFF0) {
        // Inside one bank without a wrap: read the frame from one block.
        const uint8_t* p = core::bank_base[(low >> 16) & 0xF] + (low & 0xFFFF);
        for (int i = 0; i < 8; ++i) words[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        state.regs[SP] = static_cast<uint16_t>(sp + 16);
    } else {
        for (auto& w : words) w = pop();
    }
    // The stored SP (words[3]) is skipped.
    state.regs[DI] = words[0];
    state.regs[SI] = words[1];
    state.regs[BP] = words[2];
    state.regs[BX] = words[4];
    state.regs[DX] = words[5];
    state.regs[CX] = words[6];
    state.regs[AX] = words[7];
    state.cycles_left -= 8;
}
void enter() {
    const uint16_t size = fetch_word();
    const uint8_t level = fetch_byte();
    state.cycles_left -= 19;
    // As the 80186 defines it: push BP; copy the level - 1 enclosing frame
    // pointers from the frame being left ([BP - 2], [BP - 4], ... of the old
    // BP) and push the new frame pointer, all just below the saved BP; then
    // BP is the new frame and the local area is reserved below the copies.
    const uint16_t old_frame = state.regs[BP];
    push(old_frame);
    const uint16_t frame = state.regs[SP];
    const uint32_t base = data_base(SS);
    for (int i = 1; i < level; ++i) {
        push(mem_read_word(base + static_cast<uint16_t>(old_frame - 2 * i)));
        state.cycles_left -= 4;
    }
    if (level >= 1) push(frame);
    state.regs[BP] = frame;
    state.regs[SP] = static_cast<uint16_t>(state.regs[SP] - size);
}
void leave() {
    state.regs[SP] = state.regs[BP];
    state.regs[BP] = pop();
    state.cycles_left -= 2;
}
void bound() {
    const uint8_t m = fetch_byte();
    // The bounds and the register are signed words.
    const int16_t lower = static_cast<int16_t>(read_rm_word(m));
    const int16_t upper = static_cast<int16_t>(mem_read_word(second_word_address()));
    const int16_t v = static_cast<int16_t>(reg_word_of(m));
    if (v >= lower && v <= upper) {
        state.cycles_left -= 13;
    } else {
        raise_interrupt(5);
        state.cycles_left -= 20;
    }
}

template <int... I>
void install_reg_forms(std::integer_sequence<int, I...>) {
    ((opcode_table[0xB0 + I] = mov_r8_imm<(I & 3) * 2 + (I >> 2)>), ...);
    ((opcode_table[0xB8 + I] = mov_r16_imm<I>), ...);
    ((opcode_table[0x50 + I] = push_r16<I>), ...);
    ((opcode_table[0x58 + I] = pop_r16<I>), ...);
}

}  // namespace

void install_transfer() {
    install_reg_forms(std::make_integer_sequence<int, 8>{});
    opcode_table[0x88] = mov_rm8_r8;
    opcode_table[0x89] = mov_rm16_r16;
    opcode_table[0x8A] = mov_r8_rm8;
    opcode_table[0x8B] = mov_r16_rm16;
    opcode_table[0x8C] = mov_rm16_sreg;
    opcode_table[0x8D] = lea;
    opcode_table[0x8E] = mov_sreg_rm16;
    opcode_table[0x8F] = pop_rm16;
    opcode_table[0xA0] = mov_al_moffs;
    opcode_table[0xA1] = mov_ax_moffs;
    opcode_table[0xA2] = mov_moffs_al;
    opcode_table[0xA3] = mov_moffs_ax;
    opcode_table[0xC6] = mov_rm8_imm;
    opcode_table[0xC7] = mov_rm16_imm;
    opcode_table[0x86] = xchg_r8_rm8;
    opcode_table[0x87] = xchg_r16_rm16;
    opcode_table[0x91] = xchg_ax<CX>;
    opcode_table[0x92] = xchg_ax<DX>;
    opcode_table[0x93] = xchg_ax<BX>;
    opcode_table[0x94] = xchg_ax<SP>;
    opcode_table[0x95] = xchg_ax<BP>;
    opcode_table[0x96] = xchg_ax<SI>;
    opcode_table[0x97] = xchg_ax<DI>;
    opcode_table[0xC4] = load_far_pointer<ES>;
    opcode_table[0xC5] = load_far_pointer<DS>;
    opcode_table[0xD7] = xlat;
    opcode_table[0x9E] = sahf;
    opcode_table[0x9F] = lahf;
    opcode_table[0x06] = push_sreg<ES>;
    opcode_table[0x0E] = push_sreg<CS>;
    opcode_table[0x16] = push_sreg<SS>;
    opcode_table[0x1E] = push_sreg<DS>;
    opcode_table[0x07] = pop_sreg<ES>;
    opcode_table[0x17] = pop_sreg<SS>;
    opcode_table[0x1F] = pop_sreg<DS>;
    opcode_table[0x68] = push_imm16;
    opcode_table[0x6A] = push_imm8;
    opcode_table[0x60] = pusha;
    opcode_table[0x61] = popa;
    opcode_table[0x9C] = push_flags;
    opcode_table[0x9D] = pop_flags;
    opcode_table[0xC8] = enter;
    opcode_table[0xC9] = leave;
    opcode_table[0x62] = bound;
}

void push_flags() {
    push(pack_flags());
    state.cycles_left -= 2;
}

void pop_flags() {
    unpack_flags(pop());
    state.cycles_left -= 3;
}

}  // namespace volarion::cpu
