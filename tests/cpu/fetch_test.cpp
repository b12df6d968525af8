// Code fetch and stack reads at the edges of a 64 KB block, for segments that
// start on a bank boundary (the block is found from the segment register)
// and for segments that do not (the block is found from the linear address).
#include "cpu_fixture.h"

using namespace volarion::test::short_names;

using namespace volarion::cpu;

namespace {

struct Case {
    const char* name;
    uint16_t segment;  // CS, or SS for the POP cases
    uint16_t offset;   // IP of the instruction, or SP
    bool pop;          // POP AX at CS:IP = 0200:0000 instead of MOV AX, 0x1234 at segment:offset
    uint16_t ax_after;
    uint16_t offset_after;  // IP, or SP
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BlockEdges : public volarion::test::CpuFixture, public ::testing::WithParamInterface<Case> {};

// Bank 1 is unmapped in the fixture and reads 0xFF.
const Case kCases[] = {
    // IP wraps inside the segment: the immediate's high byte is at offset 0.
    {"WordFetchWrapsIpAlignedCs", 0x0000, 0xFFFE, false, 0x1234, 0x0001},
    // The segment runs on into bank 1: the high byte comes from there.
    {"WordFetchCrossesIntoNextBank", 0x0FFF, 0x000E, false, 0xFF34, 0x0011},
    {"WordFetchInsideAlignedCs", 0x0000, 0x8000, false, 0x1234, 0x8003},
    // A word read at the last byte of a bank takes its high byte from the
    // next linear address.
    {"PopAtLastByteAlignedSs", 0x0000, 0xFFFF, true, 0xFF34, 0x0001},
    {"PopAtLastByteUnalignedSs", 0x0FFF, 0x000F, true, 0xFF34, 0x0011},
    {"PopInsideAlignedSs", 0x0000, 0x0FFE, true, 0x1234, 0x1000},
};

TEST_P(BlockEdges, ReadsTheRightBytes) {
    const Case& c = GetParam();
    const uint32_t base = static_cast<uint32_t>(c.segment) << 4;
    if (c.pop) {
        R(SS) = c.segment;
        R(SP) = c.offset;
        M(base + c.offset) = 0x34;
        M(base + c.offset + 1) = 0x12;  // lost in bank 1 where the word crosses
        M(volarion::test::kCode) = 0x58;
    } else {
        R(CS) = c.segment;
        R(IP) = c.offset;
        M(base + c.offset) = 0xB8;
        M(base + static_cast<uint16_t>(c.offset + 1)) = 0x34;
        M(base + static_cast<uint16_t>(c.offset + 2)) = 0x12;
    }
    step();
    EXPECT_EQ(R(AX), c.ax_after);
    EXPECT_EQ(c.pop ? R(SP) : R(IP), c.offset_after);
}

INSTANTIATE_TEST_SUITE_P(Cpu, BlockEdges, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
