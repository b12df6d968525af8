// Video costs: one full frame render with both screens, the screen-2
// window and 128 sprites on every line band, in each tile format (with the
// AVX2 routines where the host has them, and with the portable ones); and one
// presentation of a frame onto the device screen in both orientations.
// The same frame with new palettes every 16 lines gives the cost of the
// colour tables built again for them.
#include <benchmark/benchmark.h>

#include "core/core.h"

#include <cstring>

#include "core/memory.h"
#include "io/display_timing.h"
#include "io/lcd.h"
#include "core/scheduler.h"
#include "video/renderer.h"
#include "volarion/device_screen.h"

using namespace volarion;

// The machine records the benchmarks run on.
static volarion::core::Core hw;

namespace {

void busy_machine(uint8_t port60, bool palette_splits = false) {
    for (uint32_t i = 0; i < sizeof hw.mem.internal_ram; ++i)
        hw.mem.internal_ram[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    hw.mem.io_ports[0x60] = port60;
    hw.lcd.screen1_map = 0x0000;
    hw.lcd.screen2_map = 0x0800;
    // The palettes every line took; new ones every 16 lines with
    // palette_splits (a game's palette raster effect).
    hw.display.palette_take_count = palette_splits ? 9 : 1;
    for (int t = 0; t < hw.display.palette_take_count; ++t)
        for (int i = 0; i < io::kHostColours; ++i) hw.display.palette_takes[t][i] = static_cast<uint16_t>(i * 977 + t * 31);
    for (int line = 0; line < core::kVisibleLines; ++line)
        hw.display.line_palette[line] = static_cast<uint8_t>(palette_splits ? line / 16 : 0);
    for (int line = 0; line < core::kVisibleLines; ++line) {
        uint8_t* s = hw.display.line_snapshot[line];
        std::memset(s, 0, core::kSnapshotPorts);
        s[0x00] = 0x2F;  // both screens, sprites, sprite window, screen 2 inside its window
        s[0x08] = 16, s[0x09] = 8, s[0x0A] = 200, s[0x0B] = 130;
        s[0x0C] = 0, s[0x0D] = 0, s[0x0E] = 223, s[0x0F] = 143;
        s[0x10] = static_cast<uint8_t>(line), s[0x11] = 3, s[0x12] = 5, s[0x13] = static_cast<uint8_t>(line / 2);
        s[0x14] = 1;
    }
    hw.display.sprite_count = 128;
    for (int i = 0; i < 128; ++i) {
        hw.display.sprite_snapshot[i][0] = static_cast<uint8_t>(i);
        hw.display.sprite_snapshot[i][1] = static_cast<uint8_t>(i * 7);
        hw.display.sprite_snapshot[i][2] = static_cast<uint8_t>(i * 9 % 144);
        hw.display.sprite_snapshot[i][3] = static_cast<uint8_t>(i * 13 % 224);
    }
}

}  // namespace

static void BM_RenderFrame(benchmark::State& state) {
    busy_machine(static_cast<uint8_t>(state.range(0)));
    for (auto _ : state) {
        video::render_frame(hw);
        benchmark::DoNotOptimize(hw.video.frame_buffer[100]);
    }
}
// 2-bit planar, 2-bit packed, 4-bit planar, 4-bit packed (colour modes)
BENCHMARK(BM_RenderFrame)->Arg(0x80)->Arg(0xA0)->Arg(0xC0)->Arg(0xE0)->Unit(benchmark::kMicrosecond);

// 2-bit and 4-bit packed with new palettes every 16 lines, on the AVX2
// routines (Arg 1) and the portable ones (Arg 0).
static void BM_RenderFramePaletteSplits(benchmark::State& state) {
    video::set_wide_path(state.range(1) != 0);
    busy_machine(static_cast<uint8_t>(state.range(0)), true);
    for (auto _ : state) {
        video::render_frame(hw);
        benchmark::DoNotOptimize(hw.video.frame_buffer[100]);
    }
    video::set_wide_path(true);
}
BENCHMARK(BM_RenderFramePaletteSplits)->Args({0xA0, 1})->Args({0xE0, 1})->Args({0xA0, 0})->Args({0xE0, 0})->Unit(benchmark::kMicrosecond);

// The same with the portable routines, which hosts without AVX2 take.
static void BM_RenderFramePortable(benchmark::State& state) {
    video::set_wide_path(false);
    BM_RenderFrame(state);
    video::set_wide_path(true);
}
BENCHMARK(BM_RenderFramePortable)->Arg(0x80)->Arg(0xA0)->Arg(0xC0)->Arg(0xE0)->Unit(benchmark::kMicrosecond);

static void BM_PresentFrame(benchmark::State& state) {
    const auto orientation = state.range(0) ? Orientation::upright : Orientation::level;
    static uint16_t picture[kScreenWidth * kScreenHeight];
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) picture[i] = static_cast<uint16_t>(i * 977);
    const FrameView frame{picture, kScreenWidth, kScreenHeight, kScreenWidth};
    DeviceScreen device;
    uint32_t now = 0;
    for (auto _ : state) {
        device.present(frame, orientation, now += 13);
        benchmark::DoNotOptimize(device.pixels().data());
    }
}
BENCHMARK(BM_PresentFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
