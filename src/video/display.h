// Presents finished frames on the device screen.
#pragma once

#include <atomic>
#include <cstdint>

namespace volarion::video {

extern std::atomic<uint8_t> debug_monitor;

void set_layout(int vertical);
void present_frame(int vertical);

}  // namespace volarion::video
