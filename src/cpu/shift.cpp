#include "cpu/internal.h"

namespace volarion::cpu {

void install_shift() {}

}  // namespace volarion::cpu
