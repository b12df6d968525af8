#include "cpu/internal.h"

namespace volarion::cpu {

void install_control() {}

// Interrupt entry: flags, CS and IP pushed, IF and TF cleared, then the jump
// through the vector-table entry (read before anything is pushed).
void raise_interrupt(int vector) {
    const uint32_t entry = static_cast<uint32_t>(vector) * 4;
    const uint16_t new_ip = core::mem_read_word(entry);
    const uint16_t new_cs = core::mem_read_word(entry + 2);
    push_flags();
    state.if_flag = 0;
    state.tf = 0;
    push(state.regs[CS]);
    push(state.regs[IP]);
    state.regs[IP] = new_ip;
    state.regs[CS] = new_cs;
}

void irq_entry(uint32_t vector_address) {
    if (!state.if_flag) return;
    const uint16_t new_ip = core::mem_read_word(vector_address);
    const uint16_t new_cs = core::mem_read_word(vector_address + 2);
    push_flags();
    state.if_flag = 0;
    state.tf = 0;
    push(state.regs[CS]);
    push(state.regs[IP]);
    state.regs[IP] = new_ip;
    state.regs[CS] = new_cs;
}

}  // namespace volarion::cpu
