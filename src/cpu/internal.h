// Helpers shared by the instruction handlers: fetch, operand decoding, lazy
// flag producers and the stack. Everything here is inline so that each
// handler compiles to straight-line code.
#pragma once

#include <bit>
#include <cstdint>

#include "core/core.h"
#include "core/memory.h"
#include "cpu/cpu.h"

namespace volarion::cpu {

static_assert(std::endian::native == std::endian::little,
              "byte registers overlay the word registers little-endian");

inline uint16_t& reg(core::Core& hw, int index) { return hw.cpu.regs[index]; }
inline uint8_t& reg8(core::Core& hw, int offset) { return reinterpret_cast<uint8_t*>(hw.cpu.regs)[offset]; }

inline uint32_t seg_base(core::Core& hw, int seg) { return static_cast<uint32_t>(hw.cpu.regs[seg]) << 4; }
// Segment base for a data access whose default segment is `seg`.
inline uint32_t data_base(core::Core& hw, int seg) {
    return hw.cpu.seg_override_active ? hw.cpu.seg_override_base : seg_base(hw, seg);
}

// Code segments usually start on a 64 KB bank boundary (CS a multiple of
// 0x1000). Then the whole segment lies in bank CS >> 12 and IP is the offset
// in it, so the block is found from CS alone, without waiting for IP.
inline bool code_segment_in_one_bank(core::Core& hw) { return (hw.cpu.regs[CS] & 0x0FFF) == 0; }
inline const uint8_t* code_bank_block(core::Core& hw) {
    // Taken as a 32-bit value, CS >> 12 is 0-15 with no mask for the compiler to add.
    const uint32_t cs = hw.cpu.regs[CS];
    return hw.mem.bank_base[cs >> 12];
}

// Counts the bus waits of the data accesses made since last counted
// (core::bus_wait) as the CPU's cycles.
inline void count_bus_waits(core::Core& hw) {
    if (hw.mem.pending_wait != 0) [[unlikely]] {
        hw.cpu.cycles_left -= hw.mem.pending_wait;
        hw.mem.pending_wait = 0;
    }
}

inline uint8_t fetch_byte(core::Core& hw) {
    const uint16_t ip = hw.cpu.regs[IP];
    uint8_t b;
    if (code_segment_in_one_bank(hw))
        b = code_bank_block(hw)[ip];
    else
        b = core::peek_byte(hw, seg_base(hw, CS) + ip);
    hw.cpu.regs[IP] = static_cast<uint16_t>(ip + 1);
    return b;
}
[[gnu::always_inline]] inline uint16_t fetch_word(core::Core& hw) {
    const uint16_t ip = hw.cpu.regs[IP];
    // Both bytes in one bank and no wrap of IP: read them from one block.
    if (code_segment_in_one_bank(hw)) {
        if (ip != 0xFFFF) {
            const uint8_t* p = code_bank_block(hw) + ip;
            hw.cpu.regs[IP] = static_cast<uint16_t>(ip + 2);
            return static_cast<uint16_t>(p[0] | (p[1] << 8));
        }
    } else {
        const uint32_t linear = seg_base(hw, CS) + ip;
        if (ip != 0xFFFF && (linear & 0xFFFF) != 0xFFFF) {
            const uint8_t* p = hw.mem.bank_base[(linear >> 16) & 0xF] + (linear & 0xFFFF);
            hw.cpu.regs[IP] = static_cast<uint16_t>(ip + 2);
            return static_cast<uint16_t>(p[0] | (p[1] << 8));
        }
    }
    const uint8_t lo = fetch_byte(hw);
    const uint8_t hi = fetch_byte(hw);
    return static_cast<uint16_t>(lo | (hi << 8));
}

// --- The hot state of a run of instructions ---------------------------------
// The table handlers keep IP and the cycle budget in the CPU record. The
// threaded run loop (run.cpp) keeps them in a Local that never leaves the
// loop's function, so the compiler holds them in host registers from one
// instruction to the next. The instruction bodies both run are templates
// over the two, through these accessors.
struct Local {
    core::Core& hw;
    const uint8_t* code;  // the 64 KB block of the bank-aligned code segment
    uint16_t ip;
    int32_t cycles;
};
inline core::Core& core_of(core::Core& hw) { return hw; }
inline core::Core& core_of(Local& c) { return c.hw; }
inline int32_t& cycles_of(core::Core& hw) { return hw.cpu.cycles_left; }
inline int32_t& cycles_of(Local& c) { return c.cycles; }
inline uint16_t& ip_of(core::Core& hw) { return hw.cpu.regs[IP]; }
inline uint16_t& ip_of(Local& c) { return c.ip; }

// A Local runs only while CS is bank-aligned (code_segment_in_one_bank), so
// the code is c.code[IP], IP wrapping inside the segment and the bank.
[[gnu::always_inline]] inline uint8_t fetch_byte(Local& c) { return c.code[c.ip++]; }
[[gnu::always_inline]] inline uint16_t fetch_word(Local& c) {
    if (c.ip != 0xFFFF) {
        const uint8_t* p = c.code + c.ip;
        c.ip = static_cast<uint16_t>(c.ip + 2);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    const uint8_t lo = fetch_byte(c);
    const uint8_t hi = fetch_byte(c);
    return static_cast<uint16_t>(lo | (hi << 8));
}
// Prefixed instructions run through the table handlers, so no segment
// override is ever active in a Local run.
inline uint32_t data_base(Local& c, int seg) { return seg_base(c.hw, seg); }

// --- Flags -----------------------------------------------------------------
inline bool flag_cf(const CpuState& c) { return (c.cf_src & 0x10000) != 0; }
inline bool flag_cf(core::Core& hw) { return flag_cf(hw.cpu); }
inline bool flag_pf(const CpuState& c) {
    const uint32_t v = static_cast<uint32_t>(c.szp_src);
    return (c.parity_table[v & 0xFF] ^ ((v >> 16 ^ v >> 31) & 1)) != 0;
}
inline bool flag_pf(core::Core& hw) { return flag_pf(hw.cpu); }
inline bool flag_af(core::Core& hw) { return (hw.cpu.oa_src & 0x10) != 0; }
inline bool flag_zf(const CpuState& c) { return (c.szp_src & 0xFFFF) == 0; }
inline bool flag_zf(core::Core& hw) { return flag_zf(hw.cpu); }
inline bool flag_sf(const CpuState& c) { return c.szp_src < 0; }
inline bool flag_sf(core::Core& hw) { return flag_sf(hw.cpu); }
inline bool flag_of(const CpuState& c) {
    const uint32_t v = static_cast<uint32_t>(c.oa_src);
    return ((v ^ (v >> 1)) & 0x8000) != 0;
}
inline bool flag_of(core::Core& hw) { return flag_of(hw.cpu); }

inline void set_szp_byte(core::Core& hw, uint32_t r) {
    const int32_t v = static_cast<int8_t>(static_cast<uint8_t>(r));
    hw.cpu.szp_src = v;
}
inline void set_szp_word(core::Core& hw, uint32_t r) {
    const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(r));
    hw.cpu.szp_src = v;
}
// CF from the unmasked result r of an addition or subtraction of the width
// Word (its carry or borrow is bit 8 or 16), or as given.
template <bool Word>
inline void set_cf_from_result(core::Core& hw, uint32_t r) {
    hw.cpu.cf_src = static_cast<int32_t>(Word ? r : r << 8);
}
inline void set_cf(core::Core& hw, bool cf) { hw.cpu.cf_src = cf ? 0x10000 : 0; }

// OF and AF from the carry vector t of an operation of the width Word.
template <bool Word>
inline void set_of_af_from_carries(core::Core& hw, uint32_t t) {
    hw.cpu.oa_src = static_cast<int32_t>(Word ? t : (t << 8) | (t & 0x10));
}
// OF and AF as given, or one of them with the other kept.
constexpr int32_t overflow_aux_source(bool of, bool af) { return (of ? 0x8000 : 0) | (af ? 0x10 : 0); }
inline void set_of_af(core::Core& hw, bool of, bool af) { hw.cpu.oa_src = overflow_aux_source(of, af); }
inline void set_of(core::Core& hw, bool of) { hw.cpu.oa_src = (hw.cpu.oa_src & 0x10) | (of ? 0x8000 : 0); }
inline void set_af(core::Core& hw, bool af) { hw.cpu.oa_src = (hw.cpu.oa_src & ~0x10) | (af ? 0x10 : 0); }

// SF, ZF and PF each as given. The low byte is 0 for ZF (even parity) and
// 1 otherwise (odd), so PF needs inverting, by bit 16 against bit 31, when
// it differs from ZF.
constexpr int32_t sign_zero_parity_source(bool sf, bool zf, bool pf) {
    return static_cast<int32_t>((sf ? 0x80000000u : 0x40000000u) | (zf ? 0u : 1u) | ((zf != pf) != sf ? 0x10000u : 0u));
}
inline void set_sign_zero_parity(core::Core& hw, bool sf, bool zf, bool pf) {
    hw.cpu.szp_src = sign_zero_parity_source(sf, zf, pf);
}

// --- ModRM operands ----------------------------------------------------------
using EaRoutine = uint32_t (*)(core::Core& hw);
// Effective-address routines for ModRM bytes 0x00-0xBF.
extern const EaRoutine ea_table[192];
void build_modrm_tables(core::Core& hw);

namespace modrm {
// Index registers of each rm value; -1 for none.
inline constexpr int kBase[8] = {BX, BX, BP, BP, -1, -1, BP, BX};
inline constexpr int kIndex[8] = {SI, DI, SI, DI, SI, DI, -1, -1};
inline constexpr int kDefaultSeg[8] = {DS, DS, SS, SS, DS, DS, SS, DS};
}  // namespace modrm

inline constexpr int32_t kTwoRegisterAddressCycles = 2;
// True for a memory operand whose address adds two registers (rm 0-3).
constexpr bool two_register_address(uint8_t m) { return m < 0xC0 && (m & 7) < 4; }
// LEA, LDS, LES and POP to memory take 1 cycle more for two registers, not 2.
template <class C>
inline void two_register_rebate(C& c, uint8_t m) {
    if (two_register_address(m)) cycles_of(c) += 1;
}

// The operand address of ModRM mode Mod (0-2) and rm field Rm, with its
// displacement fetched; ea_offset and ea_linear keep it for the write-back
// and for LEA.
template <int Mod, int Rm, class C>
[[gnu::always_inline]] inline uint32_t effective_address(C& c) {
    core::Core& hw = core_of(c);
    uint16_t offset;
    int seg;
    if (Mod == 0 && Rm == 6) {
        offset = fetch_word(c);
        seg = DS;
    } else {
        uint32_t sum = 0;
        if constexpr (modrm::kBase[Rm] >= 0) sum += hw.cpu.regs[modrm::kBase[Rm]];
        if constexpr (modrm::kIndex[Rm] >= 0) sum += hw.cpu.regs[modrm::kIndex[Rm]];
        if constexpr (Mod == 1) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(fetch_byte(c))));
        if constexpr (Mod == 2) sum += fetch_word(c);
        offset = static_cast<uint16_t>(sum);
        seg = modrm::kDefaultSeg[Rm];
    }
    // Two registers in the address (BX or BP with SI or DI) cost 2 cycles
    // more than the listed count (WSTimingTest; LEA, LDS, LES and POP to
    // memory take back 1 of them: two_register_rebate).
    if constexpr (modrm::kBase[Rm] >= 0 && modrm::kIndex[Rm] >= 0) cycles_of(c) -= kTwoRegisterAddressCycles;
    hw.cpu.ea_offset = offset;
    hw.cpu.ea_linear = data_base(c, seg) + offset;
    return hw.cpu.ea_linear;
}

// The address of a memory operand (ModRM below 0xC0), through the routine
// of the ModRM byte. A Local's routines take IP as a value and return the new
// IP above the address, so that the Local itself stays in registers.
inline uint32_t operand_address(core::Core& hw, uint8_t m) { return ea_table[m](hw); }
using LocalEaRoutine = uint64_t (*)(core::Core& hw, const uint8_t* code, uint32_t ip);
extern const LocalEaRoutine local_ea_table[192];
inline uint32_t operand_address(Local& c, uint8_t m) {
    // The routine's own Local is a copy: the cost of two registers is taken here.
    if (two_register_address(m)) c.cycles -= kTwoRegisterAddressCycles;
    const uint64_t address_and_ip = local_ea_table[m](c.hw, c.code, c.ip);
    c.ip = static_cast<uint16_t>(address_and_ip >> 32);
    return static_cast<uint32_t>(address_and_ip);
}

// A Local whose memory operands work their address out in line, by a switch
// over the 24 forms that the compiler makes one jump table, instead of
// calling the form's routine: the threaded loop runs the moves, the
// commonest instructions with a memory operand, with it. (Done for every
// instruction, the loop's function grows too big to compile quickly.)
struct LocalInlineAddress : Local {};
[[gnu::always_inline]] inline uint32_t operand_address(LocalInlineAddress& c, uint8_t m) {
// The eight ModRM bytes of a form differ only in the reg field.
#define VOLARION_EA_CASE(mod, rm)                                                                       \
    case mod * 64 + rm: case mod * 64 + 8 + rm: case mod * 64 + 16 + rm: case mod * 64 + 24 + rm:      \
    case mod * 64 + 32 + rm: case mod * 64 + 40 + rm: case mod * 64 + 48 + rm: case mod * 64 + 56 + rm: \
        return effective_address<mod, rm>(c);
#define VOLARION_EA_CASES(mod)                                                              \
    VOLARION_EA_CASE(mod, 0) VOLARION_EA_CASE(mod, 1) VOLARION_EA_CASE(mod, 2) VOLARION_EA_CASE(mod, 3) \
    VOLARION_EA_CASE(mod, 4) VOLARION_EA_CASE(mod, 5) VOLARION_EA_CASE(mod, 6) VOLARION_EA_CASE(mod, 7)
    switch (m) {
        VOLARION_EA_CASES(0)
        VOLARION_EA_CASES(1)
        VOLARION_EA_CASES(2)
        default: __builtin_unreachable();  // m is below 0xC0
    }
#undef VOLARION_EA_CASE
#undef VOLARION_EA_CASES
}

// The address a register form (ModRM C0-FF) gives an instruction that needs
// a memory operand (LEA, LES, LDS, CALL FAR, JMP FAR): the V30MZ adds the
// register the rm field names to the first register of the memory form with
// that rm field, in that form's default segment: [BX+AX], [BX+CX], [BP+DX],
// [BP+BX], [SI+SP], [DI+BP], [BP+SI], [BX+DI] (measured on the console).
template <class C>
inline uint32_t register_form_address(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    const int rm = m & 7;
    const int first = modrm::kBase[rm] >= 0 ? modrm::kBase[rm] : modrm::kIndex[rm];
    const uint16_t offset = static_cast<uint16_t>(hw.cpu.regs[first] + hw.cpu.regs[rm]);
    hw.cpu.ea_offset = offset;
    hw.cpu.ea_linear = data_base(c, modrm::kDefaultSeg[rm]) + offset;
    return hw.cpu.ea_linear;
}
// The memory operand's address of either form.
template <class C>
inline uint32_t any_form_address(C& c, uint8_t m) {
    return m >= 0xC0 ? register_form_address(c, m) : operand_address(c, m);
}

template <class C>
[[gnu::always_inline]] inline uint8_t read_rm_byte(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    if (m >= 0xC0) return reg8(hw, hw.cpu.modrm_rm_byte[m]);
    return core::mem_read_byte(hw, operand_address(c, m));
}
template <class C>
[[gnu::always_inline]] inline uint16_t read_rm_word(C& c, uint8_t m) {
    core::Core& hw = core_of(c);
    if (m >= 0xC0) return hw.cpu.regs[hw.cpu.modrm_rm_word[m]];
    return core::mem_read_word(hw, operand_address(c, m));
}
// Writes back to the operand that read_rm_* just read (ea_linear is kept).
template <class C>
[[gnu::always_inline]] inline void write_rm_byte(C& c, uint8_t m, uint8_t v) {
    core::Core& hw = core_of(c);
    if (m >= 0xC0)
        reg8(hw, hw.cpu.modrm_rm_byte[m]) = v;
    else
        core::mem_write_byte(hw, hw.cpu.ea_linear, v);
}
template <class C>
[[gnu::always_inline]] inline void write_rm_word(C& c, uint8_t m, uint16_t v) {
    core::Core& hw = core_of(c);
    if (m >= 0xC0)
        hw.cpu.regs[hw.cpu.modrm_rm_word[m]] = v;
    else
        core::mem_write_word(hw, hw.cpu.ea_linear, v);
}
inline uint8_t& reg_byte_of(core::Core& hw, uint8_t m) { return reg8(hw, hw.cpu.modrm_reg_byte[m]); }
inline uint16_t& reg_word_of(core::Core& hw, uint8_t m) { return hw.cpu.regs[hw.cpu.modrm_reg_word[m]]; }

// A handler with a ModRM byte, split by the operand's kind: the register
// form (ModRM C0-FF) is compiled inline in the handler and the memory form
// out of line, so that a register operand costs no stack frame. Body(hw, m)
// is the one rule for both; the split only tells the compiler which m it
// has.
template <auto Body>
[[gnu::noinline]] void memory_form(core::Core& hw, uint8_t m) {
    Body(hw, m);
}
template <auto Body>
[[gnu::always_inline]] inline void split_by_operand(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    if (m >= 0xC0)
        Body(hw, m);
    else
        memory_form<Body>(hw, m);
}
// The table handler of an instruction body Body(hw, m) with a ModRM byte.
template <auto Body>
void with_modrm(core::Core& hw) {
    split_by_operand<Body>(hw);
}

// --- Stack -------------------------------------------------------------------
[[gnu::always_inline]] inline void push(core::Core& hw, uint16_t v) {
    hw.cpu.regs[SP] = static_cast<uint16_t>(hw.cpu.regs[SP] - 2);
    core::mem_write_word(hw, seg_base(hw, SS) + hw.cpu.regs[SP], v);
}
inline uint16_t pop(core::Core& hw) {
    const uint16_t sp = hw.cpu.regs[SP];
    uint16_t v;
    // A bank-aligned stack segment lies in bank SS >> 12 with SP as the
    // offset; below the last byte of the bank both bytes come from its block.
    if ((hw.cpu.regs[SS] & 0x0FFF) == 0 && sp != 0xFFFF) {
        const uint8_t* p = hw.mem.bank_base[static_cast<uint32_t>(hw.cpu.regs[SS]) >> 12] + sp;
        v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    } else {
        v = core::mem_read_word(hw, seg_base(hw, SS) + sp);
    }
    hw.cpu.regs[SP] = static_cast<uint16_t>(sp + 2);
    return v;
}
// Bodies of PUSHF and POPF, charging 2 and 3 cycles.
void push_flags(core::Core& hw);
void pop_flags(core::Core& hw);

// --- Opcode table ------------------------------------------------------------
// Each instruction family puts its handlers into the opcode table being
// built (build_opcode_table, cpu.cpp).
void install_prefixes(OpcodeTable& table);
void install_arith(OpcodeTable& table);
void install_muldiv(OpcodeTable& table);
void install_shift(OpcodeTable& table);
void install_transfer(OpcodeTable& table);
void install_control(OpcodeTable& table);
void install_string(OpcodeTable& table);

}  // namespace volarion::cpu

// --- Prefixes and repeat loops --------------------------------------------------
namespace volarion::cpu {

// Longest run of prefix bytes taken as one instruction.
inline constexpr int kMaxPrefixBytes = 15;
// Instructions a budget of n cycles may dispatch beyond n.
inline constexpr uint32_t kFreeInstructionAllowance = 256;

// The repeat prefixes: F3 REP/REPE, F2 REPNE. (64 and 65, the repeat prefixes
// REPNC and REPC of the older NEC chips, are one-byte no-operations on the
// V30MZ.)
enum RepeatKind : int { kRepeatF3 = 0, kRepeatF2 = 1 };

using RepeatLoop = void (*)(core::Core& hw, uint16_t start_ip);
// The loop of each repeat prefix (RepeatKind) for each string opcode; null
// for every other opcode.
using RepeatLoopTable = std::array<std::array<RepeatLoop, 256>, 2>;
extern const RepeatLoopTable repeat_loop_table;

// Runs `opcode` repeated under the repeat prefix `kind`; start_ip is the offset of the instruction's first prefix, where a
// budgeted loop that runs out of cycles leaves IP. Returns false, doing
// nothing, when `opcode` is not a string instruction.
inline bool run_repeat(core::Core& hw, int kind, uint8_t opcode, uint16_t start_ip) {
    const RepeatLoop loop = repeat_loop_table[kind][opcode];
    if (loop == nullptr) return false;
    loop(hw, start_ip);
    return true;
}

}  // namespace volarion::cpu
