#include "cpu/internal.h"

namespace volarion::cpu {

void install_muldiv() {}

}  // namespace volarion::cpu
