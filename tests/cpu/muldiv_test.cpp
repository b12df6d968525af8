// Groups F6/F7/FE/FF, three-operand IMUL, decimal adjustments, CBW, CWD, SALC.
#include "support/test_core.h"
#include "case_table.h"
#include "cpu/internal.h"

namespace volarion::cpu::test {
namespace {

// Rows that need a memory operand point BX here, and [BX+d8] forms use the bytes just after it.
// The address lies above the code at 0x0100 and the handler entry at 0x0400, and below the stack,
// whose pushes go down from 0x8000, so writing an operand can't disturb any of them.
constexpr uint32_t kData = 0x2000;
// Given as the starting flags, this lets one row prove either of two things. NOT BL expects all
// six back and so shows that flags are kept, while DIV 1000/7 expects none and so shows that each
// one is cleared.
constexpr uint16_t kAllSix = kCF | kPF | kAF | kZF | kSF | kOF;

// Where flags matter, rows often start with the opposite of what they expect, so an instruction
// that leaves them alone fails. TEST BL,0F starts with CF, OF and AF and must end with just ZF and
// PF. The MUL rows expect ZF even for products such as 0x0100, which holds only while the cases
// run with mono_chip at 0.
TEST(MulDiv, GroupF6F7Operations) {
    // A row reads: name, code bytes, starting registers, starting flags, starting memory, then
    // expected registers, flags, cycles, IP advance and memory. The advance shows which bytes were
    // fetched: TEST [BX+2],80 moves 4 (opcode, ModRM, displacement, immediate), but F6 /1 [BX+5]
    // moves only 3 because it takes no immediate. The IMUL rows sit on the edge of the signed
    // range: F0*09 is -16*9 = -144, below -128, so CF and OF are set, while C000*0002 is exactly
    // -32768 and still fits.
    run_cases({
        {"TEST BL,0F", {0xF6, 0xC3, 0x0F}, {{BX, 0x00F0}}, kCF | kOF | kAF, {},
         {{BX, 0x00F0}}, kZF | kPF, 1, 3, {}},
        {"TEST [BX+2],80: immediate after displacement", {0xF6, 0x47, 0x02, 0x80}, {{BX, kData}}, 0,
         {{kData + 2, 0x80}}, {}, kSF, 2, 4, {{kData + 2, 0x80}}},
        {"TEST BX,8000", {0xF7, 0xC3, 0x00, 0x80}, {{BX, 0x8000}}, 0, {},
         {{BX, 0x8000}}, kSF | kPF, 1, 4, {}},
        {"F6 /1 [BX+d8] consumes ModRM and displacement only", {0xF6, 0x4F, 0x05}, {{BX, kData}}, kCF | kZF,
         {{kData + 5, 0x12}}, {{BX, kData}}, kCF | kZF, 1, 3, {{kData + 5, 0x12}}},
        {"F7 /1 fetches no immediate", {0xF7, 0xC8}, {{AX, 0x1234}}, 0, {}, {{AX, 0x1234}}, 0, 1, 2, {}},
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
         {{AX, 0x0100}}, kZF | kCF | kOF, 3, 2, {}},
        {"MUL 0F*11", {0xF6, 0xE3}, {{AX, 0x000F}, {BX, 0x0011}}, kCF | kOF | kSF, {},
         {{AX, 0x00FF}}, kZF, 3, 2, {}},
        {"MUL word FFFF*FFFF", {0xF7, 0xE3}, {{AX, 0xFFFF}, {BX, 0xFFFF}}, 0, {},
         {{AX, 0x0001}, {DX, 0xFFFE}}, kCF | kOF | kZF, 3, 2, {}},
        {"MUL word [BX]", {0xF7, 0x27}, {{AX, 0x0100}, {BX, kData}, {DX, 0x5555}}, 0,
         {{kData, 0x00}, {kData + 1, 0x01}}, {{AX, 0x0000}, {DX, 0x0001}}, kCF | kOF | kZF, 4, 2, {}},
        {"MUL word small product clears DX", {0xF7, 0xE3}, {{AX, 0x0002}, {BX, 0x0003}, {DX, 0x5555}}, kCF,
         {}, {{AX, 0x0006}, {DX, 0x0000}}, kZF, 3, 2, {}},
        // CF and OF tell whether the product leaves the signed lower half.
        {"IMUL FF*01 fits: CF OF clear", {0xF6, 0xEB}, {{AX, 0x00FF}, {BX, 0x0001}}, kCF | kOF | kPF | kAF, {},
         {{AX, 0xFFFF}}, kZF, 3, 2, {}},
        {"IMUL F0*09 does not fit", {0xF6, 0xEB}, {{AX, 0x00F0}, {BX, 0x0009}}, 0, {},
         {{AX, 0xFF70}}, kCF | kOF | kZF, 3, 2, {}},
        {"IMUL 80*80", {0xF6, 0xEB}, {{AX, 0x0080}, {BX, 0x0080}}, 0, {}, {{AX, 0x4000}}, kCF | kOF | kZF, 3, 2, {}},
        {"IMUL 02*03", {0xF6, 0xEB}, {{AX, 0x0002}, {BX, 0x0003}}, kCF | kOF, {}, {{AX, 0x0006}}, kZF, 3, 2, {}},
        {"IMUL word 8000*8000", {0xF7, 0xEB}, {{AX, 0x8000}, {BX, 0x8000}}, 0, {},
         {{AX, 0x0000}, {DX, 0x4000}}, kCF | kOF | kZF, 3, 2, {}},
        {"IMUL word FFFF*0002 fits", {0xF7, 0xEB}, {{AX, 0xFFFF}, {BX, 0x0002}}, kCF | kOF, {},
         {{AX, 0xFFFE}, {DX, 0xFFFF}}, kZF, 3, 2, {}},
        {"IMUL word C000*0002 fits", {0xF7, 0xEB}, {{AX, 0xC000}, {BX, 0x0002}}, 0, {},
         {{AX, 0x8000}, {DX, 0xFFFF}}, kZF, 3, 2, {}},
        {"IMUL word 4000*0002 does not fit", {0xF7, 0xEB}, {{AX, 0x4000}, {BX, 0x0002}}, 0, {},
         {{AX, 0x8000}, {DX, 0x0000}}, kCF | kOF | kZF, 3, 2, {}},
        {"IMUL word [BX]", {0xF7, 0x2F}, {{AX, 0x0003}, {BX, kData}}, 0, {{kData, 0x04}, {kData + 1, 0x00}},
         {{AX, 0x000C}, {DX, 0x0000}}, kZF, 4, 2, {}},
    });
}

// Interrupt vector 0 points at 0000:0400; the stack starts at 0000:8000.
const MemBytes kVector0 = {{0, 0x00}, {1, 0x04}, {2, 0x00}, {3, 0x00}};

// Builds the starting memory for a divide whose divisor is in RAM. A row has one list for memory,
// so the interrupt vector and the operand bytes must share it; without the vector, a faulting case
// such as DIV [BX] by zero would not have its handler at 0000:0400.
MemBytes with_vector(MemBytes extra) {
    // Works on a copy, so kVector0 stays as it is for the rows that pass it directly.
    MemBytes m = kVector0;
    m.insert(m.end(), extra.begin(), extra.end());
    return m;
}

// After a divide error the return address on the stack is the next
// instruction (0x0102 for a two-byte DIV).
const MemBytes kReturnTo102 = {{0x7FFA, 0x02}, {0x7FFB, 0x01}, {0x7FFC, 0x00}, {0x7FFD, 0x00}};

// Covers both results of a divide. A normal one puts the quotient in the low half and the
// remainder in the high half: 1000/7 is 142 remainder 6, so AX becomes 0x068E. A faulting one must
// leave AX and DX as they were and enter vector 0, taking SP from 0x8000 to 0x7FFA for the three
// words pushed. Rows that expect SP at kStackTop prove that no interrupt was taken.
TEST(MulDiv, Division) {
    // Faulting rows give an IP advance of 0 and end with the absolute IP, 0x0400. Their cycles are
    // 32 for the interrupt entry plus what the divide spent first: nothing for a quotient that is
    // too large, 16 for DIV by zero, 19 for IDIV by zero, and one more for a memory operand.
    // B27B08D8/33EA needs the full-width quotient check: its magnitude is 97860, or 0x17E44, and
    // the low 16 bits alone, 0x7E44, would look as if they fit.
    run_cases({
        // A divide sets ZF for a remainder of 0 and an odd quotient and clears AF,
        // PF and SF; the 16/8 DIV takes CF and OF from the last multiply (none
        // since the reset here).
        {"DIV 1000/7", {0xF6, 0xF3}, {{AX, 1000}, {BX, 7}}, kAllSix, kVector0,
         {{AX, 0x068E}, {SP, kStackTop}}, 0, 15, 2, {}},
        {"DIV 9/3: ZF for remainder 0, odd quotient", {0xF6, 0xF3}, {{AX, 9}, {BX, 3}}, kSF | kPF, kVector0,
         {{AX, 0x0003}}, kZF, 15, 2, {}},
        {"DIV 8/4: even quotient clears ZF", {0xF6, 0xF3}, {{AX, 8}, {BX, 4}}, kZF, kVector0,
         {{AX, 0x0002}}, 0, 15, 2, {}},
        {"DIV word 30003/3: ZF, CF and OF clear", {0xF7, 0xF3}, {{AX, 0x7533}, {DX, 0}, {BX, 3}}, kCF | kOF,
         kVector0, {{AX, 0x2711}, {DX, 0}}, kZF, 23, 2, {}},
        {"DIV [BX]", {0xF6, 0x37}, {{AX, 100}, {BX, kData}}, 0, with_vector({{kData, 9}}),
         {{AX, 0x010B}}, 0, 16, 2, {}},
        {"DIV quotient 256 raises interrupt 0 without DIV cycles", {0xF6, 0xF3}, {{AX, 0x0100}, {BX, 0x0001}},
         0, kVector0, {{AX, 0x0100}, {SP, 0x7FFA}, {CS, 0}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"DIV by zero faults after 16 cycles, clears AF PF SF ZF", {0xF6, 0xF3}, {{AX, 0x1234}, {BX, 0x0000}},
         kAF | kPF | kSF | kZF, kVector0, {{AX, 0x1234}, {SP, 0x7FFA}}, 0, 16 + 32, 0, kReturnTo102, 0x0400},
        {"DIV [BX] by zero", {0xF6, 0x37}, {{AX, 0x1234}, {BX, kData}}, 0, with_vector({{kData, 0}}),
         {{AX, 0x1234}}, 0, 17 + 32, 0, kReturnTo102, 0x0400},
        {"DIV word 10000/10", {0xF7, 0xF3}, {{AX, 0x0000}, {DX, 0x0001}, {BX, 0x0010}}, 0, kVector0,
         {{AX, 0x1000}, {DX, 0x0000}}, 0, 23, 2, {}},
        {"DIV word remainder", {0xF7, 0x37}, {{AX, 0x0007}, {DX, 0x0000}, {BX, kData}}, 0,
         with_vector({{kData, 0x02}, {kData + 1, 0x00}}), {{AX, 0x0003}, {DX, 0x0001}}, 0, 24, 2, {}},
        {"DIV word overflow", {0xF7, 0xF3}, {{AX, 0x0000}, {DX, 0x0001}, {BX, 0x0001}}, 0, kVector0,
         {{AX, 0x0000}, {DX, 0x0001}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"DIV word by zero faults as the byte form, clears CF and OF", {0xF7, 0xF3}, {{AX, 0x0000}, {DX, 0x0001}, {BX, 0x0000}}, kCF | kOF, kVector0,
         {{AX, 0x0000}, {DX, 0x0001}}, 0, 16 + 32, 0, kReturnTo102, 0x0400},
        // IDIV divides magnitudes: a quotient of magnitude 128 (32768) or more
        // faults, -128 (-32768) too; SF, ZF and PF of the byte form follow AL.
        {"IDIV -1000/2 raises interrupt 0", {0xF6, 0xFB}, {{AX, 0xFC18}, {BX, 0x0002}}, 0, kVector0,
         {{AX, 0xFC18}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV 128/1 raises interrupt 0", {0xF6, 0xFB}, {{AX, 0x0080}, {BX, 0x0001}}, 0, kVector0,
         {{AX, 0x0080}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV -128/1 faults", {0xF6, 0xFB}, {{AX, 0xFF80}, {BX, 0x0001}}, 0, kVector0,
         {{AX, 0xFF80}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV -127/1 fits", {0xF6, 0xFB}, {{AX, 0xFF81}, {BX, 0x0001}}, kCF | kOF | kAF, kVector0,
         {{AX, 0x0081}, {SP, kStackTop}}, kSF | kPF, 17, 2, {}},
        {"IDIV 127/1 fits", {0xF6, 0xFB}, {{AX, 0x007F}, {BX, 0x0001}}, 0, kVector0,
         {{AX, 0x007F}}, 0, 17, 2, {}},
        {"IDIV -7/2 truncates toward zero", {0xF6, 0xFB}, {{AX, 0xFFF9}, {BX, 0x0002}}, 0, kVector0,
         {{AX, 0xFFFD}}, kSF, 17, 2, {}},
        {"IDIV 7/-2", {0xF6, 0xFB}, {{AX, 0x0007}, {BX, 0x00FE}}, 0, kVector0, {{AX, 0x01FD}}, kSF, 17, 2, {}},
        {"IDIV 0/5 sets ZF and PF", {0xF6, 0xFB}, {{AX, 0x0000}, {BX, 0x0005}}, 0, kVector0, {{AX, 0x0000}},
         kZF | kPF, 17, 2, {}},
        // The most negative dividend over 0 does not fault.
        {"IDIV 8000/0 gives 0081", {0xF6, 0xFB}, {{AX, 0x8000}, {BX, 0x0000}}, 0, kVector0,
         {{AX, 0x0081}, {SP, kStackTop}}, kSF | kPF, 17, 2, {}},
        {"IDIV 512/2 raises interrupt 0", {0xF6, 0xFB}, {{AX, 0x0200}, {BX, 0x0002}}, 0, kVector0,
         {{AX, 0x0200}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV -32768/-1 raises interrupt 0", {0xF6, 0xFB}, {{AX, 0x8000}, {BX, 0x00FF}}, 0, kVector0,
         {{AX, 0x8000}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV by zero", {0xF6, 0xFB}, {{AX, 0x0005}, {BX, 0x0000}}, 0, kVector0,
         {{AX, 0x0005}}, 0, 19 + 32, 0, kReturnTo102, 0x0400},
        {"IDIV [BX] by zero", {0xF6, 0x3F}, {{AX, 0x0005}, {BX, kData}}, 0, with_vector({{kData, 0}}),
         {{AX, 0x0005}}, 0, 20 + 32, 0, kReturnTo102, 0x0400},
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
        {"IDIV word -32768/1 faults", {0xF7, 0xFB}, {{AX, 0x8000}, {DX, 0xFFFF}, {BX, 0x0001}},
         0, kVector0, {{AX, 0x8000}, {DX, 0xFFFF}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV word -32767/-1 fits: ZF for remainder 0, odd quotient", {0xF7, 0xFB},
         {{AX, 0x8001}, {DX, 0xFFFF}, {BX, 0xFFFF}}, kSF | kCF, kVector0, {{AX, 0x7FFF}, {DX, 0x0000}}, kZF, 24, 2,
         {}},
        {"IDIV word 80000000/0 gives 00008001", {0xF7, 0xFB}, {{AX, 0x0000}, {DX, 0x8000}, {BX, 0x0000}}, 0,
         kVector0, {{AX, 0x8001}, {DX, 0x0000}, {SP, kStackTop}}, kZF, 24, 2, {}},
        {"IDIV word 80000000/FFFF takes the divide error", {0xF7, 0xFB}, {{AX, 0x0000}, {DX, 0x8000}, {BX, 0xFFFF}},
         0, kVector0, {{AX, 0x0000}, {DX, 0x8000}, {SP, 0x7FFA}}, 0, 32, 0, kReturnTo102, 0x0400},
        {"IDIV word by zero", {0xF7, 0xFB}, {{AX, 0x0001}, {DX, 0x0000}, {BX, 0x0000}}, 0, kVector0,
         {{AX, 0x0001}}, 0, 19 + 32, 0, kReturnTo102, 0x0400},
    });
}

// The reg field of the ModRM byte picks the operation, so the same opcode counts, calls, jumps or
// pushes. The INC rows start with CF set and expect it back, since INC must not touch it. The
// calls pin the push order: CALL far stores CS at 0x7FFE and then the return IP at 0x7FFC, so the
// IP ends up on top of the stack.
TEST(MulDiv, GroupFEFF) {
    // Return addresses depend on the instruction length: CALL near [BX] pushes 0x0102 and the
    // [BX+d8] form 0x0103, because the displacement is fetched before the push. For FE /5 with
    // ModRM E8, the pointer is read at BX + AX = 0x2000 + 0x10, which is why its four bytes are
    // placed at kData + 0x10.
    run_cases({
        {"INC BL 7F keeps CF", {0xFE, 0xC3}, {{BX, 0x007F}}, kCF, {},
         {{BX, 0x0080}}, kCF | kOF | kAF | kSF, 1, 2, {}},
        {"DEC byte [BX] 80", {0xFE, 0x0F}, {{BX, kData}}, 0, {{kData, 0x80}}, {}, kOF | kAF, 3, 2,
         {{kData, 0x7F}}},
        // FE /2-/6 run as the word forms of FF.
        {"FE /2 calls as FF /2", {0xFE, 0x17}, {{BX, kData}}, kZF, {{kData, 0x55}, {kData + 1, 0x03}},
         {{SP, 0x7FFE}}, kZF, 5, 0, {{0x7FFE, 0x02}, {0x7FFF, 0x01}}, 0x0355},
        {"FE /7 [BX+d8] consumes the displacement in 1 cycle", {0xFE, 0x7F, 0x05}, {{BX, kData}}, 0, {{kData + 5, 0x55}},
         {{SP, kStackTop}}, 0, 1, 3, {{kData + 5, 0x55}}},
        {"FE /6 pushes as FF /6", {0xFE, 0xF0}, {{AX, 0x1234}}, 0, {}, {{AX, 0x1234}, {SP, 0x7FFE}}, 0, 1, 2,
         {{0x7FFE, 0x34}, {0x7FFF, 0x12}}},
        {"FE /5 register form jumps far", {0xFE, 0xE8}, {{AX, 0x0010}, {BX, kData}}, 0,
         {{kData + 0x10, 0x34}, {kData + 0x11, 0x12}, {kData + 0x12, 0x78}, {kData + 0x13, 0x56}},
         {{CS, 0x5678}}, 0, 1, 0, {}, 0x1234},
        {"INC word [BX] 00FF", {0xFF, 0x07}, {{BX, kData}}, kCF, {{kData, 0xFF}, {kData + 1, 0x00}}, {},
         kCF | kAF | kPF, 3, 2, {{kData, 0x00}, {kData + 1, 0x01}}},
        {"DEC BX 0000", {0xFF, 0xCB}, {{BX, 0x0000}}, 0, {}, {{BX, 0xFFFF}}, kAF | kSF | kPF, 1, 2, {}},
        {"DEC word 8000 overflows", {0xFF, 0xC9}, {{CX, 0x8000}}, 0, {}, {{CX, 0x7FFF}}, kOF | kAF | kPF, 1, 2, {}},
        {"CALL near [BX] pushes the next IP", {0xFF, 0x17}, {{BX, kData}}, 0, {{kData, 0x00}, {kData + 1, 0x03}},
         {{SP, 0x7FFE}}, 0, 5, 0, {{0x7FFE, 0x02}, {0x7FFF, 0x01}}, 0x0300},
        {"CALL near [BX+d8]", {0xFF, 0x57, 0x04}, {{BX, kData}}, 0, {{kData + 4, 0x00}, {kData + 5, 0x03}},
         {{SP, 0x7FFE}}, 0, 5, 0, {{0x7FFE, 0x03}, {0x7FFF, 0x01}}, 0x0300},
        {"CALL near BX", {0xFF, 0xD3}, {{BX, 0x0300}}, 0, {}, {{SP, 0x7FFE}}, 0, 4, 0,
         {{0x7FFE, 0x02}, {0x7FFF, 0x01}}, 0x0300},
        {"CALL far [BX]", {0xFF, 0x1F}, {{BX, kData}}, 0,
         {{kData, 0x34}, {kData + 1, 0x12}, {kData + 2, 0x78}, {kData + 3, 0x56}},
         {{CS, 0x5678}, {SP, 0x7FFC}}, 0, 13, 0,
         {{0x7FFE, 0x00}, {0x7FFF, 0x00}, {0x7FFC, 0x02}, {0x7FFD, 0x01}}, 0x1234},
        {"JMP near BX", {0xFF, 0xE3}, {{BX, 0x0456}}, 0, {}, {{SP, kStackTop}}, 0, 4, 0, {}, 0x0456},
        {"JMP near [BX]", {0xFF, 0x27}, {{BX, kData}}, 0, {{kData, 0x56}, {kData + 1, 0x04}}, {}, 0, 6, 0, {},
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
        {"FF /7 [BX+d16] consumes the displacement in 1 cycle", {0xFF, 0xBF, 0x00, 0x10}, {{BX, kData}}, kCF, {},
         {{SP, kStackTop}, {BX, kData}}, kCF, 1, 4, {}},
    });
}

// The register forms of LEA, LES, LDS, CALL FAR and JMP FAR use an address
// mode of their own: the first register of the memory form with the same rm
// field plus the register rm names, in that form's segment.
TEST(MulDiv, RegisterFormsAddressModes) {
    // The fields first and seg are indexes into hw.cpu.regs. The second register of the sum is not
    // stored, because rm is itself the index of that register.
    struct Mode {
        int rm, first, seg;
    };
    // For example, rm 0 as a memory form is [BX+SI]; here BX stays and AX, the register that rm 0
    // names, takes the place of SI. Modes whose first register is BP go through SS and the others
    // through DS, so DS and SS must differ for a wrong segment to show.
    constexpr Mode kModes[8] = {{0, BX, DS}, {1, BX, DS}, {2, BP, SS}, {3, BP, SS},
                                {4, SI, DS}, {5, DI, DS}, {6, BP, SS}, {7, BX, DS}};
    // Distinct register values whose sums land apart in RAM; SP is set as a
    // register like the others (the pushes of CALL FAR go below it).
    constexpr uint16_t kValues[8] = {0x0102, 0x0204, 0x0408, 0x0810, 0x6000, 0x1020, 0x2040, 0x0306};
    // Each of the eight modes runs with all five instructions, and each pair starts from a fresh
    // machine, because LDS and the far transfers overwrite DS, CS, IP or SP.
    for (const Mode& mode : kModes) {
        for (uint8_t op : {0x8D, 0xC4, 0xC5, 0xFF, 0x2F}) {  // 0x2F: FF /5 (JMP FAR)
            SCOPED_TRACE(testing::Message() << "op " << int(op) << " rm " << mode.rm);
            reset_machine();
            // CALL FAR and JMP FAR share opcode FF and differ only in the reg field. The loop
            // value therefore stays in op, which the ModRM choice and the checks below use, and
            // only this byte goes into the code.
            const uint8_t opcode = op == 0x2F ? 0xFF : op;
            // LEA CX (C8+rm), LES/LDS BX (D8+rm), CALL FAR (D8+rm), JMP FAR (E8+rm).
            const uint8_t modrm = static_cast<uint8_t>((op == 0x8D ? 0xC8 : op == 0x2F ? 0xE8 : 0xD8) + mode.rm);
            place_code({opcode, modrm});
            // Loads SP along with the rest, so the stack top here is 0x6000 and not kStackTop. The
            // test needs this because rm 4 adds SP into the address.
            for (int r = 0; r < 8; ++r) hw.cpu.regs[r] = kValues[r];
            hw.cpu.regs[DS] = 0x0010;
            hw.cpu.regs[SS] = 0x0020;
            // The sum wraps at 16 bits, as an offset does. With rm 4 it is SI + SP = 0x2040 +
            // 0x6000 = 0x8040, which DS 0x0010 then places at linear 0x8140.
            const uint16_t offset = static_cast<uint16_t>(kValues[mode.first] + kValues[mode.rm]);
            // Must be worked out before the step: LDS replaces DS, which is the segment of five of
            // the eight modes.
            const uint32_t linear = (static_cast<uint32_t>(hw.cpu.regs[mode.seg]) << 4) + offset;
            // Kept from before the step, since CALL FAR moves SP and the checks compare against
            // the old value.
            const uint16_t sp = hw.cpu.regs[SP];
            // Four different bytes make a swapped or shifted read visible. Read low byte first,
            // they give 0xA2A1 as the offset word and 0xA4A3 as the segment word. With these
            // register values the pointer never overlaps the code at 0x0100 or the pushes just
            // below 0x6200.
            for (uint32_t i = 0; i < 4; ++i) hw.mem.internal_ram[linear + i] = static_cast<uint8_t>(0xA1 + i);
            step_once();
            switch (op) {
                // LEA yields the offset alone, without the segment base, and the bytes stored at
                // that address play no part in the result.
                case 0x8D:
                    EXPECT_EQ(hw.cpu.regs[CX], offset);
                    break;
                case 0xC4:
                case 0xC5:
                    // BX is both the destination and part of the address for rm 0, 1, 3 and 7, so
                    // these checks also fail if BX is replaced before the address has been formed
                    // from its old value.
                    EXPECT_EQ(hw.cpu.regs[BX], 0xA2A1);
                    EXPECT_EQ(hw.cpu.regs[op == 0xC4 ? ES : DS], 0xA4A3);
                    break;
                default:
                    EXPECT_EQ(hw.cpu.regs[IP], 0xA2A1);
                    EXPECT_EQ(hw.cpu.regs[CS], 0xA4A3);
                    // CALL FAR pushes two words, CS and IP, so SP drops by 4. JMP FAR uses the
                    // same pointer but must leave the stack alone.
                    EXPECT_EQ(hw.cpu.regs[SP], op == 0xFF ? static_cast<uint16_t>(sp - 4) : sp);
                    if (op == 0xFF) {
                        // 0x200 is the base of SS 0x0020. The word on top of the stack is the
                        // return IP, two bytes past the start because these register forms have no
                        // displacement.
                        EXPECT_EQ(read_ram_word(0x200 + static_cast<uint16_t>(sp - 4)), kCodeIp + 2);
                    }
            }
        }
    }
}

// CALL FAR pushes the return address before it reads the pointer: a
// pointer just below the stack is overwritten first (FF 5E = [BP+d8]).
TEST(MulDiv, CallFarPushesBeforeReadingThePointer) {
    // With BP equal to SP at 0x8000, [BP-4] is 0x7FFC, exactly the four bytes the call is about to
    // push: IP at 0x7FFC and CS at 0x7FFE. The call therefore lands on its own return address.
    reset_machine();
    // 0xFC is the signed displacement -4. The instruction is three bytes long, so the return IP is
    // kCodeIp + 3.
    place_code({0xFF, 0x5E, 0xFC});  // CALL FAR [BP-4]
    hw.cpu.regs[BP] = kStackTop;
    hw.cpu.regs[CS] = 0;
    // Marks the pointer's old contents. If the pointer were read before the pushes, the jump would
    // go to 5555:5555 and the IP and CS checks would fail.
    for (uint32_t i = 0; i < 4; ++i) hw.mem.internal_ram[kStackTop - 4 + i] = 0x55;
    step_once();
    // The pointer read is the pushed return IP and CS.
    EXPECT_EQ(hw.cpu.regs[IP], kCodeIp + 3);
    EXPECT_EQ(hw.cpu.regs[CS], 0x0000);
    // The pushes still count in the usual way: two words below the starting top.
    EXPECT_EQ(hw.cpu.regs[SP], kStackTop - 4);
}

// Unsigned MUL sets ZF on the colour console's chip and clears it on the
// mono console's; every IMUL form sets it on both.
TEST(MulDiv, ZeroFlagOfTheMultipliesByChip) {
    // The unsigned_mul field marks the forms whose ZF depends on the chip.
    struct Form {
        const char* name;
        std::vector<uint8_t> code;
        bool unsigned_mul;
    };
    // The three-operand forms overwrite AX with BX times the immediate, so the starting AX matters
    // only to the first four. The last immediate is stored low byte first, as 0x0300.
    const Form forms[] = {{"MUL BL", {0xF6, 0xE3}, true},         {"MUL BX", {0xF7, 0xE3}, true},
                          {"IMUL BL", {0xF6, 0xEB}, false},       {"IMUL BX", {0xF7, 0xEB}, false},
                          {"IMUL AX,BX,3", {0x6B, 0xC3, 0x03}, false}, {"IMUL AX,BX,300", {0x69, 0xC3, 0x00, 0x03}, false}};
    for (uint8_t mono : {0, 1}) {
        for (const Form& f : forms) {
            SCOPED_TRACE(testing::Message() << f.name << (mono ? " mono" : " colour"));
            reset_machine();
            // Set after reset_machine, so that the reset can't undo the choice of chip.
            hw.cpu.mono_chip = mono;
            place_code(f.code);
            // The products are small and not zero, such as 3 * 5 = 15. They fit the lower half,
            // which keeps CF and OF clear, and a ZF that is set cannot have come from a zero
            // result.
            hw.cpu.regs[AX] = 0x0003;
            hw.cpu.regs[BX] = 0x0005;
            // ZF starts set, so the mono chip's MUL must actively clear it. SF, PF and AF start
            // set as well, and every form has to clear them.
            unpack_flags(hw, kZF | kSF | kPF | kAF);
            step_once();
            // False only for an unsigned MUL on the mono chip.
            const bool zf = !f.unsigned_mul || mono == 0;
            // Compares the whole masked word, so a stray flag fails as well as a wrong ZF. The
            // mask also takes in TF, IF and DF, which are 0 in the word loaded above.
            EXPECT_EQ(pack_flags(hw) & 0x0FD5, zf ? kZF : 0);  // the six arithmetic flags
        }
    }
}

// A 16/8 DIV, an IDIV 16/8 that faults and an AAM 0 give CF and OF as the
// last MUL or IMUL left them, whatever the flags did in between; the other
// divides clear them.
TEST(MulDiv, DividesRepeatTheLastMultiplyCarry) {
    // The ax, dx and cx values are loaded just before the divide runs. The repeats field says
    // whether CF and OF must come from the earlier multiply; where it is false, both must end up
    // clear.
    struct Divide {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t ax, dx, cx;
        bool repeats;
    };
    // IDIV CL appears twice because the fault decides: 100/0 repeats the multiply's carry, but
    // 100/7 completes and clears both flags. The word forms clear them whether they fault or not.
    // AAM takes its divisor from the code byte, so its cx value has no effect.
    const Divide divides[] = {
        {"DIV CL", {0xF6, 0xF1}, 100, 0, 7, true},
        {"DIV CL by 0", {0xF6, 0xF1}, 100, 0, 0, true},
        {"IDIV CL by 0", {0xF6, 0xF9}, 100, 0, 0, true},
        {"IDIV CL", {0xF6, 0xF9}, 100, 0, 7, false},
        {"AAM 0", {0xD4, 0x00}, 100, 0, 0, true},
        {"DIV CX", {0xF7, 0xF1}, 100, 0, 7, false},
        {"IDIV CX by 0", {0xF7, 0xF9}, 100, 0, 0, false},
    };
    // Both values are needed. With a carry, a repeating divide must set the flags again; without
    // one, it must clear the CF that STC has just set.
    for (const bool carry : {false, true}) {
        for (const Divide& d : divides) {
            SCOPED_TRACE(testing::Message() << d.name << (carry ? " after a carrying MUL" : " after a MUL"));
            reset_machine();
            // The rows that divide by zero enter interrupt 0 in the same step, so the flags
            // checked at the end are those seen after the entry.
            hw.mem.internal_ram[2] = 0x00;  // vector 0 at 0000:0400
            hw.mem.internal_ram[1] = 0x04;
            // MUL BL, then STC or CLC (the flags word now says otherwise), then the divide.
            std::vector<uint8_t> code = {0xF6, 0xE3, static_cast<uint8_t>(carry ? 0xF8 : 0xF9)};
            // The divide follows directly in the same stream, so three steps run all three
            // instructions and nothing else comes between the multiply and the divide.
            code.insert(code.end(), d.code.begin(), d.code.end());
            place_code(code);
            // AL decides the carry, with BL at 0x10. 0x40 * 0x10 = 0x0400 spills into AH and sets
            // CF and OF, while 0x02 * 0x10 = 0x0020 fits in AL and clears them.
            hw.cpu.regs[AX] = carry ? 0x0040 : 0x0002;
            hw.cpu.regs[BX] = 0x0010;
            step_once();
            step_once();
            // The operands can't be loaded earlier: the MUL takes its own factor from AL and
            // writes its product over AX.
            hw.cpu.regs[AX] = d.ax;
            hw.cpu.regs[DX] = d.dx;
            hw.cpu.regs[CX] = d.cx;
            step_once();
            // Each wrong source shows up in one of the two passes. After the carrying MUL and CLC,
            // CF is 0 but OF is still 1, so a repeating divide must raise CF and a clearing one
            // must drop OF. After the other MUL and STC, CF is 1, so a divide that leaves CF alone
            // fails.
            const bool expect = d.repeats && carry;
            EXPECT_EQ(flag_cf(hw), expect);
            EXPECT_EQ(flag_of(hw), expect);
        }
    }
}

// The product goes to the register in the reg field and the source comes from rm, so 6B D8 writes
// BX and leaves AX alone. CF and OF report that the signed product does not fit 16 bits: 8000*FFFF
// is -32768 * -1 = 32768, one too many, although the low word 0x8000 is still stored.
TEST(MulDiv, ThreeOperandImul) {
    // 6B sign-extends its one-byte immediate, so FE is -2 and 3 * -2 gives 0xFFFA. The [BX+2] form
    // of 69 moves IP by 5: opcode, ModRM, displacement, then the immediate word.
    run_cases({
        {"6B IMUL AX,BX,1 with BX=FFFF", {0x6B, 0xC3, 0x01}, {{BX, 0xFFFF}}, kCF | kOF | kZF, {},
         {{AX, 0xFFFF}, {BX, 0xFFFF}}, kZF, 3, 3, {}},
        {"69 IMUL AX,BX,0100 overflows", {0x69, 0xC3, 0x00, 0x01}, {{BX, 0x0100}}, 0, {},
         {{AX, 0x0000}}, kCF | kOF | kZF, 3, 4, {}},
        {"69 IMUL AX,BX,FFFF with BX=8000", {0x69, 0xC3, 0xFF, 0xFF}, {{BX, 0x8000}}, kSF | kPF | kAF, {},
         {{AX, 0x8000}}, kCF | kOF | kZF, 3, 4, {}},
        {"6B IMUL AX,[BX],-2", {0x6B, 0x07, 0xFE}, {{BX, kData}}, 0, {{kData, 0x03}, {kData + 1, 0x00}},
         {{AX, 0xFFFA}}, kZF, 4, 3, {}},
        {"69 IMUL AX,[BX+2],0010", {0x69, 0x47, 0x02, 0x10, 0x00}, {{BX, kData}}, 0,
         {{kData + 2, 0x21}, {kData + 3, 0x00}}, {{AX, 0x0210}}, kZF, 4, 5, {}},
        {"6B IMUL BX,AX,3", {0x6B, 0xD8, 0x03}, {{AX, 0x0101}, {BX, 0x5555}}, 0, {},
         {{AX, 0x0101}, {BX, 0x0303}}, kZF, 3, 3, {}},
    });
}

// DAA/DAS choose both adjustments from AL as it was; OF is the overflow of
// new AL - old AL. AAA/AAS set AF, CF and ZF together (SF the opposite),
// clear OF and set PF. AAM and AAD use their immediate byte.
TEST(MulDiv, DecimalAdjust) {
    // DAA 9A needs both adjustments: the low digit is above 9 and AL is above 99, so 0x66 is added
    // and 0x100 leaves AL at 0 with CF set. AAM splits AL alone, ignoring the old AH: 255 by 7 is
    // 36 remainder 3, or 0x2403. AAD takes its flags from the final addition only: 0x1E * 0x10 =
    // 0x1E0 is cut to 0xE0 without setting CF, while 0x80 + 0xF0 = 0x170 does set it.
    run_cases({
        {"DAA 9A", {0x27}, {{AX, 0x009A}}, kOF, {}, {{AX, 0x0000}}, kCF | kAF | kZF | kPF, 10, 1, {}},
        {"DAA 12 with CF and AF", {0x27}, {{AX, 0x0012}}, kCF | kAF, {}, {{AX, 0x0078}}, kCF | kAF | kPF, 10, 1, {}},
        {"DAA 45 unchanged", {0x27}, {{AX, 0x0045}}, kSF | kZF, {}, {{AX, 0x0045}}, 0, 10, 1, {}},
        {"DAA 0F", {0x27}, {{AX, 0x000F}}, 0, {}, {{AX, 0x0015}}, kAF, 10, 1, {}},
        {"DAA 7A sets OF", {0x27}, {{AX, 0x007A}}, 0, {}, {{AX, 0x0080}}, kAF | kOF | kSF, 10, 1, {}},
        {"DAS 00 with AF: no borrow into CF", {0x2F}, {{AX, 0x0000}}, kAF, {}, {{AX, 0x00FA}}, kAF | kSF | kPF, 11,
         1, {}},
        {"DAS 1F", {0x2F}, {{AX, 0x001F}}, 0, {}, {{AX, 0x0019}}, kAF, 11, 1, {}},
        {"DAS 80 with AF sets OF", {0x2F}, {{AX, 0x0080}}, kAF, {}, {{AX, 0x007A}}, kAF | kOF, 11, 1, {}},
        {"AAA 0B", {0x37}, {{AX, 0x010B}}, kSF | kOF, {}, {{AX, 0x0201}}, kZF | kPF | kAF | kCF, 9, 1, {}},
        {"AAA 35 sets SF", {0x37}, {{AX, 0x0035}}, kCF | kZF | kOF, {}, {{AX, 0x0005}}, kSF | kPF, 9, 1, {}},
        {"AAS 02 with AF", {0x3F}, {{AX, 0x0302}}, kAF, {}, {{AX, 0x020C}}, kAF | kCF | kZF | kPF, 9, 1, {}},
        {"AAS 09 clears AF and CF", {0x3F}, {{AX, 0x0309}}, kCF, {}, {{AX, 0x0309}}, kSF | kPF, 9, 1, {}},
        {"AAM 20", {0xD4, 0x0A}, {{AX, 0x0014}}, kCF | kAF | kOF | kSF, {}, {{AX, 0x0200}}, kZF | kPF, 16, 2, {}},
        {"AAM 16 divides by its immediate", {0xD4, 0x10}, {{AX, 0x0023}}, 0, {}, {{AX, 0x0203}}, kPF, 16, 2, {}},
        {"AAM 0", {0xD4, 0x0A}, {{AX, 0xFF00}}, 0, {}, {{AX, 0x0000}}, kZF | kPF, 16, 2, {}},
        {"AAM FF", {0xD4, 0x0A}, {{AX, 0x00FF}}, 0, {}, {{AX, 0x1905}}, kPF, 16, 2, {}},
        {"AAM FF by 7", {0xD4, 0x07}, {{AX, 0x00FF}}, 0, {}, {{AX, 0x2403}}, kPF, 16, 2, {}},
        // AAM 0 is a divide fault: AX kept, ZF set while AL is below 0x40.
        {"AAM 0 by 0 faults, AL 3F sets ZF", {0xD4, 0x00}, {{AX, 0x123F}}, kSF | kPF | kAF, kVector0,
         {{AX, 0x123F}, {SP, 0x7FFA}}, kZF, 16 + 32, 0, kReturnTo102, 0x0400},
        {"AAM 0 by 0 faults, AL 40 clears ZF", {0xD4, 0x00}, {{AX, 0x1240}}, kZF, kVector0,
         {{AX, 0x1240}, {SP, 0x7FFA}}, 0, 16 + 32, 0, kReturnTo102, 0x0400},
        {"AAD 2,5: the flags of the addition", {0xD5, 0x0A}, {{AX, 0x0205}}, kCF | kAF | kOF, {}, {{AX, 0x0019}},
         0, 6, 2, {}},
        {"AAD multiplies by its immediate", {0xD5, 0x10}, {{AX, 0x1E00}}, 0, {}, {{AX, 0x00E0}}, kSF, 6, 2, {}},
        {"AAD to 80: OF and AF of 78 + 08", {0xD5, 0x0A}, {{AX, 0x0C08}}, 0, {}, {{AX, 0x0080}}, kAF | kOF | kSF, 6,
         2, {}},
        {"AAD carry out of the addition", {0xD5, 0x01}, {{AX, 0x80F0}}, 0, {}, {{AX, 0x0070}}, kCF | kOF, 6, 2, {}},
    });
}

// None of these instructions changes a flag, so every row expects its starting flags back. SALC
// with CF clear sets AL to 0 yet must only keep the ZF it was given, and with CF set it fills AL
// with FF without raising SF.
TEST(MulDiv, SignExtensionAndSalc) {
    // Old contents are chosen so that a missing write shows: AH starts as 0x12 and must become FF
    // or 00 after CBW, and DX starts as 0x1234 before CWD. For SALC the same 0x12 in AH must
    // survive, because only AL is written.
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
