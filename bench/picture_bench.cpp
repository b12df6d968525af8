// The picture's way to the app's window on the emulation thread: a frame of
// the machine's RGB565 made into the shown XRGB8888 by the LCD's look, in
// one of three buffers taken in turn as the hand-over does, with no look
// (argument 0: the plain conversion) or with colour correction and blending
// (1).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/lcd_look.h"

using namespace volarion;

static void BM_LookIntoHandedBuffers(benchmark::State& state) {
    std::vector<uint16_t> frame(size_t(kScreenWidth) * kScreenHeight);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i * 2654435761u >> 16) & 0xFFFE;
    const FrameView view{frame.data(), kScreenWidth, kScreenHeight, kScreenWidth};
    host::LcdLook look;
    if (state.range(0)) look.configure({host::LcdBlend::average, true, host::MonoShades::grey});
    std::vector<uint32_t> buffers[3];
    for (auto& b : buffers) b.resize(frame.size());
    int next = 0;
    for (auto _ : state) {
        uint32_t* out = buffers[next++ % 3].data();
        look.apply(view, false, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LookIntoHandedBuffers)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
