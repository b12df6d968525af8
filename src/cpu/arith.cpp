#include "cpu/internal.h"

namespace volarion::cpu {

void install_arith() {}

}  // namespace volarion::cpu
