// String instructions (MOVS, CMPS, STOS, LODS, SCAS, INS, OUTS), their
// repeat loops, and the port instructions IN and OUT.
#include "cpu/internal.h"
#include "io/ports.h"

namespace volarion::cpu {

namespace {

using core::mem_read_byte;
using core::mem_read_word;

inline uint32_t source_address() { return data_base(DS) + state.regs[SI]; }
inline uint32_t dest_address() { return seg_base(ES) + state.regs[DI]; }

template <int Size>
inline void step(int index) {
    state.regs[index] = static_cast<uint16_t>(state.regs[index] + (state.df ? -Size : Size));
}

// Flags of a - b as CMP sets them.
inline void compare_byte(uint32_t a, uint32_t b) {
    const uint32_t r = a - b;
    state.cf_src = static_cast<int32_t>(r & 0x100);
    state.of_src = static_cast<int32_t>((a ^ b) & (a ^ r) & 0x80);
    state.af_src = static_cast<int32_t>((a ^ b ^ r) & 0x10);
    set_szp_byte(r);
}
inline void compare_word(uint32_t a, uint32_t b) {
    const uint32_t r = a - b;
    state.cf_src = static_cast<int32_t>(r & 0x10000);
    state.of_src = static_cast<int32_t>((a ^ b) & (a ^ r) & 0x8000);
    state.af_src = static_cast<int32_t>((a ^ b ^ r) & 0x10);
    set_szp_word(r);
}

// --- One element of each string instruction, with its own cost -------------------
[[gnu::always_inline]] inline void movsb() {
    core::mem_write_byte(dest_address(), mem_read_byte(source_address()));
    step<1>(SI);
    step<1>(DI);
    state.cycles_left -= 5;
}
[[gnu::always_inline]] inline void movsw() {
    core::mem_write_word(dest_address(), mem_read_word(source_address()));
    step<2>(SI);
    step<2>(DI);
    state.cycles_left -= 5;
}
[[gnu::always_inline]] inline void cmpsb() {
    compare_byte(mem_read_byte(source_address()), mem_read_byte(dest_address()));
    step<1>(SI);
    step<1>(DI);
    state.cycles_left -= 6;
}
[[gnu::always_inline]] inline void cmpsw() {
    compare_word(mem_read_word(source_address()), mem_read_word(dest_address()));
    step<2>(SI);
    step<2>(DI);
    state.cycles_left -= 6;
}
[[gnu::always_inline]] inline void stosb() {
    core::mem_write_byte(dest_address(), reg8(AL));
    step<1>(DI);
    state.cycles_left -= 3;
}
[[gnu::always_inline]] inline void stosw() {
    core::mem_write_word(dest_address(), state.regs[AX]);
    step<2>(DI);
    state.cycles_left -= 3;
}
[[gnu::always_inline]] inline void lodsb() {
    reg8(AL) = mem_read_byte(source_address());
    step<1>(SI);
    state.cycles_left -= 3;
}
[[gnu::always_inline]] inline void lodsw() {
    state.regs[AX] = mem_read_word(source_address());
    step<2>(SI);
    state.cycles_left -= 3;
}
[[gnu::always_inline]] inline void scasb() {
    compare_byte(reg8(AL), mem_read_byte(dest_address()));
    step<1>(DI);
    state.cycles_left -= 4;
}
[[gnu::always_inline]] inline void scasw() {
    compare_word(state.regs[AX], mem_read_word(dest_address()));
    step<2>(DI);
    state.cycles_left -= 4;
}
[[gnu::always_inline]] inline void insb() {
    core::mem_write_byte(dest_address(), io::port_read(state.regs[DX]));
    step<1>(DI);
    state.cycles_left -= 6;
}
[[gnu::always_inline]] inline void insw() {
    // The high byte goes to DI + 1 inside the segment; the port number wraps too.
    const uint32_t es = seg_base(ES);
    const uint16_t di = state.regs[DI];
    core::mem_write_byte(es + di, io::port_read(state.regs[DX]));
    core::mem_write_byte(es + static_cast<uint16_t>(di + 1),
                         io::port_read(static_cast<uint16_t>(state.regs[DX] + 1)));
    step<2>(DI);
    state.cycles_left -= 6;
}
[[gnu::always_inline]] inline void outsb() {
    io::port_write(state.regs[DX], mem_read_byte(source_address()));
    step<1>(SI);
    state.cycles_left -= 7;
}
[[gnu::always_inline]] inline void outsw() {
    // The high byte comes from SI + 1 inside the segment; the port number wraps.
    const uint32_t base = data_base(DS);
    const uint16_t si = state.regs[SI];
    const uint8_t lo = mem_read_byte(base + si);
    const uint8_t hi = mem_read_byte(base + static_cast<uint16_t>(si + 1));
    const uint16_t dx = state.regs[DX];
    io::port_write(dx, lo);
    io::port_write(static_cast<uint16_t>(dx + 1), hi);
    step<2>(SI);
    state.cycles_left -= 7;
}

// --- Port instructions -------------------------------------------------------------
void in_al_imm() {
    reg8(AL) = io::port_read(fetch_byte());
    state.cycles_left -= 6;
}
void in_ax_imm() {
    const uint32_t port = fetch_byte();
    reg8(AL) = io::port_read(port);
    reg8(AH) = io::port_read(port + 1);
    state.cycles_left -= 6;
}
void out_imm_al() {
    io::port_write(fetch_byte(), reg8(AL));
    state.cycles_left -= 6;
}
void out_imm_ax() {
    const uint32_t port = fetch_byte();
    io::port_write(port, reg8(AL));
    io::port_write(port + 1, reg8(AH));
    state.cycles_left -= 6;
}
void in_al_dx() {
    reg8(AL) = io::port_read(state.regs[DX]);
    state.cycles_left -= 6;
}
void in_ax_dx() {
    // Port DX + 1 does not wrap: DX = 0xFFFF reads the always-zero 0x10000.
    const uint32_t port = state.regs[DX];
    reg8(AL) = io::port_read(port);
    reg8(AH) = io::port_read(port + 1);
    state.cycles_left -= 6;
}
void out_dx_al() {
    io::port_write(state.regs[DX], reg8(AL));
    state.cycles_left -= 6;
}
void out_dx_ax() {
    const uint32_t port = state.regs[DX];
    io::port_write(port, reg8(AL));
    io::port_write(port + 1, reg8(AH));
    state.cycles_left -= 6;
}

// --- Repeat loops --------------------------------------------------------------------
enum EndWhen : uint8_t { kNever, kZfClear, kZfSet, kCfClear, kCfSet };

template <EndWhen When>
inline bool ends() {
    if constexpr (When == kZfClear) return !flag_zf();
    if constexpr (When == kZfSet) return flag_zf();
    if constexpr (When == kCfClear) return !flag_cf();
    if constexpr (When == kCfSet) return flag_cf();
    return false;
}

// Every repeat loop is budgeted: it stops when the slice's cycles run out
// and leaves IP on the first prefix, so that the next slice (or an
// interrupt's IRET) starts the instruction again with the remaining count in
// CX, paying the base cost again. The forms that once ran to completion
// (REPNE on the non-comparing strings, REPC and REPNC on all) keep their
// base of 2 and their elements' own costs, but a count of 65535 no longer
// holds one slice, and with it the app's pause and stop, for seconds.
template <Handler Body, int Base, int Extra, EndWhen When>
void repeat_budgeted(uint16_t start_ip) {
    state.cycles_left -= Base;
    if (state.regs[CX] == 0) return;
    for (;;) {
        if (state.cycles_left < 0) {
            state.regs[IP] = start_ip;
            return;
        }
        Body();
        state.cycles_left -= Extra;
        state.regs[CX] = static_cast<uint16_t>(state.regs[CX] - 1);
        if (state.regs[CX] == 0 || ends<When>()) return;
    }
}

// Fills repeat_loop_table with the loop of each repeat prefix (F3, F2, 65,
// 64) for each string opcode.
struct RepeatLoops {
    RepeatLoop (&loop)[4][256] = repeat_loop_table;

    template <int Op, Handler Body, int RepExtra, bool Compare, int RepneExtra>
    void add() {
        if constexpr (Compare) {
            loop[kRepeatF3][Op] = repeat_budgeted<Body, 5, 4, kZfClear>;
            loop[kRepeatF2][Op] = repeat_budgeted<Body, 5, RepneExtra, kZfSet>;
        } else {
            loop[kRepeatF3][Op] = repeat_budgeted<Body, 5, RepExtra, kNever>;
            loop[kRepeatF2][Op] = repeat_budgeted<Body, 2, 0, kNever>;
        }
        loop[kRepeatC][Op] = repeat_budgeted<Body, 2, 0, kCfClear>;
        loop[kRepeatNC][Op] = repeat_budgeted<Body, 2, 0, kCfSet>;
    }

    RepeatLoops() {
        add<0x6C, insb, 0, false, 0>();
        add<0x6D, insw, 0, false, 0>();
        add<0x6E, outsb, -1, false, 0>();
        add<0x6F, outsw, -1, false, 0>();
        add<0xA4, movsb, 2, false, 0>();
        add<0xA5, movsw, 2, false, 0>();
        add<0xA6, cmpsb, 0, true, 3>();
        add<0xA7, cmpsw, 0, true, 3>();
        add<0xAA, stosb, 3, false, 0>();
        add<0xAB, stosw, 3, false, 0>();
        add<0xAC, lodsb, 3, false, 0>();
        add<0xAD, lodsw, 3, false, 0>();
        add<0xAE, scasb, 0, true, 5>();
        add<0xAF, scasw, 0, true, 5>();
    }
};

const RepeatLoops repeat_loops;

}  // namespace

RepeatLoop repeat_loop_table[4][256];

void install_string() {
    opcode_table[0x6C] = insb;
    opcode_table[0x6D] = insw;
    opcode_table[0x6E] = outsb;
    opcode_table[0x6F] = outsw;
    opcode_table[0xA4] = movsb;
    opcode_table[0xA5] = movsw;
    opcode_table[0xA6] = cmpsb;
    opcode_table[0xA7] = cmpsw;
    opcode_table[0xAA] = stosb;
    opcode_table[0xAB] = stosw;
    opcode_table[0xAC] = lodsb;
    opcode_table[0xAD] = lodsw;
    opcode_table[0xAE] = scasb;
    opcode_table[0xAF] = scasw;
    opcode_table[0xE4] = in_al_imm;
    opcode_table[0xE5] = in_ax_imm;
    opcode_table[0xE6] = out_imm_al;
    opcode_table[0xE7] = out_imm_ax;
    opcode_table[0xEC] = in_al_dx;
    opcode_table[0xED] = in_ax_dx;
    opcode_table[0xEE] = out_dx_al;
    opcode_table[0xEF] = out_dx_ax;
}

}  // namespace volarion::cpu
