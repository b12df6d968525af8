// Control transfer and interrupts: conditional jumps, counter loops, jumps,
// calls and returns, software interrupts, interrupt entry, HLT, the flag
// instructions, WAIT, LOCK, the coprocessor escapes and NOP with the
// idle-loop skip.
#include "core/core.h"
#include "cpu/control.h"
#include "cpu/internal.h"
#include "cpu/refill.h"

namespace volarion::cpu {

namespace {

// --- Jumps, calls, returns ---------------------------------------------------------
void jmp_far(core::Core& hw) {
    const uint16_t ip = fetch_word(hw);
    const uint16_t cs = fetch_word(hw);
    hw.cpu.regs[IP] = ip;
    hw.cpu.regs[CS] = cs;
    hw.cpu.cycles_left -= 7;
    charge_refill(hw);
}
void call_far(core::Core& hw) {
    const uint16_t ip = fetch_word(hw);
    const uint16_t cs = fetch_word(hw);
    push(hw, hw.cpu.regs[CS]);
    push(hw, hw.cpu.regs[IP]);
    hw.cpu.regs[IP] = ip;
    hw.cpu.regs[CS] = cs;
    // 9 and the refill (WSTimingTest, as the near CALL).
    hw.cpu.cycles_left -= 9;
    charge_refill(hw);
}
void ret_near_imm(core::Core& hw) {
    const uint16_t n = fetch_word(hw);
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.regs[SP] = static_cast<uint16_t>(hw.cpu.regs[SP] + n);
    hw.cpu.cycles_left -= 6;
    charge_refill(hw);
}
void ret_far(core::Core& hw) {
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.regs[CS] = pop(hw);
    hw.cpu.cycles_left -= 8;
    charge_refill(hw);
}
void ret_far_imm(core::Core& hw) {
    const uint16_t n = fetch_word(hw);
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.regs[CS] = pop(hw);
    hw.cpu.regs[SP] = static_cast<uint16_t>(hw.cpu.regs[SP] + n);
    hw.cpu.cycles_left -= 9;
    charge_refill(hw);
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
// IRET takes 10 cycles in all (WSTimingTest: PUSHF, PUSH CS, PUSH BX,
// IRET). The flags it pops may set IF: the budget ends, so that a pending
// request is taken before the next instruction.
void iret(core::Core& hw) {
    hw.cpu.regs[IP] = pop(hw);
    hw.cpu.regs[CS] = pop(hw);
    unpack_flags(hw, pop(hw));
    hw.cpu.cycles_left -= 10;
    charge_refill(hw);
    core::end_budget(hw);
}

// What entering an interrupt takes on top of the instruction or request
// that enters it: the vector read, the three pushes and the refill at the
// handler. WSTimingTest measures INT 3 at 41 cycles with its listed 9, INT n
// at 42 with 10, INTO at 45 with 13, AAM 0 at 48 with 16: 32 each.
constexpr int32_t kInterruptEntryCycles = 32;
// A maskable request's acknowledge on top of the entry: WSTimingTest's
// serial-interrupt row takes 36 cycles for the entry, besides the refills
// at its handler (ADD SP,4 then POP AX: 2) and on the return (MOV AL,0
// then DEC CX: 2).
constexpr int32_t kRequestAcknowledgeCycles = 4;
// The single-step trap enters in 1 cycle less than INT (WSTimingTest's trap
// row, whose handler waits 2 for its refill as the serial one does).
constexpr int32_t kTrapEntryRebate = 1;

// Pushes flags, CS and IP and jumps through the vector-table entry at
// `entry`. The entry is read before anything is pushed, so a stack that
// overlaps the vector table does not change the target.
void enter_interrupt(core::Core& hw, uint32_t entry) {
    const uint16_t new_ip = core::mem_read_word(hw, entry);
    const uint16_t new_cs = core::mem_read_word(hw, entry + 2);
    push(hw, pack_flags(hw));
    hw.cpu.cycles_left -= kInterruptEntryCycles;
    hw.cpu.repeat_resume = 0;
    hw.cpu.if_flag = 0;
    hw.cpu.tf = 0;
    hw.cpu.entered_interrupt = 1;
    push(hw, hw.cpu.regs[CS]);
    push(hw, hw.cpu.regs[IP]);
    hw.cpu.regs[IP] = new_ip;
    hw.cpu.regs[CS] = new_cs;
    charge_refill(hw);
}

// --- HLT, flags, small instructions -----------------------------------------------------
// HLT halts the CPU and ends the budget; IP is already past the HLT, where an
// interrupt returns to and where execution goes on when a request wakes the
// CPU with IF clear.
// HLT with a request already pending wakes at once: 12 cycles in all
// (WSTimingTest, on the serial send interrupt). Otherwise the CPU waits from
// here to the request's cycle (the budget ends; the run loop lets time pass).
constexpr int32_t kHaltCycles = 12;
void hlt(core::Core& hw) {
    hw.cpu.halted = 1;
    hw.cpu.cycles_left -= kHaltCycles;
    core::end_budget(hw);
}

void cmc(core::Core& hw) {
    set_cf(hw, !flag_cf(hw));
    hw.cpu.cycles_left -= 4;
}
void clc(core::Core& hw) {
    set_cf(hw, false);
    hw.cpu.cycles_left -= 4;
}
void stc(core::Core& hw) {
    set_cf(hw, true);
    hw.cpu.cycles_left -= 4;
}
void cli(core::Core& hw) {
    hw.cpu.if_flag = 0;
    hw.cpu.cycles_left -= 4;
}
// A request pending when STI sets IF is taken right after the STI (the
// budget ends here). WSHWTest's "sti; nop; cli" windows take it, which this
// rule and the x86 rule of one more instruction first both do; which of the
// two the V30MZ follows is not measured.
void sti(core::Core& hw) {
    hw.cpu.if_flag = 1;
    hw.cpu.cycles_left -= 4;
    core::end_budget(hw);
}
void cld(core::Core& hw) {
    hw.cpu.df = 0;
    hw.cpu.cycles_left -= 4;
}
void std_(core::Core& hw) {
    hw.cpu.df = 1;
    hw.cpu.cycles_left -= 4;
}

// WAIT (POLL): the console holds the POLL input low, so it never waits: a
// one-byte no-operation of 10 cycles (measured).
void wait_(core::Core& hw) { hw.cpu.cycles_left -= 10; }

// LOCK costs nothing of its own: LOCK NOP takes the NOP's 1 cycle (WSTimingTest).
void lock(core::Core& hw) { hw.cpu.idle_skip_inhibit = 1; }

// D8-DF, the coprocessor escapes of other chips: no-operations of 1 cycle
// that take their ModRM byte. A memory form takes its displacement too, as
// every ModRM instruction does (unverified), but no cycles for its address:
// WSTimingTest measures D8-DF with ModRM 00 ([BX+SI]) at 1 cycle.
void esc(core::Core& hw) {
    const uint8_t m = fetch_byte(hw);
    if (m < 0xC0) operand_address(hw, m);
    if (two_register_address(m)) hw.cpu.cycles_left += kTwoRegisterAddressCycles;
    hw.cpu.cycles_left -= 1;
}

void nop(core::Core& hw) {
    hw.cpu.cycles_left -= 1;
    if (hw.cpu.idle_skip_inhibit != 0 || hw.cpu.cycles_left < 1) return;
    // NOP; JMP $-1 is the other idle loop: one pass costs 5 cycles.
    const uint32_t next = seg_base(hw, CS) + hw.cpu.regs[IP];
    if (core::peek_byte(hw, next) == 0xEB && core::peek_byte(hw, next + 1) == 0xFD) hw.cpu.cycles_left %= 15;
}

}  // namespace

void install_control(OpcodeTable& table) {
    table[0x70] = ops::jcc<ops::kO, core::Core>;
    table[0x71] = ops::jcc<ops::kNO, core::Core>;
    table[0x72] = ops::jcc<ops::kB, core::Core>;
    table[0x73] = ops::jcc<ops::kNB, core::Core>;
    table[0x74] = ops::jcc<ops::kZ, core::Core>;
    table[0x75] = ops::jcc<ops::kNZ, core::Core>;
    table[0x76] = ops::jcc<ops::kBE, core::Core>;
    table[0x77] = ops::jcc<ops::kA, core::Core>;
    table[0x78] = ops::jcc<ops::kS, core::Core>;
    table[0x79] = ops::jcc<ops::kNS, core::Core>;
    table[0x7A] = ops::jcc<ops::kPE, core::Core>;
    table[0x7B] = ops::jcc<ops::kPO, core::Core>;
    table[0x7C] = ops::jcc<ops::kL, core::Core>;
    table[0x7D] = ops::jcc<ops::kGE, core::Core>;
    table[0x7E] = ops::jcc<ops::kLE, core::Core>;
    table[0x7F] = ops::jcc<ops::kG, core::Core>;
    table[0xE0] = ops::counter_loop<0xE0, core::Core>;
    table[0xE1] = ops::counter_loop<0xE1, core::Core>;
    table[0xE2] = ops::counter_loop<0xE2, core::Core>;
    table[0xE3] = ops::counter_loop<0xE3, core::Core>;
    table[0xE8] = ops::call_rel16<core::Core>;
    table[0xE9] = ops::jmp_rel16<core::Core>;
    table[0xEA] = jmp_far;
    table[0xEB] = ops::jmp_rel8<core::Core>;
    table[0x9A] = call_far;
    table[0xC2] = ret_near_imm;
    table[0xC3] = ops::ret_near<core::Core>;
    table[0xCA] = ret_far_imm;
    table[0xCB] = ret_far;
    table[0xCC] = int3;
    table[0xCD] = int_imm8;
    table[0xCE] = into;
    table[0xCF] = iret;
    table[0xF4] = hlt;
    table[0xF5] = cmc;
    table[0xF8] = clc;
    table[0xF9] = stc;
    table[0xFA] = cli;
    table[0xFB] = sti;
    table[0xFC] = cld;
    table[0xFD] = std_;
    table[0x9B] = wait_;
    table[0xF0] = lock;
    for (int op = 0xD8; op <= 0xDF; ++op) table[op] = esc;
    table[0x90] = nop;
}

void raise_interrupt(core::Core& hw, int vector) { enter_interrupt(hw, static_cast<uint32_t>(vector & 0xFF) * 4); }

// An instruction that enters an interrupt itself (INT n, INTO, a divide
// fault, BOUND) is followed by no trap: its handler runs without TF, and the
// trap comes after the first instruction its IRET returns to (unverified:
// the console's test program steps plain instructions only). The trap costs
// no cycles, as the maskable interrupts' entry does not; it wakes a halted
// CPU.
void single_step_trap(core::Core& hw) {
    hw.cpu.halted = 0;
    raise_interrupt(hw, 1);
    hw.cpu.cycles_left += kTrapEntryRebate;
}

void irq_entry(core::Core& hw, uint32_t vector_address) {
    hw.cpu.halted = 0;
    if (!hw.cpu.if_flag) return;
    hw.cpu.cycles_left -= kRequestAcknowledgeCycles;
    enter_interrupt(hw, vector_address);
    // The entry runs between budgets: its bus waits (a stack in save RAM)
    // are counted with it, before the handler's first instruction, and
    // none is left pending where a run ends and a state may be taken.
    count_bus_waits(hw);
}

}  // namespace volarion::cpu
