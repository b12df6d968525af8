#include "cpu/cpu.h"

#include <initializer_list>

#include "cpu/internal.h"

namespace volarion::cpu {

CpuState state;
Handler opcode_table[256];

namespace {

// Stands for an opcode whose family has not been written yet.
void unimplemented_opcode() { state.cycles_left -= 1; }

struct TableBuilder {
    TableBuilder() {
        for (auto& h : opcode_table) h = unimplemented_opcode;
        install_prefixes();
        install_arith();
        install_muldiv();
        install_shift();
        install_transfer();
        install_control();
        install_string();
        install_nec();
    }
} table_builder;

inline void dispatch() {
    const uint8_t opcode = fetch_byte();
    opcode_table[opcode]();
}

template <int Seg>
void segment_prefix() {
    state.seg_override_active = 1;
    state.seg_override_base = seg_base(Seg);
    state.cycles_left -= 1;
    dispatch();
    state.seg_override_active = 0;
}

// Opcodes 63, 66, 67 and F1: one-byte no-operations.
void invalid_opcode() { state.cycles_left -= 10; }

}  // namespace

void install_prefixes() {
    opcode_table[0x26] = segment_prefix<ES>;
    opcode_table[0x2E] = segment_prefix<CS>;
    opcode_table[0x36] = segment_prefix<SS>;
    opcode_table[0x3E] = segment_prefix<DS>;
    for (int op : {0x63, 0x66, 0x67, 0xF1}) opcode_table[op] = invalid_opcode;
}

int32_t cpu_run(int32_t n) {
    state.cycles_left = n;
    while (state.cycles_left > 0) dispatch();
    return n - state.cycles_left;
}

void cpu_step() { dispatch(); }

void cpu_reset() {
    for (auto& r : state.regs) r = 0;
    state.sf_src = state.af_src = state.of_src = state.zf_src = state.cf_src = state.pf_src = 0;
    state.tf = state.if_flag = state.df = 0;
    for (auto& w : state.aux_words) w = 0;
    state.idle_skip_inhibit = 0;
    state.regs[CS] = 0xFFFF;
    for (int i = 0; i < 256; ++i) state.parity_table[i] = (std::popcount(static_cast<unsigned>(i)) & 1) ? 0 : 1;
    state.pf_src = 1;
    state.zf_src = 1;
    build_modrm_tables();
}

uint16_t pack_flags() {
    return static_cast<uint16_t>((flag_cf() ? 0x001 : 0) | (flag_pf() ? 0x004 : 0) | (flag_af() ? 0x010 : 0) |
                                 (flag_zf() ? 0x040 : 0) | (flag_sf() ? 0x080 : 0) | (state.tf ? 0x100 : 0) |
                                 (state.if_flag ? 0x200 : 0) | (state.df ? 0x400 : 0) | (flag_of() ? 0x800 : 0));
}

void unpack_flags(uint16_t w) {
    state.cf_src = w & 1;
    state.pf_src = (w & 0x004) ? 0 : 1;
    state.af_src = w & 0x010;
    state.zf_src = (w & 0x040) ? 0 : 1;
    state.sf_src = (w & 0x080) ? -1 : 0;
    state.tf = (w >> 8) & 1;
    state.if_flag = (w >> 9) & 1;
    state.df = (w >> 10) & 1;
    state.of_src = w & 0x800;
}

namespace {
// reg_id 2..9 and 11..14 name these register-file words.
constexpr int kRegOfId[15] = {-1, IP, AX, CX, DX, BX, SP, BP, SI, DI, -1, ES, CS, SS, DS};
}  // namespace

uint32_t cpu_get_reg(int id) {
    if (id < 1 || id > 18) return 0;
    if (id == 10) return pack_flags();
    if (id >= 15) return state.aux_words[id - 15];
    return state.regs[kRegOfId[id]];
}

void cpu_set_reg(int id, uint32_t value) {
    if (id < 1 || id > 15) return;
    if (id == 10)
        unpack_flags(static_cast<uint16_t>(value));
    else if (id == 15)
        state.aux_words[0] = value;
    else
        state.regs[kRegOfId[id]] = static_cast<uint16_t>(value);
}

}  // namespace volarion::cpu
