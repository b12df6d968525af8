// Machine state as JSON: registers by name, ports 0x00-0xFF and internal RAM
// as hex strings.
#pragma once

#include <string>

namespace volarion::run {

std::string dump_json();

}  // namespace volarion::run
