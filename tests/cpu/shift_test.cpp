// Group 2 rotates and shifts: by 1 (D0, D1), by CL (D2, D3), by imm8 (C0, C1).
#include "case_table.h"

namespace volarion::cpu::test {
namespace {

// The same number serves twice in the rows below, as the offset loaded into BX and as the address
// in the memory lists, so the two must refer to the same byte. With BX = 0x2000 and a displacement
// of 4, the word operand is listed as the bytes 0x2004 and 0x2005, low byte first.
constexpr uint32_t kData = 0x2000;

// OF follows one rule per direction. Going left it is the new CF XOR the result's top bit: ROL of
// 8001 gives 0003 with CF 1 and top bit 0, so OF is set. Going right it is the XOR of the result's
// two top bits: SHR of 81 gives 40, so OF is set, while SAR copies the sign into both and clears
// it. Rotates leave SF, ZF and PF as they were, which is why RCL of 8000 yields 0 without ZF.
TEST(Shift, ByOne) {
    // A row reads: name, code bytes, registers before, flags before, memory before, registers
    // after, flags after, cost, instruction length, memory after. Starting flags often hold the
    // opposite of the expected ones, so that a flag left untouched shows up as a failure. The
    // register forms cost 1 and the memory forms 3.
    run_cases({
        {"SHL AL,1 80: AF cleared", {0xD0, 0xE0}, {{AX, 0x0080}}, kAF, {}, {{AX, 0x0000}}, kCF | kOF | kZF | kPF, 1, 2, {}},
        {"SHR AL,1 81", {0xD0, 0xE8}, {{AX, 0x0081}}, 0, {}, {{AX, 0x0040}}, kCF | kOF, 1, 2, {}},
        {"SAR AL,1 80 clears AF and OF", {0xD0, 0xF8}, {{AX, 0x0080}}, kAF | kOF | kCF, {},
         {{AX, 0x00C0}}, kSF | kPF, 1, 2, {}},
        {"SAR AL,1 01: CF from bit 0", {0xD0, 0xF8}, {{AX, 0x0001}}, 0, {}, {{AX, 0x0000}}, kCF | kZF | kPF, 1, 2, {}},
        {"SAR AX,1 8000 clears OF and AF", {0xD1, 0xF8}, {{AX, 0x8000}}, kOF | kAF, {}, {{AX, 0xC000}}, kSF | kPF, 1, 2, {}},
        {"ROL AX,1 8001", {0xD1, 0xC0}, {{AX, 0x8001}}, 0, {}, {{AX, 0x0003}}, kCF | kOF, 1, 2, {}},
        {"ROR AL,1 01", {0xD0, 0xC8}, {{AX, 0x0001}}, 0, {}, {{AX, 0x0080}}, kCF | kOF, 1, 2, {}},
        {"RCL AX,1 8000 CF 0 leaves ZF", {0xD1, 0xD0}, {{AX, 0x8000}}, 0, {}, {{AX, 0x0000}}, kCF | kOF, 1, 2, {}},
        {"RCR AL,1 01 CF 1", {0xD0, 0xD8}, {{AX, 0x0001}}, kCF, {}, {{AX, 0x0080}}, kCF | kOF, 1, 2, {}},
        {"RCL BH,1 takes CF in at bit 0", {0xD0, 0xD7}, {{BX, 0x4000}}, kCF | kSF, {},
         {{BX, 0x8100}}, kSF | kOF, 1, 2, {}},
        {"ROL byte [BX],1", {0xD0, 0x07}, {{BX, kData}}, 0, {{kData, 0x80}}, {}, kCF | kOF, 3, 2, {{kData, 0x01}}},
        {"SHR word [BX+d8],1", {0xD1, 0x6F, 0x04}, {{BX, kData}}, 0, {{kData + 4, 0x02}, {kData + 5, 0x80}},
         {}, kOF, 3, 3, {{kData + 4, 0x01}, {kData + 5, 0x40}}},
        {"operation 6 clears the operand, keeps the flags", {0xD0, 0xF0}, {{AX, 0x1281}}, kCF | kZF, {},
         {{AX, 0x1200}}, kCF | kZF, 1, 2, {}},
        {"operation 6 on memory costs 3", {0xD1, 0x37}, {{BX, kData}}, kSF, {{kData, 0x81}, {kData + 1, 0x02}}, {},
         kSF, 3, 2, {{kData, 0x00}, {kData + 1, 0x00}}},
    });
}

// The count is cut to 5 bits but not to the operand width, so 9, 17 or 20 still shift that many
// places: SHL AX,16 moves bit 0 into CF, and SHL AX,17 leaves CF 0. RCL and RCR turn through CF, a
// ring of 9 bits for a byte, so 9 steps restore both AL and CF. The OF rules of the one-bit forms
// hold for larger counts too: SHR of 8000 by 2 gives 2000, whose two top bits are equal, so OF is
// clear.
TEST(Shift, ByCount) {
    // Cost is flat whatever the count: 3 for a register and 5 for memory, even when the masked
    // count is 0. Mind the bases in the names: "by 20" is decimal and survives the mask, but
    // "CL=20" is 0x20 and becomes 0.
    run_cases({
        {"SAR AX,CL 8000 by 20", {0xD3, 0xF8}, {{AX, 0x8000}, {CX, 20}}, kOF, {},
         {{AX, 0xFFFF}}, kCF | kSF | kPF, 3, 2, {}},
        {"SHR AX,CL by 20", {0xD3, 0xE8}, {{AX, 0xFFFF}, {CX, 20}}, kOF | kCF, {},
         {{AX, 0x0000}}, kZF | kPF, 3, 2, {}},
        // A count of 0 keeps CF; a shift still sets OF, SF, ZF and PF and clears AF.
        {"D2 with CL=20 is count 0", {0xD2, 0xE0}, {{AX, 0x0055}, {CX, 0x0020}}, kCF | kZF | kAF, {},
         {{AX, 0x0055}}, kCF | kOF | kPF, 3, 2, {}},
        {"D2 count 0 on memory costs 5", {0xD2, 0x27}, {{BX, kData}, {CX, 0x0020}}, kOF, {{kData, 0x55}},
         {}, kPF, 5, 2, {{kData, 0x55}}},
        {"ROL AL,CL by 9 equals one rotation", {0xD2, 0xC0}, {{AX, 0x0081}, {CX, 9}}, kOF | kZF, {},
         {{AX, 0x0003}}, kOF | kZF | kCF, 3, 2, {}},
        {"ROL AL,CL by 9: OF is CF XOR the top bit", {0xD2, 0xC0}, {{AX, 0x0081}, {CX, 9}}, 0, {},
         {{AX, 0x0003}}, kCF | kOF, 3, 2, {}},
        {"RCL AL,CL by 9 with CF 0 is identity", {0xD2, 0xD0}, {{AX, 0x00A5}, {CX, 9}}, 0, {},
         {{AX, 0x00A5}}, kOF, 3, 2, {}},
        {"RCL AL,CL by 9 with CF 1 is identity", {0xD2, 0xD0}, {{AX, 0x00A5}, {CX, 9}}, kCF, {},
         {{AX, 0x00A5}}, kCF, 3, 2, {}},
        {"RCR AL,CL by 9 with CF 1 is identity", {0xD2, 0xD8}, {{AX, 0x0000}, {CX, 9}}, kCF, {},
         {{AX, 0x0000}}, kCF, 3, 2, {}},
        {"ROR AL,CL by 3", {0xD2, 0xC8}, {{AX, 0x0001}, {CX, 3}}, kCF, {}, {{AX, 0x0020}}, 0, 3, 2, {}},
        {"RCR AX,CL by 2", {0xD3, 0xD8}, {{AX, 0x0003}, {CX, 2}}, 0, {}, {{AX, 0x8000}}, kCF | kOF, 3, 2, {}},
        {"ROL AX,CL by 17", {0xD3, 0xC0}, {{AX, 0x8001}, {CX, 17}}, 0, {}, {{AX, 0x0003}}, kCF | kOF, 3, 2, {}},
        {"ROL word [BX],CL by 4", {0xD3, 0x07}, {{BX, kData}, {CX, 4}}, 0, {{kData, 0x34}, {kData + 1, 0x12}},
         {}, kCF | kOF, 5, 2, {{kData, 0x41}, {kData + 1, 0x23}}},
        {"SHL byte [BX],CL by 3: no per-bit cost", {0xD2, 0x27}, {{BX, kData}, {CX, 3}}, 0, {{kData, 0x21}},
         {}, kCF | kOF, 5, 2, {{kData, 0x08}}},
        {"SAR AL,CL by 9", {0xD2, 0xF8}, {{AX, 0x0040}, {CX, 9}}, kCF, {}, {{AX, 0x0000}}, kZF | kPF, 3, 2, {}},
        {"SAR AL,CL by 1 clears OF and AF", {0xD2, 0xF8}, {{AX, 0x0081}, {CX, 1}}, kAF | kOF, {},
         {{AX, 0x00C0}}, kCF | kSF | kPF, 3, 2, {}},
        {"SHR AL,CL by 8", {0xD2, 0xE8}, {{AX, 0x0080}, {CX, 8}}, 0, {}, {{AX, 0x0000}}, kCF | kZF | kPF, 3, 2, {}},
        {"SHL AL,CL by 8", {0xD2, 0xE0}, {{AX, 0x0001}, {CX, 8}}, 0, {}, {{AX, 0x0000}}, kCF | kOF | kZF | kPF, 3,
         2, {}},
        {"SHL AL,CL by 9", {0xD2, 0xE0}, {{AX, 0x00FF}, {CX, 9}}, kCF, {}, {{AX, 0x0000}}, kZF | kPF, 3, 2, {}},
        {"SHR AX,CL by 1 sets OF from the old top bit", {0xD3, 0xE8}, {{AX, 0x8000}, {CX, 1}}, 0, {},
         {{AX, 0x4000}}, kOF | kPF, 3, 2, {}},
        {"SHR AX,CL by 2 clears OF", {0xD3, 0xE8}, {{AX, 0x8000}, {CX, 2}}, kOF, {},
         {{AX, 0x2000}}, kPF, 3, 2, {}},
        {"ROL AL,CL by 1 sets OF: top bit XOR CF", {0xD2, 0xC0}, {{AX, 0x0040}, {CX, 1}}, 0, {},
         {{AX, 0x0080}}, kOF, 3, 2, {}},
        {"RCR AL,CL by 1 sets OF: two top bits XOR", {0xD2, 0xD8}, {{AX, 0x0080}, {CX, 1}}, kCF | kOF, {},
         {{AX, 0x00C0}}, 0, 3, 2, {}},
        {"RCL AX,1 by immediate clears OF", {0xC1, 0xD0, 0x01}, {{AX, 0xC000}}, kOF, {},
         {{AX, 0x8000}}, kCF, 3, 3, {}},
        {"operation 6 by CL", {0xD2, 0xF0}, {{AX, 0x0081}, {CX, 5}}, kOF, {}, {{AX, 0x0000}}, kOF, 3, 2, {}},
        {"SHL AX,16 gives CF from bit 0", {0xC1, 0xE0, 0x10}, {{AX, 0x0001}}, kOF, {},
         {{AX, 0x0000}}, kOF | kCF | kZF | kPF, 3, 3, {}},
        {"SHL AX,17 gives CF 0", {0xC1, 0xE0, 0x11}, {{AX, 0xFFFF}}, kCF, {}, {{AX, 0x0000}}, kZF | kPF, 3, 3, {}},
        {"C0 count masked to 5 bits, a count of 1 sets OF", {0xC0, 0xE0, 0x21}, {{AX, 0x0040}}, 0, {},
         {{AX, 0x0080}}, kOF | kSF, 3, 3, {}},
        {"C0 count 0 costs 3, OF from CF and the top bit", {0xC0, 0xC0, 0x20}, {{AX, 0x0081}}, kZF, {},
         {{AX, 0x0081}}, kZF | kOF, 3, 3, {}},
        {"C0 rotate has no per-bit cost", {0xC0, 0xC0, 0x05}, {{AX, 0x0001}}, kCF, {}, {{AX, 0x0020}}, 0, 3, 3, {}},
        {"C0 SHL [BX+2],4: count after displacement", {0xC0, 0x67, 0x02, 0x04}, {{BX, kData}}, 0,
         {{kData + 2, 0x1F}}, {}, kCF | kSF | kPF, 5, 4, {{kData + 2, 0xF0}}},
        {"SAR AX,15", {0xC1, 0xF8, 0x0F}, {{AX, 0x4000}}, 0, {}, {{AX, 0x0000}}, kCF | kZF | kPF, 3, 3, {}},
        {"C1 operation 6 on memory costs 5", {0xC1, 0x37, 0x03}, {{BX, kData}}, 0, {{kData, 0x81}}, {}, 0, 5, 3,
         {{kData, 0x00}}},
    });
}

}  // namespace
}  // namespace volarion::cpu::test
