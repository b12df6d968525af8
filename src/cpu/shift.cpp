// Group 2: rotates and shifts of a byte or word operand by 1 (D0, D1), by CL
// (D2, D3) or by an immediate count (C0, C1).
#include "core/core.h"
#include "cpu/internal.h"
#include "cpu/shift.h"

namespace volarion::cpu {

void install_shift(OpcodeTable& table) {
    using core::Core;
    table[0xC0] = with_modrm<ops::shift_by_count<false, true, Core>>;
    table[0xC1] = with_modrm<ops::shift_by_count<true, true, Core>>;
    table[0xD0] = with_modrm<ops::shift_by_one<false, Core>>;
    table[0xD1] = with_modrm<ops::shift_by_one<true, Core>>;
    table[0xD2] = with_modrm<ops::shift_by_count<false, false, Core>>;
    table[0xD3] = with_modrm<ops::shift_by_count<true, false, Core>>;
}

}  // namespace volarion::cpu
