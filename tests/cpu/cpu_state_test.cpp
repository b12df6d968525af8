#include <gtest/gtest.h>

#include "cpu/cpu.h"

using namespace volarion::cpu;

TEST(CpuReset, PowerOnState) {
    cpu_reset();
    EXPECT_EQ(pack_flags(), 0xF002);  // bits 1 and 12-15 always read 1
    EXPECT_EQ(cpu_get_reg(12), 0xFFFFu);
    EXPECT_EQ(cpu_get_reg(1), 0x0000u);
    EXPECT_EQ(cpu_get_reg(6), 0x0000u);
}

TEST(CpuFlags, UnpackPackKeepsDefinedBits) {
    cpu_reset();
    unpack_flags(0xFFFF);
    EXPECT_EQ(pack_flags(), 0xFFD7);
    cpu_set_reg(10, 0x0001);
    EXPECT_EQ(pack_flags(), 0xF003);
}

TEST(OpcodeTable, EveryFirstByteHasAHandler) {
    for (int op = 0; op < 256; ++op) EXPECT_NE(opcode_table[op], nullptr) << std::hex << op;
}
