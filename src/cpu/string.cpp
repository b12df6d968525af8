// String instructions (MOVS, CMPS, STOS, LODS, SCAS, INS, OUTS), their
// repeat loops, and the port instructions IN and OUT.
#include "cpu/internal.h"
#include "io/ports.h"

namespace volarion::cpu {

namespace {

using core::io_ports;
using core::mem_read_byte;
using core::mem_read_word;
using core::mem_write_byte;
using core::mem_write_word;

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
void movsb() {
    mem_write_byte(dest_address(), mem_read_byte(source_address()));
    step<1>(SI);
    step<1>(DI);
    state.cycles_left -= 5;
}
void movsw() {
    mem_write_word(dest_address(), mem_read_word(source_address()));
    step<2>(SI);
    step<2>(DI);
    state.cycles_left -= 5;
}
void cmpsb() {
    compare_byte(mem_read_byte(source_address()), mem_read_byte(dest_address()));
    step<1>(SI);
    step<1>(DI);
    state.cycles_left -= 6;
}
void cmpsw() {
    compare_word(mem_read_word(source_address()), mem_read_word(dest_address()));
    step<2>(SI);
    step<2>(DI);
    state.cycles_left -= 6;
}
void stosb() {
    mem_write_byte(dest_address(), reg8(AL));
    step<1>(DI);
    state.cycles_left -= 3;
}
void stosw() {
    mem_write_word(dest_address(), state.regs[AX]);
    step<2>(DI);
    state.cycles_left -= 3;
}
void lodsb() {
    reg8(AL) = mem_read_byte(source_address());
    step<1>(SI);
    state.cycles_left -= 3;
}
void lodsw() {
    state.regs[AX] = mem_read_word(source_address());
    step<2>(SI);
    state.cycles_left -= 3;
}
void scasb() {
    compare_byte(reg8(AL), mem_read_byte(dest_address()));
    step<1>(DI);
    state.cycles_left -= 4;
}
void scasw() {
    compare_word(state.regs[AX], mem_read_word(dest_address()));
    step<2>(DI);
    state.cycles_left -= 4;
}
void insb() {
    mem_write_byte(dest_address(), io_ports[state.regs[DX]]);
    step<1>(DI);
    state.cycles_left -= 6;
}
void insw() {
    // The high byte goes to DI + 1 inside the segment; the port number wraps too.
    const uint32_t es = seg_base(ES);
    const uint16_t di = state.regs[DI];
    mem_write_byte(es + di, io_ports[state.regs[DX]]);
    mem_write_byte(es + static_cast<uint16_t>(di + 1), io_ports[static_cast<uint16_t>(state.regs[DX] + 1)]);
    step<2>(DI);
    state.cycles_left -= 6;
}
void outsb() {
    io::port_write(state.regs[DX], mem_read_byte(source_address()));
    step<1>(SI);
    state.cycles_left -= 7;
}
void outsw() {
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
    reg8(AL) = io_ports[fetch_byte()];
    state.cycles_left -= 6;
}
void in_ax_imm() {
    const uint32_t port = fetch_byte();
    reg8(AL) = io_ports[port];
    reg8(AH) = io_ports[port + 1];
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
    reg8(AL) = io_ports[state.regs[DX]];
    state.cycles_left -= 6;
}
void in_ax_dx() {
    // Port DX + 1 does not wrap: DX = 0xFFFF reads the always-zero 0x10000.
    const uint32_t port = state.regs[DX];
    reg8(AL) = io_ports[port];
    reg8(AH) = io_ports[port + 1];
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

struct RepeatForm {
    Handler body;     // one element, charging its own cost
    bool budgeted;    // stops at the end of the slice and resumes later
    int8_t base;      // charged once
    int8_t extra;     // charged per element on top of the body's cost
    EndWhen end_when;
};

Handler string_body(uint8_t op) {
    switch (op) {
        case 0x6C: return insb;
        case 0x6D: return insw;
        case 0x6E: return outsb;
        case 0x6F: return outsw;
        case 0xA4: return movsb;
        case 0xA5: return movsw;
        case 0xA6: return cmpsb;
        case 0xA7: return cmpsw;
        case 0xAA: return stosb;
        case 0xAB: return stosw;
        case 0xAC: return lodsb;
        case 0xAD: return lodsw;
        case 0xAE: return scasb;
        case 0xAF: return scasw;
        default: return nullptr;
    }
}

bool is_compare(uint8_t op) { return op == 0xA6 || op == 0xA7 || op == 0xAE || op == 0xAF; }

RepeatForm repeat_form(uint8_t prefix, uint8_t op, Handler body) {
    switch (prefix) {
        case 0xF3: {
            if (is_compare(op)) return {body, true, 5, 4, kZfClear};
            int8_t extra = 0;
            if (op == 0x6E || op == 0x6F) extra = -1;
            if (op == 0xA4 || op == 0xA5) extra = 2;
            if (op >= 0xAA) extra = 3;  // STOS, LODS
            return {body, true, 5, extra, kNever};
        }
        case 0xF2:
            if (op == 0xA6 || op == 0xA7) return {body, true, 5, 3, kZfSet};
            if (op == 0xAE || op == 0xAF) return {body, true, 5, 5, kZfSet};
            return {body, false, 2, 0, kNever};
        case 0x65:
            return {body, false, 2, 0, kCfClear};
        default:  // 0x64
            return {body, false, 2, 0, kCfSet};
    }
}

inline bool ends(EndWhen when) {
    switch (when) {
        case kZfClear: return !flag_zf();
        case kZfSet: return flag_zf();
        case kCfClear: return !flag_cf();
        case kCfSet: return flag_cf();
        default: return false;
    }
}

}  // namespace

bool run_repeat(uint8_t prefix, uint8_t opcode, uint16_t start_ip) {
    const Handler body = string_body(opcode);
    if (body == nullptr) return false;
    const RepeatForm form = repeat_form(prefix, opcode, body);
    state.cycles_left -= form.base;
    if (state.regs[CX] == 0) return true;
    if (form.budgeted) {
        for (;;) {
            if (state.cycles_left < 0) {
                // Out of cycles: point IP back at the first prefix so that the
                // next slice (or an interrupt's IRET) starts the instruction again.
                state.regs[IP] = start_ip;
                return true;
            }
            form.body();
            state.cycles_left -= form.extra;
            state.regs[CX] = static_cast<uint16_t>(state.regs[CX] - 1);
            if (state.regs[CX] == 0 || ends(form.end_when)) return true;
        }
    }
    for (;;) {
        form.body();
        state.regs[CX] = static_cast<uint16_t>(state.regs[CX] - 1);
        if (state.regs[CX] == 0 || ends(form.end_when)) return true;
    }
}

void install_string() {
    for (int op = 0; op < 256; ++op)
        if (Handler body = string_body(static_cast<uint8_t>(op))) opcode_table[op] = body;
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
