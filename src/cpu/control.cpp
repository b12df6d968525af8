// Control transfer and interrupts: conditional jumps, counter loops, jumps,
// calls and returns, software interrupts, interrupt entry, HLT, the flag
// instructions, WAIT, LOCK, the coprocessor escapes and NOP with the
// idle-loop skip.
#include "core/core.h"
#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

inline uint16_t ip_plus(core::Core& hw, int32_t d) { return static_cast<uint16_t>(hw.cpu.regs[IP] + d); }
inline int32_t disp8(uint8_t b) { return static_cast<int8_t>(b); }

// --- Conditional jumps ---------------------------------------------------------
enum Cond { kO, kNO, kB, kNB, kZ, kNZ, kBE, kA, kS, kNS, kPE, kPO, kL, kGE, kLE, kG };

template <int C>
inline bool condition(core::Core& hw) {
    if constexpr (C == kO) return flag_of(hw);
    if constexpr (C == kNO) return !flag_of(hw);
    if constexpr (C == kB) return flag_cf(hw);
    if constexpr (C == kNB) return !flag_cf(hw);
    if constexpr (C == kZ) return flag_zf(hw);
    if constexpr (C == kNZ) return !flag_zf(hw);
    if constexpr (C == kBE) return flag_cf(hw) || flag_zf(hw);
    if constexpr (C == kA) return !flag_cf(hw) && !flag_zf(hw);
    if constexpr (C == kS) return flag_sf(hw);
    if constexpr (C == kNS) return !flag_sf(hw);
    if constexpr (C == kPE) return flag_pf(hw);
    if constexpr (C == kPO) return !flag_pf(hw);
    if constexpr (C == kL) return flag_sf(hw) != flag_of(hw);
    if constexpr (C == kGE) return flag_sf(hw) == flag_of(hw);
    if constexpr (C == kLE) return flag_zf(hw) || flag_sf(hw) != flag_of(hw);
    if constexpr (C == kG) return !flag_zf(hw) && flag_sf(hw) == flag_of(hw);
}

template <int C>
void jcc(core::Core& hw) {
    const uint8_t d = fetch_byte(hw);
    if (condition<C>(hw)) {
        hw.cpu.regs[IP] = ip_plus(hw, disp8(d));
        hw.cpu.cycles_left -= 3;
    } else {
        hw.cpu.cycles_left -= 1;
    }
}

// --- Counter loops ---------------------------------------------------------------
template <int Op>
void counter_loop(core::Core& hw) {
    const uint8_t d = fetch_byte(hw);
    bool taken;
    if constexpr (Op == 0xE3) {
        taken = hw.cpu.regs[CX] == 0;
    } else {
        hw.cpu.regs[CX] = static_cast<uint16_t>(hw.cpu.regs[CX] - 1);
        taken = hw.cpu.regs[CX] != 0;
        if constexpr (Op == 0xE0) taken = taken && !flag_zf(hw);
        if constexpr (Op == 0xE1) taken = taken && flag_zf(hw);
    }
    constexpr int kTaken = Op == 0xE2 ? 5 : Op == 0xE3 ? 4 : 6;
    if (taken) {
        hw.cpu.regs[IP] = ip_plus(hw, disp8(d));
        hw.cpu.cycles_left -= kTaken;
    } else {
        hw.cpu.cycles_left -= kTaken - 3;
    }
}

// --- Jumps, calls, returns ---------------------------------------------------------
void jmp_rel8(core::Core& hw) {
    const uint8_t d = fetch_byte(hw);
    hw.cpu.cycles_left -= 4;
    // A jump to itself waits for an interrupt: cut the slice down to a few
    // passes, ending at the same point as running the whole loop would.
    if (d == 0xFE && hw.cpu.idle_skip_inhibit == 0 && hw.cpu.cycles_left >= 1) hw.cpu.cycles_left %= 12;
    hw.cpu.regs[IP] = ip_plus(hw, disp8(d));
}
void jmp_rel16(core::Core& hw) {
    const uint16_t d = fetch_word(hw);
    hw.cpu.regs[IP] = ip_plus(hw, d);
    hw.cpu.cycles_left -= 4;
}
void jmp_far(core::Core& hw) {
    const uint16_t ip = fetch_word(hw);
    const uint16_t cs = fetch_word(hw);
    hw.cpu.regs[IP] = ip;
    hw.cpu.regs[CS] = cs;
    hw.cpu.cycles_left -= 7;
}
void call_rel16(core::Core& hw) {
    const uint16_t d = fetch_word(hw);
    push(hw, hw.cpu.regs[IP]);
    hw.cpu.regs[IP] = ip_plus(hw, d);
    hw.cpu.cycles_left -= 5;
}
void call_far(core::Core& hw) {
    const uint16_t ip = fetch_word(hw);
    const uint16_t cs = fetch_word(hw);
    push(hw, hw.cpu.regs[CS]);
    push(hw, hw.cpu.regs[IP]);
    hw.cpu.regs[IP] = ip;
    hw.cpu.regs[CS] = cs;
    hw.cpu.cycles_left -= 10;
}
void ret_near(core::Core& hw) {
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.cycles_left -= 6;
}
void ret_near_imm(core::Core& hw) {
    const uint16_t n = fetch_word(hw);
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.regs[SP] = static_cast<uint16_t>(hw.cpu.regs[SP] + n);
    hw.cpu.cycles_left -= 6;
}
void ret_far(core::Core& hw) {
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.regs[CS] = pop(hw);
    hw.cpu.cycles_left -= 8;
}
void ret_far_imm(core::Core& hw) {
    const uint16_t n = fetch_word(hw);
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.regs[CS] = pop(hw);
    hw.cpu.regs[SP] = static_cast<uint16_t>(hw.cpu.regs[SP] + n);
    hw.cpu.cycles_left -= 9;
}

// --- Software interrupts -------------------------------------------------------------
void int3(core::Core& hw) {
    raise_interrupt(hw, 3);
    hw.cpu.cycles_left -= 9;
}
void int_imm8(core::Core& hw) {
    const uint8_t vector = fetch_byte(hw);
    raise_interrupt(hw, vector);
    hw.cpu.cycles_left -= 10;
}
void into(core::Core& hw) {
    if (flag_of(hw)) {
        raise_interrupt(hw, 4);
        hw.cpu.cycles_left -= 13;
    } else {
        hw.cpu.cycles_left -= 6;
    }
}
void iret(core::Core& hw) {
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.regs[CS] = pop(hw);
    pop_flags(hw);
    hw.cpu.cycles_left -= 10;
}

// Pushes flags, CS and IP and jumps through the vector-table entry at
// `entry`. The entry is read before anything is pushed, so a stack that
// overlaps the vector table does not change the target.
void enter_interrupt(core::Core& hw, uint32_t entry) {
    const uint16_t new_ip = core::mem_read_word(hw, entry);
    const uint16_t new_cs = core::mem_read_word(hw, entry + 2);
    push_flags(hw);
    hw.cpu.if_flag = 0;
    hw.cpu.tf = 0;
    push(hw, hw.cpu.regs[CS]);
    push(hw, hw.cpu.regs[IP]);
    hw.cpu.regs[IP] = new_ip;
    hw.cpu.regs[CS] = new_cs;
}

// --- HLT, flags, small instructions -----------------------------------------------------
// HLT halts the CPU and ends the slice; IP is already past the HLT, where an
// interrupt returns to and where execution goes on when a request wakes the
// CPU with IF clear.
void hlt(core::Core& hw) {
    hw.cpu.halted = 1;
    if (hw.cpu.cycles_left > 0) hw.cpu.cycles_left = 0;
}

void cmc(core::Core& hw) {
    hw.cpu.cf_src = hw.cpu.cf_src == 0 ? 1 : 0;
    hw.cpu.cycles_left -= 4;
}
void clc(core::Core& hw) {
    hw.cpu.cf_src = 0;
    hw.cpu.cycles_left -= 4;
}
void stc(core::Core& hw) {
    hw.cpu.cf_src = 1;
    hw.cpu.cycles_left -= 4;
}
void cli(core::Core& hw) {
    hw.cpu.if_flag = 0;
    hw.cpu.cycles_left -= 4;
}
void sti(core::Core& hw) {
    hw.cpu.if_flag = 1;
    hw.cpu.cycles_left -= 4;
}
void cld(core::Core& hw) {
    hw.cpu.df = 0;
    hw.cpu.cycles_left -= 4;
}
void std_(core::Core& hw) {
    hw.cpu.df = 1;
    hw.cpu.cycles_left -= 4;
}

void wait_(core::Core&) {}

void lock(core::Core& hw) {
    hw.cpu.idle_skip_inhibit = 1;
    hw.cpu.cycles_left -= 1;
}

// Coprocessor escape: skips the ModRM byte only.
void esc(core::Core& hw) {
    hw.cpu.regs[IP] = ip_plus(hw, 1);
    hw.cpu.cycles_left -= 3;
}

void nop(core::Core& hw) {
    hw.cpu.cycles_left -= 1;
    if (hw.cpu.idle_skip_inhibit != 0 || hw.cpu.cycles_left < 1) return;
    // NOP; JMP $-1 is the other idle loop: one pass costs 5 cycles.
    const uint32_t next = seg_base(hw, CS) + hw.cpu.regs[IP];
    if (core::mem_read_byte(hw, next) == 0xEB && core::mem_read_byte(hw, next + 1) == 0xFD) hw.cpu.cycles_left %= 15;
}

}  // namespace

void install_control() {
    opcode_table[0x70] = jcc<kO>;
    opcode_table[0x71] = jcc<kNO>;
    opcode_table[0x72] = jcc<kB>;
    opcode_table[0x73] = jcc<kNB>;
    opcode_table[0x74] = jcc<kZ>;
    opcode_table[0x75] = jcc<kNZ>;
    opcode_table[0x76] = jcc<kBE>;
    opcode_table[0x77] = jcc<kA>;
    opcode_table[0x78] = jcc<kS>;
    opcode_table[0x79] = jcc<kNS>;
    opcode_table[0x7A] = jcc<kPE>;
    opcode_table[0x7B] = jcc<kPO>;
    opcode_table[0x7C] = jcc<kL>;
    opcode_table[0x7D] = jcc<kGE>;
    opcode_table[0x7E] = jcc<kLE>;
    opcode_table[0x7F] = jcc<kG>;
    opcode_table[0xE0] = counter_loop<0xE0>;
    opcode_table[0xE1] = counter_loop<0xE1>;
    opcode_table[0xE2] = counter_loop<0xE2>;
    opcode_table[0xE3] = counter_loop<0xE3>;
    opcode_table[0xE8] = call_rel16;
    opcode_table[0xE9] = jmp_rel16;
    opcode_table[0xEA] = jmp_far;
    opcode_table[0xEB] = jmp_rel8;
    opcode_table[0x9A] = call_far;
    opcode_table[0xC2] = ret_near_imm;
    opcode_table[0xC3] = ret_near;
    opcode_table[0xCA] = ret_far_imm;
    opcode_table[0xCB] = ret_far;
    opcode_table[0xCC] = int3;
    opcode_table[0xCD] = int_imm8;
    opcode_table[0xCE] = into;
    opcode_table[0xCF] = iret;
    opcode_table[0xF4] = hlt;
    opcode_table[0xF5] = cmc;
    opcode_table[0xF8] = clc;
    opcode_table[0xF9] = stc;
    opcode_table[0xFA] = cli;
    opcode_table[0xFB] = sti;
    opcode_table[0xFC] = cld;
    opcode_table[0xFD] = std_;
    opcode_table[0x9B] = wait_;
    opcode_table[0xF0] = lock;
    for (int op = 0xD8; op <= 0xDF; ++op) opcode_table[op] = esc;
    opcode_table[0x90] = nop;
}

void raise_interrupt(core::Core& hw, int vector) { enter_interrupt(hw, static_cast<uint32_t>(vector & 0xFF) * 4); }

void irq_entry(core::Core& hw, uint32_t vector_address) {
    hw.cpu.halted = 0;
    if (!hw.cpu.if_flag) return;
    enter_interrupt(hw, vector_address);
}

}  // namespace volarion::cpu
