#include "cpu/internal.h"

namespace volarion::cpu {

void install_string() {}

}  // namespace volarion::cpu
