// The run loop: runs instructions until a budget of cycles is spent. The
// instructions games spend most of their time in (moves, LEA, ALU operations,
// INC/DEC, PUSH/POP, shifts, single string elements, short jumps and loops,
// near CALL/RET, IN) run in a threaded loop that keeps IP, the code block and
// the cycle budget in host registers and jumps from one instruction's code
// straight to the next one's (computed goto, where the compiler has it). Every other instruction, and
// every instruction while CS is not bank-aligned, runs through its table
// handler, as all of them do where the compiler has no computed goto.
#include <cstdint>

#include "core/core.h"
#include "cpu/arith.h"
#include "cpu/control.h"
#include "cpu/cpu.h"
#include "cpu/internal.h"
#include "cpu/port_io.h"
#include "cpu/shift.h"
#include "cpu/string_ops.h"
#include "cpu/transfer.h"

#if defined(__GNUC__)
#define VOLARION_THREADED_DISPATCH 1
#else
#define VOLARION_THREADED_DISPATCH 0
#endif

namespace volarion::cpu {

namespace {

// A run of budgets with what the machine does between them (cpu_run_chain);
// a lone budget (cpu_run) is a chain with no end_budget. n is the current
// budget's cycles, begun whether it has been started with instructions to
// run (begin_budget), and stopped whether end_budget has said the run is
// over.
struct Chain {
    int32_t n;
    BudgetEnd end_budget;
    bool begun;
    bool stopped;
};

// Starts a budget of n cycles. Returns false when no instruction runs in
// it: n is not positive, or the CPU is halted (the n cycles pass for the
// events while the CPU dispatches nothing).
inline bool begin_budget(core::Core& hw, int32_t n) {
    hw.cpu.cycles_left = n;
    if (n <= 0) return false;
    if (hw.cpu.halted) {
        hw.cpu.cycles_left = 0;
        return false;
    }
    return true;
}

// Ends a budget that dispatched `dispatched` instructions. The overrun of
// the last instruction (cycles_left below 0) stays: the clock counts it.
inline void finish_budget(core::Core& hw, uint32_t dispatched) {
    hw.cpu.instructions += dispatched;
    // Stopped by the dispatch bound: the budget counts as used up.
    if (hw.cpu.cycles_left > 0) hw.cpu.cycles_left = 0;
    count_bus_waits(hw);
}

// Waits of an instruction fetched from a cartridge bank whose fetches wait
// (slow or 8-bit ROM, the save RAM): each code word fetched takes the bank's
// word wait once, a word that holds two instructions once for both. The
// bytes fetched are those IP moved over; an instruction that branched
// counts its first word (unverified: on the console the prefetch queue may
// hide part of these waits behind execution, which is not modelled).
[[gnu::noinline]] void count_code_waits(core::Core& hw, uint16_t cs, uint16_t ip, uint8_t wait) {
    const uint16_t moved = static_cast<uint16_t>(hw.cpu.regs[IP] - ip);
    const uint32_t first = (static_cast<uint32_t>(cs) * 16 + ip) >> 1;
    const uint32_t last = hw.cpu.regs[CS] == cs && moved >= 1 && moved <= 2 * kMaxPrefixBytes
                              ? (static_cast<uint32_t>(cs) * 16 + ip + moved - 1) >> 1
                              : first;
    const int32_t words = static_cast<int32_t>(last - first + 1) - (first == hw.cpu.counted_code_word ? 1 : 0);
    hw.cpu.cycles_left -= words * wait;
    // After a branch the next instruction's word is fetched anew.
    hw.cpu.counted_code_word = last == first && (hw.cpu.regs[CS] != cs || moved < 1 || moved > 2 * kMaxPrefixBytes)
                                   ? 0xFFFFFFFF
                                   : last;
}

// The wait of the bank code at CS:IP is fetched from.
inline uint8_t code_wait(core::Core& hw) { return hw.mem.word_wait[((seg_base(hw, CS) + hw.cpu.regs[IP]) >> 16) & 0xF]; }

// An instruction that begins with TF set, then its single-step trap.
[[gnu::noinline]] void dispatch_traced(core::Core& hw) {
    hw.cpu.entered_interrupt = 0;
    const uint16_t cs = hw.cpu.regs[CS], ip = hw.cpu.regs[IP];
    const uint8_t wait = code_wait(hw);
    const uint8_t opcode = fetch_byte(hw);
    opcode_table[opcode](hw);
    if (wait != 0) count_code_waits(hw, cs, ip, wait);
    count_bus_waits(hw);
    if (!hw.cpu.entered_interrupt) single_step_trap(hw);
}

// One instruction through its table handler. With TF set the single-step
// trap follows it (dispatch_traced).
inline void dispatch(core::Core& hw) {
    if (hw.cpu.tf) [[unlikely]] {
        dispatch_traced(hw);
        return;
    }
    const uint16_t cs = hw.cpu.regs[CS], ip = hw.cpu.regs[IP];
    const uint8_t wait = code_wait(hw);
    const uint8_t opcode = fetch_byte(hw);
    opcode_table[opcode](hw);
    if (wait != 0) [[unlikely]]
        count_code_waits(hw, cs, ip, wait);
    count_bus_waits(hw);
}

// Dispatches through the opcode table while cycles are left, at most
// dispatch_left times; returns the dispatches not made. The loop takes them
// four at a time (one bound test per four, and four call sites for the
// branch predictor), then the rest one by one. An early exit from the group
// of four puts back the dispatches it did not make, so that the count stays
// exact.
uint32_t run_by_table(core::Core& hw, uint32_t dispatch_left) {
    while (dispatch_left >= 4) {
        dispatch_left -= 4;
        dispatch(hw);
        if (hw.cpu.cycles_left <= 0) return dispatch_left + 3;
        dispatch(hw);
        if (hw.cpu.cycles_left <= 0) return dispatch_left + 2;
        dispatch(hw);
        if (hw.cpu.cycles_left <= 0) return dispatch_left + 1;
        dispatch(hw);
        if (hw.cpu.cycles_left <= 0) return dispatch_left;
    }
    while (dispatch_left != 0 && hw.cpu.cycles_left > 0) {
        --dispatch_left;
        dispatch(hw);
    }
    return dispatch_left;
}

#if VOLARION_THREADED_DISPATCH
// Fetches the ModRM byte and runs Body on it, in two copies: the compiler
// then knows in each whether the operand is a register, and drops the other
// form's code (as split_by_operand does for the table handlers).
template <auto Body, class C>
[[gnu::always_inline]] inline void with_modrm(C& c) {
    const uint8_t m = fetch_byte(c);
    // m | 0xC0 is m itself here; written so, the two calls differ and are
    // not merged back into one before each is specialised.
    if (m >= 0xC0)
        Body(c, static_cast<uint8_t>(m | 0xC0));
    else
        Body(c, m);
}

// Runs the budget with the hot state in a Local; returns the dispatches made.
// It returns early, leaving the rest of the budget to run_by_table, when CS
// is not bank-aligned or an instruction cost no cycles. Every instruction
// run here therefore costs at least one cycle, so the dispatches stay below
// the budget's dispatch bound and only the budget needs testing.
// When the budget runs out with more budgets of the chain to run, it ends
// the budget and starts the next one itself (see Chain), and goes on.
uint32_t run_threaded(core::Core& hw, Chain& chain) {
    // With TF set every instruction ends in the trap, which the table loop
    // takes (dispatch).
    // Code in a bank whose fetches wait runs through the table loop, which
    // counts them.
    if (!code_segment_in_one_bank(hw) || hw.cpu.tf || code_wait(hw) != 0) return 0;
    LocalInlineAddress c{{hw, code_bank_block(hw), hw.cpu.regs[IP], hw.cpu.cycles_left}};
    uint32_t count = 0;

#define VOLARION_ALU_LABELS(n, x6, x7) \
    &&alu##n##_0, &&alu##n##_1, &&alu##n##_2, &&alu##n##_3, &&alu##n##_4, &&alu##n##_5, &&x6, &&x7
#define VOLARION_EIGHT(name) &&name##_0, &&name##_1, &&name##_2, &&name##_3, &&name##_4, &&name##_5, &&name##_6, &&name##_7
#define VOLARION_TABLE4 &&table, &&table, &&table, &&table
#define VOLARION_TABLE16 VOLARION_TABLE4, VOLARION_TABLE4, VOLARION_TABLE4, VOLARION_TABLE4
#define VOLARION_IN_PLACE4 &&in_place, &&in_place, &&in_place, &&in_place
    static const void* const kDispatch[256] = {
        VOLARION_ALU_LABELS(0, in_place, in_place), VOLARION_ALU_LABELS(1, in_place, table),             // 00-0F
        VOLARION_ALU_LABELS(2, in_place, in_place), VOLARION_ALU_LABELS(3, in_place, in_place),          // 10-1F
        VOLARION_ALU_LABELS(4, table, table), VOLARION_ALU_LABELS(5, table, table),                      // 20-2F
        VOLARION_ALU_LABELS(6, table, table), VOLARION_ALU_LABELS(7, table, table),                      // 30-3F
        VOLARION_EIGHT(inc), VOLARION_EIGHT(dec), VOLARION_EIGHT(push), VOLARION_EIGHT(pop),              // 40-5F
        VOLARION_TABLE16,                                                                                 // 60-6F
        &&jcc_0, &&jcc_1, &&jcc_2, &&jcc_3, &&jcc_4, &&jcc_5, &&jcc_6, &&jcc_7,                           // 70-77
        &&jcc_8, &&jcc_9, &&jcc_10, &&jcc_11, &&jcc_12, &&jcc_13, &&jcc_14, &&jcc_15,                     // 78-7F
        &&group1_80, &&group1_81, &&group1_80, &&group1_83, &&test_84, &&test_85, &&table, &&table,       // 80-87
        &&mov_88, &&mov_89, &&mov_8a, &&mov_8b, &&table, &&lea_8d, &&table, &&table,                     // 88-8F
        &&table, &&in_place, &&in_place, &&in_place, VOLARION_IN_PLACE4,                                  // 90-97
        &&in_place, &&in_place, &&table, &&table, VOLARION_IN_PLACE4,                                     // 98-9F
        &&mov_a0, &&mov_a1, &&mov_a2, &&mov_a3, &&movsb_a4, &&movsw_a5, &&cmpsb_a6, &&cmpsw_a7,           // A0-A7
        &&test_a8, &&test_a9, &&stosb_aa, &&stosw_ab, &&lodsb_ac, &&lodsw_ad, &&scasb_ae, &&scasw_af,     // A8-AF
        VOLARION_EIGHT(mov8), VOLARION_EIGHT(mov16),                                                      // B0-BF
        &&shift_c0, &&shift_c1, &&table, &&ret_c3, &&table, &&table, &&mov_c6, &&mov_c7,                  // C0-C7
        &&table, &&table, &&table, &&table, VOLARION_TABLE4,                                              // C8-CF
        &&shift_d0, &&shift_d1, &&shift_d2, &&shift_d3, VOLARION_TABLE4,                                  // D0-D7
        VOLARION_TABLE4, VOLARION_TABLE4,                                                                 // D8-DF
        &&loop_e0, &&loop_e1, &&loop_e2, &&loop_e3, &&in_e4, &&in_e5, &&table, &&table,                   // E0-E7
        &&call_e8, &&jmp_e9, &&table, &&jmp_eb, &&in_ec, &&in_ed, &&table, &&table,                       // E8-EF
        &&table, &&in_place, &&table, &&table, &&table, &&in_place, &&table, &&table,                    // F0-F7 (LOCK costs nothing: table)
        VOLARION_IN_PLACE4, &&in_place, &&in_place, &&table, &&table,                                     // F8-FF
    };
#undef VOLARION_ALU_LABELS
#undef VOLARION_EIGHT
#undef VOLARION_TABLE4
#undef VOLARION_TABLE16
#undef VOLARION_IN_PLACE4

    // The end of every instruction: test the budget, fetch the next opcode
    // and jump to its code.
#define NEXT                       \
    do {                           \
        if (c.cycles <= 0) goto out; \
        ++count;                   \
        goto* kDispatch[fetch_byte(c)]; \
    } while (0)

    NEXT;

// An instruction's code: its label, its body, then on to the next one.
#define VOLARION_OP(label, ...) \
    label : __VA_ARGS__;        \
    NEXT;

#define VOLARION_ALU_BODIES(n, Op)                                   \
    VOLARION_OP(alu##n##_0, with_modrm<ops::op_rm8_r8<Op, Local>>(c))   \
    VOLARION_OP(alu##n##_1, with_modrm<ops::op_rm16_r16<Op, Local>>(c)) \
    VOLARION_OP(alu##n##_2, with_modrm<ops::op_r8_rm8<Op, Local>>(c))   \
    VOLARION_OP(alu##n##_3, with_modrm<ops::op_r16_rm16<Op, Local>>(c)) \
    VOLARION_OP(alu##n##_4, ops::op_al_imm8<Op>(c))                     \
    VOLARION_OP(alu##n##_5, ops::op_ax_imm16<Op>(c))
    VOLARION_ALU_BODIES(0, kAdd)
    VOLARION_ALU_BODIES(1, kOr)
    VOLARION_ALU_BODIES(2, kAdc)
    VOLARION_ALU_BODIES(3, kSbb)
    VOLARION_ALU_BODIES(4, kAnd)
    VOLARION_ALU_BODIES(5, kSub)
    VOLARION_ALU_BODIES(6, kXor)
    VOLARION_ALU_BODIES(7, kCmp)
#undef VOLARION_ALU_BODIES

#define VOLARION_PER_REGISTER(name, body) \
    VOLARION_OP(name##_0, body(0))        \
    VOLARION_OP(name##_1, body(1))        \
    VOLARION_OP(name##_2, body(2))        \
    VOLARION_OP(name##_3, body(3))        \
    VOLARION_OP(name##_4, body(4))        \
    VOLARION_OP(name##_5, body(5))        \
    VOLARION_OP(name##_6, body(6))        \
    VOLARION_OP(name##_7, body(7))
#define VOLARION_INC(r) ops::inc_reg16<r>(c)
#define VOLARION_DEC(r) ops::dec_reg16<r>(c)
#define VOLARION_PUSH(r) ops::push_r16<r>(c)
#define VOLARION_POP(r) ops::pop_r16<r>(c)
// B0-B7 name AL, CL, DL, BL, AH, CH, DH, BH.
#define VOLARION_MOV8(r) ops::mov_r8_imm<((r) & 3) * 2 + ((r) >> 2)>(c)
#define VOLARION_MOV16(r) ops::mov_r16_imm<r>(c)
    VOLARION_PER_REGISTER(inc, VOLARION_INC)
    VOLARION_PER_REGISTER(dec, VOLARION_DEC)
    VOLARION_PER_REGISTER(push, VOLARION_PUSH)
    VOLARION_PER_REGISTER(pop, VOLARION_POP)
    VOLARION_PER_REGISTER(mov8, VOLARION_MOV8)
    VOLARION_PER_REGISTER(mov16, VOLARION_MOV16)
#undef VOLARION_INC
#undef VOLARION_DEC
#undef VOLARION_PUSH
#undef VOLARION_POP
#undef VOLARION_MOV8
#undef VOLARION_MOV16
#undef VOLARION_PER_REGISTER

#define VOLARION_JCC(n, cond) VOLARION_OP(jcc_##n, ops::jcc<ops::cond>(c))
    VOLARION_JCC(0, kO)
    VOLARION_JCC(1, kNO)
    VOLARION_JCC(2, kB)
    VOLARION_JCC(3, kNB)
    VOLARION_JCC(4, kZ)
    VOLARION_JCC(5, kNZ)
    VOLARION_JCC(6, kBE)
    VOLARION_JCC(7, kA)
    VOLARION_JCC(8, kS)
    VOLARION_JCC(9, kNS)
    VOLARION_JCC(10, kPE)
    VOLARION_JCC(11, kPO)
    VOLARION_JCC(12, kL)
    VOLARION_JCC(13, kGE)
    VOLARION_JCC(14, kLE)
    VOLARION_JCC(15, kG)
#undef VOLARION_JCC

    VOLARION_OP(group1_80, with_modrm<ops::group1_rm8_imm8<Local>>(c))
    VOLARION_OP(group1_81, with_modrm<ops::group1_rm16<false, Local>>(c))
    VOLARION_OP(group1_83, with_modrm<ops::group1_rm16<true, Local>>(c))
    VOLARION_OP(test_84, with_modrm<ops::test_rm8_r8<Local>>(c))
    VOLARION_OP(test_85, with_modrm<ops::test_rm16_r16<Local>>(c))
    VOLARION_OP(test_a8, ops::test_al_imm8(c))
    VOLARION_OP(test_a9, ops::test_ax_imm16(c))
    VOLARION_OP(mov_88, with_modrm<ops::mov_rm8_r8<LocalInlineAddress>>(c))
    VOLARION_OP(mov_89, with_modrm<ops::mov_rm16_r16<LocalInlineAddress>>(c))
    VOLARION_OP(mov_8a, with_modrm<ops::mov_r8_rm8<LocalInlineAddress>>(c))
    VOLARION_OP(mov_8b, with_modrm<ops::mov_r16_rm16<LocalInlineAddress>>(c))
    VOLARION_OP(lea_8d, with_modrm<ops::lea<Local>>(c))
    VOLARION_OP(mov_a0, ops::mov_al_moffs(c))
    VOLARION_OP(mov_a1, ops::mov_ax_moffs(c))
    VOLARION_OP(mov_a2, ops::mov_moffs_al(c))
    VOLARION_OP(mov_a3, ops::mov_moffs_ax(c))
    // One element of a string instruction; repeated ones come with a prefix
    // and so run through the table.
    VOLARION_OP(movsb_a4, ops::movsb(c))
    VOLARION_OP(movsw_a5, ops::movsw(c))
    VOLARION_OP(cmpsb_a6, ops::cmpsb(c))
    VOLARION_OP(cmpsw_a7, ops::cmpsw(c))
    VOLARION_OP(stosb_aa, ops::stosb(c))
    VOLARION_OP(stosw_ab, ops::stosw(c))
    VOLARION_OP(lodsb_ac, ops::lodsb(c))
    VOLARION_OP(lodsw_ad, ops::lodsw(c))
    VOLARION_OP(scasb_ae, ops::scasb(c))
    VOLARION_OP(scasw_af, ops::scasw(c))
    VOLARION_OP(mov_c6, with_modrm<ops::mov_rm8_imm<LocalInlineAddress>>(c))
    VOLARION_OP(mov_c7, with_modrm<ops::mov_rm16_imm<LocalInlineAddress>>(c))
    VOLARION_OP(shift_c0, with_modrm<ops::shift_by_count<false, true, Local>>(c))
    VOLARION_OP(shift_c1, with_modrm<ops::shift_by_count<true, true, Local>>(c))
    VOLARION_OP(shift_d0, with_modrm<ops::shift_by_one<false, Local>>(c))
    VOLARION_OP(shift_d1, with_modrm<ops::shift_by_one<true, Local>>(c))
    VOLARION_OP(shift_d2, with_modrm<ops::shift_by_count<false, false, Local>>(c))
    VOLARION_OP(shift_d3, with_modrm<ops::shift_by_count<true, false, Local>>(c))
    VOLARION_OP(loop_e0, ops::counter_loop<0xE0>(c))
    VOLARION_OP(loop_e1, ops::counter_loop<0xE1>(c))
    VOLARION_OP(loop_e2, ops::counter_loop<0xE2>(c))
    VOLARION_OP(loop_e3, ops::counter_loop<0xE3>(c))
    VOLARION_OP(in_e4, ops::in_al_imm(c))
    VOLARION_OP(in_e5, ops::in_ax_imm(c))
    VOLARION_OP(in_ec, ops::in_al_dx(c))
    VOLARION_OP(in_ed, ops::in_ax_dx(c))
    VOLARION_OP(call_e8, ops::call_rel16(c))
    VOLARION_OP(jmp_e9, ops::jmp_rel16(c))
    VOLARION_OP(jmp_eb, ops::jmp_rel8(c))
    VOLARION_OP(ret_c3, ops::ret_near(c))

in_place : {
    // Instructions that fetch nothing after the opcode and leave IP, CS and
    // the banks alone (PUSH/POP of ES, SS, DS and PUSH CS, XCHG with AX,
    // CBW, CWD, PUSHF, POPF, SAHF, LAHF, the flag instructions) run
    // their table handler with only the budget handed over; each costs at
    // least one cycle.
    hw.cpu.cycles_left = c.cycles;
    opcode_table[c.code[static_cast<uint16_t>(c.ip - 1)]](hw);
    c.cycles = hw.cpu.cycles_left;
    if (hw.cpu.tf) [[unlikely]] {
        // POPF set TF: the table loop runs the next instruction and its trap.
        hw.cpu.regs[IP] = c.ip;
        return count;
    }
    NEXT;
}

table : {
    // Any other instruction runs its table handler on the state in the CPU
    // record; it may change CS, the banks or anything else, so the Local is
    // taken up again from the record afterwards.
    // The opcode is the byte just fetched, read again rather than kept in
    // a register across every instruction.
    const uint8_t op = c.code[static_cast<uint16_t>(c.ip - 1)];
    hw.cpu.regs[IP] = c.ip;
    hw.cpu.cycles_left = c.cycles;
    opcode_table[op](hw);
    c.ip = hw.cpu.regs[IP];
    const bool free_instruction = hw.cpu.cycles_left >= c.cycles;
    c.cycles = hw.cpu.cycles_left;
    if (free_instruction || !code_segment_in_one_bank(hw) || hw.cpu.tf || code_wait(hw) != 0) return count;
    c.code = code_bank_block(hw);
    NEXT;
}
out:
    hw.cpu.regs[IP] = c.ip;
    hw.cpu.cycles_left = c.cycles;
    if (chain.end_budget != nullptr) {
        // The budget ended here, with nothing of it left for the table loop:
        // end it as the caller would, and go on into the next budget when it
        // starts plainly. Otherwise the caller takes the next budget up.
        finish_budget(hw, count);
        chain.n = chain.end_budget(hw);
        if (chain.n <= 0) {
            chain.stopped = true;
            chain.begun = false;
            return 0;
        }
        chain.begun = begin_budget(hw, chain.n);
        if (!chain.begun || !code_segment_in_one_bank(hw) || hw.cpu.tf || code_wait(hw) != 0) return 0;
        c.code = code_bank_block(hw);
        c.ip = hw.cpu.regs[IP];
        c.cycles = hw.cpu.cycles_left;
        count = 0;
        NEXT;
    }
    return count;
#undef VOLARION_OP
#undef NEXT
}
#endif

// Runs the rest of a begun budget: the threaded loop first, where the
// compiler has it, then the table loop for what the threaded loop left. The
// threaded loop may end the budget and run on into the next ones of the
// chain; the budget finished here is the chain's current one.
template <bool Threaded>
void run_begun_budget(core::Core& hw, Chain& chain) {
    uint32_t dispatched = 0;
#if VOLARION_THREADED_DISPATCH
    if constexpr (Threaded) {
        dispatched = run_threaded(hw, chain);
        if (!chain.begun) return;
    }
#endif
    // Every instruction costs at least one cycle except a handful of
    // zero-cost ones (WAIT, some undefined group forms, prefixes without a
    // string instruction), so a program runs at most n instructions plus a
    // few free ones per budget. The dispatch bound keeps code made only of
    // free instructions (memory full of 0xFF decodes as FF FF) from holding
    // the budget for ever: at most n + kFreeInstructionAllowance - 1
    // dispatches.
    const uint32_t dispatch_bound = static_cast<uint32_t>(chain.n) + kFreeInstructionAllowance - 1;
    uint32_t dispatch_left = dispatch_bound - dispatched;
    if (hw.cpu.cycles_left > 0) dispatch_left = run_by_table(hw, dispatch_left);
    finish_budget(hw, dispatch_bound - dispatch_left);
}

template <bool Threaded>
int32_t run(core::Core& hw, int32_t n) {
    Chain chain{n, nullptr, false, false};
    chain.begun = begin_budget(hw, n);
    if (chain.begun) run_begun_budget<Threaded>(hw, chain);
    const int64_t used = static_cast<int64_t>(n) - hw.cpu.cycles_left;
    return used > INT32_MAX ? INT32_MAX : static_cast<int32_t>(used);
}

}  // namespace

void cpu_run_chain(core::Core& hw, int32_t n, BudgetEnd end_budget) {
    Chain chain{n, end_budget, false, false};
    while (chain.n > 0) {
        chain.begun = begin_budget(hw, chain.n);
        if (chain.begun) run_begun_budget<true>(hw, chain);
        if (chain.stopped) return;
        chain.n = end_budget(hw);
    }
}

int32_t cpu_run(core::Core& hw, int32_t n) { return run<true>(hw, n); }
int32_t cpu_run_by_table(core::Core& hw, int32_t n) { return run<false>(hw, n); }

// The only caller inside an instruction is the port 0xC0 write, which never
// steps from a step (hw, see io::port_write), so the nesting stays one deep.
void cpu_step(core::Core& hw) {
    dispatch(hw);
    ++hw.cpu.instructions;
}

}  // namespace volarion::cpu
