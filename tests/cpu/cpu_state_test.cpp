#include <gtest/gtest.h>

#include "support/test_core.h"
#include "cpu/cpu.h"

using namespace volarion::cpu;

TEST(CpuReset, PowerOnState) {
    cpu_reset(hw);
    EXPECT_EQ(pack_flags(hw), 0xF002);  // bits 1 and 12-15 always read 1
    EXPECT_EQ(cpu_get_reg(hw, 12), 0xFFFFu);
    EXPECT_EQ(cpu_get_reg(hw, 1), 0x0000u);
    EXPECT_EQ(cpu_get_reg(hw, 6), 0x0000u);
}

TEST(CpuFlags, UnpackPackKeepsDefinedBits) {
    cpu_reset(hw);
    unpack_flags(hw, 0xFFFF);
    EXPECT_EQ(pack_flags(hw), 0xFFD7);
    cpu_set_reg(hw, 10, 0x0001);
    EXPECT_EQ(pack_flags(hw), 0xF003);
}

// SF, ZF and PF share one source, OF and AF another; set one by one, every
// combination of the five must read back, beside either value of the others.
TEST(CpuFlags, EveryCombinationOfTheSharedFlagsReadsBack) {
    constexpr uint16_t kShared[5] = {0x80, 0x40, 0x04, 0x800, 0x10};  // SF ZF PF OF AF
    cpu_reset(hw);
    for (uint16_t others : {0x0000, 0x0701}) {
        for (int combination = 0; combination < 32; ++combination) {
            uint16_t w = others;
            for (int bit = 0; bit < 5; ++bit)
                if (combination & (1 << bit)) w |= kShared[bit];
            unpack_flags(hw, w);
            EXPECT_EQ(pack_flags(hw), w | kFixedFlagBits) << std::hex << w;
        }
    }
}

// What save states keep of SF, ZF and PF: one result stands in all three
// sources, so a state is written as before they shared one; flags set one
// by one are written as separate 0/1 sources, and separate sources read
// back the flags they stand for.
TEST(CpuFlags, SaveStateSourcesOfSignZeroAndParity) {
    struct Case {
        SignZeroParitySources in;
        uint16_t flags;  // SF, ZF and PF of the flags word they stand for
        SignZeroParitySources out;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0x44, {0, 0, 0}},                // the result 0: ZF, even parity
        {{-128, -128, -128}, 0x80, {-128, -128, -128}},  // the byte 0x80: SF, odd parity
        {{0x7F, 0x7F, 0x7F}, 0x00, {0x7F, 0x7F, 0x7F}},  // odd parity, positive
        {{-1, -1, -1}, 0x84, {-1, -1, -1}},          // 0xFFFF: SF, even parity
        {{0, 1, 1}, 0x00, {0, 1, 1}},                // power-on: none of the three
        {{-1, 0, 0}, 0xC4, {-1, 0, 0}},              // all three set one by one
        {{-1, 0, 1}, 0xC0, {-1, 0, 1}},              // SF and ZF without PF
        {{0, 1, 0}, 0x04, {0, 1, 0}},                // PF alone
        {{0x1234, 0x0100, 0x0003}, 0x04, {0, 1, 0}},  // unlike sources from any writer
    };
    for (const Case& t : cases) {
        cpu_reset(hw);
        set_sign_zero_parity_sources(hw.cpu, t.in);
        EXPECT_EQ(pack_flags(hw) & 0xC4, t.flags) << t.in.sf << ' ' << t.in.zf << ' ' << t.in.pf;
        const SignZeroParitySources out = sign_zero_parity_sources(hw.cpu);
        EXPECT_EQ(out.sf, t.out.sf);
        EXPECT_EQ(out.zf, t.out.zf);
        EXPECT_EQ(out.pf, t.out.pf);
    }
}

// OF and AF in save states: two sources, nonzero for a set flag, written
// as 0x8000 and 0x10.
TEST(CpuFlags, SaveStateSourcesOfOverflowAndAux) {
    struct Case {
        OverflowAuxSources in;
        uint16_t flags;  // OF and AF of the flags word
        OverflowAuxSources out;
    };
    const Case cases[] = {
        {{0, 0}, 0x000, {0, 0}},
        {{0x80, 0}, 0x800, {0x8000, 0}},  // a byte operation's overflow
        {{1, 0x10}, 0x810, {0x8000, 0x10}},
        {{0, 1}, 0x010, {0, 0x10}},
    };
    for (const Case& t : cases) {
        cpu_reset(hw);
        set_overflow_aux_sources(hw.cpu, t.in);
        EXPECT_EQ(pack_flags(hw) & 0x810, t.flags) << t.in.of << ' ' << t.in.af;
        const OverflowAuxSources out = overflow_aux_sources(hw.cpu);
        EXPECT_EQ(out.of, t.out.of);
        EXPECT_EQ(out.af, t.out.af);
    }
}

TEST(OpcodeTable, EveryFirstByteHasAHandler) {
    for (int op = 0; op < 256; ++op) EXPECT_NE(opcode_table[op], nullptr) << std::hex << op;
}
