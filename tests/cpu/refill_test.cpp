// The prefetch queue's refill after a taken branch (cpu/refill.h): the
// wait at the targets of the console's measured loops, and the refill
// table's cycles against what the instruction handlers charge.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/refill.h"
#include "cpu_fixture.h"

using namespace volarion::cpu;

namespace {

struct Target {
    const char* name;
    std::vector<uint8_t> bytes;  // from the even address of the target's word
    bool odd;                    // the target is the word's second byte
    int32_t wait;
};

// Targets of WSTimingTest's loops and handlers and the wait the loop's
// measured length gives the model.
const Target kTargets[] = {
    {"NOP NOP NOP IN AL,DX (the measuring loop)", {0x90, 0x90, 0x90, 0xEC}, false, 1},
    {"the same loop from an odd address", {0x90, 0x90, 0x90, 0x90}, true, 2},
    {"DEC CX NOP NOP JNZ", {0x49, 0x90, 0x90, 0x75}, false, 1},
    {"DEC CX JNZ: the JNZ starts in the target's word", {0x49, 0x75, 0xFD}, false, 0},
    {"JNZ at the target", {0x75, 0x02, 0x49}, false, 0},
    {"POP AX DEC CX JNZ", {0x58, 0x49, 0x75, 0xF0}, false, 1},
    {"ADD SP,4 then POP AX (the serial handler)", {0x83, 0xC4, 0x04, 0x58}, false, 2},
    {"MOV AL,0 then DEC CX (after STI)", {0xB0, 0x00, 0x49, 0x75}, false, 2},
    {"IRET (INT 3's handler)", {0xCF, 0x90, 0x90}, false, 0},
    {"DEC CX at an odd address, then JNZ", {0x00, 0x49, 0x75}, true, 2},
    {"MOV AL,[BX+SI]: three cycles, no wait", {0x8A, 0x00, 0x90}, false, 0},
    {"LEA AX,[BX+SI]: two cycles", {0x8D, 0x00, 0x90}, false, 1},
};

TEST(Refill, WaitAtTheMeasuredTargets) {
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.name);
        uint8_t block[4] = {};
        for (size_t i = 0; i < t.bytes.size() && i < 3; ++i) block[i] = t.bytes[i];
        EXPECT_EQ(refill_wait(block[0], block[1], block[2], t.odd), t.wait);
    }
}

// A branch pays the wait at its target: a JMP short to NOP NOP NOP takes
// 4 cycles and 1 of refill, to the odd byte of the same word 4 and 2.
using RefillRun = volarion::test::CpuFixture;
TEST_F(RefillRun, TakenBranchPaysTheWaitOfItsTarget) {
    using volarion::test::kCode;
    code({0xEB, 0x02, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90});  // JMP +2 to the NOPs at 4
    EXPECT_EQ(step(), 4 + 1);
    SetUp();
    code({0xEB, 0x03, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90});  // JMP +3 to the NOP at 5 (odd)
    EXPECT_EQ(step(), 4 + 2);
    EXPECT_EQ(reg(IP), 5);
}

// Every instruction the table describes costs, run by its handler, what the
// table says; a ModRM one in its register form, with [SI] and with [BX+SI].
TEST_F(RefillRun, TableCyclesMatchTheHandlers) {
    using volarion::test::kCode;
    int described = 0;
    for (int op = 0; op < 256; ++op) {
        const uint8_t e = kRefillEntries[op];
        const bool modrm = (e & kRefillModrm) != 0;
        for (const uint8_t m : {uint8_t{0xC0}, uint8_t{0x04}, uint8_t{0x00}}) {
            if (!modrm && m != 0xC0) continue;
            const int32_t cycles = refill_cycles(static_cast<uint8_t>(op), m);
            if (cycles == kRefillNone) continue;
            SCOPED_TRACE(testing::Message() << "opcode " << std::hex << op << " ModRM " << int{m});
            SetUp();
            reg(SI) = 0x10;
            reg(BX) = 0x20;
            code({static_cast<uint8_t>(op), m, 0x00, 0x00, 0x00});
            EXPECT_EQ(step(), cycles);
            ++described;
        }
    }
    EXPECT_GT(described, 80);
}

}  // namespace
