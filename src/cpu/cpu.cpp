#include "core/core.h"
#include "cpu/cpu.h"

#include <cstdint>
#include <initializer_list>

#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

OpcodeTable build_opcode_table() {
    OpcodeTable table{};
    install_prefixes(table);
    install_arith(table);
    install_muldiv(table);
    install_shift(table);
    install_transfer(table);
    install_control(table);
    install_string(table);
    return table;
}

}  // namespace

const OpcodeTable opcode_table = build_opcode_table();

namespace {

// What each byte is as a prefix: 0 not a prefix, 1-4 the override of ES,
// CS, SS, DS, or 0x10 + the repeat kind (RepeatKind).
constexpr auto kPrefixClass = [] {
    struct Table {
        uint8_t of[256];
    } t{};
    t.of[0x26] = 1;
    t.of[0x2E] = 2;
    t.of[0x36] = 3;
    t.of[0x3E] = 4;
    t.of[0xF3] = 0x10 | kRepeatF3;
    t.of[0xF2] = 0x10 | kRepeatF2;
    return t;
}();

// A prefixed instruction: any run of segment-override (26 2E 36 3E) and
// repeat (F3 F2) prefixes, then the opcode. The chain is walked in a
// loop, never by nesting handlers, so the host stack depth does not depend
// on the code. The last segment override and the last repeat prefix win;
// an override costs 1 cycle, or 2 once a repeat prefix has been seen; a
// repeat prefix costs nothing unless a string instruction follows. A run of
// more than kMaxPrefixBytes prefix bytes is cut: the first kMaxPrefixBytes
// form an instruction without an opcode (their costs are charged, nothing
// else happens) and the next byte starts a new instruction. A repeated
// string instruction that runs out of cycles leaves IP on the chain's first
// prefix.
template <uint8_t First>
void prefix_chain(core::Core& hw) {
    const uint16_t start_ip = static_cast<uint16_t>(hw.cpu.regs[IP] - 1);
    int repeat = -1;
    uint8_t op = First;
    uint8_t cls = kPrefixClass.of[op];
    for (int count = 1;; ++count) {
        if (cls < 0x10) {
            hw.cpu.seg_override_active = 1;
            hw.cpu.seg_override_base = seg_base(hw, ES + cls - 1);
            // After a repeat prefix an override costs 1 (the string
            // instruction's measured costs assume none); alone it costs
            // nothing (WSTimingTest: ES: MOV AX,[mem] takes the MOV's 1).
            if (repeat >= 0 && !hw.cpu.repeat_resume) hw.cpu.cycles_left -= 1;
        } else {
            repeat = cls & 0x0F;
        }
        if (count == kMaxPrefixBytes) {
            hw.cpu.seg_override_active = 0;
            return;
        }
        op = fetch_byte(hw);
        cls = kPrefixClass.of[op];
        if (cls == 0) break;
    }
    if (repeat < 0 || !run_repeat(hw, repeat, op, start_ip)) opcode_table[op](hw);
    hw.cpu.seg_override_active = 0;
}

// Opcodes 0F, 63, 64, 65, 66 and 67: one-byte no-operations of 1 cycle on
// the V30MZ (measured). 0F is neither POP CS nor the older NEC chips'
// extended instructions: the byte after it runs as an instruction of its own.
void no_operation(core::Core& hw) { hw.cpu.cycles_left -= 1; }
// Opcode F1: a one-byte no-operation of 1 cycle (WSTimingTest); what else it
// does the console's test programs do not show.
void invalid_opcode(core::Core& hw) { hw.cpu.cycles_left -= 1; }

}  // namespace

void install_prefixes(OpcodeTable& table) {
    table[0x26] = prefix_chain<0x26>;
    table[0x2E] = prefix_chain<0x2E>;
    table[0x36] = prefix_chain<0x36>;
    table[0x3E] = prefix_chain<0x3E>;
    table[0xF2] = prefix_chain<0xF2>;
    table[0xF3] = prefix_chain<0xF3>;
    for (int op : {0x0F, 0x63, 0x64, 0x65, 0x66, 0x67}) table[op] = no_operation;
    table[0xF1] = invalid_opcode;
}

void cpu_stall(core::Core& hw, int32_t cycles) { hw.cpu.cycles_left -= cycles; }

void cpu_reset(core::Core& hw) {
    for (auto& r : hw.cpu.regs) r = 0;
    hw.cpu.oa_src = hw.cpu.cf_src = 0;
    hw.cpu.tf = hw.cpu.if_flag = hw.cpu.df = 0;
    hw.cpu.halted = 0;
    for (auto& w : hw.cpu.aux_words) w = 0;
    hw.cpu.idle_skip_inhibit = 0;
    hw.cpu.repeat_resume = 0;
    // No code word fetched yet: a reset in the middle of a game starts
    // with its first word's wait counted, as at power-on.
    hw.cpu.counted_code_word = 0xFFFFFFFF;
    hw.cpu.instructions = 0;
    hw.cpu.regs[CS] = 0xFFFF;
    for (int i = 0; i < 256; ++i) hw.cpu.parity_table[i] = (std::popcount(static_cast<unsigned>(i)) & 1) ? 0 : 1;
    set_sign_zero_parity(hw, false, false, false);
    build_modrm_tables(hw);
}

uint16_t pack_flags(core::Core& hw) {
    return static_cast<uint16_t>(kFixedFlagBits | (flag_cf(hw) ? 0x001 : 0) | (flag_pf(hw) ? 0x004 : 0) | (flag_af(hw) ? 0x010 : 0) |
                                 (flag_zf(hw) ? 0x040 : 0) | (flag_sf(hw) ? 0x080 : 0) | (hw.cpu.tf ? 0x100 : 0) |
                                 (hw.cpu.if_flag ? 0x200 : 0) | (hw.cpu.df ? 0x400 : 0) | (flag_of(hw) ? 0x800 : 0));
}

void unpack_flags(core::Core& hw, uint16_t w) {
    set_cf(hw, (w & 1) != 0);
    set_sign_zero_parity(hw, (w & 0x080) != 0, (w & 0x040) != 0, (w & 0x004) != 0);
    hw.cpu.tf = (w >> 8) & 1;
    hw.cpu.if_flag = (w >> 9) & 1;
    hw.cpu.df = (w >> 10) & 1;
    set_of_af(hw, (w & 0x800) != 0, (w & 0x010) != 0);
}

SignZeroParitySources sign_zero_parity_sources(const CpuState& c) {
    const int32_t v = c.szp_src;
    // A result (bits 16-31 alike) reads the same either way.
    if (v == static_cast<int16_t>(v)) return {v, v, v};
    return {flag_sf(c) ? -1 : 0, flag_zf(c) ? 0 : 1, flag_pf(c) ? 0 : 1};
}

void set_sign_zero_parity_sources(CpuState& c, SignZeroParitySources s) {
    if (s.sf == s.zf && s.zf == s.pf && s.sf == static_cast<int16_t>(s.sf)) {
        c.szp_src = s.sf;
        return;
    }
    const bool pf = (std::popcount(static_cast<uint32_t>(s.pf) & 0xFFu) & 1) == 0;
    c.szp_src = sign_zero_parity_source(s.sf < 0, s.zf == 0, pf);
}

OverflowAuxSources overflow_aux_sources(const CpuState& c) {
    return {flag_of(c) ? 0x8000 : 0, (c.oa_src & 0x10) != 0 ? 0x10 : 0};
}

void set_overflow_aux_sources(CpuState& c, OverflowAuxSources s) { c.oa_src = overflow_aux_source(s.of != 0, s.af != 0); }

namespace {
// reg_id 2..9 and 11..14 name these register-file words.
constexpr int kRegOfId[15] = {-1, IP, AX, CX, DX, BX, SP, BP, SI, DI, -1, ES, CS, SS, DS};
}  // namespace

uint32_t cpu_get_reg(core::Core& hw, int id) {
    if (id < 1 || id > 18) return 0;
    if (id == 10) return pack_flags(hw);
    if (id >= 15) return hw.cpu.aux_words[id - 15];
    return hw.cpu.regs[kRegOfId[id]];
}

void cpu_set_reg(core::Core& hw, int id, uint32_t value) {
    if (id < 1 || id > 15) return;
    if (id == 10)
        unpack_flags(hw, static_cast<uint16_t>(value));
    else if (id == 15)
        hw.cpu.aux_words[0] = value;
    else
        hw.cpu.regs[kRegOfId[id]] = static_cast<uint16_t>(value);
}

}  // namespace volarion::cpu
