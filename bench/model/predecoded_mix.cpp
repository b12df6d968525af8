// A model, not the emulator: how few host instructions an interpreter of
// the mix loop (tests/roms/cpu_mix.asm) could spend per emulated
// instruction, if every instruction were decoded once ahead of time into a
// record with its handler, length, registers and displacement. It keeps
// what the real run loop must keep: the three lazy flag words, the cycle
// budget tested after every instruction, the instruction count, 32-cycle
// slices entered through a call, word reads through the bank table and word
// stores through the plain-RAM range test. It leaves out what a real
// decoded-code cache would also need (IP wrap at the end of a segment,
// segment overrides, dropping decoded code when memory or banks change), so
// its figure is below what such a design would reach.
//
//   valgrind --tool=callgrind build/release/bench/volarion_predecoded_model 100000
//
// prints the emulated instructions; callgrind's total divided by them is the
// model's cost per instruction (about 23 with GCC 12 -O2 on x86-64).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Reg { AX, CX, DX, BX, SP, BP, SI, DI, ES, CS, SS, DS, kRegs };

struct Machine {
    uint16_t regs[kRegs] = {};
    int32_t szp = 0, oa = 0, cf = 0;  // the flag words, as the emulator keeps them
    int32_t cycles = 0;
    uint64_t instructions = 0;
    uint32_t wave = 0x3000;
    const uint8_t* bank_base[16] = {};
    uint8_t ram[65536] = {};
};

// One decoded instruction; the record of the instruction at offset i of the
// code segment is code[i], so the next one is `len` records on.
struct Op {
    const void* handler;
    uint8_t len, a, b;
    int16_t value;  // displacement, immediate or branch distance
};

enum Kind { kMovRM, kMovMR, kAddRR, kAdcRR, kAddRI, kCmpRR, kXorRR, kOrRR, kRol1, kShr1, kInc, kDec, kMovRI, kJb, kJnz, kJmp, kKinds };

inline uint16_t read_word(Machine& s, uint32_t linear) {
    if ((linear & 0xFFFF) != 0xFFFF) {
        const uint8_t* p = s.bank_base[(linear >> 16) & 15] + (linear & 0xFFFF);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    return static_cast<uint16_t>(s.bank_base[(linear >> 16) & 15][0xFFFF] | s.bank_base[((linear + 1) >> 16) & 15][0] << 8);
}
[[gnu::noinline]] void write_word_slow(Machine& s, uint32_t linear, uint16_t v) {
    s.ram[linear & 0xFFFF] = static_cast<uint8_t>(v);
    s.ram[(linear + 1) & 0xFFFF] = static_cast<uint8_t>(v >> 8);
}
inline void write_word(Machine& s, uint32_t linear, uint16_t v) {
    if (linear + 2 <= 0xFE00 && ((linear - s.wave + 1) & 0xFFFF) >= 65) {
        std::memcpy(s.ram + linear, &v, 2);
        return;
    }
    write_word_slow(s, linear, v);
}

// Runs one slice of n cycles from offset ip of `code`; returns the new IP.
// Given handlers, it only hands out the handler addresses.
[[gnu::noinline]] uint16_t run(Machine& s, const Op* code, uint16_t ip, int32_t n, const void** handlers) {
    static const void* const kLabels[kKinds] = {&&mov_rm, &&mov_mr, &&add_rr, &&adc_rr, &&add_ri, &&cmp_rr,
                                                &&xor_rr, &&or_rr,  &&rol1,   &&shr1,   &&inc,    &&dec,
                                                &&mov_ri, &&jb,     &&jnz,    &&jmp};
    if (handlers != nullptr) {
        for (int k = 0; k < kKinds; ++k) handlers[k] = kLabels[k];
        return ip;
    }
    uint16_t* r = s.regs;
    int32_t cycles = n;
    uint32_t count = 0;
    const Op* op = &code[ip];
#define NEXT                       \
    do {                           \
        if (cycles <= 0) goto out; \
        ++count;                   \
        goto* op->handler;         \
    } while (0)
#define STEP(k)        \
    op += op->len;     \
    cycles -= (k);     \
    NEXT
#define TAKEN(cond)                                                                       \
    if (cond) {                                                                           \
        op = &code[static_cast<uint16_t>(op - code + op->len + op->value)];              \
        cycles -= 4;                                                                      \
    } else {                                                                              \
        op += op->len;                                                                    \
        cycles -= 1;                                                                      \
    }                                                                                     \
    NEXT
    NEXT;
mov_rm : {
    const uint16_t offset = static_cast<uint16_t>(r[op->b] + op->value);
    r[op->a] = read_word(s, (static_cast<uint32_t>(r[DS]) << 4) + offset);
    STEP(1);
}
mov_mr : {
    const uint16_t offset = static_cast<uint16_t>(r[op->b] + op->value);
    write_word(s, (static_cast<uint32_t>(r[DS]) << 4) + offset, r[op->a]);
    STEP(1);
}
add_rr : {
    const uint32_t d = r[op->a], x = r[op->b], q = d + x;
    s.cf = static_cast<int32_t>(q);
    s.oa = static_cast<int32_t>(d ^ x ^ q);
    s.szp = static_cast<int16_t>(q);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
adc_rr : {
    const uint32_t d = r[op->a], x = r[op->b], q = d + x + ((s.cf >> 16) & 1);
    s.cf = static_cast<int32_t>(q);
    s.oa = static_cast<int32_t>(d ^ x ^ q);
    s.szp = static_cast<int16_t>(q);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
add_ri : {
    const uint32_t d = r[op->a], x = static_cast<uint16_t>(op->value), q = d + x;
    s.cf = static_cast<int32_t>(q);
    s.oa = static_cast<int32_t>(d ^ x ^ q);
    s.szp = static_cast<int16_t>(q);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
cmp_rr : {
    const uint32_t d = r[op->a], x = r[op->b], q = d - x;
    s.cf = static_cast<int32_t>(q);
    s.oa = static_cast<int32_t>(d ^ x ^ q);
    s.szp = static_cast<int16_t>(q);
    STEP(1);
}
xor_rr : {
    const uint32_t q = r[op->a] ^ r[op->b];
    s.cf = s.oa = 0;
    s.szp = static_cast<int16_t>(q);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
or_rr : {
    const uint32_t q = r[op->a] | r[op->b];
    s.cf = s.oa = 0;
    s.szp = static_cast<int16_t>(q);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
rol1 : {
    const uint32_t d = r[op->a], q = ((d << 1) | (d >> 15)) & 0xFFFF;
    s.cf = static_cast<int32_t>((q & 1) << 16);
    s.oa = static_cast<int32_t>(((q >> 15) ^ (q & 1)) << 15);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
shr1 : {
    const uint32_t d = r[op->a], q = d >> 1;
    s.cf = static_cast<int32_t>((d & 1) << 16);
    s.oa = static_cast<int32_t>(d & 0x8000);
    s.szp = static_cast<int16_t>(q);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
inc : {
    const uint32_t d = r[op->a], q = d + 1;
    s.oa = static_cast<int32_t>(d ^ 1 ^ q);
    s.szp = static_cast<int16_t>(q);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
dec : {
    const uint32_t d = r[op->a], q = d - 1;
    s.oa = static_cast<int32_t>(d ^ 1 ^ q);
    s.szp = static_cast<int16_t>(q);
    r[op->a] = static_cast<uint16_t>(q);
    STEP(1);
}
mov_ri : {
    r[op->a] = static_cast<uint16_t>(op->value);
    STEP(1);
}
jb : { TAKEN(s.cf & 0x10000); }
jnz : { TAKEN(s.szp & 0xFFFF); }
jmp : { TAKEN(true); }
out:
    s.cycles = cycles;
    s.instructions += count;
    return static_cast<uint16_t>(op - code);
#undef NEXT
#undef STEP
#undef TAKEN
}

struct Source {
    Kind kind;
    uint8_t len, a, b;
    int16_t value;
};

// The mix loop, at the offsets the assembled cartridge has.
constexpr Source kProgram[] = {
    {kMovRI, 3, SI, 0, 0x1000}, {kMovRI, 3, DI, 0, 0x1400}, {kMovRI, 3, CX, 0, 256},
    {kMovRM, 2, AX, SI, 0},     {kMovRM, 3, DX, SI, 2},     {kAddRR, 2, AX, BX, 0},
    {kXorRR, 2, DX, AX, 0},     {kRol1, 2, AX, 0, 0},       {kShr1, 2, DX, 0, 0},
    {kAdcRR, 2, BX, DX, 0},     {kOrRR, 2, BP, AX, 0},      {kCmpRR, 2, AX, DX, 0},
    {kJb, 2, 0, 0, 0},          {kInc, 1, BP, 0, 0},        {kMovMR, 2, AX, DI, 0},
    {kMovMR, 3, DX, DI, 2},     {kAddRI, 3, SI, 0, 4},      {kAddRI, 3, DI, 0, 4},
    {kDec, 1, CX, 0, 0},        {kJnz, 2, 0, 0, 0},         {kJmp, 2, 0, 0, 0},
};
constexpr int kLoopStart = 0x34;
// Branch targets, as indices into kProgram.
constexpr int kJbIndex = 12, kJbTarget = 14, kJnzIndex = 19, kJnzTarget = 3, kJmpIndex = 20, kJmpTarget = 0;

}  // namespace

int main(int argc, char** argv) {
    static Machine s;
    static Op code[0x10000];
    const void* handlers[kKinds];
    run(s, code, 0, 0, handlers);
    for (auto& base : s.bank_base) base = s.ram;
    constexpr int n = sizeof kProgram / sizeof kProgram[0];
    uint16_t at[n];
    uint16_t ip = kLoopStart;
    for (int i = 0; i < n; ++i) {
        at[i] = ip;
        const Source& src = kProgram[i];
        code[ip] = Op{handlers[src.kind], src.len, src.a, src.b, src.value};
        ip = static_cast<uint16_t>(ip + src.len);
    }
    auto branch = [&](int from, int to) { code[at[from]].value = static_cast<int16_t>(at[to] - (at[from] + code[at[from]].len)); };
    branch(kJbIndex, kJbTarget);
    branch(kJnzIndex, kJnzTarget);
    branch(kJmpIndex, kJmpTarget);
    s.regs[BX] = 0x1234;
    const long slices = argc > 1 ? std::atol(argv[1]) : 100000;
    ip = kLoopStart;
    for (long i = 0; i < slices; ++i) ip = run(s, code, ip, 32, nullptr);
    std::printf("%llu emulated instructions in %ld slices\n", static_cast<unsigned long long>(s.instructions), slices);
    return 0;
}
