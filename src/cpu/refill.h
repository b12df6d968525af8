// The prefetch queue's refill after a taken branch: what the V30MZ waits
// at the target while its queue fills again.
//
// The model, fitted to WSTimingTest's loops (no loop is special-cased): a
// taken branch empties the queue and its own cycles include the fetch of
// the word that holds the target. The queue's next word arrives 3 cycles
// after that, and words after it come one a cycle, as fast as the code
// takes them. An instruction starts once its opcode byte is in the queue
// (its other bytes arrive in time). So the instructions that start in the
// target's word run at once, and the first one that starts in the next
// word waits until the third cycle after the branch. This gives:
//  - NOP NOP NOP IN AL,DX DEC CX JNZ (the console's measuring loop): the
//    third NOP waits 1 cycle, the loop takes 14 cycles with IN AL,DX at its
//    5 (the "extra cycle" of that loop);
//  - the same loop from an odd address: the second NOP waits 2, 15 cycles
//    (the extra cycle of a branch to an odd address);
//  - DEC CX NOP NOP JNZ: 8 cycles; DEC CX JNZ: 5 (the JNZ starts in the
//    target's word), JNZ to JNZ to JNZ: no wait at all.
// What the model does not fix, and is therefore unverified: instructions
// longer than the measured ones at a target (their own trailing bytes are
// taken to arrive in time), and a target whose first word holds an
// instruction this table does not describe (counted as no wait).
#pragma once

#include <array>
#include <cstdint>

#include "core/core.h"
#include "core/memory.h"
#include "cpu/internal.h"

namespace volarion::cpu {

// The cycle of the target's second word, counted from the end of the branch.
inline constexpr int32_t kSecondWordCycle = 3;

// What the refill needs to know of an instruction at a target: whether it
// is one byte long (only then can a second one start in the target's word)
// and its cycles, for the instructions of one or two cycles; any longer one
// reaches the second word's cycle by itself, and so does everything the
// table does not describe (branches, prefixes): both count as 3. One byte
// per opcode: bits 0-1 the register (or only) form's cycles, bits 2-3 the
// memory form's (plus 2 for two registers in the address, LEA 1), bit 4 a
// ModRM byte follows, bit 5 one byte long, bit 6 LEA.
inline constexpr uint8_t kRefillNone = 3;
inline constexpr uint8_t kRefillModrm = 0x10;
inline constexpr uint8_t kRefillOneByte = 0x20;
inline constexpr uint8_t kRefillLea = 0x40;
constexpr uint8_t refill_entry(int reg, int mem = kRefillNone, uint8_t flags = 0) {
    return static_cast<uint8_t>(reg | (mem << 2) | flags);
}

inline constexpr std::array<uint8_t, 256> kRefillEntries = [] {
    std::array<uint8_t, 256> t{};
    for (auto& e : t) e = refill_entry(kRefillNone, kRefillNone);
    // The two-operand arithmetic and logic forms 0-5 of 00-3D.
    for (int op = 0; op < 0x40; op += 8) {
        t[op + 0] = refill_entry(1, op == 0x38 ? 2 : kRefillNone, kRefillModrm);
        t[op + 1] = refill_entry(1, op == 0x38 ? 2 : kRefillNone, kRefillModrm);
        t[op + 2] = refill_entry(1, 2, kRefillModrm);
        t[op + 3] = refill_entry(1, 2, kRefillModrm);
        t[op + 4] = refill_entry(1);
        t[op + 5] = refill_entry(1);
    }
    // INC, DEC, PUSH, POP of a word register.
    for (int op = 0x40; op < 0x60; ++op) t[op] = refill_entry(1, kRefillNone, kRefillOneByte);
    for (int op = 0x80; op <= 0x83; ++op) t[op] = refill_entry(1, kRefillNone, kRefillModrm);  // group 1
    t[0x84] = refill_entry(1, 2, kRefillModrm);                                                 // TEST r/m,r
    t[0x85] = refill_entry(1, 2, kRefillModrm);
    for (int op = 0x88; op <= 0x8B; ++op) t[op] = refill_entry(1, 1, kRefillModrm);  // MOV
    t[0x8D] = refill_entry(1, 1, kRefillModrm | kRefillLea);                         // LEA
    t[0x90] = refill_entry(1, kRefillNone, kRefillOneByte);                          // NOP
    t[0x98] = refill_entry(1, kRefillNone, kRefillOneByte);                          // CBW
    t[0x99] = refill_entry(1, kRefillNone, kRefillOneByte);                          // CWD
    t[0x9F] = refill_entry(2, kRefillNone, kRefillOneByte);                          // LAHF
    t[0xA8] = refill_entry(1);                                                       // TEST AL/AX,imm
    t[0xA9] = refill_entry(1);
    for (int op = 0xB0; op < 0xC0; ++op) t[op] = refill_entry(1);  // MOV r,imm
    return t;
}();

// The cycles of the instruction `op` with `next` the byte after it (its
// ModRM byte, if it has one), kRefillNone for 3 or more.
constexpr int32_t refill_cycles(uint8_t op, uint8_t next) {
    const uint8_t e = kRefillEntries[op];
    if (!(e & kRefillModrm) || next >= 0xC0) return e & 3;
    const int32_t mem = (e >> 2) & 3;
    if (mem == kRefillNone || !two_register_address(next)) return mem;
    return mem + ((e & kRefillLea) ? 1 : kTwoRegisterAddressCycles);
}

// The wait at a target whose first bytes are b0, b1, b2 (from the even
// address of its word), at the odd one of them when `odd`: the cycles the
// first instruction starting past the target's word waits for it.
constexpr int32_t refill_wait(uint8_t b0, uint8_t b1, uint8_t b2, bool odd) {
    int32_t t;  // when that instruction would start, in cycles after the branch
    if (odd) {
        t = refill_cycles(b1, b2);
    } else {
        t = refill_cycles(b0, b1);
        if ((kRefillEntries[b0] & kRefillOneByte) && t < kSecondWordCycle) t += refill_cycles(b1, b2);
    }
    return t < kSecondWordCycle ? kSecondWordCycle - t : 0;
}

// The wait after a branch to `ip` in a bank-aligned code segment's block.
// Called with values, out of line, so that the threaded run loop's Local
// stays in host registers around the call.
[[gnu::noinline]] inline int32_t refill_wait(const uint8_t* block, uint16_t ip) {
    const uint16_t word = static_cast<uint16_t>(ip & ~1u);
    return refill_wait(block[word], block[static_cast<uint16_t>(word + 1)], block[static_cast<uint16_t>(word + 2)],
                       (ip & 1) != 0);
}
// The wait after a branch to CS:IP, any code segment.
inline int32_t refill_wait(core::Core& hw) {
    const uint16_t ip = hw.cpu.regs[IP];
    const uint32_t base = seg_base(hw, CS);
    const uint16_t word = static_cast<uint16_t>(ip & ~1u);
    return refill_wait(core::peek_byte(hw, base + word), core::peek_byte(hw, base + static_cast<uint16_t>(word + 1)),
                       core::peek_byte(hw, base + static_cast<uint16_t>(word + 2)), (ip & 1) != 0);
}

// Charges the refill after a taken branch, whose target is now CS:IP (IP
// in the Local for a threaded run).
inline void charge_refill(core::Core& hw) { hw.cpu.cycles_left -= refill_wait(hw); }
[[gnu::always_inline]] inline void charge_refill(Local& c) { c.cycles -= refill_wait(c.code, c.ip); }

}  // namespace volarion::cpu
