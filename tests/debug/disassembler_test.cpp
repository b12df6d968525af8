// The disassembler: a table of encodings with the line each gives, and the
// round trip through NASM: every line, over every opcode and ModRM byte and
// the prefixes, assembles back into the bytes it came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/runner.h"
#include "volarion/debug.h"

namespace {

using volarion::debug::disassemble;
using volarion::debug::Disassembly;

// A row gives one instruction's bytes and the whole line() text expected for them. The same rows
// feed the reassembly test below, so each line must also be valid NASM source. NASM ignores what
// follows a semicolon, which lets the db rows keep their mnemonic beside the raw bytes.
struct Case {
    // One whole instruction with its prefixes and nothing after it, because the table test
    // compares the decoded length with this size.
    std::vector<uint8_t> bytes;
    // Compared in full, so spacing and number format count too. The word "truncated" in it turns
    // the length check off.
    const char* line;
};

// Decoded at F000:8000.
const Case kCases[] = {
    // ALU groups: the r/m-destination form, the direction bit on a register
    // pair (NASM writes the other form), the accumulator and immediate forms.
    {{0x00, 0xD8}, "add al, bl"},
    {{0x02, 0xC3}, "db 0x2, 0xc3 ; add al, bl"},
    {{0x01, 0x47, 0x05}, "add [bx+0x5], ax"},
    {{0x2B, 0x46, 0x00}, "sub ax, [bp+0x0]"},
    {{0x33, 0x40, 0x00}, "xor ax, [byte bx+si+0x0]"},
    {{0x8B, 0x87, 0x05, 0x00}, "mov ax, [word bx+0x5]"},
    {{0x8B, 0x87, 0x00, 0x80}, "mov ax, [bx-0x8000]"},
    {{0x04, 0x12}, "add al, 0x12"},
    {{0x05, 0x05, 0x00}, "add ax, strict word 0x5"},
    {{0x3D, 0x34, 0x12}, "cmp ax, 0x1234"},
    {{0x80, 0xC0, 0x05}, "db 0x80, 0xc0, 0x5 ; add al, 0x5"},
    {{0x80, 0x3F, 0x05}, "cmp byte [bx], 0x5"},
    {{0x81, 0xC3, 0x05, 0x00}, "add bx, strict word 0x5"},
    {{0x81, 0xC3, 0x34, 0x12}, "add bx, 0x1234"},
    {{0x82, 0xC3, 0x05}, "db 0x82, 0xc3, 0x5 ; add bl, 0x5 (0x82, the same as 0x80)"},
    {{0x83, 0xC3, 0xFB}, "add bx, -0x5"},
    {{0x83, 0x06, 0x00, 0x02, 0x01}, "add word [0x200], 0x1"},
    // Moves and exchanges.
    {{0x89, 0xD8}, "mov ax, bx"},
    {{0xA1, 0x34, 0x12}, "mov ax, [0x1234]"},
    {{0x8B, 0x06, 0x34, 0x12}, "db 0x8b, 0x6, 0x34, 0x12 ; mov ax, [0x1234]"},
    {{0x26, 0x8B, 0x07}, "mov ax, [es:bx]"},
    {{0x3E, 0x8A, 0x07}, "mov al, [ds:bx]"},
    {{0xB8, 0x34, 0x12}, "mov ax, 0x1234"},
    {{0xC7, 0xC0, 0x34, 0x12}, "db 0xc7, 0xc0, 0x34, 0x12 ; mov ax, 0x1234"},
    {{0xC6, 0x07, 0x05}, "mov byte [bx], 0x5"},
    {{0x8E, 0xD8}, "mov ds, ax"},
    {{0x8C, 0xC0}, "mov ax, es"},
    {{0x86, 0xC3}, "xchg al, bl"},
    {{0x87, 0xD9}, "xchg bx, cx"},
    {{0x93}, "xchg ax, bx"},
    {{0x87, 0xC3}, "db 0x87, 0xc3 ; xchg ax, bx"},
    {{0x8D, 0x41, 0x02}, "lea ax, [bx+di+0x2]"},
    {{0xC4, 0x1E, 0x00, 0x01}, "les bx, [0x100]"},
    // Stack, 80186 additions.
    {{0x50}, "push ax"},
    {{0xFF, 0xF0}, "db 0xff, 0xf0 ; push ax"},
    {{0xFF, 0x37}, "push word [bx]"},
    {{0x8F, 0x07}, "pop word [bx]"},
    {{0x6A, 0xFB}, "push word -0x5"},
    {{0x68, 0x05, 0x00}, "push strict word 0x5"},
    {{0x68, 0x34, 0x12}, "push word 0x1234"},
    {{0x69, 0xC3, 0x05, 0x00}, "imul ax, bx, strict word 0x5"},
    {{0x6B, 0xC3, 0x05}, "imul ax, bx, 0x5"},
    {{0x60}, "pusha"},
    {{0xC8, 0x10, 0x00, 0x01}, "enter 0x10, 0x1"},
    {{0x62, 0x07}, "bound ax, [bx]"},
    // Shifts.
    {{0xD0, 0xE0}, "shl al, 1"},
    {{0xC0, 0xE0, 0x01}, "shl al, strict byte 1"},
    {{0xC1, 0x2F, 0x04}, "shr word [bx], 0x4"},
    {{0xD3, 0xF8}, "sar ax, cl"},
    {{0xF7, 0xE3}, "mul bx"},
    {{0xF6, 0x3F}, "idiv byte [bx]"},
    {{0xF7, 0xC3, 0x34, 0x12}, "test bx, 0x1234"},
    {{0xFE, 0x07}, "inc byte [bx]"},
    {{0xFF, 0xC0}, "db 0xff, 0xc0 ; inc ax"},
    // Control: targets from F000:8000, far forms.
    {{0xEB, 0xFE}, "jmp short 0x8000"},
    {{0x74, 0x10}, "jz short 0x8012"},
    {{0xE9, 0x00, 0x10}, "jmp near 0x9003"},
    {{0xE8, 0xFD, 0xFF}, "call 0x8000"},
    {{0xE2, 0xFE}, "loop 0x8000"},
    {{0xE3, 0x00}, "jcxz 0x8002"},
    {{0x9A, 0x00, 0x01, 0x00, 0xF0}, "call 0xf000:0x100"},
    {{0xEA, 0x10, 0x00, 0x00, 0x20}, "jmp 0x2000:0x10"},
    {{0xFF, 0x1F}, "call far [bx]"},
    {{0xFF, 0x2E, 0x00, 0x02}, "jmp far [0x200]"},
    {{0xFF, 0xD3}, "call bx"},
    {{0xC3}, "ret"},
    {{0xCA, 0x04, 0x00}, "retf 0x4"},
    {{0xCC}, "int3"},
    {{0xCD, 0x21}, "int 0x21"},
    {{0xCF}, "iret"},
    {{0xD4, 0x0A}, "aam"},
    {{0xD5, 0x10}, "aad 0x10"},
    // Ports and strings with their prefixes.
    {{0xE4, 0xB5}, "in al, 0xb5"},
    {{0xEF}, "out dx, ax"},
    {{0xF3, 0xA4}, "rep movsb"},
    {{0xF3, 0xA6}, "repe cmpsb"},
    {{0xF2, 0xAF}, "repne scasw"},
    {{0xF3, 0x26, 0xA5}, "rep es movsw"},
    {{0x2E, 0xAC}, "cs lodsb"},
    {{0x26, 0xF3, 0xA4}, "db 0x26, 0xf3, 0xa4 ; prefixes in this order: es movsb"},
    {{0xF0, 0x01, 0x07}, "lock add [bx], ax"},
    {{0xF3, 0x90}, "db 0xf3, 0x90 ; rep nop"},
    {{0x2E, 0x90}, "db 0x2e, 0x90 ; cs (unused) nop"},
    // The V30MZ's undefined opcodes and register forms.
    {{0x0F}, "db 0xf ; undefined: no operation (not POP CS on the V30MZ)"},
    {{0x64}, "db 0x64 ; undefined: no operation"},
    {{0x65}, "db 0x65 ; undefined: no operation"},
    {{0xD6}, "salc"},
    {{0x9B}, "wait"},
    {{0xD8, 0xC0}, "db 0xd8, 0xc0 ; undefined (coprocessor escape): no operation"},
    {{0xD9, 0x06, 0x34, 0x12}, "db 0xd9, 0x6, 0x34, 0x12 ; undefined (coprocessor escape): no operation"},
    {{0x8D, 0xC8}, "db 0x8d, 0xc8 ; lea cx, [ds:bx+ax] (register form)"},
    {{0xC5, 0xDB}, "db 0xc5, 0xdb ; lds bx, [ss:bp+bx] (register form)"},
    {{0xFF, 0xD8}, "db 0xff, 0xd8 ; call far [ds:bx+ax] (register form)"},
    {{0xFF, 0xE9}, "db 0xff, 0xe9 ; jmp far [ds:bx+cx] (register form)"},
    {{0x8E, 0xF8}, "db 0x8e, 0xf8 ; mov ds, ax (segment field 7)"},
    {{0xC0, 0xF0, 0x03}, "db 0xc0, 0xf0, 0x3 ; undefined shift /6: clears the operand"},
    {{0xF6, 0xC8, 0x12}, "db 0xf6, 0xc8, 0x12 ; test al, 0x12 (/1)"},
    {{0xFE, 0xD0}, "db 0xfe, 0xd0 ; (as 0xff) call ax"},
    {{0xFF, 0xF8}, "db 0xff, 0xf8 ; undefined /7"},
    {{0xF1}, "db 0xf1 ; undefined"},
    // Too few bytes for the instruction.
    {{0xB8, 0x34}, "db 0xb8 ; truncated"},
};

// The address passed here is part of the expected text. EB FE is two bytes long with displacement
// -2, so its target is 0x8002 - 2 = 0x8000, and E9 00 10 gives 0x8003 + 0x1000 = 0x9003. Another
// offset would change the expected line of every relative jump and call.
TEST(Disassembler, TableOfEncodings) {
    for (const Case& c : kCases) {
        const Disassembly d = disassemble(c.bytes, 0xF000, 0x8000);
        // The cast makes gtest print the byte as a hex number; a uint8_t would go out as a
        // character.
        EXPECT_EQ(d.line(), c.line) << "bytes starting " << std::hex << int(c.bytes[0]);
        // The truncated row supplies two bytes of a three-byte mov, and its line emits just the
        // first, so the length is not held against the input size.
        const bool truncated = std::string(c.line).find("truncated") != std::string::npos;
        if (!truncated) {
            EXPECT_EQ(d.length, static_cast<int>(c.bytes.size())) << c.line;
        }
    }
}

// Checks the decoded fields that stand beside the text. None of them depends on where the
// instruction lies, so 0:0 serves as the address.
TEST(Disassembler, MarksUndefinedOpcodesAndFlow) {
    const uint8_t undefined[] = {0x0F};
    EXPECT_TRUE(disassemble(undefined, 0, 0).undefined);
    const uint8_t add[] = {0x00, 0xD8};
    EXPECT_FALSE(disassemble(add, 0, 0).undefined);
    const uint8_t call[] = {0xE8, 0x00, 0x00};
    EXPECT_EQ(disassemble(call, 0, 0).kind, Disassembly::Kind::call);
    const uint8_t rep[] = {0xF3, 0xA4};
    EXPECT_TRUE(disassemble(rep, 0, 0).repeated);
    // ModRM 0x06 has mod 0 and r/m 6, a direct 16-bit address with its low byte first: 00 02 is
    // 0x0200. Its middle field 0 selects inc.
    const uint8_t inc[] = {0xFF, 0x06, 0x00, 0x02};
    const Disassembly d = disassemble(inc, 0, 0);
    // 3 is DS in the processor's numbering (ES 0, CS 1, SS 2, DS 3), the default segment for a
    // direct address.
    EXPECT_EQ(d.memory.segment, 3);
    EXPECT_EQ(d.memory.displacement, 0x200);
    // An inc of memory reads the old value and writes the new one, so both flags are set.
    EXPECT_TRUE(d.memory.read && d.memory.write);
    EXPECT_EQ(d.memory.size, 2);
}

TEST(Disassembler, NamesTargetsAndOperandsWithSymbols) {
    // The data flag keeps code and data names apart: the jump target is found only with data
    // false, the operand only with data true. An empty string means the address has no name.
    const volarion::debug::SymbolLookup names = [](uint16_t seg, uint16_t off, bool data) -> std::string {
        if (!data && seg == 0xF000 && off == 0x8000) return "main";
        if (data && seg == 0x0000 && off == 0x0200) return "counter";
        return "";
    };
    // With zero segments the operand's displacement 0x200 resolves to 0000:0200, the pair the
    // lookup knows as counter. The jump takes its segment from the 0xF000 passed to disassemble
    // instead.
    const volarion::debug::SegmentContext segs{0, 0, 0};
    const uint8_t jmp[] = {0xEB, 0xFE};
    EXPECT_EQ(disassemble(jmp, 0xF000, 0x8000, names, &segs).text, "jmp short main");
    const uint8_t inc[] = {0xFF, 0x06, 0x00, 0x02};
    EXPECT_EQ(disassemble(inc, 0xF000, 0x8000, names, &segs).text, "inc word [counter]");
}

// Assembles lines (at org 0x8000) with NASM and returns the bytes.
std::vector<uint8_t> assemble(const std::vector<std::string>& lines, const std::string& dir, int chunk) {
    // The chunk number keeps the files apart, so a failed run cannot pick up the output of an
    // earlier chunk.
    const std::string src = dir + "/chunk" + std::to_string(chunk) + ".asm";
    const std::string bin = dir + "/chunk" + std::to_string(chunk) + ".bin";
    {
        // The block around the stream closes it, which puts the text on disk before NASM opens the
        // file.
        std::ofstream out(src);
        // The origin must equal the base from which the test below computes ip. Branch lines name
        // absolute targets, and NASM gets the original displacement back only at the same address.
        out << "bits 16\norg 0x8000\n";
        for (const std::string& l : lines) out << l << "\n";
    }
    // popen reads standard output alone, so NASM's error messages are folded into it. Warnings are
    // off to leave the output to errors.
    const std::string cmd = std::string(VOLARION_NASM_PATH) + " -w-all -f bin -o '" + bin + "' '" + src + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string output;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) output += buf;
    // The loop above drains the pipe first, so NASM cannot block on a full one. A popen that
    // failed counts as -1 and fails the check below.
    const int status = p ? ::pclose(p) : -1;
    // A fatal ASSERT needs a void function, so this records the failure and goes on to return what
    // the output file holds.
    EXPECT_EQ(status, 0) << output.substr(0, 2000);
    std::ifstream in(bin, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every opcode with every ModRM byte after it (and each prefix before it),
// disassembled in one stream: NASM gives back the stream byte for byte.
TEST(Disassembler, EveryLineReassemblesToItsBytes) {
    std::vector<std::vector<uint8_t>> inputs;
    for (const Case& c : kCases) inputs.push_back(c.bytes);
    // Six bytes hold the longest form without prefixes: opcode, ModRM, two of displacement and two
    // of immediate, as in group 0x81. Shorter instructions leave the tail unused.
    for (int op = 0; op < 256; ++op)
        for (int m = 0; m < 256; ++m)
            inputs.push_back({static_cast<uint8_t>(op), static_cast<uint8_t>(m), 0x12, 0x34, 0x56, 0x78});
    // The four segment overrides (ES, CS, SS, DS), lock, and the two repeat prefixes.
    for (uint8_t p : {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}) {
        for (int op = 0; op < 256; ++op) {
            // ModRM 0x47 is [bx+disp8], so an opcode that takes a ModRM byte gets the displacement
            // 0x12.
            inputs.push_back({p, static_cast<uint8_t>(op), 0x47, 0x12, 0x34, 0x56, 0x78});
            // ModRM 0x06 is a direct address, here 0x3412. The repeat prefix stands before the
            // other one, the order of the table's "rep es movsw".
            inputs.push_back({0xF3, p, static_cast<uint8_t>(op), 0x06, 0x12, 0x34, 0x56, 0x78});
        }
    }

    const std::string dir = volarion::test::temp_dir("disasm");
    // lines, starts and expected grow together: lines[n] begins at byte starts[n] of expected.
    std::vector<std::string> lines;
    std::vector<size_t> starts;  // each line's first byte in expected
    std::vector<uint8_t> expected;
    int chunk = 0;
    int failures = 0;
    // Assembles the collected lines as one program, compares the bytes and empties the buffers for
    // the next chunk.
    auto flush = [&] {
        const std::vector<uint8_t> got = assemble(lines, dir, chunk++);
        // The line holding the first byte NASM gives otherwise.
        size_t i = 0;
        while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
        // Bytes left on either side mean a difference, so output that is merely too short or too
        // long counts as well. Only the first difference of a chunk is reported, since one wrong
        // length shifts all that follows, and at most ten chunks report.
        if ((i < got.size() || i < expected.size()) && failures++ < 10) {
            size_t l = 0;
            while (l + 1 < starts.size() && starts[l + 1] <= i) ++l;
            std::string want, have;
            // Two hex digits, a space and the terminating zero fit.
            char b[8];
            for (size_t k = starts[l]; k < expected.size() && k < starts[l] + 8; ++k) {
                std::snprintf(b, sizeof b, "%02x ", expected[k]);
                want += b;
            }
            for (size_t k = starts[l]; k < got.size() && k < starts[l] + 8; ++k) {
                std::snprintf(b, sizeof b, "%02x ", got[k]);
                have += b;
            }
            ADD_FAILURE() << "'" << lines[l] << "': bytes " << want << "assemble to " << have;
        }
        // All three must be emptied together. The next ip is computed from expected.size(), so it
        // returns to 0x8000, where the next chunk's file begins.
        lines.clear();
        starts.clear();
        expected.clear();
    };
    for (const auto& in : inputs) {
        // The address NASM will give this line: the origin plus the bytes before it. After a first
        // line of two bytes the next is decoded at 0x8002.
        const uint16_t ip = static_cast<uint16_t>(0x8000 + expected.size());
        const Disassembly d = disassemble(in, 0xF000, ip);
        lines.push_back(d.line());
        starts.push_back(expected.size());
        // Takes the bytes the line stands for, not the input, whose unused tail would never come
        // out of NASM.
        expected.insert(expected.end(), d.bytes.begin(), d.bytes.end());
        // Flushing past 0x7E00 keeps ip at or below 0xFE00, so no instruction runs over the end of
        // the 64 KB segment.
        if (expected.size() > 0x7E00) flush();
    }
    // The rest that never reached the limit. flush indexes starts and lines on a mismatch, so it
    // is not called with none.
    if (!lines.empty()) flush();
}

}  // namespace
