#include "video/device_screen.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace volarion::video {

namespace {

uint16_t screen_memory[kDeviceWidth * kDeviceHeight];
int32_t x_pitch = 2;
int32_t y_pitch = kDeviceWidth * 2;
// Opened, closed, suspended and resumed by the window thread, read by the
// drawing thread.
std::atomic<bool> is_open{false};
std::atomic<bool> is_suspended{false};
// Held from begin draw to end draw, so that a front end copying the picture
// on another thread (device_snapshot) never sees half a frame.
std::mutex draw_mutex;
bool drawing = false;  // touched only by the drawing thread

// Byte offset of pixel (0, 0) in screen_memory for the current pitches: a
// negative pitch means the coordinate runs from the far end of the block.
std::ptrdiff_t origin_offset() {
    std::ptrdiff_t offset = 0;
    if (x_pitch < 0) offset += static_cast<std::ptrdiff_t>(kDeviceWidth - 1) * -x_pitch;
    if (y_pitch < 0) offset += static_cast<std::ptrdiff_t>(kDeviceHeight - 1) * -y_pitch;
    return offset;
}

uint8_t* origin() { return reinterpret_cast<uint8_t*>(screen_memory) + origin_offset(); }

}  // namespace

int device_open() {
    if (is_open.exchange(true)) return 0;
    is_suspended = false;
    return 1;
}

DisplayProperties device_properties() {
    return DisplayProperties{kDeviceWidth, kDeviceHeight, x_pitch, y_pitch, 16, kfDirect565};
}

uint8_t* device_begin_draw() {
    if (!is_open || is_suspended) return nullptr;
    draw_mutex.lock();
    drawing = true;
    return origin();
}

void device_end_draw() {
    if (!drawing) return;
    drawing = false;
    draw_mutex.unlock();
}

void device_suspend() { is_suspended = true; }
void device_resume() { is_suspended = false; }

void device_close() {
    is_open = false;
    is_suspended = false;
}

bool device_set_pitches(int32_t cbx_pitch, int32_t cby_pitch) {
    const int32_t ax = std::abs(cbx_pitch), ay = std::abs(cby_pitch);
    const bool rows = ax == 2 && ay == kDeviceWidth * 2;
    const bool columns = ax == kDeviceHeight * 2 && ay == 2;
    if (!rows && !columns) return false;
    x_pitch = cbx_pitch;
    y_pitch = cby_pitch;
    return true;
}

uint16_t device_pixel(int x, int y) {
    if (x < 0 || x >= kDeviceWidth || y < 0 || y >= kDeviceHeight) return 0;
    const std::ptrdiff_t offset = origin_offset() + static_cast<std::ptrdiff_t>(y) * y_pitch +
                                  static_cast<std::ptrdiff_t>(x) * x_pitch;
    return screen_memory[offset / 2];
}

void device_snapshot(uint16_t* out) {
    std::lock_guard lock(draw_mutex);
    for (int y = 0; y < kDeviceHeight; ++y)
        for (int x = 0; x < kDeviceWidth; ++x) out[y * kDeviceWidth + x] = device_pixel(x, y);
}

void device_fill(uint16_t colour) {
    std::lock_guard lock(draw_mutex);
    for (uint16_t& p : screen_memory) p = colour;
}

}  // namespace volarion::video
