// The demo cartridge built into the runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace volarion::run {

// The cartridge image's last demo_cartridge_size bytes; everything before
// them, up to demo_cartridge_file_size, is 0xFF padding.
extern const unsigned char demo_cartridge[];
extern const size_t demo_cartridge_size;
extern const size_t demo_cartridge_file_size;

// Writes the demo cartridge to a new temporary file and returns its path,
// or an empty string with a reason in `error`.
std::string write_demo_cartridge(std::string& error);

// The whole demo cartridge image.
std::vector<uint8_t> demo_image();

}  // namespace volarion::run
