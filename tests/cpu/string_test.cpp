#include <vector>

#include "support/test_core.h"
#include "cpu_fixture.h"
#include "io/banks.h"
#include "io/interrupts.h"
#include "io/ports.h"

using namespace volarion::test::short_names;

using namespace volarion::cpu;
using volarion::test::kCode;
using volarion::test::kData;
using volarion::test::kExtra;

namespace {

// One dispatch from a given budget: cycles left after it and IP.
struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    void (*setup)();
    int32_t budget;
    int32_t cycles_left_after;
    uint16_t ip_after;
    void (*check)();
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Strings : public volarion::test::CpuFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Strings, OneDispatch) {
    const Case& c = GetParam();
    c.setup();
    uint32_t at = (static_cast<uint32_t>(R(CS)) << 4) + R(IP);
    for (uint8_t b : c.bytes) M(at++) = b;
    hw.cpu.cycles_left = c.budget;
    cpu_step(hw);
    EXPECT_EQ(hw.cpu.cycles_left, c.cycles_left_after);
    EXPECT_EQ(R(IP), c.ip_after);
    c.check();
}

void fill_source() {
    for (int i = 0; i < 200; ++i) M(kData + i) = static_cast<uint8_t>(i + 1);
}

const Case kCases[] = {
    {"RepMovsbRunsOutAndRewinds", {0xF3, 0xA4}, [] { R(CX) = 100; fill_source(); }, 40, -7, 0, [] {
         EXPECT_EQ(R(CX), 94);
         EXPECT_EQ(R(SI), 6);
         EXPECT_EQ(R(DI), 6);
         EXPECT_EQ(M(kExtra + 5), 6);
         EXPECT_EQ(M(kExtra + 6), 0);
     }},
    {"RepMovsbCompletes", {0xF3, 0xA4}, [] { R(CX) = 3; fill_source(); }, 100, 100 - 5 - 3 * 7, 2, [] {
         EXPECT_EQ(R(CX), 0);
         EXPECT_EQ(M(kExtra + 2), 3);
     }},
    {"RepOverrideAfterPrefixRewindsOntoRepeat", {0xF3, 0x2E, 0xA5}, [] { R(CX) = 10; }, 20, -7, 0, [] {
         // 1 + 5 base, then elements of 7 at 14, 7 and 0; the fourth check sees -7.
         EXPECT_EQ(R(CX), 7);
     }},
    {"OverrideBeforeRepeatRewindsOntoOverride", {0x26, 0xF3, 0xAA}, [] { R(CX) = 10; R(IP) = 0x10; }, 10, -1, 0x10,
     [] { EXPECT_EQ(R(CX), 9); }},
    {"TwoOverridesBeforeRepeatRewindOntoTheFirst", {0x2E, 0x26, 0xF3, 0xA4}, [] {
         R(CX) = 10;
         R(IP) = 0x20;
         M(kExtra + 0x100) = 0x42;
         R(SI) = 0x100;
         R(DI) = 0x200;
     },
     12, -7, 0x20, [] {
         EXPECT_EQ(R(CX), 8);
         EXPECT_EQ(M(kExtra + 0x200), 0x42);  // ES, the last override, was the source
     }},
    {"RepeCmpsbStopsOnDifference", {0xF3, 0xA6}, [] {
         R(CX) = 5;
         M(kData) = 1;
         M(kExtra) = 2;
     },
     100, 100 - 5 - 10, 2, [] {
         EXPECT_EQ(R(CX), 4);
         EXPECT_FALSE(flag_zf(hw));
         EXPECT_TRUE(flag_cf(hw));
     }},
    {"LastRepeatPrefixWins", {0xF2, 0xF3, 0xA6}, [] {
         R(CX) = 5;
         M(kData) = 1;
         M(kExtra) = 2;
     },
     100, 100 - 5 - 10, 3, [] { EXPECT_EQ(R(CX), 4); }},
    {"RepneScasbFindsThirdByte", {0xF2, 0xAE}, [] {
         R(CX) = 10;
         R(AX) = 0x33;
         M(kExtra + 2) = 0x33;
     },
     100, 100 - 5 - 3 * 9, 2, [] {
         EXPECT_EQ(R(CX), 7);
         EXPECT_TRUE(flag_zf(hw));
         EXPECT_EQ(R(DI), 3);
     }},
    {"RepneMovsbCompletesInItsBudget", {0xF2, 0xA4}, [] { R(CX) = 3; }, 17, 0, 2, [] { EXPECT_EQ(R(CX), 0); }},
    // The forms without a budgeted extra cost stop at the budget too.
    {"RepneMovsbRunsOutAndRewinds", {0xF2, 0xA4}, [] { R(CX) = 3; }, 1, -1, 0, [] { EXPECT_EQ(R(CX), 3); }},
    {"RepneInswRunsOutAndRewinds", {0xF2, 0x6D}, [] { R(CX) = 0xFFFF; }, 14, -3, 0, [] {
         // 2 base, then words at 12, 7 and 2; the fourth check sees -3.
         EXPECT_EQ(R(CX), 0xFFFF - 3);
         EXPECT_EQ(R(DI), 6);
     }},
    // 64 and 65 are one-byte no-operations on the V30MZ, not repeat prefixes.
    {"Byte64IsAOneByteNoOperation", {0x64, 0xAA}, [] { R(CX) = 10; R(AX) = 0x77; }, 100, 99, 1, [] {
         EXPECT_EQ(R(CX), 10);
         EXPECT_EQ(M(kExtra), 0);
     }},
    {"Byte65IsAOneByteNoOperation", {0x65, 0xAC}, [] { R(CX) = 50; set_cf(hw, true); }, 100, 99, 1,
     [] { EXPECT_EQ(R(CX), 50); }},
    {"Byte64EndsAPrefixChainAsItsOpcode", {0x26, 0x64, 0xAB}, [] { R(CX) = 50; }, 100, 99, 2, [] {
         EXPECT_EQ(R(CX), 50);
         EXPECT_EQ(hw.cpu.seg_override_active, 0);
     }},
    {"RepWithCxZeroChargesBase", {0xF3, 0xA4}, [] { M(kData) = 9; }, 100, 95, 2, [] {
         EXPECT_EQ(R(SI), 0);
         EXPECT_EQ(M(kExtra), 0);
     }},
    {"RepBeforeNonStringRunsItOnce", {0xF3, 0x90}, [] { R(CX) = 5; }, 100, 99, 2, [] { EXPECT_EQ(R(CX), 5); }},
    {"RepOutsbTakesSixAnElement", {0xF3, 0x6E}, [] { R(CX) = 2; R(DX) = 0xB0; M(kData + 1) = 0x5C; }, 100, 100 - 5 - 12,
     2, [] { EXPECT_EQ(hw.irq.base, 0x5C); }},
    {"LodswBackwards", {0xAD}, [] { hw.cpu.df = 1; R(SI) = 0x10; SW(kData + 0x10, 0xBEEF); }, 10, 7, 1, [] {
         EXPECT_EQ(R(AX), 0xBEEF);
         EXPECT_EQ(R(SI), 0x0E);
     }},
    {"OutswHighByteWrapsInSegment", {0x6F}, [] {
         R(DS) = 0;
         R(SI) = 0xFFFF;
         R(DX) = 0xBA;  // the console EEPROM's data word: two ports that keep what is written
         M(0xFFFF) = 0x11;
         M(0x0000) = 0x22;
     },
     10, 5, 1, [] {
         EXPECT_EQ(volarion::io::port_peek(hw, 0xBA), 0x11);
         EXPECT_EQ(volarion::io::port_peek(hw, 0xBB), 0x22);
     }},
    {"MovswHighByteFromNextLinear", {0xA5}, [] {
         R(DS) = 0;
         R(SI) = 0xFFFF;
         M(0xFFFF) = 0x11;
         M(0x0000) = 0x22;  // not used: the high byte comes from unmapped 0x10000
     },
     10, 5, 1, [] { EXPECT_EQ(MW(kExtra), 0xFF11); }},
    {"InswHighByteWrapsInSegment", {0x6D}, [] {
         R(ES) = 0;
         R(DI) = 0xFFFF;
         R(DX) = 0xFFFF;
         hw.mem.io_ports[0xFFFF] = 0;
         hw.mem.io_ports[0x0000] = 0x26;  // port 0 keeps bits 0-5
     },
     10, 5, 1, [] { EXPECT_EQ(M(0x0000), 0x26); }},
    {"OutImmAxWritesLowThenHigh", {0xE7, 0xBA}, [] { R(AX) = 0x1234; }, 10, 3, 2, [] {
         EXPECT_EQ(volarion::io::port_peek(hw, 0xBA), 0x34);
         EXPECT_EQ(volarion::io::port_peek(hw, 0xBB), 0x12);
     }},
    // Port 0xFF is absent on the consoles (reads 0); here it is given a mask
    // that keeps its byte, so that the word's low byte shows.
    {"InAxFromPortFF", {0xE5, 0xFF}, [] { hw.mem.io_ports[0xFF] = 0x5A; hw.system.read_masks[0xFF] = {0xFF, 0}; R(AX) = 0xFFFF; }, 10, 3, 2,
     [] {
         EXPECT_EQ(R(AX), 0x005A);
         hw.system.read_masks[0xFF] = {0, 0};
     }},
    {"InAxDxAtTop", {0xED}, [] { R(DX) = 0xFFFF; R(AX) = 0xFFFF; }, 10, 5, 1, [] { EXPECT_EQ(R(AX), 0x0000); }},
    {"TwoOverridesLastWinsAndCostNothing", {0x26, 0x2E, 0x8B, 0x07}, [] {
         R(BX) = 0x40;
         SW(kCode + 0x40, 0xC0DE);
     },
     10, 9, 4, [] {
         EXPECT_EQ(R(AX), 0xC0DE);
         EXPECT_EQ(hw.cpu.seg_override_active, 0);
     }},
    {"LongChainIsCut", {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26,
                        0x26, 0x8B, 0x07},
     none, 100, 100, 15, [] { EXPECT_EQ(hw.cpu.seg_override_active, 0); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Strings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using Prefixes = volarion::test::CpuFixture;

TEST_F(Prefixes, ResumedRepeatPaysTheBaseAgainAndFinishes) {
    code({0xF3, 0x2E, 0xA5, 0xF9});
    R(CX) = 10;
    for (int slice = 0; slice < 100 && R(IP) != 3; ++slice) cpu_run(hw, 16);
    EXPECT_EQ(R(CX), 0);
    EXPECT_EQ(R(SI), 20);
    EXPECT_EQ(R(DI), 20);
}

TEST_F(Prefixes, TheRestOfACutChainIsTheNextInstruction) {
    // 17 overrides then MOV AX,[BX]: the second instruction is 2 overrides,
    // the last ES, and the MOV.
    for (int i = 0; i < 16; ++i) code({0x2E}, kCode + i);
    code({0x26, 0x8B, 0x07}, kCode + 16);
    R(BX) = 0x40;
    SW(kExtra + 0x40, 0x1357);
    step();
    EXPECT_EQ(step(), 1);  // overrides cost nothing of their own: the MOV's 1
    EXPECT_EQ(R(AX), 0x1357);
    EXPECT_EQ(R(IP), 19);
}

struct Filler {
    uint8_t byte;
};
void PrintTo(const Filler& f, std::ostream* os) { *os << std::hex << int(f.byte); }
class EndlessCode : public volarion::test::CpuFixture, public ::testing::WithParamInterface<Filler> {};

TEST_P(EndlessCode, SliceEnds) {
    for (auto& b : hw.mem.internal_ram) b = GetParam().byte;
    R(CS) = 0;
    // Each slice returns, having moved on through the chain.
    uint16_t last_ip = R(IP);
    for (int slice = 0; slice < 50; ++slice) {
        cpu_run(hw, 32);
        EXPECT_NE(R(IP), last_ip);
        last_ip = R(IP);
    }
    EXPECT_EQ(hw.cpu.seg_override_active, 0);
}

INSTANTIATE_TEST_SUITE_P(Prefix, EndlessCode,
                         ::testing::Values(Filler{0x26}, Filler{0x2E}, Filler{0x36}, Filler{0x3E}, Filler{0xF2},
                                           Filler{0xF3}, Filler{0x64}, Filler{0x65}, Filler{0x9B}));

TEST_F(Prefixes, FreeInstructionsStopAtTheDispatchBound) {
    // A chain of overrides with no opcode costs nothing: the budget ends
    // after n + the allowance - 1 dispatches of kMaxPrefixBytes bytes each.
    for (auto& b : hw.mem.internal_ram) b = 0x26;
    R(CS) = 0;
    EXPECT_EQ(cpu_run(hw, 16), 16);
    EXPECT_EQ(R(IP), (16 + kFreeInstructionAllowance - 1) * kMaxPrefixBytes);
}

TEST_F(Prefixes, NestedStepsFromPortWritesAreBounded) {
    // OUT 0xC0,AL from banks 4-15 steps the next instruction before the banks
    // move; code made only of such OUTs must not nest without end.
    static uint8_t bank[0x10000];
    for (size_t i = 0; i < sizeof bank; i += 2) {
        bank[i] = 0xE6;
        bank[i + 1] = 0xC0;
    }
    uint8_t* const saved = hw.banks.rom_banks[4];
    hw.banks.rom_banks[4] = bank;
    hw.mem.bank_base[4] = bank;
    R(CS) = 0x4000;
    R(AX) = 0;
    const int32_t used = cpu_run(hw, 60);
    hw.banks.rom_banks[4] = saved;
    EXPECT_GE(used, 60);
    EXPECT_EQ(hw.mem.bank_base[4], bank);
}

}  // namespace
