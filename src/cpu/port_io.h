// Bodies of IN from a port named by an immediate byte (E4, E5) or by DX (EC,
// ED), shared by the table handlers (string.cpp) and the threaded run loop:
// a port read has no side effect, so it needs nothing of the CPU record
// beyond AL/AH. C is core::Core or Local (see internal.h).
#pragma once

#include "core/core.h"
#include "cpu/internal.h"
#include "io/ports.h"

namespace volarion::cpu::ops {

// IN and OUT with the port in an immediate byte take 7 cycles, byte or
// word; with the port in DX 5 (WSTimingTest: the measuring loop's own
// IN AL,DX and a second one of each DX form in it take 5; the loop's extra
// cycle is the refill's, refill.h).
inline constexpr int32_t kPortImmediateCycles = 7;
inline constexpr int32_t kPortDxCycles = 5;

// The run loop keeps the budget in a register (Local); a port read hands it
// to the CPU record first, so that the cycle counter (core::now) is the
// reading instruction's, as the sound block's running registers need.
inline void publish_cycles(core::Core&) {}
inline void publish_cycles(Local& c) { c.hw.cpu.cycles_left = c.cycles; }

template <class C>
[[gnu::always_inline]] inline void in_al_imm(C& c) {
    core::Core& hw = core_of(c);
    publish_cycles(c);
    reg8(hw, AL) = io::port_read(hw, fetch_byte(c));
    cycles_of(c) -= kPortImmediateCycles;
}
template <class C>
[[gnu::always_inline]] inline void in_ax_imm(C& c) {
    core::Core& hw = core_of(c);
    publish_cycles(c);
    const uint32_t port = fetch_byte(c);
    reg8(hw, AL) = io::port_read(hw, port);
    reg8(hw, AH) = io::port_read(hw, port + 1);
    cycles_of(c) -= kPortImmediateCycles;
}
template <class C>
[[gnu::always_inline]] inline void in_al_dx(C& c) {
    core::Core& hw = core_of(c);
    publish_cycles(c);
    reg8(hw, AL) = io::port_read(hw, hw.cpu.regs[DX]);
    cycles_of(c) -= kPortDxCycles;
}
template <class C>
[[gnu::always_inline]] inline void in_ax_dx(C& c) {
    core::Core& hw = core_of(c);
    publish_cycles(c);
    // Port DX + 1 does not wrap: DX = 0xFFFF reads the always-zero 0x10000.
    const uint32_t port = hw.cpu.regs[DX];
    reg8(hw, AL) = io::port_read(hw, port);
    reg8(hw, AH) = io::port_read(hw, port + 1);
    cycles_of(c) -= kPortDxCycles;
}

}  // namespace volarion::cpu::ops
