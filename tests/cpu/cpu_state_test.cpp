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

TEST(OpcodeTable, EveryFirstByteHasAHandler) {
    for (int op = 0; op < 256; ++op) EXPECT_NE(opcode_table[op], nullptr) << std::hex << op;
}
