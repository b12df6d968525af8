// The emulated console's records, one set per Machine. Instruction handlers
// and hardware blocks reach them through the reference they are given.
#pragma once

#include "cpu/cpu.h"

namespace volarion::core {

struct Core {
    cpu::CpuState cpu{};
};

}  // namespace volarion::core
