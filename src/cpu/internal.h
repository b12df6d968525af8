// Helpers shared by the instruction handlers: fetch, operand decoding, lazy
// flag producers and the stack. Everything here is inline so that each
// handler compiles to straight-line code.
#pragma once

#include <bit>
#include <cstdint>

#include "core/memory.h"
#include "cpu/cpu.h"

namespace volarion::cpu {

static_assert(std::endian::native == std::endian::little,
              "byte registers overlay the word registers little-endian");

inline uint16_t& reg(int index) { return state.regs[index]; }
inline uint8_t& reg8(int offset) { return reinterpret_cast<uint8_t*>(state.regs)[offset]; }

inline uint32_t seg_base(int seg) { return static_cast<uint32_t>(state.regs[seg]) << 4; }
// Segment base for a data access whose default segment is `seg`.
inline uint32_t data_base(int seg) {
    return state.seg_override_active ? state.seg_override_base : seg_base(seg);
}

// Code segments usually start on a 64 KB bank boundary (CS a multiple of
// 0x1000). Then the whole segment lies in bank CS >> 12 and IP is the offset
// in it, so the block is found from CS alone, without waiting for IP.
inline bool code_segment_in_one_bank() { return (state.regs[CS] & 0x0FFF) == 0; }
inline const uint8_t* code_bank_block() { return core::bank_base[state.regs[CS] >> 12]; }

inline uint8_t fetch_byte() {
    const uint16_t ip = state.regs[IP];
    uint8_t b;
    if (code_segment_in_one_bank())
        b = code_bank_block()[ip];
    else
        b = core::mem_read_byte(seg_base(CS) + ip);
    state.regs[IP] = static_cast<uint16_t>(ip + 1);
    return b;
}
[[gnu::always_inline]] inline uint16_t fetch_word() {
    const uint16_t ip = state.regs[IP];
    // Both bytes in one bank and no wrap of IP: read them from one block.
    if (code_segment_in_one_bank()) {
        if (ip != 0xFFFF) {
            const uint8_t* p = code_bank_block() + ip;
            state.regs[IP] = static_cast<uint16_t>(ip + 2);
            return static_cast<uint16_t>(p[0] | (p[1] << 8));
        }
    } else {
        const uint32_t linear = seg_base(CS) + ip;
        if (ip != 0xFFFF && (linear & 0xFFFF) != 0xFFFF) {
            const uint8_t* p = core::bank_base[(linear >> 16) & 0xF] + (linear & 0xFFFF);
            state.regs[IP] = static_cast<uint16_t>(ip + 2);
            return static_cast<uint16_t>(p[0] | (p[1] << 8));
        }
    }
    const uint8_t lo = fetch_byte();
    const uint8_t hi = fetch_byte();
    return static_cast<uint16_t>(lo | (hi << 8));
}

// --- Flags -----------------------------------------------------------------
inline bool flag_cf() { return state.cf_src != 0; }
inline bool flag_pf() { return state.parity_table[state.pf_src & 0xFF] != 0; }
inline bool flag_af() { return state.af_src != 0; }
inline bool flag_zf() { return state.zf_src == 0; }
inline bool flag_sf() { return state.sf_src < 0; }
inline bool flag_of() { return state.of_src != 0; }

inline void set_szp_byte(uint32_t r) {
    const int32_t v = static_cast<int8_t>(static_cast<uint8_t>(r));
    state.sf_src = state.zf_src = state.pf_src = v;
}
inline void set_szp_word(uint32_t r) {
    const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(r));
    state.sf_src = state.zf_src = state.pf_src = v;
}

// --- ModRM operands ----------------------------------------------------------
using EaRoutine = uint32_t (*)();
// Effective-address routines for ModRM bytes 0x00-0xBF.
extern const EaRoutine ea_table[192];
void build_modrm_tables();

inline uint8_t read_rm_byte(uint8_t m) {
    if (m >= 0xC0) return reg8(state.modrm_rm_byte[m]);
    return core::mem_read_byte(ea_table[m]());
}
inline uint16_t read_rm_word(uint8_t m) {
    if (m >= 0xC0) return state.regs[state.modrm_rm_word[m]];
    return core::mem_read_word(ea_table[m]());
}
// Writes back to the operand that read_rm_* just read (ea_linear is kept).
inline void write_rm_byte(uint8_t m, uint8_t v) {
    if (m >= 0xC0)
        reg8(state.modrm_rm_byte[m]) = v;
    else
        core::mem_write_byte(state.ea_linear, v);
}
[[gnu::always_inline]] inline void write_rm_word(uint8_t m, uint16_t v) {
    if (m >= 0xC0)
        state.regs[state.modrm_rm_word[m]] = v;
    else
        core::mem_write_word(state.ea_linear, v);
}
inline uint8_t& reg_byte_of(uint8_t m) { return reg8(state.modrm_reg_byte[m]); }
inline uint16_t& reg_word_of(uint8_t m) { return state.regs[state.modrm_reg_word[m]]; }

// --- Stack -------------------------------------------------------------------
[[gnu::always_inline]] inline void push(uint16_t v) {
    state.regs[SP] = static_cast<uint16_t>(state.regs[SP] - 2);
    core::mem_write_word(seg_base(SS) + state.regs[SP], v);
}
inline uint16_t pop() {
    const uint16_t sp = state.regs[SP];
    uint16_t v;
    // A bank-aligned stack segment lies in bank SS >> 12 with SP as the
    // offset; below the last byte of the bank both bytes come from its block.
    if ((state.regs[SS] & 0x0FFF) == 0 && sp != 0xFFFF) {
        const uint8_t* p = core::bank_base[state.regs[SS] >> 12] + sp;
        v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    } else {
        v = core::mem_read_word(seg_base(SS) + sp);
    }
    state.regs[SP] = static_cast<uint16_t>(sp + 2);
    return v;
}
// Bodies of PUSHF and POPF, charging 2 and 3 cycles.
void push_flags();
void pop_flags();

// --- Opcode table ------------------------------------------------------------
// Each instruction family installs its handlers into opcode_table.
void install_prefixes();
void install_arith();
void install_muldiv();
void install_shift();
void install_transfer();
void install_control();
void install_string();
void install_nec();

}  // namespace volarion::cpu

// --- Prefixes and repeat loops --------------------------------------------------
namespace volarion::cpu {

// Longest run of prefix bytes taken as one instruction.
inline constexpr int kMaxPrefixBytes = 15;
// Instructions a slice of n cycles may dispatch beyond n.
inline constexpr uint32_t kFreeInstructionAllowance = 256;

// The repeat prefixes: F3 REP/REPE, F2 REPNE, 65 REPC, 64 REPNC.
enum RepeatKind : int { kRepeatF3 = 0, kRepeatF2 = 1, kRepeatC = 2, kRepeatNC = 3 };

using RepeatLoop = void (*)(uint16_t start_ip);
// The loop of each repeat prefix (RepeatKind) for each string opcode; null
// for every other opcode.
extern RepeatLoop repeat_loop_table[4][256];

// Runs `opcode` repeated under the repeat prefix `kind`; start_ip is the offset of the instruction's first prefix, where a
// budgeted loop that runs out of cycles leaves IP. Returns false, doing
// nothing, when `opcode` is not a string instruction.
inline bool run_repeat(int kind, uint8_t opcode, uint16_t start_ip) {
    const RepeatLoop loop = repeat_loop_table[kind][opcode];
    if (loop == nullptr) return false;
    loop(start_ip);
    return true;
}

}  // namespace volarion::cpu
