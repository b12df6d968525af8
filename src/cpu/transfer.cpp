#include "cpu/internal.h"

namespace volarion::cpu {

void install_transfer() {}

void push_flags() {
    push(pack_flags());
    state.cycles_left -= 2;
}

void pop_flags() {
    unpack_flags(pop());
    state.cycles_left -= 3;
}

}  // namespace volarion::cpu
