// Machine state as JSON: registers by name, ports 0x00-0xFF and internal RAM
// as hex strings.
#pragma once

#include <string>

#include "volarion/machine.h"

namespace volarion::run {

std::string dump_json(Machine& machine);

}  // namespace volarion::run
