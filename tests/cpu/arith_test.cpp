// Two-operand arithmetic and logic, group 1, TEST, INC/DEC of word registers.
#include <array>

#include "support/test_core.h"
#include "case_table.h"

namespace volarion::cpu::test {
namespace {

// Checks arithmetic and logic instructions by running them one at a time on the shared machine hw
// and comparing results, flags, cycle counts and code length. The first test hands a table of rows
// to run_cases. The others go through the steps by hand: reset_machine, then code, flags,
// registers and memory, then step_once, whose return value is the cycle count, and last the reads
// of hw. Setup has to follow the reset and precede the step. Memory operands mostly sit at kData,
// which two rows also spell out as the displacement bytes 00 20, so the constant and those bytes
// must change together.
constexpr uint32_t kData = 0x2000;

// The carry rows pin down that the carry in is not folded into the second operand first. For ADC
// AL,7F with AL=00 and CF=1 the sum is 80, a positive pair giving a negative result, so OF is set;
// folding 7F+1 into 80 beforehand would make it 00+80, which does not overflow. Likewise 05+FF+1
// is 105, which needs CF and AF although AL ends as it began.
TEST(Arith, FlagRules) {
    // A row reads: name, code bytes, registers before, flags before, memory before, registers
    // after, flags after, cycles, instruction length, memory after. Rows for CMP and TEST on
    // memory list the old bytes again as memory after, which shows that nothing was written.
    run_cases({
        {"ADD AL,1 with AL=7F", {0x04, 0x01}, {{AX, 0x007F}}, 0, {},
         {{AX, 0x0080}}, kOF | kSF | kAF, 1, 2, {}},
        {"SUB AL,1 with AL=00", {0x2C, 0x01}, {{AX, 0x0000}}, 0, {},
         {{AX, 0x00FF}}, kCF | kSF | kAF | kPF, 1, 2, {}},
        // ADC and SBB take OF and AF from both operands and the carry in.
        {"ADC AL,FF with AL=05 CF=1", {0x14, 0xFF}, {{AX, 0x0005}}, kCF, {},
         {{AX, 0x0005}}, kCF | kPF | kAF, 1, 2, {}},
        {"ADC AL,7F with AL=00 CF=1 overflows", {0x14, 0x7F}, {{AX, 0x0000}}, kCF, {},
         {{AX, 0x0080}}, kSF | kOF | kAF, 1, 2, {}},
        {"ADC AL,7F with AL=03 CF=1 overflows", {0x14, 0x7F}, {{AX, 0x0003}}, kCF, {},
         {{AX, 0x0083}}, kSF | kOF | kAF, 1, 2, {}},
        {"ADC AL,7F with AL=94 CF=1 does not overflow", {0x14, 0x7F}, {{AX, 0x0094}}, kCF | kOF, {},
         {{AX, 0x0014}}, kCF | kAF | kPF, 1, 2, {}},
        {"ADC AL,0F with AL=00 CF=1 sets AF", {0x14, 0x0F}, {{AX, 0x0000}}, kCF, {},
         {{AX, 0x0010}}, kAF, 1, 2, {}},
        {"ADC AX,7FFF with AX=0000 CF=1 overflows", {0x15, 0xFF, 0x7F}, {{AX, 0x0000}}, kCF, {},
         {{AX, 0x8000}}, kSF | kOF | kAF | kPF, 1, 3, {}},
        {"SBB AL,FF with AL=05 CF=1", {0x1C, 0xFF}, {{AX, 0x0005}}, kCF, {},
         {{AX, 0x0005}}, kCF | kPF | kAF, 1, 2, {}},
        {"SBB AL,7F with AL=0D CF=1 does not overflow", {0x1C, 0x7F}, {{AX, 0x000D}}, kCF | kOF, {},
         {{AX, 0x008D}}, kCF | kSF | kAF | kPF, 1, 2, {}},
        {"SBB AL,7F with AL=FA CF=1 overflows", {0x1C, 0x7F}, {{AX, 0x00FA}}, kCF, {},
         {{AX, 0x007A}}, kOF | kAF, 1, 2, {}},
        {"SBB AX,7FFF with AX=FFFA CF=1 overflows", {0x1D, 0xFF, 0x7F}, {{AX, 0xFFFA}}, kCF, {},
         {{AX, 0x7FFA}}, kOF | kAF | kPF, 1, 3, {}},
        {"CMP AX,0000 with AX=FFFF", {0x3D, 0x00, 0x00}, {{AX, 0xFFFF}}, kZF | kOF | kCF, {},
         {{AX, 0xFFFF}}, kSF | kPF, 1, 3, {}},
        {"XOR AX,AX clears CF OF AF", {0x31, 0xC0}, {{AX, 0x1234}}, kCF | kOF | kAF | kSF, {},
         {{AX, 0x0000}}, kZF | kPF, 1, 2, {}},
        {"TEST AL,80 with AL=80", {0xA8, 0x80}, {{AX, 0x0080}}, kCF | kOF | kAF | kZF, {},
         {{AX, 0x0080}}, kSF, 1, 2, {}},
        {"TEST AL,00", {0xA8, 0x00}, {{AX, 0x00FF}}, 0, {}, {{AX, 0x00FF}}, kZF | kPF, 1, 2, {}},
        {"TEST AX,8000 takes SF from bit 15", {0xA9, 0x00, 0x80}, {{AX, 0x8001}}, 0, {},
         {{AX, 0x8001}}, kSF | kPF, 1, 3, {}},
        {"TEST BL,AL", {0x84, 0xC3}, {{AX, 0x000F}, {BX, 0x00F0}}, kCF, {},
         {{AX, 0x000F}, {BX, 0x00F0}}, kZF | kPF, 1, 2, {}},
        {"TEST [BX],AX reads memory, writes nothing", {0x85, 0x07}, {{AX, 0xFF00}, {BX, kData}}, 0,
         {{kData, 0x00}, {kData + 1, 0x80}}, {{AX, 0xFF00}}, kSF | kPF, 2, 2, {{kData + 1, 0x80}}},
        {"INC AX with AX=7FFF keeps CF", {0x40}, {{AX, 0x7FFF}}, kCF, {},
         {{AX, 0x8000}}, kCF | kOF | kAF | kSF | kPF, 1, 1, {}},
        {"DEC SP with SP=0000", {0x4C}, {{SP, 0x0000}}, 0, {},
         {{SP, 0xFFFF}}, kAF | kSF | kPF, 1, 1, {}},
        {"DEC DI with DI=8000 overflows", {0x4F}, {{DI, 0x8000}}, kCF, {},
         {{DI, 0x7FFF}}, kCF | kOF | kAF | kPF, 1, 1, {}},
        {"INC SI with SI=FFFF", {0x46}, {{SI, 0xFFFF}}, 0, {},
         {{SI, 0x0000}}, kZF | kAF | kPF, 1, 1, {}},
        {"ADC AX,BX carries out of FFFF", {0x11, 0xD8}, {{AX, 0xFFFF}, {BX, 0x0000}}, kCF, {},
         {{AX, 0x0000}}, kCF | kZF | kAF | kPF, 1, 2, {}},
        {"SBB AX,BX borrows into FFFF", {0x19, 0xD8}, {{AX, 0x0000}, {BX, 0x0000}}, kCF, {},
         {{AX, 0xFFFF}}, kCF | kSF | kAF | kPF, 1, 2, {}},
        {"SUB AX,BX word overflow", {0x29, 0xD8}, {{AX, 0x8000}, {BX, 0x0001}}, 0, {},
         {{AX, 0x7FFF}}, kOF | kAF | kPF, 1, 2, {}},
        {"83 /0 FF adds FFFF to BX", {0x83, 0xC3, 0xFF}, {{BX, 0x0005}}, 0, {},
         {{BX, 0x0004}}, kCF | kAF, 1, 3, {}},
        {"83 /0 FF to word memory", {0x83, 0x07, 0xFF}, {{BX, kData}}, 0, {{kData, 0x10}, {kData + 1, 0x00}},
         {}, kCF | kPF, 3, 3, {{kData, 0x0F}, {kData + 1, 0x00}}},
        {"81 /0 word [d16], imm16 after the displacement", {0x81, 0x06, 0x00, 0x20, 0x34, 0x12}, {}, 0,
         {{kData, 0x01}, {kData + 1, 0x01}}, {}, kPF, 3, 6, {{kData, 0x35}, {kData + 1, 0x13}}},
        {"80 /7 CMP memory costs 3", {0x80, 0x3F, 0x05}, {{BX, kData}}, 0, {{kData, 0x05}},
         {}, kZF | kPF, 3, 3, {{kData, 0x05}}},
        {"38 CMP memory,reg costs 2", {0x38, 0x07}, {{AX, 0x0005}, {BX, kData}}, 0, {{kData, 0x05}},
         {}, kZF | kPF, 2, 2, {{kData, 0x05}}},
        {"82 behaves as 80", {0x82, 0xC0, 0x01}, {{AX, 0x007F}}, 0, {},
         {{AX, 0x0080}}, kOF | kSF | kAF, 1, 3, {}},
        {"ADD [BX+d8],AL", {0x00, 0x47, 0x10}, {{AX, 0x0020}, {BX, kData}}, 0, {{kData + 0x10, 0x10}},
         {{AX, 0x0020}}, kPF, 3, 3, {{kData + 0x10, 0x30}}},
        {"ADD AL,[BX] leaves memory", {0x02, 0x07}, {{AX, 0x0020}, {BX, kData}}, 0, {{kData, 0x10}},
         {{AX, 0x0030}}, kPF, 2, 2, {{kData, 0x10}}},
        {"SUB AX,[d16]", {0x2B, 0x06, 0x00, 0x20}, {{AX, 0x0100}}, 0, {{kData, 0x01}, {kData + 1, 0x00}},
         {{AX, 0x00FF}}, kAF | kPF, 2, 4, {}},
        {"AND AX,0FF0", {0x25, 0xF0, 0x0F}, {{AX, 0x1234}}, kCF | kOF | kAF, {},
         {{AX, 0x0230}}, kPF, 1, 3, {}},
        {"ADD AH,CH uses the high halves", {0x02, 0xE5}, {{AX, 0x1001}, {CX, 0x2002}}, 0, {},
         {{AX, 0x3001}, {CX, 0x2002}}, kPF, 1, 2, {}},
        // The high byte comes from linear 0x10000 (unmapped bank 1, reads FF,
        // drops the write), not from offset 0 of bank 0.
        {"word at the end of bank 0 continues into bank 1", {0x01, 0x07}, {{AX, 0x0001}, {BX, 0xFFFF}}, 0,
         {{0xFFFF, 0xFF}, {0x0000, 0x55}}, {}, kCF | kZF | kAF | kPF, 3, 2, {{0xFFFF, 0x00}, {0x0000, 0x55}}},
    });
}

// Every operation through every one of its six encodings, plus the memory
// forms, for one pair of operands: d = 0x1234 / 0x34, s = 0x00FF / 0xFF, CF 1.
TEST(Arith, EveryOpcodeIsWiredToItsOperationAndForm) {
    // Indexed by operation: ADD, OR, ADC, SBB, AND, SUB, XOR, CMP. ADC is 1234+00FF+1 = 1334 and
    // SBB is 1234-00FF-1 = 1134; CMP keeps the destination, hence 1234. All eight values differ,
    // so a word form wired to the wrong operation shows up in its result.
    constexpr std::array<uint16_t, 8> kWord = {0x1333, 0x12FF, 0x1334, 0x1134, 0x0034, 0x1135, 0x12CB, 0x1234};
    constexpr std::array<bool, 8> kWordCarry = {false, false, false, false, false, false, false, false};
    // With bytes, ADC, SBB, AND and CMP all leave 34: 34+FF+1 is 134, and 34-FF-1 borrows and
    // wraps back to 34. The carry table separates AND from the other three, and the word forms
    // separate the rest.
    constexpr std::array<uint8_t, 8> kByte = {0x33, 0xFF, 0x34, 0x34, 0x34, 0x35, 0xCB, 0x34};
    constexpr std::array<bool, 8> kByteCarry = {true, false, true, true, false, true, false, true};
    for (int op = 0; op < 8; ++op) {
        // Each operation owns a block of eight opcodes, of which the first six are its encodings.
        // SUB is operation 5, so its block starts at 0x28 and the forms use 0x28 to 0x2D.
        const uint8_t base = static_cast<uint8_t>(op * 8);
        // CMP discards its result, so with a memory operand on the left it skips the write and
        // takes 2 cycles instead of 3.
        const bool cmp = op == 7;
        struct Form {
            std::vector<uint8_t> code;
            bool word;
            bool memory;  // rm operand at [BX]
            // Matters only together with memory: it tells whether [BX] is the destination or just
            // the source.
            bool dest_is_rm;
            int cycles;
        };
        // Operand byte C8 names CX as reg and AX as rm, while C1 swaps them, so both directions
        // still compute AX op= CX. The +4 and +5 forms have no operand byte and take the immediate
        // directly, low byte first.
        const Form forms[] = {
            {{base, 0xC8}, false, false, true, 1},                           // AL op= CL
            {{static_cast<uint8_t>(base + 1), 0xC8}, true, false, true, 1},  // AX op= CX
            {{static_cast<uint8_t>(base + 2), 0xC1}, false, false, false, 1},
            {{static_cast<uint8_t>(base + 3), 0xC1}, true, false, false, 1},
            {{static_cast<uint8_t>(base + 4), 0xFF}, false, false, false, 1},
            {{static_cast<uint8_t>(base + 5), 0xFF, 0x00}, true, false, false, 1},
            {{base, 0x0F}, false, true, true, cmp ? 2 : 3},  // [BX] op= CL
            {{static_cast<uint8_t>(base + 1), 0x0F}, true, true, true, cmp ? 2 : 3},
            {{static_cast<uint8_t>(base + 2), 0x07}, false, true, false, 2},  // AL op= [BX]
            {{static_cast<uint8_t>(base + 3), 0x07}, true, true, false, 2},
        };
        for (size_t f = 0; f < std::size(forms); ++f) {
            const Form& form = forms[f];
            SCOPED_TRACE(testing::Message() << "op " << op << " form " << f);
            reset_machine();
            place_code(form.code);
            // A set carry makes ADC and SBB differ from ADD and SUB, and lets the carry check
            // prove that OR, AND and XOR clear it.
            unpack_flags(hw, kCF);
            const bool d_in_memory = form.memory && form.dest_is_rm;
            hw.cpu.regs[BX] = kData;
            if (form.word) {
                // AX is 0 when the destination is in memory, so 0x1234 then exists only at kData
                // and cannot be picked up from the register by mistake.
                hw.cpu.regs[AX] = d_in_memory ? 0 : 0x1234;
                hw.cpu.regs[CX] = 0x00FF;
                hw.mem.internal_ram[kData] = d_in_memory ? 0x34 : 0xFF;
                hw.mem.internal_ram[kData + 1] = d_in_memory ? 0x12 : 0x00;
            } else {
                hw.cpu.regs[AX] = d_in_memory ? 0 : 0x0034;
                hw.cpu.regs[CX] = 0x00FF;
                hw.mem.internal_ram[kData] = d_in_memory ? 0x34 : 0xFF;
            }
            EXPECT_EQ(step_once(), form.cycles);
            EXPECT_EQ(hw.cpu.regs[IP], kCodeIp + form.code.size());
            const bool carry = form.word ? kWordCarry[op] : kByteCarry[op];
            EXPECT_EQ((pack_flags(hw) & kCF) != 0, carry);
            if (form.word) {
                const uint16_t got = d_in_memory ? read_ram_word(kData) : hw.cpu.regs[AX];
                EXPECT_EQ(got, kWord[op]);
            } else {
                const uint8_t got = d_in_memory ? hw.mem.internal_ram[kData] : static_cast<uint8_t>(hw.cpu.regs[AX]);
                EXPECT_EQ(got, kByte[op]);
            }
            // The source register must survive; a form with its direction reversed would write CX
            // instead of AX.
            EXPECT_EQ(hw.cpu.regs[CX], 0x00FF);
        }
    }
}

// Group 1 selects the operation by the reg field, every one costing 3 with
// a memory operand.
TEST(Arith, Group1OperationsByRegField) {
    // Same operands and carry as the word forms above, so the same results, now reached through
    // opcode 81.
    constexpr std::array<uint16_t, 8> kResult = {0x1333, 0x12FF, 0x1334, 0x1134, 0x0034, 0x1135, 0x12CB, 0x1234};
    // CMP has the flags of SUB: PF comes from the discarded difference 1135, whose low byte 35 has
    // four bits set, not from the 34 left in memory. No entry has CF, so the carry set beforehand
    // must be gone in every case.
    constexpr std::array<uint16_t, 8> kFlags = {kAF | kPF, kPF, kAF, kAF, 0, kAF | kPF, 0, kAF | kPF};
    for (int op = 0; op < 8; ++op) {
        SCOPED_TRACE(testing::Message() << "81 /" << op);
        reset_machine();
        // The operation goes into bits 3 to 5 of the operand byte, with rm 7 for [BX]; operation 5
        // gives 2F.
        const uint8_t m = static_cast<uint8_t>(0x07 | (op << 3));  // [BX]
        place_code({0x81, m, 0xFF, 0x00});
        unpack_flags(hw, kCF);
        hw.cpu.regs[BX] = kData;
        hw.mem.internal_ram[kData] = 0x34;
        hw.mem.internal_ram[kData + 1] = 0x12;
        EXPECT_EQ(step_once(), 3);
        EXPECT_EQ(hw.cpu.regs[IP], kCodeIp + 4);
        EXPECT_EQ(read_ram_word(kData), kResult[op]);
        EXPECT_EQ(pack_flags(hw), kFlags[op] | kFixedFlagBits);
    }
}

// Writes to a ROM bank are dropped after the flags are set.
TEST(Arith, AddToRomOperandSetsFlagsOnly) {
    static uint8_t rom[core::kBankSize];
    // 7F is chosen because adding 1 gives 80, which sets OF, SF and AF, and because a write that
    // got through would change the byte visibly.
    for (auto& b : rom) b = 0x7F;
    reset_machine();
    hw.mem.bank_base[2] = rom;
    place_code({0x00, 0x07});  // ADD [BX],AL
    // Segment 2000 with offset 0010 forms linear address 20010, which is byte 10 of bank 2, the
    // bank just pointed at rom.
    hw.cpu.regs[DS] = 0x2000;
    hw.cpu.regs[BX] = 0x0010;
    hw.cpu.regs[AX] = 0x0001;
    // The dropped write still costs its cycle, the same 3 as for RAM.
    EXPECT_EQ(step_once(), 3);
    EXPECT_EQ(rom[0x10], 0x7F);
    EXPECT_EQ(pack_flags(hw), kFixedFlagBits | kOF | kSF | kAF);
    // hw outlives this test, so bank 2 is detached from the array again. The checks above are
    // EXPECT, not ASSERT, so a failing one still lets this line run.
    hw.mem.bank_base[2] = hw.mem.unmapped_bank;
}

}  // namespace
}  // namespace volarion::cpu::test
