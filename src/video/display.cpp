// Placeholder: nothing is presented until the device screen lands.
#include "video/display.h"

namespace volarion::video {

std::atomic<uint8_t> debug_monitor{0};

void set_layout(int) {}
void present_frame(int) {}

}  // namespace volarion::video
