// Groups F6/F7/FE/FF, three-operand IMUL, decimal adjustments, CBW, CWD, SALC.
#include "support/test_core.h"
#include "case_table.h"

namespace volarion::cpu::test {
namespace {

constexpr uint32_t kData = 0x2000;
constexpr uint16_t kAllSix = kCF | kPF | kAF | kZF | kSF | kOF;

TEST(MulDiv, GroupF6F7Operations) {
    run_cases({
        {"TEST BL,0F", {0xF6, 0xC3, 0x0F}, {{BX, 0x00F0}}, kCF | kOF | kAF, {},
         {{BX, 0x00F0}}, kZF | kPF, 1, 3, {}},
        {"TEST [BX+2],80: immediate after displacement", {0xF6, 0x47, 0x02, 0x80}, {{BX, kData}}, 0,
         {{kData + 2, 0x80}}, {}, kSF, 2, 4, {{kData + 2, 0x80}}},
        {"TEST BX,8000", {0xF7, 0xC3, 0x00, 0x80}, {{BX, 0x8000}}, 0, {},
         {{BX, 0x8000}}, kSF | kPF, 1, 4, {}},
        {"F6 /1 [BX+d8] consumes ModRM and displacement only", {0xF6, 0x4F, 0x05}, {{BX, kData}}, kCF | kZF,
         {{kData + 5, 0x12}}, {{BX, kData}}, kCF | kZF, 0, 3, {{kData + 5, 0x12}}},
        {"F7 /1 fetches no immediate", {0xF7, 0xC8}, {{AX, 0x1234}}, 0, {}, {{AX, 0x1234}}, 0, 0, 2, {}},
        {"NOT BL leaves flags", {0xF6, 0xD3}, {{BX, 0x000F}}, kAllSix, {}, {{BX, 0x00F0}}, kAllSix, 1, 2, {}},
        {"NOT word [BX]", {0xF7, 0x17}, {{BX, kData}}, 0, {{kData, 0x0F}, {kData + 1, 0xF0}},
         {}, 0, 3, 2, {{kData, 0xF0}, {kData + 1, 0x0F}}},
        // NEG sets every flag as the subtraction 0 - operand does.
        {"NEG 80 sets OF", {0xF6, 0xDB}, {{BX, 0x0080}}, kAF, {},
         {{BX, 0x0080}}, kOF | kCF | kSF, 1, 2, {}},
        {"NEG 1 sets AF", {0xF6, 0xDB}, {{BX, 0x0001}}, kOF, {},
         {{BX, 0x00FF}}, kCF | kAF | kSF | kPF, 1, 2, {}},
        {"NEG 0 clears CF, AF and OF", {0xF6, 0xDB}, {{BX, 0x0000}}, kCF | kAF | kOF, {}, {{BX, 0x0000}},
         kZF | kPF, 1, 2, {}},
        {"NEG word 8000 sets OF", {0xF7, 0xDB}, {{BX, 0x8000}}, 0, {},
         {{BX, 0x8000}}, kOF | kCF | kSF | kPF, 1, 2, {}},
        {"NEG word [BX]", {0xF7, 0x1F}, {{BX, kData}}, 0, {{kData, 0x01}, {kData + 1, 0x00}},
         {}, kCF | kSF | kPF | kAF, 3, 2, {{kData, 0xFF}, {kData + 1, 0xFF}}},
        {"MUL 10*10", {0xF6, 0xE3}, {{AX, 0x0010}, {BX, 0x0010}}, kZF | kSF | kAF | kPF, {},
         {{AX, 0x0100}}, kZF | kSF | kAF | kPF | kCF | kOF, 3, 2, {}},
        {"MUL 0F*11", {0xF6, 0xE3}, {{AX, 0x000F}, {BX, 0x0011}}, kCF | kOF, {},
         {{AX, 0x00FF}}, 0, 3, 2, {}},
        {"MUL word FFFF*FFFF", {0xF7, 0xE3}, {{AX, 0xFFFF}, {BX, 0xFFFF}}, 0, {},
         {{AX, 0x0001}, {DX, 0xFFFE}}, kCF | kOF, 3, 2, {}},
        {"MUL word [BX]", {0xF7, 0x27}, {{AX, 0x0100}, {BX, kData}, {DX, 0x5555}}, 0,
         {{kData, 0x00}, {kData + 1, 0x01}}, {{AX, 0x0000}, {DX, 0x0001}}, kCF | kOF, 4, 2, {}},
        {"MUL word small product clears DX", {0xF7, 0xE3}, {{AX, 0x0002}, {BX, 0x0003}, {DX, 0x5555}}, kCF,
         {}, {{AX, 0x0006}, {DX, 0x0000}}, 0, 3, 2, {}},
        // CF and OF tell whether the product leaves the signed lower half.
        {"IMUL FF*01 fits: CF OF clear", {0xF6, 0xEB}, {{AX, 0x00FF}, {BX, 0x0001}}, kCF | kOF, {},
         {{AX, 0xFFFF}}, 0, 3, 2, {}},
        {"IMUL F0*09 does not fit", {0xF6, 0xEB}, {{AX, 0x00F0}, {BX, 0x0009}}, 0, {},
         {{AX, 0xFF70}}, kCF | kOF, 3, 2, {}},
        {"IMUL 80*80", {0xF6, 0xEB}, {{AX, 0x0080}, {BX, 0x0080}}, 0, {}, {{AX, 0x4000}}, kCF | kOF, 3, 2, {}},
        {"IMUL 02*03", {0xF6, 0xEB}, {{AX, 0x0002}, {BX, 0x0003}}, kCF | kOF, {}, {{AX, 0x0006}}, 0, 3, 2, {}},
        {"IMUL word 8000*8000", {0xF7, 0xEB}, {{AX, 0x8000}, {BX, 0x8000}}, 0, {},
         {{AX, 0x0000}, {DX, 0x4000}}, kCF | kOF, 3, 2, {}},
        {"IMUL word FFFF*0002 fits", {0xF7, 0xEB}, {{AX, 0xFFFF}, {BX, 0x0002}}, kCF | kOF, {},
         {{AX, 0xFFFE}, {DX, 0xFFFF}}, 0, 3, 2, {}},
        {"IMUL word C000*0002 fits", {0xF7, 0xEB}, {{AX, 0xC000}, {BX, 0x0002}}, 0, {},
         {{AX, 0x8000}, {DX, 0xFFFF}}, 0, 3, 2, {}},
        {"IMUL word 4000*0002 does not fit", {0xF7, 0xEB}, {{AX, 0x4000}, {BX, 0x0002}}, 0, {},
         {{AX, 0x8000}, {DX, 0x0000}}, kCF | kOF, 3, 2, {}},
        {"IMUL word [BX]", {0xF7, 0x2F}, {{AX, 0x0003}, {BX, kData}}, 0, {{kData, 0x04}, {kData + 1, 0x00}},
         {{AX, 0x000C}, {DX, 0x0000}}, 0, 4, 2, {}},
    });
}

// Interrupt vector 0 points at 0000:0400; the stack starts at 0000:8000.
const MemBytes kVector0 = {{0, 0x00}, {1, 0x04}, {2, 0x00}, {3, 0x00}};

MemBytes with_vector(MemBytes extra) {
    MemBytes m = kVector0;
    m.insert(m.end(), extra.begin(), extra.end());
    return m;
}

// After a divide error the return address on the stack is the next
// instruction (0x0102 for a two-byte DIV).
const MemBytes kReturnTo102 = {{0x7FFA, 0x02}, {0x7FFB, 0x01}, {0x7FFC, 0x00}, {0x7FFD, 0x00}};

TEST(MulDiv, Division) {
    run_cases({
        {"DIV 1000/7", {0xF6, 0xF3}, {{AX, 1000}, {BX, 7}}, kAllSix, kVector0,
         {{AX, 0x068E}, {SP, kStackTop}}, kAllSix, 15, 2, {}},
        {"DIV [BX]", {0xF6, 0x37}, {{AX, 100}, {BX, kData}}, 0, with_vector({{kData, 9}}),
         {{AX, 0x010B}}, 0, 16, 2, {}},
        {"DIV quotient 256 raises interrupt 0 without DIV cycles", {0xF6, 0xF3}, {{AX, 0x0100}, {BX, 0x0001}},
         0, kVector0, {{AX, 0x0100}, {SP, 0x7FFA}, {CS, 0}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"DIV by zero charges the full cost too", {0xF6, 0xF3}, {{AX, 0x1234}, {BX, 0x0000}}, 0, kVector0,
         {{AX, 0x1234}, {SP, 0x7FFA}}, 0, 15 + 32, 0, kReturnTo102, 0x0400},
        {"DIV [BX] by zero", {0xF6, 0x37}, {{AX, 0x1234}, {BX, kData}}, 0, with_vector({{kData, 0}}),
         {{AX, 0x1234}}, 0, 16 + 32, 0, kReturnTo102, 0x0400},
        {"DIV word 10000/10", {0xF7, 0xF3}, {{AX, 0x0000}, {DX, 0x0001}, {BX, 0x0010}}, 0, kVector0,
         {{AX, 0x1000}, {DX, 0x0000}}, 0, 23, 2, {}},
        {"DIV word remainder", {0xF7, 0x37}, {{AX, 0x0007}, {DX, 0x0000}, {BX, kData}}, 0,
         with_vector({{kData, 0x02}, {kData + 1, 0x00}}), {{AX, 0x0003}, {DX, 0x0001}}, 0, 24, 2, {}},
        {"DIV word overflow", {0xF7, 0xF3}, {{AX, 0x0000}, {DX, 0x0001}, {BX, 0x0001}}, 0, kVector0,
         {{AX, 0x0000}, {DX, 0x0001}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"DIV word by zero", {0xF7, 0xF3}, {{AX, 0x0000}, {DX, 0x0001}, {BX, 0x0000}}, 0, kVector0,
         {{AX, 0x0000}, {DX, 0x0001}}, 0, 23 + 32, 0, kReturnTo102, 0x0400},
        // IDIV faults whenever the quotient does not fit the signed half.
        {"IDIV -1000/2 raises interrupt 0", {0xF6, 0xFB}, {{AX, 0xFC18}, {BX, 0x0002}}, 0, kVector0,
         {{AX, 0xFC18}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV 128/1 raises interrupt 0", {0xF6, 0xFB}, {{AX, 0x0080}, {BX, 0x0001}}, 0, kVector0,
         {{AX, 0x0080}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV -128/1 fits", {0xF6, 0xFB}, {{AX, 0xFF80}, {BX, 0x0001}}, 0, kVector0,
         {{AX, 0x0080}, {SP, kStackTop}}, 0, 17, 2, {}},
        {"IDIV 127/1 fits", {0xF6, 0xFB}, {{AX, 0x007F}, {BX, 0x0001}}, 0, kVector0,
         {{AX, 0x007F}}, 0, 17, 2, {}},
        {"IDIV -7/2 truncates toward zero", {0xF6, 0xFB}, {{AX, 0xFFF9}, {BX, 0x0002}}, 0, kVector0,
         {{AX, 0xFFFD}}, 0, 17, 2, {}},
        {"IDIV 7/-2", {0xF6, 0xFB}, {{AX, 0x0007}, {BX, 0x00FE}}, 0, kVector0, {{AX, 0x01FD}}, 0, 17, 2, {}},
        {"IDIV 512/2 raises interrupt 0", {0xF6, 0xFB}, {{AX, 0x0200}, {BX, 0x0002}}, 0, kVector0,
         {{AX, 0x0200}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV -32768/-1 raises interrupt 0", {0xF6, 0xFB}, {{AX, 0x8000}, {BX, 0x00FF}}, 0, kVector0,
         {{AX, 0x8000}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV by zero", {0xF6, 0xFB}, {{AX, 0x0005}, {BX, 0x0000}}, 0, kVector0,
         {{AX, 0x0005}}, 0, 17 + 32, 0, kReturnTo102, 0x0400},
        {"IDIV [BX] by zero", {0xF6, 0x3F}, {{AX, 0x0005}, {BX, kData}}, 0, with_vector({{kData, 0}}),
         {{AX, 0x0005}}, 0, 18 + 32, 0, kReturnTo102, 0x0400},
        {"IDIV word -7/2", {0xF7, 0xFB}, {{AX, 0xFFF9}, {DX, 0xFFFF}, {BX, 0x0002}}, 0, kVector0,
         {{AX, 0xFFFD}, {DX, 0xFFFF}}, 0, 24, 2, {}},
        {"IDIV word [BX]", {0xF7, 0x3F}, {{AX, 0x0064}, {DX, 0x0000}, {BX, kData}}, 0,
         with_vector({{kData, 0xF9}, {kData + 1, 0xFF}}), {{AX, 0xFFF2}, {DX, 0x0002}}, 0, 25, 2, {}},
        {"IDIV word -98304/1 raises interrupt 0", {0xF7, 0xFB}, {{AX, 0x8000}, {DX, 0xFFFE}, {BX, 0x0001}},
         0, kVector0, {{AX, 0x8000}, {DX, 0xFFFE}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV word B27B08D8/33EA raises interrupt 0", {0xF7, 0xFB}, {{AX, 0x08D8}, {DX, 0xB27B}, {BX, 0x33EA}},
         0, kVector0, {{AX, 0x08D8}, {DX, 0xB27B}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV word 32768/1 raises interrupt 0", {0xF7, 0xFB}, {{AX, 0x8000}, {DX, 0x0000}, {BX, 0x0001}},
         0, kVector0, {{AX, 0x8000}, {DX, 0x0000}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV word -32768/1 fits", {0xF7, 0xFB}, {{AX, 0x8000}, {DX, 0xFFFF}, {BX, 0x0001}},
         0, kVector0, {{AX, 0x8000}, {DX, 0x0000}, {SP, kStackTop}}, 0, 24, 2, {}},
        {"IDIV word 80000000/FFFF takes the divide error", {0xF7, 0xFB}, {{AX, 0x0000}, {DX, 0x8000}, {BX, 0xFFFF}},
         0, kVector0, {{AX, 0x0000}, {DX, 0x8000}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV word by zero", {0xF7, 0xFB}, {{AX, 0x0001}, {DX, 0x0000}, {BX, 0x0000}}, 0, kVector0,
         {{AX, 0x0001}}, 0, 24 + 32, 0, kReturnTo102, 0x0400},
    });
}

TEST(MulDiv, GroupFEFF) {
    run_cases({
        {"INC BL 7F keeps CF", {0xFE, 0xC3}, {{BX, 0x007F}}, kCF, {},
         {{BX, 0x0080}}, kCF | kOF | kAF | kSF, 1, 2, {}},
        {"DEC byte [BX] 80", {0xFE, 0x0F}, {{BX, kData}}, 0, {{kData, 0x80}}, {}, kOF | kAF, 3, 2,
         {{kData, 0x7F}}},
        {"FE /2 does nothing", {0xFE, 0x17}, {{BX, kData}}, kZF, {{kData, 0x55}}, {}, kZF, 0, 2, {{kData, 0x55}}},
        {"FE /7 [BX+d8] consumes the displacement", {0xFE, 0x7F, 0x05}, {{BX, kData}}, 0, {{kData + 5, 0x55}},
         {{SP, kStackTop}}, 0, 0, 3, {{kData + 5, 0x55}}},
        {"FE /6 register form does nothing", {0xFE, 0xF0}, {{AX, 0x1234}}, 0, {}, {{AX, 0x1234}, {SP, kStackTop}},
         0, 0, 2, {}},
        {"INC word [BX] 00FF", {0xFF, 0x07}, {{BX, kData}}, kCF, {{kData, 0xFF}, {kData + 1, 0x00}}, {},
         kCF | kAF | kPF, 3, 2, {{kData, 0x00}, {kData + 1, 0x01}}},
        {"DEC BX 0000", {0xFF, 0xCB}, {{BX, 0x0000}}, 0, {}, {{BX, 0xFFFF}}, kAF | kSF | kPF, 1, 2, {}},
        {"DEC word 8000 overflows", {0xFF, 0xC9}, {{CX, 0x8000}}, 0, {}, {{CX, 0x7FFF}}, kOF | kAF | kPF, 1, 2, {}},
        {"CALL near [BX] pushes the next IP", {0xFF, 0x17}, {{BX, kData}}, 0, {{kData, 0x00}, {kData + 1, 0x03}},
         {{SP, 0x7FFE}}, 0, 6, 0, {{0x7FFE, 0x02}, {0x7FFF, 0x01}}, 0x0300},
        {"CALL near [BX+d8]", {0xFF, 0x57, 0x04}, {{BX, kData}}, 0, {{kData + 4, 0x00}, {kData + 5, 0x03}},
         {{SP, 0x7FFE}}, 0, 6, 0, {{0x7FFE, 0x03}, {0x7FFF, 0x01}}, 0x0300},
        {"CALL near BX", {0xFF, 0xD3}, {{BX, 0x0300}}, 0, {}, {{SP, 0x7FFE}}, 0, 5, 0,
         {{0x7FFE, 0x02}, {0x7FFF, 0x01}}, 0x0300},
        {"CALL far [BX]", {0xFF, 0x1F}, {{BX, kData}}, 0,
         {{kData, 0x34}, {kData + 1, 0x12}, {kData + 2, 0x78}, {kData + 3, 0x56}},
         {{CS, 0x5678}, {SP, 0x7FFC}}, 0, 12, 0,
         {{0x7FFE, 0x00}, {0x7FFF, 0x00}, {0x7FFC, 0x02}, {0x7FFD, 0x01}}, 0x1234},
        {"JMP near BX", {0xFF, 0xE3}, {{BX, 0x0456}}, 0, {}, {{SP, kStackTop}}, 0, 4, 0, {}, 0x0456},
        {"JMP near [BX]", {0xFF, 0x27}, {{BX, kData}}, 0, {{kData, 0x56}, {kData + 1, 0x04}}, {}, 0, 5, 0, {},
         0x0456},
        {"JMP far [BX]", {0xFF, 0x2F}, {{BX, kData}}, 0,
         {{kData, 0x34}, {kData + 1, 0x12}, {kData + 2, 0x78}, {kData + 3, 0x56}},
         {{CS, 0x5678}, {SP, kStackTop}}, 0, 10, 0, {}, 0x1234},
        // ea_linear = 0x10 + 0xFFEE = 0xFFFE: the segment word is read at
        // 0x0000 of the same bank, not at 0x10000 nor at DS:0000.
        {"JMP far pointer at the end of a bank", {0xFF, 0x2F}, {{DS, 0x0001}, {BX, 0xFFEE}}, 0,
         {{0xFFFE, 0x34}, {0xFFFF, 0x12}, {0x0000, 0xEF}, {0x0001, 0xBE}, {0x0010, 0x11}, {0x0011, 0x11}},
         {{CS, 0xBEEF}}, 0, 10, 0, {}, 0x1234},
        {"PUSH SP pushes the old SP", {0xFF, 0xF4}, {}, 0, {}, {{SP, 0x7FFE}}, 0, 1, 2,
         {{0x7FFE, 0x00}, {0x7FFF, 0x80}}},
        {"PUSH word [BX]", {0xFF, 0x37}, {{BX, kData}}, 0, {{kData, 0xEF}, {kData + 1, 0xBE}}, {{SP, 0x7FFE}}, 0,
         2, 2, {{0x7FFE, 0xEF}, {0x7FFF, 0xBE}}},
        {"FF /7 [BX+d16] consumes the displacement", {0xFF, 0xBF, 0x00, 0x10}, {{BX, kData}}, kCF, {},
         {{SP, kStackTop}, {BX, kData}}, kCF, 0, 4, {}},
    });
}

// The register forms of FF /3 and /5 take the register as the new IP and the
// segment from the far pointer at the last effective address.
TEST(MulDiv, FarCallAndJumpRegisterForms) {
    reset_machine();
    place_code({0xFF, 0xDB});  // CALL far BX
    hw.cpu.regs[BX] = 0x0500;
    hw.cpu.ea_linear = 0x3000;
    hw.mem.internal_ram[0x3002] = 0x40;
    hw.mem.internal_ram[0x3003] = 0x00;
    EXPECT_EQ(step_once(), 1);
    EXPECT_EQ(hw.cpu.regs[IP], 0x0500);
    EXPECT_EQ(hw.cpu.regs[CS], 0x0040);
    EXPECT_EQ(hw.cpu.regs[SP], 0x7FFC);
    EXPECT_EQ(read_ram_word(0x7FFE), 0x0000);  // old CS
    EXPECT_EQ(read_ram_word(0x7FFC), 0x0102);  // return IP

    reset_machine();
    place_code({0xFF, 0xEE});  // JMP far SI
    hw.cpu.regs[SI] = 0x0600;
    hw.cpu.ea_linear = 0x3000;
    hw.mem.internal_ram[0x3002] = 0x41;
    EXPECT_EQ(step_once(), 1);
    EXPECT_EQ(hw.cpu.regs[IP], 0x0600);
    EXPECT_EQ(hw.cpu.regs[CS], 0x0041);
    EXPECT_EQ(hw.cpu.regs[SP], kStackTop);
}

TEST(MulDiv, ThreeOperandImul) {
    run_cases({
        {"6B IMUL AX,BX,1 with BX=FFFF", {0x6B, 0xC3, 0x01}, {{BX, 0xFFFF}}, kCF | kOF | kZF, {},
         {{AX, 0xFFFF}, {BX, 0xFFFF}}, kZF, 3, 3, {}},
        {"69 IMUL AX,BX,0100 overflows", {0x69, 0xC3, 0x00, 0x01}, {{BX, 0x0100}}, 0, {},
         {{AX, 0x0000}}, kCF | kOF, 3, 4, {}},
        {"69 IMUL AX,BX,FFFF with BX=8000", {0x69, 0xC3, 0xFF, 0xFF}, {{BX, 0x8000}}, 0, {},
         {{AX, 0x8000}}, kCF | kOF, 3, 4, {}},
        {"6B IMUL AX,[BX],-2", {0x6B, 0x07, 0xFE}, {{BX, kData}}, 0, {{kData, 0x03}, {kData + 1, 0x00}},
         {{AX, 0xFFFA}}, 0, 4, 3, {}},
        {"69 IMUL AX,[BX+2],0010", {0x69, 0x47, 0x02, 0x10, 0x00}, {{BX, kData}}, 0,
         {{kData + 2, 0x21}, {kData + 3, 0x00}}, {{AX, 0x0210}}, 0, 4, 5, {}},
        {"6B IMUL BX,AX,3", {0x6B, 0xD8, 0x03}, {{AX, 0x0101}, {BX, 0x5555}}, 0, {},
         {{AX, 0x0101}, {BX, 0x0303}}, 0, 3, 3, {}},
    });
}

TEST(MulDiv, DecimalAdjust) {
    run_cases({
        {"DAA 9A", {0x27}, {{AX, 0x009A}}, kOF, {}, {{AX, 0x0000}}, kOF | kCF | kAF | kZF | kPF, 10, 1, {}},
        {"DAA 12 with CF and AF", {0x27}, {{AX, 0x0012}}, kCF | kAF, {}, {{AX, 0x0078}}, kCF | kAF | kPF, 10, 1, {}},
        {"DAA 45 unchanged", {0x27}, {{AX, 0x0045}}, kSF | kZF, {}, {{AX, 0x0045}}, 0, 10, 1, {}},
        {"DAA 0F", {0x27}, {{AX, 0x000F}}, 0, {}, {{AX, 0x0015}}, kAF, 10, 1, {}},
        {"DAS 00 with AF", {0x2F}, {{AX, 0x0000}}, kAF, {}, {{AX, 0x009A}}, kCF | kAF | kSF | kPF, 11, 1, {}},
        {"DAS 1F", {0x2F}, {{AX, 0x001F}}, 0, {}, {{AX, 0x0019}}, kAF, 11, 1, {}},
        {"AAA 0B", {0x37}, {{AX, 0x010B}}, kZF | kSF | kPF | kOF, {},
         {{AX, 0x0201}}, kZF | kSF | kPF | kOF | kAF | kCF, 9, 1, {}},
        {"AAA 35 clears CF", {0x37}, {{AX, 0x0035}}, kCF, {}, {{AX, 0x0005}}, 0, 9, 1, {}},
        {"AAS 02 with AF", {0x3F}, {{AX, 0x0302}}, kAF, {}, {{AX, 0x020C}}, kAF | kCF, 9, 1, {}},
        {"AAS 09 clears AF and CF", {0x3F}, {{AX, 0x0309}}, kCF, {}, {{AX, 0x0309}}, 0, 9, 1, {}},
        {"AAM 20", {0xD4, 0x0A}, {{AX, 0x0014}}, kCF | kAF | kOF | kZF | kSF, {},
         {{AX, 0x0200}}, kCF | kAF | kOF | kPF, 16, 2, {}},
        {"AAM with 10 as immediate still divides by 10", {0xD4, 0x10}, {{AX, 0x0020}}, 0, {},
         {{AX, 0x0302}}, 0, 16, 2, {}},
        {"AAM 0", {0xD4, 0x0A}, {{AX, 0xFF00}}, 0, {}, {{AX, 0x0000}}, kZF | kPF, 16, 2, {}},
        {"AAM FF", {0xD4, 0x0A}, {{AX, 0x00FF}}, 0, {}, {{AX, 0x1905}}, kPF, 16, 2, {}},
        {"AAD 2,5", {0xD5, 0x0A}, {{AX, 0x0205}}, kCF | kAF | kOF, {}, {{AX, 0x0019}}, kCF | kAF | kOF, 6, 2, {}},
        {"AAD ignores its immediate and wraps", {0xD5, 0x10}, {{AX, 0x1E00}}, 0, {}, {{AX, 0x002C}}, 0, 6, 2, {}},
        {"AAD to 80", {0xD5, 0x0A}, {{AX, 0x0C08}}, 0, {}, {{AX, 0x0080}}, kSF, 6, 2, {}},
    });
}

TEST(MulDiv, SignExtensionAndSalc) {
    run_cases({
        {"CBW 80", {0x98}, {{AX, 0x1280}}, kAllSix, {}, {{AX, 0xFF80}}, kAllSix, 1, 1, {}},
        {"CBW 7F", {0x98}, {{AX, 0x127F}}, 0, {}, {{AX, 0x007F}}, 0, 1, 1, {}},
        {"CWD 8000", {0x99}, {{AX, 0x8000}, {DX, 0x1234}}, 0, {}, {{AX, 0x8000}, {DX, 0xFFFF}}, 0, 1, 1, {}},
        {"CWD 7FFF", {0x99}, {{AX, 0x7FFF}, {DX, 0x1234}}, kCF, {}, {{DX, 0x0000}}, kCF, 1, 1, {}},
        {"SALC with CF", {0xD6}, {{AX, 0x1200}}, kCF, {}, {{AX, 0x12FF}}, kCF, 8, 1, {}},
        {"SALC without CF", {0xD6}, {{AX, 0x12AA}}, kZF, {}, {{AX, 0x1200}}, kZF, 8, 1, {}},
    });
}

}  // namespace
}  // namespace volarion::cpu::test
