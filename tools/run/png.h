// PNG output of RGB565 pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace volarion::run {

// Writes a width x height picture of RGB565 pixels (row after row) as an
// 8-bit RGB PNG. Returns false with a reason in `error` when the file
// cannot be written.
bool write_png(const std::string& path, int width, int height, const std::vector<uint16_t>& pixels,
               std::string& error);
// The same from 8-bit RGB triples, row after row.
bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   std::string& error);

}  // namespace volarion::run
