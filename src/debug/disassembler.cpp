// The V30MZ disassembler: one instruction at CS:IP into a line NASM reads
// back into the same bytes.
//
// NASM picks its own encoding for an instruction (the short accumulator
// forms, sign-extended immediates, the shortest displacement, the
// register-to-register direction); where the bytes are another valid
// encoding, the line carries `strict` or a sized displacement, and where no
// NASM line gives those bytes (the direction bit of a register pair, the
// alias opcodes, the V30MZ's undefined opcodes and register forms) it is a
// `db` line with the instruction's meaning in its comment.
#include <cstdio>
#include <string>

#include "volarion/debug.h"

namespace volarion::debug {

namespace {

// Indexed by the three-bit register number, whether it comes from the reg field, the r/m field or
// the low opcode bits: 0xB4 & 7 is 4, so that opcode loads ah. The order must not change.
const char* const kReg8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* const kReg16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
// Indexed by the hardware segment number. Prefix bytes give it as (b >> 3) & 3 and the one-byte
// push and pop opcodes as op >> 3, so 0x1E >> 3 = 3 is ds.
const char* const kSeg[4] = {"es", "cs", "ss", "ds"};
// Serves both encodings of the ALU group: op >> 3 for opcodes below 0x40 (0x2B >> 3 = 5, sub) and
// the reg field for 0x80-0x83.
const char* const kAlu[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
// Slot 6 is null because /6 has no NASM mnemonic. Test the entry before building a std::string
// from it.
const char* const kShift[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", nullptr, "sar"};
const char* const kJcc[16] = {"jo", "jno", "jb", "jae", "jz", "jnz", "jbe", "ja",
                              "js", "jns", "jp", "jnp", "jl", "jge", "jle", "jg"};
// The base registers of each ModRM r/m field, and the segment each uses by
// default (BP-based forms use SS).
const char* const kBase[8] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};
// The V30MZ's address modes of the register forms of LEA, LES, LDS and
// the far CALL and JMP (WSCpuTest's undefined-opcode cases).
const char* const kRegisterFormEa[8] = {"ds:bx+ax", "ds:bx+cx", "ss:bp+dx", "ss:bp+bx",
                                        "ds:si+sp", "ds:di+bp", "ss:bp+si", "ds:bx+di"};

// The longest result, "0xffffffff", takes 11 bytes with its terminator, so the buffer cannot
// overflow. Digits are not padded: 15 gives "0xf".
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// Writes the sign apart from the magnitude, so a displacement of -5 reads "-0x5" and not "0xfffb".
// Callers pass sign-extended bytes or words, so the lowest value is -32768 and the negation cannot
// overflow an int.
std::string signed_hex(int v) { return v < 0 ? "-" + hex(static_cast<uint32_t>(-v)) : hex(static_cast<uint32_t>(v)); }

// Tells whether NASM would shorten a word to a sign-extended byte. Callers cast the word to
// int16_t first, so 0xfff0 counts as -16 and fits, while 0x0080 is 128 and does not.
bool fits_signed_byte(int v) { return v >= -128 && v <= 127; }

// Working state for a single instruction. decode() must run once on a fresh object and finish()
// after it; the byte buffer and the symbol lookup are only borrowed and must outlive both calls.
struct Decoder {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    uint16_t cs = 0, ip = 0;
    const SymbolLookup* symbols = nullptr;
    // Counts consumed bytes, prefixes included. Relative targets are ip + pos + displacement, so
    // pos must already stand past the whole instruction when they are worked out.
    size_t pos = 0;
    // Sticky: once a read runs past the end, decoding carries on with zeros and finish() throws
    // the result away, so the opcode cases need no checks of their own.
    bool truncated = false;

    // Prefixes.
    int seg = -1;  // 0-3 override
    // Holds the prefix byte itself, with 0 for none; when several are present the last one wins.
    int rep = 0;   // 0xF2 / 0xF3
    bool lock = false;
    bool canonical_prefixes = true;  // NASM writes them back in this order
    // Set when the override shows up in the text or applies to the instruction's implicit source.
    // If it is still false at the end, finish() has to write bytes, as the text would lose the
    // prefix.
    bool seg_used = false;

    // ModRM.
    uint8_t modrm = 0;
    int mod = 0, reg = 0, rm = 0;
    // Filled by read_modrm() for memory forms only. With mod 3 it stays empty, so callers check
    // mod or go through rm_operand().
    std::string mem;  // the memory operand without its size
    // True for the form with a bare 16-bit address and no base register (mod 0, rm 6). The MOV
    // case needs it to spot the addresses NASM would encode with the short accumulator opcodes.
    bool direct = false;
    uint16_t direct_offset = 0;

    Disassembly out;

    // Past the end this returns 0 without moving pos, so pos never exceeds size.
    uint8_t byte() {
        if (pos >= size) {
            truncated = true;
            return 0;
        }
        return bytes[pos++];
    }
    uint16_t word() {
        // The low byte is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated. Bytes 34 12 give 0x1234.
        const uint8_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }

    // Has a side effect: asking for the prefix text counts as using the override. Call it only
    // when the result goes into the operand, or a prefix missing from the line would go unnoticed.
    std::string seg_prefix(int default_seg) {
        (void)default_seg;
        if (seg < 0) return "";
        seg_used = true;
        return std::string(kSeg[seg]) + ":";
    }

    // Looks up a symbol for a data address and returns an empty string when there is none to show,
    // in which case callers print the offset. An override takes priority over the default segment.
    std::string data_name(uint16_t offset, int default_seg) {
        if (!symbols || !*symbols) return "";
        const int s = seg >= 0 ? seg : default_seg;
        const uint16_t sv = s == 0 ? ctx_es : s == 1 ? cs : s == 2 ? ctx_ss : ctx_ds;
        // CS is always known because the caller passes it in, but the other three segment values
        // mean nothing without a context, so no lookup is tried for them.
        if (!have_ctx && s != 1) return "";
        return (*symbols)(sv, offset, true);
    }

    uint16_t ctx_ds = 0, ctx_es = 0, ctx_ss = 0;
    bool have_ctx = false;

    // Reads the ModRM byte and any displacement after it. It must run before an immediate is read,
    // since immediates follow the displacement, and before rm_operand(), reg_operand() or
    // access(), which use its fields. For example 0x46 splits into mod 1, reg 0, rm 6: a BP-based
    // operand with a byte displacement.
    void read_modrm() {
        modrm = byte();
        mod = modrm >> 6;
        reg = (modrm >> 3) & 7;
        rm = modrm & 7;
        direct = false;
        // Register forms have no displacement and leave out.memory untouched; access() checks mod
        // before using it.
        if (mod == 3) return;
        const int default_seg_ = (rm == 2 || rm == 3 || (rm == 6 && mod != 0)) ? 2 : 3;
        out.memory.segment = static_cast<int8_t>(seg >= 0 ? seg : (mod == 0 && rm == 6) ? 3 : default_seg_);
        // -1 stands for no base register, so the displacement alone is the offset.
        out.memory.rm = static_cast<int8_t>((mod == 0 && rm == 6) ? -1 : rm);
        const int default_seg = (rm == 2 || rm == 3 || (rm == 6 && mod != 0)) ? 2 : 3;
        if (mod == 0 && rm == 6) {
            direct = true;
            direct_offset = word();
            out.memory.displacement = direct_offset;
            // A symbol name replaces only the number; the brackets and the override stay, so the
            // operand is still a memory reference.
            const std::string name = data_name(direct_offset, 3);
            mem = "[" + seg_prefix(3) + (name.empty() ? hex(direct_offset) : name) + "]";
            return;
        }
        std::string base = kBase[rm];
        if (mod == 0) {
            mem = "[" + seg_prefix(default_seg) + base + "]";
        } else if (mod == 1) {
            // The int8_t cast sign-extends: 0xFB becomes -5, shown as "-0x5" in the text and kept
            // as 0xFFFB in the displacement, which therefore adds correctly modulo 65536.
            const int d = static_cast<int8_t>(byte());
            out.memory.displacement = static_cast<uint16_t>(d);
            // NASM drops a zero displacement unless told to keep a byte (BP
            // alone has none without one).
            const std::string size = (d == 0 && rm != 6) ? "byte " : "";
            mem = "[" + size + seg_prefix(default_seg) + base + (d < 0 ? "" : "+") + signed_hex(d) + "]";
        } else {
            const int d = static_cast<int16_t>(word());
            out.memory.displacement = static_cast<uint16_t>(d);
            // NASM would shrink a word displacement that fits a byte, changing the length. Bytes
            // 05 00 with rm 7 therefore give "[word bx+0x5]".
            const std::string size = fits_signed_byte(d) ? "word " : "";
            mem = "[" + size + seg_prefix(default_seg) + base + (d < 0 ? "" : "+") + signed_hex(d) + "]";
        }
    }

    // The r/m operand: a register, or memory with its size when asked.
    std::string rm_operand(bool wide, bool sized) {
        // A register name already tells the width, so sized matters for memory only. Callers ask
        // for it when no register operand settles the size, as in "not byte [bx]".
        if (mod == 3) return wide ? kReg16[rm] : kReg8[rm];
        return sized ? std::string(wide ? "word " : "byte ") + mem : mem;
    }
    std::string reg_operand(bool wide) const { return wide ? kReg16[reg] : kReg8[reg]; }

    std::string code_name(uint16_t seg_value, uint16_t offset) {
        // Checks both the pointer and the callable, since a caller may pass an empty lookup. The
        // final argument is false here and true in data_name().
        if (!symbols || !*symbols) return "";
        return (*symbols)(seg_value, offset, false);
    }
    std::string near_target(uint16_t target) {
        // Besides returning the text, this records the destination in out. The segment is the
        // current CS because a near transfer does not change it.
        out.has_target = true;
        out.target_segment = cs;
        out.target_offset = target;
        const std::string name = code_name(cs, target);
        return name.empty() ? hex(target) : name;
    }

    // Marks the instruction as one NASM cannot write: a db line with the
    // meaning in its comment.
    void as_bytes(const std::string& meaning, bool undefined = false) {
        // Only marks the instruction; finish() builds the db text once the full length is known.
        // The meaning replaces an earlier comment, whereas undefined, once set, stays set through
        // later calls.
        out.comment = meaning;
        out.bytes_only = true;
        out.undefined = out.undefined || undefined;
    }

    void set(const std::string& text) { out.text = text; }

    // What the instruction does with its ModRM memory operand.
    void access(int size_, bool read, bool write) {
        // Needs read_modrm() first. A register operand touches no memory, so the description is
        // reset to its empty state instead of being given a size.
        if (mod == 3 || out.memory.segment < 0) {
            out.memory = MemoryOperand{};
            return;
        }
        out.memory.size = static_cast<uint8_t>(size_);
        out.memory.read = read;
        out.memory.write = write;
    }
    void string_op(int size_, bool source, bool dest_read, bool dest_write) {
        // Lets finish() tell a repeat prefix that belongs to a string instruction from one it must
        // write as bytes.
        string_instruction = true;
        out.string_size = static_cast<uint8_t>(size_);
        out.string_source = source;
        out.string_dest_read = dest_read;
        out.string_dest_write = dest_write;
        // The source takes the override; the destination is always ES:DI.
        if (source) seg_used = true;
    }
    // immediate is meaningful only when dx is false; the DX forms leave it at 0.
    void port(bool write, bool dx, int size_, uint8_t immediate = 0) {
        out.port_access = true;
        out.port_write = write;
        out.dx_port = dx;
        out.port_size = static_cast<uint8_t>(size_);
        out.port_immediate = immediate;
    }
    bool string_instruction = false;

    void decode();
    void finish();
};

// Consumes prefixes, opcode and operands in stream order while filling in the text and the operand
// facts. Length, repeat and lock prefixes and the db form are left to finish(), because they
// depend on the whole instruction.
void Decoder::decode() {
    // Prefixes: NASM writes LOCK or a repeat first, then one segment
    // override; any other order or a repeated prefix is written as bytes.
    int order = 0;  // 0 none yet, 1 lock/rep seen, 2 segment seen
    for (;;) {
        if (pos >= size) break;
        const uint8_t b = bytes[pos];
        if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) {
            // A second override, or a repeat or lock after an override, cannot be reproduced from
            // text. F3 26 A4 keeps the order, but 26 F3 A4 reaches the repeat with order already 2
            // and is written as bytes.
            if (seg >= 0 || order == 2) canonical_prefixes = false;
            // Bits 3 and 4 of the prefix are the segment number: 0x36 >> 3 is 6, and 6 & 3 = 2 is
            // ss.
            seg = (b >> 3) & 3;
            order = 2;
        } else if (b == 0xF0) {
            if (lock || rep || order == 2) canonical_prefixes = false;
            lock = true;
            order = 1;
        } else if (b == 0xF2 || b == 0xF3) {
            if (lock || rep || order == 2) canonical_prefixes = false;
            rep = b;
            order = 1;
        } else {
            break;
        }
        ++pos;
    }
    // Kept so that later code can tell whether any prefix came before the opcode; WAIT depends on
    // it.
    const size_t prefix_end = pos;
    const uint8_t op = byte();
    // The buffer held nothing but prefixes. The 0 that byte() returned must not be decoded, as
    // opcode 0x00 is a valid ADD.
    if (truncated) {
        pos = prefix_end;
        return;
    }
    // The low bit picks word over byte for many opcodes, but not for all; cases where it means
    // something else simply do not use it.
    const bool w = op & 1;
    // Shared by the two-operand ALU forms and MOV, where opcode bit 1 makes the reg field the
    // destination. Bytes 03 C3 mean "add ax, bx", which NASM would assemble as 01 D8, so the
    // register pair becomes a db line.
    auto alu_rm = [&](const char* name) {
        read_modrm();
        const bool to_reg = op & 2;
        const std::string r = reg_operand(w), m = rm_operand(w, false);
        set(std::string(name) + " " + (to_reg ? r + ", " + m : m + ", " + r));
        const bool compare = (op & 0xF8) == 0x38;
        // Memory is read unless this is a MOV into it, and written only when it is the destination
        // and the operation is not CMP, which just sets flags.
        access(w ? 2 : 1, to_reg || std::string(name) != "mov", !to_reg && !compare);
        // A register pair NASM writes with the r/m field as destination.
        if (mod == 3 && to_reg) as_bytes(out.text);
    };

    switch (op) {
        case 0x00: case 0x01: case 0x02: case 0x03: case 0x08: case 0x09: case 0x0A: case 0x0B:
        case 0x10: case 0x11: case 0x12: case 0x13: case 0x18: case 0x19: case 0x1A: case 0x1B:
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x28: case 0x29: case 0x2A: case 0x2B:
        case 0x30: case 0x31: case 0x32: case 0x33: case 0x38: case 0x39: case 0x3A: case 0x3B:
            alu_rm(kAlu[op >> 3]);
            break;
        case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x34: case 0x3C:
            set(std::string(kAlu[op >> 3]) + " al, " + hex(byte()));
            break;
        case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x35: case 0x3D: {
            // Bytes 05 05 00 must give "add ax, strict word 0x5", and 0xfff0 needs the same
            // treatment because it equals a sign-extended -16.
            const uint16_t v = word();
            // NASM takes a small value as the sign-extended byte form 0x83.
            set(std::string(kAlu[op >> 3]) + " ax, " +
                (fits_signed_byte(static_cast<int16_t>(v)) ? "strict word " : "") + hex(v));
            break;
        }
        case 0x06: case 0x0E: case 0x16: case 0x1E:
            set(std::string("push ") + kSeg[op >> 3]);
            break;
        case 0x07: case 0x17: case 0x1F:
            set(std::string("pop ") + kSeg[op >> 3]);
            break;
        case 0x0F:
            // No text is set, so the comment carries the whole meaning. Just the opcode byte is
            // consumed, and the next instruction starts right after it.
            as_bytes("undefined: no operation (not POP CS on the V30MZ)", true);
            break;
        case 0x27: set("daa"); break;
        case 0x2F: set("das"); break;
        case 0x37: set("aaa"); break;
        case 0x3F: set("aas"); break;
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
            set(std::string("inc ") + kReg16[op & 7]);
            break;
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
            set(std::string("dec ") + kReg16[op & 7]);
            break;
        case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
            set(std::string("push ") + kReg16[op & 7]);
            break;
        case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
            set(std::string("pop ") + kReg16[op & 7]);
            break;
        case 0x60: set("pusha"); break;
        case 0x61: set("popa"); break;
        case 0x62:
            read_modrm();
            set("bound " + reg_operand(true) + ", " + rm_operand(true, false));
            // BOUND reads two words from memory, the lower and the upper limit, hence four bytes.
            access(4, true, false);
            if (mod == 3) as_bytes("bound with a register operand", true);
            break;
        case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
            as_bytes("undefined: no operation", true);
            break;
        case 0x68: {
            const uint16_t v = word();
            set(std::string("push ") + (fits_signed_byte(static_cast<int16_t>(v)) ? "strict word " : "word ") + hex(v));
            break;
        }
        case 0x6A:
            set("push word " + signed_hex(static_cast<int8_t>(byte())));
            break;
        case 0x69: case 0x6B: {
            read_modrm();
            const std::string head = "imul " + reg_operand(true) + ", " + rm_operand(true, false) + ", ";
            // Only the r/m operand is read; the product goes to the register in the reg field.
            access(2, true, false);
            if (op == 0x69) {
                const uint16_t v = word();
                set(head + (fits_signed_byte(static_cast<int16_t>(v)) ? "strict word " : "") + hex(v));
            } else {
                set(head + signed_hex(static_cast<int8_t>(byte())));
            }
            break;
        }
        case 0x6C: case 0x6D:
            set(op == 0x6C ? "insb" : "insw");
            // Only ES:DI is involved and no override can change it, so a segment prefix here stays
            // unused and finish() writes the line as bytes.
            string_op(w ? 2 : 1, false, false, true);
            port(false, true, w ? 2 : 1);
            break;
        case 0x6E: case 0x6F:
            set((seg >= 0 ? std::string(kSeg[seg]) + " " : std::string()) + (op == 0x6E ? "outsb" : "outsw"));
            string_op(w ? 2 : 1, true, false, false);
            port(true, true, w ? 2 : 1);
            break;
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
            // The displacement must be read before the target is computed, because that moves pos
            // to the end of the instruction. At ip 0x100, bytes 74 FE give 0x100 + 2 - 2 = 0x100,
            // a jump to itself.
            const int d = static_cast<int8_t>(byte());
            out.kind = Disassembly::Kind::branch;
            set(std::string(kJcc[op & 15]) + " short " +
                near_target(static_cast<uint16_t>(ip + pos + d)));
            break;
        }
        case 0x80: case 0x81: case 0x82: case 0x83: {
            read_modrm();
            const bool wide = op & 1;
            const std::string head = std::string(kAlu[reg]) + " " + rm_operand(wide, true) + ", ";
            // Of the eight operations only /7, CMP, leaves its operand unchanged.
            access(wide ? 2 : 1, true, reg != 7);
            if (op == 0x81) {
                const uint16_t v = word();
                set(head + (fits_signed_byte(static_cast<int16_t>(v)) ? "strict word " : "") + hex(v));
                if (mod == 3 && rm == 0) as_bytes(out.text);  // NASM takes the accumulator form
            } else if (op == 0x83) {
                set(head + signed_hex(static_cast<int8_t>(byte())));
            } else {
                set(head + hex(byte()));
                if (op == 0x82) as_bytes(out.text + " (0x82, the same as 0x80)");
                else if (mod == 3 && rm == 0) as_bytes(out.text);
            }
            break;
        }
        case 0x84: case 0x85:
            read_modrm();
            set("test " + rm_operand(w, false) + ", " + reg_operand(w));
            access(w ? 2 : 1, true, false);
            break;
        case 0x86: case 0x87:
            read_modrm();
            // NASM puts the first operand in the reg field.
            set("xchg " + reg_operand(w) + ", " + rm_operand(w, false));
            access(w ? 2 : 1, true, true);
            if (w && mod == 3 && (reg == 0 || rm == 0)) as_bytes(out.text);  // NASM takes 0x90+r
            break;
        case 0x88: case 0x89: case 0x8A: case 0x8B:
            alu_rm("mov");
            // With AL or AX and a direct address NASM takes 0xA0-0xA3.
            if (direct && reg == 0) as_bytes(out.text);
            break;
        case 0x8C: case 0x8E: {
            read_modrm();
            // The V30MZ takes the segment register from the field's low two
            // bits.
            const std::string sreg = kSeg[reg & 3];
            // Segment moves are always 16 bits wide although both opcodes are even, so the width
            // is passed explicitly and not taken from w.
            const std::string m = rm_operand(true, false);
            set(op == 0x8C ? "mov " + m + ", " + sreg : "mov " + sreg + ", " + m);
            access(2, op == 0x8E, op == 0x8C);
            if (reg >= 4) as_bytes(out.text + " (segment field " + std::to_string(reg) + ")", true);
            break;
        }
        case 0x8D:
            // LEA computes an address and touches no memory, so access() is not called for it.
            read_modrm();
            if (mod == 3) {
                set("lea " + reg_operand(true) + ", [" + kRegisterFormEa[rm] + "]");
                as_bytes(out.text + " (register form)", true);
            } else {
                set("lea " + reg_operand(true) + ", " + mem);
            }
            break;
        case 0x8F:
            read_modrm();
            set("pop " + rm_operand(true, true));
            access(2, false, true);
            if (reg != 0) as_bytes(out.text + " (/" + std::to_string(reg) + ")", true);
            else if (mod == 3) as_bytes(out.text);  // NASM takes 0x58+r
            break;
        case 0x90: set("nop"); break;
        case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
            set(std::string("xchg ax, ") + kReg16[op & 7]);
            break;
        case 0x98: set("cbw"); break;
        case 0x99: set("cwd"); break;
        case 0x9A: case 0xEA: {
            // The offset is stored before the segment: EA 34 12 00 F0 is "jmp 0xf000:0x1234".
            const uint16_t off = word();
            const uint16_t sg = word();
            out.kind = op == 0x9A ? Disassembly::Kind::call : Disassembly::Kind::branch;
            out.has_target = true;
            out.far_target = true;
            out.target_segment = sg;
            out.target_offset = off;
            const std::string name = code_name(sg, off);
            set(std::string(op == 0x9A ? "call " : "jmp ") + hex(sg) + ":" + (name.empty() ? hex(off) : name));
            break;
        }
        case 0x9B:
            set("wait");
            // NASM takes WAIT as a prefix and writes it before the others.
            if (prefix_end != 0) as_bytes(out.text);
            break;
        case 0x9C: set("pushf"); break;
        case 0x9D: set("popf"); break;
        case 0x9E: set("sahf"); break;
        case 0x9F: set("lahf"); break;
        case 0xA0: case 0xA1: case 0xA2: case 0xA3: {
            // The address follows the opcode with no ModRM byte, so the memory description is
            // built here in full. Bit 1 also works the other way round from 0x88-0x8B: 0xA0 and
            // 0xA1 load, 0xA2 and 0xA3 store.
            const uint16_t off = word();
            std::string name = data_name(off, 3);
            const std::string m = "[" + seg_prefix(3) + (name.empty() ? hex(off) : name) + "]";
            const std::string r = w ? "ax" : "al";
            set(op < 0xA2 ? "mov " + r + ", " + m : "mov " + m + ", " + r);
            out.memory = MemoryOperand{static_cast<int8_t>(seg >= 0 ? seg : 3), -1, off, static_cast<uint8_t>(w ? 2 : 1),
                                       op < 0xA2, op >= 0xA2};
            break;
        }
        case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAC: case 0xAD: {
            // Indexed by op - 0xA4. The blanks stand for 0xA8-0xAB, which have cases of their own;
            // they keep 0xAC at index 8, lodsb.
            static const char* const names[] = {"movsb", "movsw", "cmpsb", "cmpsw", "", "", "", "",
                                                "lodsb", "lodsw"};
            std::string text = names[op - 0xA4];
            // A string instruction has no written operand to hold the override, so it goes in
            // front of the mnemonic as a prefix.
            if (seg >= 0) text = std::string(kSeg[seg]) + " " + text;
            set(text);
            const bool compare = op == 0xA6 || op == 0xA7;
            // CMPS reads its ES:DI operand, MOVS writes it, and LODS does neither, leaving both
            // flags false.
            string_op(w ? 2 : 1, true, compare, op <= 0xA5);
            break;
        }
        case 0xAA: case 0xAB: set(op == 0xAA ? "stosb" : "stosw"); string_op(w ? 2 : 1, false, false, true); break;
        case 0xAE: case 0xAF: set(op == 0xAE ? "scasb" : "scasw"); string_op(w ? 2 : 1, false, true, false); break;
        case 0xA8: set("test al, " + hex(byte())); break;
        case 0xA9: set("test ax, " + hex(word())); break;
        case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
            set(std::string("mov ") + kReg8[op & 7] + ", " + hex(byte()));
            break;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
            set(std::string("mov ") + kReg16[op & 7] + ", " + hex(word()));
            break;
        case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
            read_modrm();
            const std::string target = rm_operand(w, true);
            access(w ? 2 : 1, true, true);
            std::string count;
            if (op <= 0xC1) {
                const uint8_t n = byte();
                // A plain count of 1 would make NASM choose the shorter 0xD0 or 0xD1 form, which
                // has no count byte.
                count = n == 1 ? "strict byte 1" : hex(n);
            } else {
                count = op <= 0xD1 ? "1" : "cl";
            }
            if (kShift[reg]) {
                set(std::string(kShift[reg]) + " " + target + ", " + count);
            } else {
                set("shl " + target + ", " + count);
                as_bytes(std::string("undefined shift /6: ") +
                             (op <= 0xC1 ? "clears the operand" : "shift form /6"),
                         true);
            }
            break;
        }
        case 0xC2: out.kind = Disassembly::Kind::ret; set("ret " + hex(word())); break;
        case 0xC3: out.kind = Disassembly::Kind::ret; set("ret"); break;
        case 0xCA: out.kind = Disassembly::Kind::ret; set("retf " + hex(word())); break;
        case 0xCB: out.kind = Disassembly::Kind::ret; set("retf"); break;
        case 0xC4: case 0xC5: {
            read_modrm();
            const char* name = op == 0xC4 ? "les " : "lds ";
            // The operand is a far pointer, offset word then segment word, so four bytes are read.
            access(4, true, false);
            if (mod == 3) {
                set(std::string(name) + reg_operand(true) + ", [" + kRegisterFormEa[rm] + "]");
                as_bytes(out.text + " (register form)", true);
            } else {
                set(std::string(name) + reg_operand(true) + ", " + mem);
            }
            break;
        }
        case 0xC6: case 0xC7: {
            read_modrm();
            const std::string target = rm_operand(w, true);
            access(w ? 2 : 1, false, true);
            // The immediate comes after any displacement, which read_modrm() has already consumed;
            // reading it sooner would swap the two.
            const std::string v = w ? hex(word()) : hex(byte());
            set("mov " + target + ", " + v);
            if (reg != 0) as_bytes(out.text + " (/" + std::to_string(reg) + ")", true);
            else if (mod == 3) as_bytes(out.text);  // NASM takes 0xB0+r / 0xB8+r
            break;
        }
        case 0xC8: {
            // Read in its own statement so that the frame size is surely consumed before the
            // nesting level byte behind it.
            const uint16_t size_ = word();
            set("enter " + hex(size_) + ", " + hex(byte()));
            break;
        }
        case 0xC9: set("leave"); break;
        case 0xCC: out.kind = Disassembly::Kind::interrupt; set("int3"); break;
        case 0xCD: out.kind = Disassembly::Kind::interrupt; set("int " + hex(byte())); break;
        case 0xCE: out.kind = Disassembly::Kind::interrupt; set("into"); break;
        case 0xCF: out.kind = Disassembly::Kind::ret; set("iret"); break;
        case 0xD4: case 0xD5: {
            // NASM supplies base 10 when none is given, so D4 0A is plain "aam" while D4 10 must
            // spell out "aam 0x10".
            const uint8_t base = byte();
            set(std::string(op == 0xD4 ? "aam" : "aad") + (base == 10 ? "" : " " + hex(base)));
            break;
        }
        case 0xD6: set("salc"); break;
        case 0xD7:
            set(seg >= 0 ? std::string(kSeg[seg]) + " xlatb" : "xlatb");
            // XLATB reads through DS by default and accepts an override. Setting this without a
            // prefix does no harm, since finish() looks at seg first.
            seg_used = true;
            // DS:BX+AL, which the debugger works out with AL (rm 8).
            out.memory = MemoryOperand{static_cast<int8_t>(seg >= 0 ? seg : 3), 8, 0, 1, true, false};
            break;
        case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
            // Nothing is accessed, but the ModRM byte and its displacement still belong to the
            // instruction; without this read the length would be too short and the next
            // instruction would start in the wrong place. The memory description it fills in is
            // then cleared.
            read_modrm();
            out.memory = MemoryOperand{};
            as_bytes("undefined (coprocessor escape): no operation", true);
            break;
        case 0xE0: case 0xE1: case 0xE2: case 0xE3: {
            static const char* const names[] = {"loopne", "loope", "loop", "jcxz"};
            const int d = static_cast<int8_t>(byte());
            out.kind = Disassembly::Kind::branch;
            set(std::string(names[op - 0xE0]) + " " + near_target(static_cast<uint16_t>(ip + pos + d)));
            break;
        }
        case 0xE4: case 0xE5: case 0xE6: case 0xE7: {
            const uint8_t p = byte();
            const std::string r = w ? "ax" : "al";
            set(op <= 0xE5 ? "in " + r + ", " + hex(p) : "out " + hex(p) + ", " + r);
            port(op >= 0xE6, false, w ? 2 : 1, p);
            break;
        }
        case 0xEC: case 0xED: case 0xEE: case 0xEF: {
            const std::string r = w ? "ax" : "al";
            set(op <= 0xED ? "in " + r + ", dx" : "out dx, " + r);
            port(op >= 0xEE, true, w ? 2 : 1);
            break;
        }
        case 0xE8: case 0xE9: {
            // No sign extension is needed because the sum is cut to 16 bits. At ip 0x100, E8 FD FF
            // gives 0x100 + 3 + 0xFFFD = 0x10100, which becomes 0x100.
            const uint16_t d = word();
            out.kind = op == 0xE8 ? Disassembly::Kind::call : Disassembly::Kind::branch;
            set(std::string(op == 0xE8 ? "call " : "jmp near ") + near_target(static_cast<uint16_t>(ip + pos + d)));
            break;
        }
        case 0xEB: {
            const int d = static_cast<int8_t>(byte());
            out.kind = Disassembly::Kind::branch;
            set("jmp short " + near_target(static_cast<uint16_t>(ip + pos + d)));
            break;
        }
        case 0xF1:
            as_bytes("undefined", true);
            break;
        case 0xF4: out.kind = Disassembly::Kind::halt; set("hlt"); break;
        case 0xF5: set("cmc"); break;
        case 0xF6: case 0xF7: {
            read_modrm();
            // The first two entries only keep the index equal to reg; the TEST branch below writes
            // its own text.
            static const char* const names[] = {"test", "test", "not", "neg", "mul", "imul", "div", "idiv"};
            const std::string target = rm_operand(w, true);
            // NOT and NEG store back into the operand, while TEST, the multiplications and the
            // divisions only read it.
            access(w ? 2 : 1, true, reg == 2 || reg == 3);
            // Only /0 and /1 carry an immediate. Reading one for the others would swallow the
            // start of the next instruction.
            if (reg <= 1) {
                set("test " + target + ", " + (w ? hex(word()) : hex(byte())));
                if (reg == 1) as_bytes(out.text + " (/1)", true);
                else if (mod == 3 && rm == 0) as_bytes(out.text);  // NASM takes 0xA8/0xA9
            } else {
                set(std::string(names[reg]) + " " + target);
            }
            break;
        }
        case 0xF8: set("clc"); break;
        case 0xF9: set("stc"); break;
        case 0xFA: set("cli"); break;
        case 0xFB: set("sti"); break;
        case 0xFC: set("cld"); break;
        case 0xFD: set("std"); break;
        case 0xFE: case 0xFF: {
            read_modrm();
            const bool wide = op == 0xFF;
            // The far forms /3 and /5 fetch an offset and a segment, four bytes in all. Only INC
            // and DEC write back.
            access(reg == 3 || reg == 5 ? 4 : wide ? 2 : 1, true, reg <= 1);
            switch (reg) {
                case 0: case 1:
                    set(std::string(reg == 0 ? "inc " : "dec ") + rm_operand(wide, true));
                    if (wide && mod == 3) as_bytes(out.text);  // NASM takes 0x40+r / 0x48+r
                    break;
                case 2:
                    // The destination is a run-time value, so no target is recorded for the
                    // indirect calls and jumps.
                    out.kind = Disassembly::Kind::call;
                    set("call " + rm_operand(true, true));
                    break;
                case 3:
                    out.kind = Disassembly::Kind::call;
                    if (mod == 3) {
                        set(std::string("call far [") + kRegisterFormEa[rm] + "]");
                        as_bytes(out.text + " (register form)", true);
                    } else {
                        set("call far " + mem);
                    }
                    break;
                case 4:
                    out.kind = Disassembly::Kind::branch;
                    set("jmp " + rm_operand(true, true));
                    break;
                case 5:
                    out.kind = Disassembly::Kind::branch;
                    if (mod == 3) {
                        set(std::string("jmp far [") + kRegisterFormEa[rm] + "]");
                        as_bytes(out.text + " (register form)", true);
                    } else {
                        set("jmp far " + mem);
                    }
                    break;
                case 6:
                    set("push " + rm_operand(true, true));
                    if (mod == 3) as_bytes(out.text);  // NASM takes 0x50+r
                    break;
                default:
                    set("push " + rm_operand(true, true));
                    as_bytes("undefined /7", true);
                    break;
            }
            // FE /2-/7 work as the FF forms on the V30MZ.
            if (!wide && reg >= 2) {
                // Runs after the inner switch so that it can wrap the finished text; the
                // as_bytes() call below replaces any comment set there.
                out.text = std::string("(as 0xff) ") + out.text;
                as_bytes(out.text, true);
            }
            break;
        }
        // Not reached: the cases cover every opcode except the seven prefix bytes, and the loop
        // above has consumed those.
        default:
            break;
    }
}

// Settles what depends on the whole instruction. The order matters: truncation resets everything,
// the prefix checks may still turn the text into bytes, and the db line is built last, from the
// final decision.
void Decoder::finish() {
    if (truncated) {
        // Not enough bytes for the instruction: its first byte alone.
        out = Disassembly{};
        // Taking one byte keeps a caller that steps by length moving forward. It relies on a
        // non-empty buffer, which disassemble() ensures.
        pos = 1;
        out.bytes_only = true;
        out.comment = "truncated";
    }
    out.length = static_cast<int>(pos);
    out.bytes.assign(bytes, bytes + pos);
    if (!out.bytes_only) {
        const bool string_op = string_instruction;
        // Without this the prefix would vanish on reassembly. Bytes 2E 90 become "db 0x2e, 0x90"
        // with the comment "cs (unused) nop".
        if (seg >= 0 && !seg_used) {
            as_bytes(std::string(kSeg[seg]) + " (unused) " + out.text);
        } else if (!canonical_prefixes) {
            as_bytes("prefixes in this order: " + out.text);
        } else if (rep) {
            if (string_op) {
                // Searches the whole text because a segment name may come before the mnemonic. For
                // 0xF3 the name depends on the instruction: "repe" where the zero flag can end the
                // loop, "rep" elsewhere.
                const bool compares = out.text.find("cmps") != std::string::npos || out.text.find("scas") != std::string::npos;
                out.text = std::string(rep == 0xF2 ? "repne " : compares ? "repe " : "rep ") + out.text;
                out.repeated = true;
            } else {
                // A repeat prefix on anything but a string instruction is kept as bytes, and
                // out.repeated stays unset.
                as_bytes(std::string(rep == 0xF2 ? "repne " : "rep ") + out.text);
            }
        }
        // bytes_only is tested again because the branches above may just have set it. A lock
        // combined with a repeat never gets here as text, since the prefix loop marks that pair as
        // non-canonical.
        if (!out.bytes_only && lock) out.text = "lock " + out.text;
    }
    if (out.bytes_only) {
        std::string db = "db ";
        for (size_t i = 0; i < pos; ++i) db += (i ? ", " : "") + hex(bytes[i]);
        // A meaning given through as_bytes() is kept; the text moves into the comment only if
        // there is none. This must come before the text is overwritten.
        if (out.comment.empty()) out.comment = out.text;
        out.text = db;
    }
}

}  // namespace

std::string Disassembly::line() const { return comment.empty() ? text : text + " ; " + comment; }

// Decodes the instruction at the start of bytes, which the caller must have taken from cs:ip.
// segments may be null: data addresses in DS, ES and SS then print as numbers, while names in CS
// still resolve.
Disassembly disassemble(std::span<const uint8_t> bytes, uint16_t cs, uint16_t ip, const SymbolLookup& symbols,
                        const SegmentContext* segments) {
    Decoder d;
    d.bytes = bytes.data();
    d.size = bytes.size();
    d.cs = cs;
    d.ip = ip;
    // Only the address is stored, which is enough because the decoder does not outlive this call.
    d.symbols = &symbols;
    if (segments) {
        d.have_ctx = true;
        d.ctx_ds = segments->ds;
        d.ctx_es = segments->es;
        d.ctx_ss = segments->ss;
    }
    // Must return before finish(), whose truncation path takes one byte from the buffer and would
    // read past the end of an empty one.
    if (bytes.empty()) {
        d.out.comment = "no bytes";
        return d.out;
    }
    d.decode();
    d.finish();
    return d.out;
}

}  // namespace volarion::debug
