// ModRM lookup tables and the 24 effective-address routines.
#include <utility>

#include "core/core.h"
#include "cpu/internal.h"

namespace volarion::cpu {

namespace {

// Indexed by the 3-bit register number of a byte operand, so the order is fixed by the encoding: 4
// to 7 pick the high halves.
constexpr int kByteRegOffset[8] = {AL, CL, DL, BL, AH, CH, DH, BH};

template <int Mod, int Rm>
uint64_t local_effective_address(core::Core& hw, const uint8_t* code, uint32_t ip) {
    Local c{hw, code, static_cast<uint16_t>(ip), 0};
    const uint32_t address = effective_address<Mod, Rm>(c);
    // The low 32 bits carry the address and the bits above them ip as the routine left it, so c.ip
    // must be read after the call.
    return address | static_cast<uint64_t>(c.ip) << 32;
}

template <int Mod, int... Rm>
constexpr void fill_mod(EaRoutine* table, LocalEaRoutine* local, std::integer_sequence<int, Rm...>) {
    // The index is the ModRM byte itself: Mod 1, reg 2, Rm 3 gives 64 + 16 + 3 = 0x53. The reg
    // field does not affect the address, so eight slots share each routine.
    for (int reg = 0; reg < 8; ++reg) {
        ((table[Mod * 64 + reg * 8 + Rm] = effective_address<Mod, Rm, core::Core>), ...);
        ((local[Mod * 64 + reg * 8 + Rm] = local_effective_address<Mod, Rm>), ...);
    }
}

constexpr auto make_ea_tables() {
    struct Tables {
        EaRoutine entries[192];
        LocalEaRoutine local[192];
    } t{};
    fill_mod<0>(t.entries, t.local, std::make_integer_sequence<int, 8>{});
    fill_mod<1>(t.entries, t.local, std::make_integer_sequence<int, 8>{});
    fill_mod<2>(t.entries, t.local, std::make_integer_sequence<int, 8>{});
    return t;
}

constexpr auto kEaTable = make_ea_tables();

}  // namespace

const EaRoutine ea_table[192] = {
#define E(i) kEaTable.entries[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128)
#undef E
};
// E8 and E64 expand E where they are used, so redefining E is enough to select the local routines.
const LocalEaRoutine local_ea_table[192] = {
#define E(i) kEaTable.local[i]
    E64(0), E64(64), E64(128)
#undef E64
#undef E8
#undef E
};

void build_modrm_tables(core::Core& hw) {
    for (int m = 0; m < 256; ++m) {
        const int reg_field = (m >> 3) & 7;
        hw.cpu.modrm_reg_word[m] = reg_field;
        hw.cpu.modrm_reg_byte[m] = kByteRegOffset[reg_field];
        // Memory forms store 0, which 0xC0 also yields, so 0 cannot tell the two apart.
        hw.cpu.modrm_rm_word[m] = m >= 0xC0 ? (m & 7) : 0;
        hw.cpu.modrm_rm_byte[m] = m >= 0xC0 ? kByteRegOffset[m & 7] : 0;
    }
}

}  // namespace volarion::cpu
