#include "cpu/internal.h"

namespace volarion::cpu {

void install_nec() {}

}  // namespace volarion::cpu
