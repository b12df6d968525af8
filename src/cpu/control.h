// Bodies of the short conditional jumps (70-7F), the counter loops (E0-E3),
// the near jumps, CALL and RET (E8, E9, EB, C3), shared by the table
// handlers (control.cpp) and the threaded run loop. C is core::Core or Local
// (see internal.h).
#pragma once

#include "core/core.h"
#include "cpu/internal.h"
#include "cpu/refill.h"

namespace volarion::cpu::ops {

enum Cond { kO, kNO, kB, kNB, kZ, kNZ, kBE, kA, kS, kNS, kPE, kPO, kL, kGE, kLE, kG };

template <int Cc>
inline bool condition(core::Core& hw) {
    if constexpr (Cc == kO) return flag_of(hw);
    if constexpr (Cc == kNO) return !flag_of(hw);
    if constexpr (Cc == kB) return flag_cf(hw);
    if constexpr (Cc == kNB) return !flag_cf(hw);
    if constexpr (Cc == kZ) return flag_zf(hw);
    if constexpr (Cc == kNZ) return !flag_zf(hw);
    if constexpr (Cc == kBE) return flag_cf(hw) || flag_zf(hw);
    if constexpr (Cc == kA) return !flag_cf(hw) && !flag_zf(hw);
    if constexpr (Cc == kS) return flag_sf(hw);
    if constexpr (Cc == kNS) return !flag_sf(hw);
    if constexpr (Cc == kPE) return flag_pf(hw);
    if constexpr (Cc == kPO) return !flag_pf(hw);
    if constexpr (Cc == kL) return flag_sf(hw) != flag_of(hw);
    if constexpr (Cc == kGE) return flag_sf(hw) == flag_of(hw);
    if constexpr (Cc == kLE) return flag_zf(hw) || flag_sf(hw) != flag_of(hw);
    if constexpr (Cc == kG) return !flag_zf(hw) && flag_sf(hw) == flag_of(hw);
}

template <class C>
inline void jump_relative(C& c, int32_t d) {
    ip_of(c) = static_cast<uint16_t>(ip_of(c) + d);
}
inline int32_t disp8(uint8_t b) { return static_cast<int8_t>(b); }

template <int Cc, class C>
[[gnu::always_inline]] inline void jcc(C& c) {
    const uint8_t d = fetch_byte(c);
    if (condition<Cc>(core_of(c))) {
        jump_relative(c, disp8(d));
        cycles_of(c) -= 4;
        charge_refill(c);
    } else {
        cycles_of(c) -= 1;
    }
}

template <int Op, class C>
[[gnu::always_inline]] inline void counter_loop(C& c) {
    core::Core& hw = core_of(c);
    const uint8_t d = fetch_byte(c);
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
        jump_relative(c, disp8(d));
        cycles_of(c) -= kTaken;
        charge_refill(c);
    } else {
        cycles_of(c) -= kTaken - 3;
    }
}

template <class C>
[[gnu::always_inline]] inline void jmp_rel8(C& c) {
    const uint8_t d = fetch_byte(c);
    int32_t& cycles = cycles_of(c);
    cycles -= 4;
    // A jump to itself waits for an interrupt: cut the slice down to a few
    // passes, ending at the same point as running the whole loop would.
    if (d == 0xFE && core_of(c).cpu.idle_skip_inhibit == 0 && cycles >= 1) cycles %= 12;
    jump_relative(c, disp8(d));
    charge_refill(c);
}
template <class C>
[[gnu::always_inline]] inline void jmp_rel16(C& c) {
    const uint16_t d = fetch_word(c);
    jump_relative(c, d);
    cycles_of(c) -= 4;
    charge_refill(c);
}
template <class C>
[[gnu::always_inline]] inline void call_rel16(C& c) {
    const uint16_t d = fetch_word(c);
    push(core_of(c), ip_of(c));
    jump_relative(c, d);
    // 4 and the refill at the target (WSTimingTest: CALL to POP AX, DEC CX,
    // JNZ, where the JNZ waits 1 for the target's second word).
    cycles_of(c) -= 4;
    charge_refill(c);
}
template <class C>
[[gnu::always_inline]] inline void ret_near(C& c) {
    ip_of(c) = pop(core_of(c));
    cycles_of(c) -= 6;
    charge_refill(c);
}

}  // namespace volarion::cpu::ops
