// NEC extended instructions behind opcode 0F.
#include "support/test_core.h"
#include "case_table.h"

namespace volarion::cpu::test {
namespace {

// Serves both as the offset loaded into BX and as the index into RAM, which agree only while the
// data segment's base is 0.
constexpr uint32_t kData = 0x2000;
// Starting with all six set shows which flags an instruction clears and which it leaves alone;
// starting from 0 shows which ones it sets.
constexpr uint16_t kAllSix = kCF | kPF | kAF | kZF | kSF | kOF;

// Each row gives, in order: name, code bytes, starting registers, starting flags, starting memory,
// expected registers, expected flags, cycles, instruction length in bytes and expected memory.
// TEST1 clears CF and OF, sets ZF when the bit is 0 and keeps SF, PF and AF. SET1, CLR1 and NOT1
// leave all six flags as they were.
TEST(Nec, SingleBitInstructions) {
    // The bit number is reduced to the operand's width, modulo 8 for a byte and modulo 16 for a
    // word, whether it comes from CL or an immediate. So 17 on AX picks bit 1, 15 on BL picks bit
    // 7, and 0x13 on BX picks bit 3.
    run_cases({
        {"TEST1 AX,CL with CL=17 tests bit 1", {0x0F, 0x11, 0xC0}, {{AX, 0x0002}, {CX, 17}}, kAllSix, {},
         {{AX, 0x0002}}, kSF | kPF | kAF, 4, 3, {}},
        {"TEST1 AX,CL on a clear bit", {0x0F, 0x11, 0xC0}, {{AX, 0x0000}, {CX, 1}}, 0, {}, {}, kZF, 4, 3, {}},
        {"TEST1 BL,15 tests bit 7", {0x0F, 0x18, 0xC3, 0x0F}, {{BX, 0x0080}}, kZF | kCF, {}, {{BX, 0x0080}}, 0, 4,
         4, {}},
        {"TEST1 [BX],CL writes nothing", {0x0F, 0x10, 0x07}, {{BX, kData}, {CX, 2}}, kOF, {{kData, 0xFB}},
         {}, kZF, 4, 3, {{kData, 0xFB}}},
        {"SET1 byte [BX],9 sets bit 1", {0x0F, 0x1C, 0x07, 0x09}, {{BX, kData}}, kAllSix, {{kData, 0x00}},
         {}, kAllSix, 4, 4, {{kData, 0x02}}},
        {"CLR1 word [BP+2],15: immediate after displacement", {0x0F, 0x1B, 0x46, 0x02, 0x0F}, {{BP, 0x3000}}, 0,
         {{0x3002, 0xFF}, {0x3003, 0xFF}}, {}, 0, 4, 5, {{0x3002, 0xFF}, {0x3003, 0x7F}}},
        {"CLR1 BL,CL", {0x0F, 0x12, 0xC3}, {{BX, 0x00FF}, {CX, 3}}, 0, {}, {{BX, 0x00F7}}, 0, 4, 3, {}},
        {"NOT1 BX,CL with CL=1F flips bit 15", {0x0F, 0x17, 0xC3}, {{BX, 0x0001}, {CX, 0x1F}}, kCF, {},
         {{BX, 0x8001}}, kCF, 4, 3, {}},
        {"SET1 word [BX],CL", {0x0F, 0x15, 0x07}, {{BX, kData}, {CX, 8}}, 0, {{kData, 0x00}, {kData + 1, 0x00}},
         {}, 0, 4, 3, {{kData, 0x00}, {kData + 1, 0x01}}},
        {"NOT1 BL,0C flips bit 4", {0x0F, 0x1E, 0xC3, 0x0C}, {{BX, 0x00FF}}, 0, {}, {{BX, 0x00EF}}, 0, 4, 4, {}},
        {"SET1 AH,CL", {0x0F, 0x14, 0xC4}, {{AX, 0x0000}, {CX, 7}}, 0, {}, {{AX, 0x8000}}, 0, 4, 3, {}},
        {"CLR1 word BX,3", {0x0F, 0x1B, 0xC3, 0x13}, {{BX, 0xFFFF}}, 0, {}, {{BX, 0xFFF7}}, 0, 4, 4, {}},
    });
}

// Runs two instructions on one machine, so the second starts from the memory, flags and IP that
// the first left behind.
TEST(Nec, Not1TwiceRestoresTheByte) {
    reset_machine();
    place_code({0x0F, 0x1E, 0x07, 0x09, 0x0F, 0x1E, 0x07, 0x09});
    hw.cpu.regs[BX] = kData;
    hw.mem.internal_ram[kData] = 0x5A;
    unpack_flags(hw, kCF | kZF);
    EXPECT_EQ(step_once(), 4);
    // Bit number 9 is bit 1 of a byte, so 0x5A loses 0x02 and becomes 0x58.
    EXPECT_EQ(hw.mem.internal_ram[kData], 0x58);
    EXPECT_EQ(step_once(), 4);
    EXPECT_EQ(hw.mem.internal_ram[kData], 0x5A);
    EXPECT_EQ(pack_flags(hw), kFixedFlagBits | kCF | kZF);
    // Two instructions of four bytes each: 0F, the second byte, ModRM and the immediate.
    EXPECT_EQ(hw.cpu.regs[IP], kCodeIp + 8);
}

constexpr uint32_t kSrc = 0x2000;
constexpr uint32_t kDst = 0x3000;
const RegValues kStrings = {{SI, kSrc}, {DI, kDst}};

// CL counts digits, not bytes. Adding CX to a copy keeps the shared SI and DI setup unchanged for
// the other rows.
RegValues strings_with(uint16_t cl) {
    RegValues r = kStrings;
    r.push_back({CX, cl});
    return r;
}

// Strings run from the lowest byte up, two digits per byte, and an odd count rounds up: CL=3
// handles two bytes. The incoming CF is not added in: 99 + 01 stores 00 and carries 1 into the
// next byte, even with CF set at the start. ZF describes the whole string, so a zero count sets it
// and clears CF. SI, DI and CX keep their values.
TEST(Nec, PackedDecimalStrings) {
    // A byte's value is its high digit times 10 plus its low digit, even for digits above 9. FF is
    // 165, so FF + FF is 330, which stores 30 and sets CF. Subtracting FF from 00 gives -165, then
    // -65 after the borrow adds 100, and is stored as FB. An override replaces DS for the source
    // only: DS=0100 reads 0x3000, while the ES prefix reads 0x2000.
    run_cases({
        {"ADD4S 4 digits: 0099 + 0001", {0x0F, 0x20}, strings_with(4), kSF | kCF | kZF,
         {{kSrc, 0x99}, {kSrc + 1, 0x00}, {kDst, 0x01}, {kDst + 1, 0x00}},
         {{SI, kSrc}, {DI, kDst}, {CX, 4}}, kSF, 2, 2, {{kDst, 0x00}, {kDst + 1, 0x01}, {kSrc, 0x99}}},
        {"ADD4S 50 + 50 carries out", {0x0F, 0x20}, strings_with(2), 0, {{kSrc, 0x50}, {kDst, 0x50}},
         {}, kCF | kZF, 2, 2, {{kDst, 0x00}}},
        {"ADD4S CL=3 processes two bytes", {0x0F, 0x20}, strings_with(3), 0,
         {{kSrc, 0x01}, {kSrc + 1, 0x01}, {kSrc + 2, 0x01}, {kDst, 0x01}, {kDst + 1, 0x01}, {kDst + 2, 0x01}},
         {}, 0, 2, 2, {{kDst, 0x02}, {kDst + 1, 0x02}, {kDst + 2, 0x01}}},
        {"ADD4S with CL=0 touches nothing", {0x0F, 0x20}, strings_with(0), kCF | kSF,
         {{kSrc, 0x50}, {kDst, 0x50}}, {}, kZF | kSF, 2, 2, {{kDst, 0x50}}},
        {"SUB4S 10 - 25 borrows", {0x0F, 0x22}, strings_with(2), 0, {{kSrc, 0x25}, {kDst, 0x10}},
         {}, kCF, 2, 2, {{kDst, 0x85}}},
        {"SUB4S 4 digits with borrow between bytes", {0x0F, 0x22}, strings_with(4), 0,
         {{kSrc, 0x01}, {kSrc + 1, 0x00}, {kDst, 0x00}, {kDst + 1, 0x01}}, {}, 0, 2, 2,
         {{kDst, 0x99}, {kDst + 1, 0x00}}},
        {"CMP4S equal strings", {0x0F, 0x26}, strings_with(4), kCF,
         {{kSrc, 0x12}, {kSrc + 1, 0x34}, {kDst, 0x12}, {kDst + 1, 0x34}}, {}, kZF, 2, 2,
         {{kDst, 0x12}, {kDst + 1, 0x34}}},
        {"CMP4S writes nothing", {0x0F, 0x26}, strings_with(2), 0, {{kSrc, 0x25}, {kDst, 0x10}},
         {}, kCF, 2, 2, {{kDst, 0x10}}},
        {"ADD4S digits above 9 count as 10-15", {0x0F, 0x20}, strings_with(2), 0, {{kSrc, 0xFF}, {kDst, 0xFF}},
         {}, kCF, 2, 2, {{kDst, 0x30}}},
        {"SUB4S going negative", {0x0F, 0x22}, strings_with(2), 0, {{kSrc, 0xFF}, {kDst, 0x00}},
         {}, kCF, 2, 2, {{kDst, 0xFB}}},
        {"SUB4S result above 99", {0x0F, 0x22}, strings_with(2), 0, {{kSrc, 0x00}, {kDst, 0xFF}},
         {}, 0, 2, 2, {{kDst, 0x05}}},
        // 0xFA is 160: the result 0x100 stores 00 but still clears ZF.
        {"SUB4S result 0x100 stores 00 and clears ZF", {0x0F, 0x22}, strings_with(2), kZF,
         {{kSrc, 0x00}, {kDst, 0xFA}}, {}, 0, 2, 2, {{kDst, 0x00}}},
        {"source in DS", {0x0F, 0x20}, {{SI, kSrc}, {DI, 0x4000}, {CX, 2}, {DS, 0x0100}}, 0,
         {{kSrc, 0x11}, {kSrc + 0x1000, 0x33}, {0x4000, 0x11}}, {}, 0, 2, 2, {{0x4000, 0x44}}},
        {"segment override moves the source", {0x26, 0x0F, 0x20}, {{SI, kSrc}, {DI, 0x4000}, {CX, 2}, {DS, 0x0100}},
         0, {{kSrc, 0x11}, {kSrc + 0x1000, 0x33}, {0x4000, 0x11}}, {}, 0, 1 + 1, 3, {{0x4000, 0x22}}},
        // SI + 1 and DI + 1 reach linear 0x10000 (unmapped: reads FF, drops
        // writes) instead of wrapping to offset 0.
        {"offsets do not wrap inside the segment", {0x0F, 0x20}, {{SI, 0xFFFF}, {DI, 0xFFFF}, {CX, 4}}, 0,
         {{0xFFFF, 0x01}, {0x0000, 0x77}}, {}, kCF, 2, 2, {{0xFFFF, 0x02}, {0x0000, 0x77}}},
    });
}

// ROL4 moves the operand's low digit up, its high digit into AL's low digit and AL's old low digit
// into the operand. With AL=3A and 5C that leaves 35 and CA; ROR4 goes the other way and leaves 3C
// and A5. AL's high digit stays put. When AL is itself the operand, the operand's result must be
// the one that survives: 3A becomes AA or A3.
TEST(Nec, NibbleRotations) {
    run_cases({
        {"ROL4 BL", {0x0F, 0x28, 0xC3}, {{AX, 0x003A}, {BX, 0x005C}}, kAllSix, {},
         {{AX, 0x0035}, {BX, 0x00CA}}, kAllSix, 15, 3, {}},
        {"ROL4 [BX]", {0x0F, 0x28, 0x07}, {{AX, 0x003A}, {BX, kData}}, 0, {{kData, 0x5C}},
         {{AX, 0x0035}}, 0, 9, 3, {{kData, 0xCA}}},
        {"ROL4 [BX+d8]", {0x0F, 0x28, 0x47, 0x02}, {{AX, 0x003A}, {BX, kData}}, 0, {{kData + 2, 0x5C}},
         {{AX, 0x0035}}, 0, 9, 4, {{kData + 2, 0xCA}}},
        {"ROR4 BL", {0x0F, 0x2A, 0xC3}, {{AX, 0x003A}, {BX, 0x005C}}, 0, {},
         {{AX, 0x003C}, {BX, 0x00A5}}, 0, 19, 3, {}},
        {"ROR4 [BX]", {0x0F, 0x2A, 0x07}, {{AX, 0x003A}, {BX, kData}}, 0, {{kData, 0x5C}},
         {{AX, 0x003C}}, 0, 13, 3, {{kData, 0xA5}}},
        {"ROL4 AL keeps the operand's value", {0x0F, 0x28, 0xC0}, {{AX, 0x003A}}, 0, {}, {{AX, 0x00AA}}, 0, 15, 3,
         {}},
        {"ROR4 AL keeps the operand's value", {0x0F, 0x2A, 0xC0}, {{AX, 0x003A}}, 0, {}, {{AX, 0x00A3}}, 0, 19, 3,
         {}},
        {"ROL4 AH", {0x0F, 0x28, 0xC4}, {{AX, 0x5C3A}}, 0, {}, {{AX, 0xCA35}}, 0, 15, 3, {}},
    });
}

// The expected length matters most here, because it decides where decoding resumes. Some second
// bytes consume one further byte, for a length of 3, while others end at 2 and leave the bytes
// after them to run as the next instruction, as after 0F 39. Registers and flags stay unchanged,
// and the E0 and F0 rows also check that nothing moves SP.
TEST(Nec, OtherSecondBytes) {
    run_cases({
        {"0F FF skips one more byte", {0x0F, 0xFF, 0x12}, {{AX, 0x1234}}, kCF, {}, {{AX, 0x1234}}, kCF, 0, 3, {}},
        {"0F 31 skips one byte", {0x0F, 0x31, 0xC0}, {{AX, 0x1234}}, 0, {}, {{AX, 0x1234}}, 0, 0, 3, {}},
        {"0F 33 skips one byte", {0x0F, 0x33, 0xC0}, {}, 0, {}, {}, 0, 0, 3, {}},
        {"0F E0 skips one byte", {0x0F, 0xE0, 0x05}, {}, 0, {}, {{SP, kStackTop}}, 0, 0, 3, {}},
        {"0F F0 skips one byte", {0x0F, 0xF0, 0x05}, {}, 0, {}, {{SP, kStackTop}}, 0, 0, 3, {}},
        {"0F 92 costs 2", {0x0F, 0x92}, {}, kZF, {}, {}, kZF, 2, 2, {}},
        {"0F 21 does nothing", {0x0F, 0x21, 0x40}, {{AX, 0x0001}}, 0, {}, {{AX, 0x0001}}, 0, 0, 2, {}},
        {"0F 39 (INS with immediate) does nothing", {0x0F, 0x39, 0xC0, 0x05}, {{AX, 0x0001}}, 0, {},
         {{AX, 0x0001}}, 0, 0, 2, {}},
        {"0F 00 does nothing", {0x0F, 0x00}, {}, 0, {}, {}, 0, 0, 2, {}},
    });
}

}  // namespace
}  // namespace volarion::cpu::test
