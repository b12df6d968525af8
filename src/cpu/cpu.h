// The NEC V30MZ interpreter: CPU state, lazy flags, run loop and register
// access.
#pragma once

#include <array>
#include <cstdint>

namespace volarion::core {
struct Core;
}  // namespace volarion::core

namespace volarion::cpu {

// Word-register indices into the register file, in x86 encoding order.
enum Reg : int { AX = 0, CX, DX, BX, SP, BP, SI, DI, ES, CS, SS, DS, IP };

// Byte-register offsets into the register file taken as little-endian bytes.
enum Reg8 : int { AL = 0, AH = 1, CL = 2, CH = 3, DL = 4, DH = 5, BL = 6, BH = 7 };

struct CpuState {
    uint8_t seg_override_active;
    uint16_t regs[13];
    // Lazy flag sources: a flag is derived from its source only when read.
    // SF, ZF and PF share one: the result of the operation that set them,
    // sign-extended from its width, so that bits 16-31 all equal its sign.
    //   SF = bit 31; ZF = bits 0-15 all clear;
    //   PF = parity_table[bits 0-7], inverted when bit 16 differs from bit 31.
    // Set one by one (POPF, SAHF, TEST1) they are encoded with bit 30 unlike
    // bit 31, a value no result has (set_sign_zero_parity).
    int32_t szp_src;
    // OF and AF share one: the carry vector of the operation that set them
    // (bit k is the carry or borrow into bit k), with a byte operation's
    // bits 7 and 8 moved up to 15 and 16.
    //   OF = bit 15 XOR bit 16; AF = bit 4.
    int32_t oa_src;
    // CF = bit 16: the unmasked result of a word addition or subtraction, a
    // byte operation's moved up by 8 bits; set as a flag, 0x10000 or 0.
    int32_t cf_src;
    uint8_t tf;
    uint8_t if_flag;
    uint8_t df;
    // Set by HLT: the CPU runs nothing until an interrupt request is pending.
    uint8_t halted;
    // The chip of the mono console (1) or of the colour one (0): unsigned
    // MUL clears ZF on the first and sets it on the second. The machine's
    // reset sets it from the console model.
    uint8_t mono_chip = 0;
    // CF (and OF) of the last MUL or IMUL, any form. The divider shares the
    // multiplier's hardware: a 16/8 DIV, an IDIV 16/8 that faults and an AAM
    // that faults leave these as their CF and OF, whatever the flags word
    // held in between (measured on the console). Hidden state, kept in save
    // states.
    uint8_t mul_carry = 0;
    // Set by every interrupt entry: an instruction that enters an interrupt
    // itself (INT, INTO, a divide fault, BOUND) is followed by no
    // single-step trap. Meaningful only within one traced instruction.
    uint8_t entered_interrupt = 0;
    uint32_t aux_words[4];
    uint32_t ea_linear;
    // The last code word whose fetch waits were counted (its linear address
    // / 2, 0xFFFFFFFF for none), for code in a bank whose fetches wait. It
    // lasts from one budget and one frame into the next: kept in save states.
    uint32_t counted_code_word = 0xFFFFFFFF;
    uint16_t ea_offset;
    int32_t cycles_left;
    uint32_t idle_skip_inhibit;
    // Set when a repeated string instruction stopped between elements for
    // an event: going on, it pays neither its base cost nor its prefixes'
    // again (the chip goes on with the next element). Cleared by the going
    // on and by an interrupt's entry, after whose IRET the instruction
    // starts again whole.
    uint8_t repeat_resume;
    uint8_t parity_table[256];
    int32_t modrm_reg_word[256];
    int32_t modrm_reg_byte[256];
    int32_t modrm_rm_word[256];
    int32_t modrm_rm_byte[256];
    uint32_t seg_override_base;
    // Instructions executed since reset (a prefixed or repeated instruction
    // counts once). Kept per budget by the run loop, not per instruction.
    uint64_t instructions;
};

using Handler = void (*)(core::Core& hw);
using OpcodeTable = std::array<Handler, 256>;
// The handler of each opcode byte, built once before main from the
// instruction families' install functions.
extern const OpcodeTable opcode_table;

void cpu_reset(core::Core& hw);
// Runs instructions until a budget of n cycles is spent; returns the cycles
// used (the last instruction may run past n: its overrun counts). A halted
// CPU runs nothing and the n cycles pass.
int32_t cpu_run(core::Core& hw, int32_t n);
// The same with every instruction dispatched through its table handler: the
// reference the threaded loop of cpu_run must match state for state.
int32_t cpu_run_by_table(core::Core& hw, int32_t n);
// What the machine does when a budget is spent (the events due and the
// interrupt entry); returns the cycles of the next budget, 0 to stop.
using BudgetEnd = int32_t (*)(core::Core& hw);
// Runs a budget of n cycles, then end_budget, then the budget it returns,
// and so on until it returns 0: the same as `while (n > 0) { cpu_run(hw, n);
// n = end_budget(hw); }`, but the run loop goes on from one budget into the
// next without leaving, where the next one starts plainly.
void cpu_run_chain(core::Core& hw, int32_t n, BudgetEnd end_budget);
// Executes exactly one instruction against the current budget.
void cpu_step(core::Core& hw);
// The CPU waits `cycles` while another unit has the bus (the general DMA).
void cpu_stall(core::Core& hw, int32_t cycles);

// Register access by id: 1 IP, 2 AX, 3 CX, 4 DX, 5 BX, 6 SP, 7 BP, 8 SI,
// 9 DI, 10 packed flags, 11 ES, 12 CS, 13 SS, 14 DS, 15-18 aux words.
uint32_t cpu_get_reg(core::Core& hw, int id);
void cpu_set_reg(core::Core& hw, int id, uint32_t value);

// SF, ZF and PF as save states keep them: three sources, read as SF = sf < 0,
// ZF = zf == 0 and PF = even parity of pf's low byte. A result stands in all
// three; flags set one by one are kept as sf = -1 or 0, zf = 0 or 1 and
// pf = 0 or 1.
struct SignZeroParitySources {
    int32_t sf, zf, pf;
};
SignZeroParitySources sign_zero_parity_sources(const CpuState& c);
void set_sign_zero_parity_sources(CpuState& c, SignZeroParitySources s);
// OF and AF as save states keep them: two sources, each nonzero for a set
// flag; written as 0x8000 and 0x10, what a word operation stored.
struct OverflowAuxSources {
    int32_t of, af;
};
OverflowAuxSources overflow_aux_sources(const CpuState& c);
void set_overflow_aux_sources(CpuState& c, OverflowAuxSources s);

// Bits 1 and 12-15 of the V30MZ's flags word always read 1; bits 3 and 5
// read 0.
inline constexpr uint16_t kFixedFlagBits = 0xF002;
// The flags word as PUSHF, interrupt entry and LAHF (its low byte) see it.
uint16_t pack_flags(core::Core& hw);
void unpack_flags(core::Core& hw, uint16_t w);

// Enters interrupt `vector` unconditionally.
void raise_interrupt(core::Core& hw, int vector);
// The single-step trap after an instruction that began with TF set (so not
// after the POPF or IRET that sets TF, but after the next instruction, and
// after the one that clears it): INT 1, whose entry clears TF, so that its
// handler runs without it and a single-step handler sees each instruction
// once.
void single_step_trap(core::Core& hw);
// Offers a pending maskable interrupt, whose entry in the vector table is
// at vector_address. It wakes a halted CPU; with IF set it enters the
// interrupt, with IF clear it does nothing more (a halted CPU then goes on
// after its HLT).
void irq_entry(core::Core& hw, uint32_t vector_address);

}  // namespace volarion::cpu
