// One behaviour, two paths: the threaded run loop (cpu_run) and the table
// handlers (cpu_run_by_table) run the same code on two machines built alike
// and must leave the same registers, flags, hidden CPU state, memory, cycles
// and instruction count. Most budgets are one cycle, so the two are compared
// after every instruction; the others are longer, so that the threaded loop
// runs on from one instruction into the next (past table-handled ones that
// move CS, the code block or the code itself) before the next comparison.
//
// Code lives in three places: internal RAM (bank 0, CS 0000), and two ROM
// banks (CS 2000 and F000, also reached through CS 1FF0, which is not on a
// bank boundary). The programs jump and call far between them, enter
// interrupts whose vectors lead into them, rewrite their own next
// instructions in RAM, and copy code from ROM into RAM and run it there.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/core.h"
#include "core/memory.h"
#include "cpu/cpu.h"
#include "cpu/internal.h"

namespace volarion::cpu::test {
namespace {

using core::Core;

constexpr uint32_t kRamCode = 0x1000;    // the RAM program, CS 0000
constexpr uint32_t kRamCopy = 0x6000;    // where ROM code is copied and run
constexpr uint16_t kDataLow = 0x8000;    // data and stack, DS = ES = SS = 0
constexpr uint16_t kStackTop = 0xF000;
constexpr uint16_t kRegionCs[3] = {0x0000, 0x2000, 0xF000};
constexpr uint16_t kRegionIp[3] = {static_cast<uint16_t>(kRamCode), 0x0000, 0x0000};

// The two ROM banks, shared by both machines (writes to ROM are dropped).
uint8_t rom_a[core::kBankSize];
uint8_t rom_b[core::kBankSize];

struct Machines {
    std::unique_ptr<Core> threaded = std::make_unique<Core>();
    std::unique_ptr<Core> table = std::make_unique<Core>();
};

// Writes random instructions at `at` until `end` in the block `code`, whose
// instructions run at CS `cs` from IP `ip0` (the offset of code[at]).
class Generator {
public:
    Generator(std::mt19937& rng, uint8_t* code, uint16_t cs, bool in_ram) : rng_(rng), code_(code), cs_(cs), ram_(in_ram) {}

    void fill(uint32_t at, uint32_t end) {
        at_ = at;
        // Every program starts by setting DS and ES to 0 and clearing DF.
        emit({0x6A, 0x00, 0x1F, 0x6A, 0x00, 0x07, 0xFC});
        while (at_ + 24 < end) one();
        far_jump_anywhere();
    }

private:
    uint32_t pick(uint32_t n) { return rng_() % n; }
    uint8_t byte() { return static_cast<uint8_t>(rng_()); }
    void emit(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) code_[at_++ & 0xFFFF] = b;
    }
    // A ModRM byte: a register, or memory at [SI], [DI], [BX] or [BP+SI]
    // (data addresses most of the time) or an absolute data address.
    void modrm(int reg_field) {
        const uint32_t form = pick(6);
        const uint8_t reg = static_cast<uint8_t>((reg_field < 0 ? pick(8) : reg_field) << 3);
        if (form < 3) {
            emit({static_cast<uint8_t>(0xC0 | reg | pick(8))});
        } else if (form == 3) {
            const uint8_t rm[4] = {4, 5, 7, 2};
            emit({static_cast<uint8_t>(reg | rm[pick(4)])});
        } else if (form == 4) {
            emit({static_cast<uint8_t>(0x40 | reg | pick(8)), byte()});
        } else {
            const uint16_t a = static_cast<uint16_t>(kDataLow + pick(0x4000));
            emit({static_cast<uint8_t>(0x06 | reg), static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8)});
        }
    }
    void far_jump_anywhere() {
        const uint32_t r = pick(4);
        uint16_t cs = kRegionCs[r % 3];
        uint16_t ip = kRegionIp[r % 3];
        if (r == 3) {  // bank 2's program through a segment off the bank boundary
            cs = 0x1FF0;
            ip = 0x0100;
        }
        emit({static_cast<uint8_t>(pick(2) ? 0xEA : 0x9A), static_cast<uint8_t>(ip), static_cast<uint8_t>(ip >> 8),
              static_cast<uint8_t>(cs), static_cast<uint8_t>(cs >> 8)});
    }
    void one() {
        switch (pick(20)) {
            case 0:
            case 1:
            case 2: {  // the eight ALU operations, every form with a ModRM byte
                emit({static_cast<uint8_t>(pick(8) * 8 + pick(4))});
                modrm(-1);
                break;
            }
            case 3:  // ALU with AL or AX and an immediate
                if (pick(2))
                    emit({static_cast<uint8_t>(pick(8) * 8 + 4), byte()});
                else
                    emit({static_cast<uint8_t>(pick(8) * 8 + 5), byte(), byte()});
                break;
            case 4: {  // INC, DEC, MOV reg16 (SP left alone); pointers into the data
                const uint8_t r = static_cast<uint8_t>(pick(8));
                if (r == 4) break;
                if (pick(2)) {
                    emit({static_cast<uint8_t>(0x40 + pick(2) * 8 + r)});
                } else {
                    const uint16_t v = r >= 3 ? static_cast<uint16_t>(kDataLow + pick(0x4000)) : static_cast<uint16_t>(rng_());
                    emit({static_cast<uint8_t>(0xB8 + r), static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
                }
                break;
            }
            case 5: {  // shifts and rotates: by 1, by CL, by an immediate count
                const uint8_t op = static_cast<uint8_t>(pick(3) == 0 ? 0xC0 + pick(2) : 0xD0 + pick(4));
                emit({op});
                modrm(-1);
                if (op < 0xD0) emit({static_cast<uint8_t>(pick(40))});
                break;
            }
            case 6: {  // MUL, IMUL, DIV, IDIV (faults enter vector 0), three-operand IMUL
                const uint32_t k = pick(4);
                if (k == 0) {
                    emit({static_cast<uint8_t>(pick(2) ? 0x69 : 0x6B)});
                    const bool word = code_[(at_ - 1) & 0xFFFF] == 0x69;
                    modrm(-1);
                    if (word) emit({byte(), byte()});
                    else emit({byte()});
                } else {
                    emit({static_cast<uint8_t>(0xF6 + pick(2))});
                    modrm(static_cast<int>(4 + pick(4)));
                }
                break;
            }
            case 7: {  // decimal adjusts, AAM/AAD with any base, SALC, CBW, CWD
                const uint8_t ops[] = {0x27, 0x2F, 0x37, 0x3F, 0xD6, 0x98, 0x99};
                if (pick(3) == 0)
                    emit({static_cast<uint8_t>(0xD4 + pick(2)), static_cast<uint8_t>(pick(4) == 0 ? 0 : byte())});
                else
                    emit({ops[pick(sizeof ops)]});
                break;
            }
            case 8:  // the undefined one-byte opcodes and the escapes
                if (pick(2)) {
                    const uint8_t ops[] = {0x0F, 0x63, 0x64, 0x65, 0x66, 0x67, 0x9B, 0xF1};
                    emit({ops[pick(sizeof ops)]});
                } else {
                    emit({static_cast<uint8_t>(0xD8 + pick(8))});
                    modrm(-1);
                }
                break;
            case 9: {  // PUSH and POP, and the flags through the stack (TF now and then)
                if (pick(2)) {
                    const uint32_t to = pick(7);  // any register but SP
                    emit({static_cast<uint8_t>(0x50 + pick(8)), static_cast<uint8_t>(0x58 + (to < 4 ? to : to + 1))});
                } else {
                    const uint16_t f = static_cast<uint16_t>(rng_() & (pick(4) == 0 ? 0x0FD5 | 0x100 : 0x0ED5));
                    emit({0x68, static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8), 0x9D});
                }
                break;
            }
            case 10: {  // flag instructions, XCHG with AX, LAHF/SAHF
                const uint8_t ops[] = {0xF5, 0xF8, 0xF9, 0xFC, 0x9E, 0x9F, 0x91, 0x93, 0x96, 0x97};
                emit({ops[pick(sizeof ops)]});
                break;
            }
            case 11:  // MOV with memory and register operands, LEA (register forms too)
                emit({static_cast<uint8_t>(pick(3) == 0 ? 0x8D : 0x88 + pick(4))});
                modrm(-1);
                break;
            case 12:  // conditional jumps and LOOP to the next instruction, short jumps over a byte
                if (pick(3)) {
                    emit({static_cast<uint8_t>(0x70 + pick(16)), 0x00});
                } else {
                    emit({0xEB, 0x01, byte()});
                }
                break;
            case 13:  // string elements over the data (SI, DI set first)
                emit({0xBE, 0x00, static_cast<uint8_t>(0x80 + pick(0x40)), 0xBF, 0x00,
                      static_cast<uint8_t>(0x80 + pick(0x40)), static_cast<uint8_t>(0xA4 + pick(12))});
                break;
            case 14:  // a repeated string over a few elements
                emit({0xB9, static_cast<uint8_t>(pick(9)), 0x00, 0xBE, 0x00, 0x90, 0xBF, 0x00, 0xA0,
                      static_cast<uint8_t>(pick(2) ? 0xF3 : 0xF2), static_cast<uint8_t>(0xA4 + pick(12))});
                break;
            case 15:  // a software interrupt whose vector leads into a program
                emit({0xCD, static_cast<uint8_t>(0x20 + pick(4))});
                break;
            case 16:  // far jumps and calls between the programs
                if (pick(4) == 0) far_jump_anywhere();
                break;
            case 17:  // rewrite the immediate of the next instruction (MOV AL), then run it
                if (ram_) {
                    const bool override = pick(2) != 0;  // through a CS override: the table handlers
                    const uint16_t target = static_cast<uint16_t>(at_ + (override ? 7 : 6));
                    if (override) emit({0x2E});
                    emit({0xC6, 0x06, static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8), byte()});
                    emit({0xB0, byte()});
                }
                break;
            case 18:  // copy this ROM program's start into RAM and run it there
                if (!ram_ && pick(3) == 0) {
                    // CX = 256, SI = 0, DI = kRamCopy, DS = CS, REP MOVSB, DS = 0, JMP 0000:kRamCopy
                    emit({0xB9, 0x00, 0x01, 0x31, 0xF6, 0xBF, static_cast<uint8_t>(kRamCopy),
                          static_cast<uint8_t>(kRamCopy >> 8), 0x0E, 0x1F, 0xF3, 0xA4, 0x6A, 0x00, 0x1F, 0xEA,
                          static_cast<uint8_t>(kRamCopy), static_cast<uint8_t>(kRamCopy >> 8), 0x00, 0x00});
                }
                break;
            default:  // IN from a port, IRET now and then (to wherever the stack says)
                if (pick(8) == 0)
                    emit({0xCF});
                else
                    emit({static_cast<uint8_t>(0xE4 + pick(2)), static_cast<uint8_t>(pick(4))});
                break;
        }
    }

    std::mt19937& rng_;
    uint8_t* code_;
    uint16_t cs_;
    bool ram_;
    uint32_t at_ = 0;
};

void set_vector(Core& hw, int n, uint16_t cs, uint16_t ip) {
    const uint8_t entry[4] = {static_cast<uint8_t>(ip), static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(cs),
                              static_cast<uint8_t>(cs >> 8)};
    std::memcpy(hw.mem.internal_ram + n * 4, entry, 4);
}

void set_up(Core& hw, uint32_t seed) {
    std::mt19937 rng(seed);
    cpu_reset(hw);
    for (auto& b : hw.mem.internal_ram) b = static_cast<uint8_t>(rng());
    hw.mem.bank_base[2] = rom_a;
    hw.mem.bank_base[15] = rom_b;
    Generator(rng, hw.mem.internal_ram, 0x0000, true).fill(kRamCode, 0x5000);
    // Every vector leads into one of the three programs.
    for (int n = 0; n < 256; ++n) set_vector(hw, n, kRegionCs[n % 3], kRegionIp[n % 3]);
    for (auto& r : hw.cpu.regs) r = static_cast<uint16_t>(rng());
    hw.cpu.regs[SP] = kStackTop;
    hw.cpu.regs[CS] = kRegionCs[seed % 3];
    hw.cpu.regs[IP] = kRegionIp[seed % 3];
    unpack_flags(hw, static_cast<uint16_t>(rng() & 0x0ED5));
    hw.cpu.mono_chip = static_cast<uint8_t>(seed & 1);
}

void make_roms(uint32_t seed) {
    std::mt19937 rng(seed ^ 0xA5A5A5A5u);
    for (auto& b : rom_a) b = static_cast<uint8_t>(rng());
    for (auto& b : rom_b) b = static_cast<uint8_t>(rng());
    Generator(rng, rom_a, 0x2000, false).fill(0, 0x3000);
    Generator(rng, rom_b, 0xF000, false).fill(0, 0x3000);
}

void expect_same(const Core& a, const Core& b) {
    const CpuState& x = a.cpu;
    const CpuState& y = b.cpu;
    for (int r = 0; r < 13; ++r) EXPECT_EQ(x.regs[r], y.regs[r]) << "register " << r;
    EXPECT_EQ(pack_flags(const_cast<Core&>(a)), pack_flags(const_cast<Core&>(b)));
    EXPECT_EQ(x.szp_src, y.szp_src);
    EXPECT_EQ(x.oa_src, y.oa_src);
    EXPECT_EQ(x.cf_src, y.cf_src);
    EXPECT_EQ(x.halted, y.halted);
    EXPECT_EQ(x.mul_carry, y.mul_carry);
    EXPECT_EQ(x.ea_linear, y.ea_linear);
    EXPECT_EQ(x.cycles_left, y.cycles_left);
    EXPECT_EQ(x.idle_skip_inhibit, y.idle_skip_inhibit);
    EXPECT_EQ(x.instructions, y.instructions);
    EXPECT_EQ(std::memcmp(a.mem.internal_ram, b.mem.internal_ram, sizeof a.mem.internal_ram), 0) << "RAM differs";
}

// Runs both machines budget by budget; returns the instructions run.
uint64_t run_in_step(Machines& m, std::mt19937& rng, int budgets) {
    for (int i = 0; i < budgets; ++i) {
        // Mostly one cycle (one instruction); now and then a longer run.
        const int32_t n = rng() % 4 == 0 ? 2 + static_cast<int32_t>(rng() % 96) : 1;
        const int32_t used_threaded = cpu_run(*m.threaded, n);
        const int32_t used_table = cpu_run_by_table(*m.table, n);
        SCOPED_TRACE(testing::Message() << "budget " << i << " of " << n << ", now at " << std::hex
                                        << m.table->cpu.regs[CS] << ':' << m.table->cpu.regs[IP]);
        EXPECT_EQ(used_threaded, used_table);
        expect_same(*m.threaded, *m.table);
        if (testing::Test::HasFailure()) return 0;
        if (m.table->cpu.halted) {  // as an interrupt request would
            m.threaded->cpu.halted = 0;
            m.table->cpu.halted = 0;
        }
    }
    return m.table->cpu.instructions;
}

TEST(Differential, RandomProgramsAcrossBanksMatchInstructionByInstruction) {
    Machines m;
    uint64_t instructions = 0;
    uint64_t far_transfers = 0;
    for (uint32_t round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        make_roms(round);
        set_up(*m.threaded, round);
        set_up(*m.table, round);
        std::mt19937 rng(round);
        uint16_t last_cs = m.table->cpu.regs[CS];
        for (int chunk = 0; chunk < 40; ++chunk) {
            const uint64_t before = m.table->cpu.instructions;
            instructions += run_in_step(m, rng, 50) - before;
            if (testing::Test::HasFailure()) return;
            if (m.table->cpu.regs[CS] != last_cs) ++far_transfers;
            last_cs = m.table->cpu.regs[CS];
        }
    }
    // The programs ran and moved between their code segments.
    EXPECT_GT(instructions, 24u * 1000u);
    EXPECT_GT(far_transfers, 24u * 4u);
}

// Every opcode, each with a table of operand bytes (register and memory
// ModRM forms, displacements, immediates), followed by NOPs, from RAM code.
TEST(Differential, EveryOpcodeWithATableOfOperands) {
    const uint8_t kOperands[][5] = {
        {0xC0, 0x01, 0x02, 0x03, 0x04}, {0xC7, 0x80, 0x00, 0x10, 0x00}, {0xD8, 0x00, 0x00, 0x00, 0x00},
        {0xE8, 0xFF, 0x7F, 0xFF, 0xFF}, {0xF1, 0x05, 0x00, 0x00, 0x00}, {0x06, 0x00, 0x90, 0x11, 0x22},
        {0x47, 0x10, 0x33, 0x44, 0x55}, {0x87, 0x00, 0x01, 0x66, 0x77}, {0x1C, 0x08, 0x99, 0x88, 0x01},
        {0x5E, 0xFC, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    Machines m;
    std::mt19937 rng(0xD1FF);
    for (int op = 0; op < 256; ++op) {
        for (const auto& operands : kOperands) {
            SCOPED_TRACE(testing::Message() << "opcode " << std::hex << op << " operands " << int(operands[0]));
            for (Core* hw : {m.threaded.get(), m.table.get()}) {
                cpu_reset(*hw);
                std::memset(hw->mem.internal_ram, 0x90, 0x8000);  // NOPs; the vectors below
                for (int n = 0; n < 256; ++n) set_vector(*hw, n, 0x0000, 0x3000);
                std::memset(hw->mem.internal_ram + 0x8000, 0x5A, 0x8000);
                hw->mem.internal_ram[kRamCode] = static_cast<uint8_t>(op);
                std::memcpy(hw->mem.internal_ram + kRamCode + 1, operands, 5);
                const uint16_t regs[8] = {0x1234, 0x0003, 0x8765, 0x9000, kStackTop, 0x9100, 0x9200, 0x9300};
                std::memcpy(hw->cpu.regs, regs, sizeof regs);
                hw->cpu.regs[CS] = 0;
                hw->cpu.regs[IP] = kRamCode;
                unpack_flags(*hw, static_cast<uint16_t>(operands[1] & 0x0ED5));
            }
            run_in_step(m, rng, 12);
            if (testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace volarion::cpu::test
