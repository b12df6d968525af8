// Machine state as JSON: registers by name, ports 0x00-0xFF and internal RAM
// as hex strings.
#pragma once

#include <string>

#include "volarion/machine.h"

namespace volarion::run {

// extra: more members (each line "  \"name\": value,\n"), such as the debugger's stop.
std::string dump_json(Machine& machine, const std::string& extra = {});

}  // namespace volarion::run
