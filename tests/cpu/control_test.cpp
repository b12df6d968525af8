#include <vector>

#include "support/test_core.h"
#include "cpu_fixture.h"

using namespace volarion::test::short_names;

using namespace volarion::cpu;
using volarion::test::kCode;

namespace {

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    void (*setup)();
    int cost;
    uint16_t ip_after;
    void (*check)();
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Control : public volarion::test::CpuFixture, public ::testing::WithParamInterface<Case> {};

// Flags of 0x8000 + 0x8000 in 16 bits: zero, carry and overflow.
void zero_with_overflow() {
    hw.cpu.cf_src = 0x10000;
    set_of(hw, true);
    hw.cpu.szp_src = 0;
}

TEST_P(Control, ResultCostAndNextIp) {
    const Case& c = GetParam();
    c.setup();
    uint32_t at = (static_cast<uint32_t>(R(CS)) << 4) + R(IP);
    for (uint8_t b : c.bytes) M(at++) = b;
    EXPECT_EQ(step(), c.cost);
    EXPECT_EQ(R(IP), c.ip_after);
    c.check();
}

const Case kCases[] = {
    {"JlTakenAfterSignedOverflow", {0x7C, 0x10}, zero_with_overflow, 4, 0x12, none},
    {"JgeNotTaken", {0x7D, 0x10}, zero_with_overflow, 1, 2, none},
    {"JleTaken", {0x7E, 0x10}, zero_with_overflow, 4, 0x12, none},
    {"JgNotTaken", {0x7F, 0x10}, zero_with_overflow, 1, 2, none},
    {"JbTakenOnCarry", {0x72, 0xFE}, zero_with_overflow, 4, 0, none},
    {"JaNotTakenOnZero", {0x77, 0x05}, zero_with_overflow, 1, 2, none},
    {"JpeTakenForEvenParity", {0x7A, 0x02}, [] { hw.cpu.szp_src = 0x03; }, 4, 4, none},
    {"JsBackwards128", {0x78, 0x80}, [] { hw.cpu.szp_src = -1; R(IP) = 0x100; }, 4, 0x0082, none},
    {"JcxzTakenKeepsCx", {0xE3, 0x04}, [] { R(CX) = 0; }, 4, 6, [] { EXPECT_EQ(R(CX), 0); }},
    {"LoopWithCx1FallsThrough", {0xE2, 0x04}, [] { R(CX) = 1; }, 2, 2, [] { EXPECT_EQ(R(CX), 0); }},
    {"LoopWithCx0Wraps", {0xE2, 0x04}, [] { R(CX) = 0; }, 5, 6, [] { EXPECT_EQ(R(CX), 0xFFFF); }},
    {"LoopeNeedsZf", {0xE1, 0x04}, [] { R(CX) = 5; hw.cpu.szp_src = 1; }, 3, 2, [] { EXPECT_EQ(R(CX), 4); }},
    {"LoopneTaken", {0xE0, 0x04}, [] { R(CX) = 5; hw.cpu.szp_src = 1; }, 6, 6, none},
    {"JmpRel8WrapsIp", {0xEB, 0x10}, [] { R(CS) = 0; R(IP) = 0xFFF0; }, 4, 0x0002, none},
    {"JmpRel16", {0xE9, 0x00, 0x80}, none, 4, 0x8003, none},
    {"JmpFar", {0xEA, 0x34, 0x12, 0x78, 0x56}, none, 7, 0x1234, [] { EXPECT_EQ(R(CS), 0x5678); }},
    {"CallRel16PushesNextIp", {0xE8, 0x10, 0x00}, none, 4, 0x13, [] { EXPECT_EQ(MW(0x0FFE), 3); }},
    {"CallFar", {0x9A, 0x34, 0x12, 0x78, 0x56}, none, 9, 0x1234, [] {
         EXPECT_EQ(R(CS), 0x5678);
         EXPECT_EQ(MW(0x0FFE), kCode >> 4);
         EXPECT_EQ(MW(0x0FFC), 5);
     }},
    {"RetImmWrapsSp", {0xC2, 0x04, 0x00}, [] {
         R(SP) = 0xFFFC;
         SW(0xFFFC, 0x4321);
     },
     6, 0x4321, [] { EXPECT_EQ(R(SP), 0x0002); }},
    {"RetfImm", {0xCA, 0x02, 0x00}, [] {
         SW(0x1000, 0x0011);
         SW(0x1002, 0x0022);
     },
     9, 0x0011, [] {
         EXPECT_EQ(R(CS), 0x0022);
         EXPECT_EQ(R(SP), 0x1006);
     }},
    {"Int21", {0xCD, 0x21}, [] {
         hw.cpu.if_flag = 1;
         hw.cpu.tf = 1;
         set_cf(hw, true);
         SW(0x21 * 4, 0x0100);
         SW(0x21 * 4 + 2, 0x0040);
     },
     42, 0x0100, [] {
         EXPECT_EQ(R(CS), 0x0040);
         EXPECT_EQ(MW(0x0FFE), 0xF303);  // flags with IF, TF and CF, and the fixed bits
         EXPECT_EQ(MW(0x0FFC), kCode >> 4);
         EXPECT_EQ(MW(0x0FFA), 2);
         EXPECT_EQ(hw.cpu.if_flag, 0);
         EXPECT_EQ(hw.cpu.tf, 0);
     }},
    {"Int3", {0xCC}, none, 41, 0, [] { EXPECT_EQ(R(CS), 0); }},
    {"IntoNotTaken", {0xCE}, none, 6, 1, [] { EXPECT_EQ(R(SP), 0x1000); }},
    {"IntoTaken", {0xCE}, [] { set_of(hw, true); SW(16, 0x0200); }, 45, 0x0200, none},
    {"IretRestoresFlags", {0xCF}, [] {
         SW(0x1000, 0x0050);
         SW(0x1002, 0x0060);
         SW(0x1004, 0x0201);
     },
     10, 0x0050, [] {
         EXPECT_EQ(R(CS), 0x0060);
         EXPECT_EQ(pack_flags(hw), 0xF203);
         EXPECT_EQ(R(SP), 0x1006);
     }},
    {"Cmc", {0xF5}, [] { set_cf(hw, true); }, 4, 1, [] { EXPECT_FALSE(flag_cf(hw)); }},
    {"Stc", {0xF9}, none, 4, 1, [] { EXPECT_EQ(pack_flags(hw), 0xF003); }},
    {"StiStd", {0xFB}, none, 4, 1, [] { EXPECT_EQ(hw.cpu.if_flag, 1); }},
    {"Std", {0xFD}, none, 4, 1, [] { EXPECT_EQ(hw.cpu.df, 1); }},
    {"WaitIsANoOperationOf10Cycles", {0x9B}, none, 10, 1, none},
    {"LockInhibitsIdleSkip", {0xF0, 0x90}, none, 0, 1, [] { EXPECT_EQ(hw.cpu.idle_skip_inhibit, 1u); }},
    {"EscRegisterFormTakesModrm", {0xD9, 0xC6}, none, 1, 2, none},
    {"EscMemoryFormTakesItsDisplacement", {0xD9, 0x86, 0x34, 0x12}, none, 1, 4, none},
};

INSTANTIATE_TEST_SUITE_P(Cases, Control, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ControlRun = volarion::test::CpuFixture;

TEST_F(ControlRun, IrqEntryDeliversOnlyWithIf) {
    SW(0x40, 0x1111);
    SW(0x42, 0x2222);
    hw.cpu.cycles_left = 7;
    irq_entry(hw, 0x40);
    EXPECT_EQ(R(IP), 0);
    EXPECT_EQ(R(SP), 0x1000);
    EXPECT_EQ(hw.cpu.cycles_left, 7);
    EXPECT_EQ(MW(0x0FFE), 0);
    hw.cpu.if_flag = 1;
    irq_entry(hw, 0x40);
    EXPECT_EQ(R(IP), 0x1111);
    EXPECT_EQ(R(CS), 0x2222);
    EXPECT_EQ(MW(0x0FFE), 0xF202);
    EXPECT_EQ(hw.cpu.if_flag, 0);
    EXPECT_EQ(hw.cpu.cycles_left, 7 - 36);  // the acknowledge and the entry: 36 cycles
}

TEST_F(ControlRun, InterruptTargetReadBeforeThePushes) {
    // The stack overlaps the vector table entry it jumps through.
    R(SP) = 0x0008;
    SW(4, 0x0123);
    SW(6, 0x0045);
    code({0xCD, 0x01});
    step();
    EXPECT_EQ(R(IP), 0x0123);
    EXPECT_EQ(R(CS), 0x0045);
}

TEST_F(ControlRun, HltHaltsUntilARequestWakesIt) {
    code({0xF4, 0xF9 /* STC */, 0x90, 0x90});
    EXPECT_EQ(cpu_run(hw, 100), 100);
    EXPECT_EQ(R(IP), 1);
    EXPECT_EQ(hw.cpu.halted, 1);
    // Halted, a slice dispatches nothing but passes.
    EXPECT_EQ(cpu_run(hw, 100), 100);
    EXPECT_EQ(R(IP), 1);
    // A request with IF clear wakes the CPU without entering the interrupt.
    irq_entry(hw, 0x40);
    EXPECT_EQ(hw.cpu.halted, 0);
    EXPECT_EQ(R(SP), 0x1000);
    cpu_run(hw, 5);
    EXPECT_EQ(R(IP), 3);  // STC, NOP
    EXPECT_TRUE(flag_cf(hw));
}

TEST_F(ControlRun, HltWithIfSetTakesTheInterruptAndReturnsAfterIt) {
    SW(0x40, 0x0100);
    SW(0x42, kCode >> 4);
    code({0xFB /* STI */, 0xF4, 0xF9});
    code({0xCF /* IRET */}, kCode + 0x100);
    cpu_run(hw, 100);  // STI, which ends the budget so that a request is seen
    EXPECT_EQ(R(IP), 1);
    cpu_run(hw, 100);
    EXPECT_EQ(R(IP), 2);
    irq_entry(hw, 0x40);
    EXPECT_EQ(hw.cpu.halted, 0);
    EXPECT_EQ(R(IP), 0x100);
    EXPECT_EQ(MW(0x0FFA), 2);  // the return address is past the HLT
    cpu_run(hw, 14);  // IRET, which ends the budget too
    EXPECT_EQ(R(IP), 2);
    cpu_run(hw, 4);  // STC
    EXPECT_EQ(R(IP), 3);
    EXPECT_TRUE(flag_cf(hw));
}

TEST_F(ControlRun, NopJumpIdleLoopEndsWhereTheLoopWould) {
    code({0x90, 0xEB, 0xFD});
    EXPECT_EQ(cpu_run(hw, 37), 40);
    EXPECT_EQ(hw.cpu.cycles_left, -3);
    // Running it pass by pass with the skip off ends at the same point.
    SetUp();
    code({0x90, 0xEB, 0xFD});
    hw.cpu.idle_skip_inhibit = 1;
    EXPECT_EQ(cpu_run(hw, 37), 40);
    EXPECT_EQ(R(IP), 0);
}

TEST_F(ControlRun, JumpToSelfIdleLoop) {
    code({0xEB, 0xFE});
    EXPECT_EQ(cpu_run(hw, 50), 52);
    EXPECT_EQ(hw.cpu.cycles_left, -2);
    EXPECT_EQ(R(IP), 0);
}

TEST_F(ControlRun, IdleSkipShortensTheSliceUnlessInhibited) {
    // With the skip the loop runs 1 + 3 passes instead of 13.
    code({0xEB, 0xFE});
    int passes = 0;
    hw.cpu.cycles_left = 50;
    while (hw.cpu.cycles_left > 0) {
        cpu_step(hw);
        ++passes;
    }
    EXPECT_EQ(passes, 4);
    SetUp();
    code({0xEB, 0xFE});
    hw.cpu.idle_skip_inhibit = 1;
    passes = 0;
    hw.cpu.cycles_left = 50;
    while (hw.cpu.cycles_left > 0) {
        cpu_step(hw);
        ++passes;
    }
    EXPECT_EQ(passes, 13);
}

}  // namespace

TEST_F(ControlRun, InstructionCountTakesEachDispatchOnce) {
    // 1-cycle NOPs: a slice of n cycles runs n of them, wherever in the
    // dispatch group of four it stops.
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 37}) {
        SetUp();
        for (uint32_t a = 0; a < 64; ++a) M(kCode + a) = 0x90;
        cpu_run(hw, n);
        EXPECT_EQ(hw.cpu.instructions, static_cast<uint64_t>(n)) << n << " cycles";
        EXPECT_EQ(R(IP), n);
    }
    // A repeated string instruction is one instruction however many times it
    // repeats, and a step counts one.
    SetUp();
    code({0xF3, 0xAA /* REP STOSB */, 0x90});
    R(CX) = 5;
    step();
    EXPECT_EQ(hw.cpu.instructions, 1u);
    EXPECT_EQ(R(CX), 0);
    // Free instructions (LOCK) stop at the dispatch bound, all counted.
    SetUp();
    std::memset(&M(kCode), 0xF0, 0x1000);
    cpu_run(hw, 10);
    EXPECT_EQ(hw.cpu.instructions, 10u + kFreeInstructionAllowance - 1);
}
