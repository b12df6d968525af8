// volarion-run: the headless runner. Loads a cartridge, runs frames unpaced
// and writes what was asked for; tests, benchmarks and scripts drive it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/cartridge.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "demo.h"
#include "dump.h"
#include "options.h"
#include "png.h"
#include "record.h"
#include "screenshot.h"
#include "sound/sound.h"
#include "video/display.h"
#include "video/renderer.h"

using namespace volarion;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "volarion-run: %s\n", message.c_str());
    return 1;
}

bool write_file(const std::string& path, const std::string& contents, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    if (!out) {
        error = path + ": cannot write";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    run::Options options;
    std::string error;
    bool help = false;
    if (!run::parse_options(argc, argv, options, error, help)) return fail(error);
    if (help) {
        run::print_usage();
        return 0;
    }

    sound::sound_defaults();
    core::cycles_per_slice.store(options.cycles, std::memory_order_relaxed);
    core::frame_skip.store(options.frame_skip, std::memory_order_relaxed);
    video::debug_monitor.store(options.debug_monitor ? 1 : 0, std::memory_order_relaxed);
    // The device screen is held in memory; it starts black.
    if (const char* display_error = video::open_display()) return fail(display_error);
    video::device_fill(0x0000);

    std::string cartridge = options.cartridge;
    std::string demo_file;
    if (cartridge == run::kDemoName) {
        demo_file = run::write_demo_cartridge(error);
        if (demo_file.empty()) return fail(error);
        cartridge = demo_file;
    }

    // The same start-up order as the emulation thread of the app.
    video::set_layout(0);
    sound::sound_start();
    sound::sweep_restart();
    const int loaded = core::load_cartridge(cartridge.c_str());
    if (!demo_file.empty()) {
        std::error_code ec;
        std::filesystem::remove(demo_file, ec);
    }
    if (loaded != 0) {
        sound::sound_close();
        return fail(options.cartridge + ": " + core::load_error);
    }
    video::set_layout(core::vertical_game);

    run::AudioRecorder recorder;
    if (!options.wav_path.empty() && !recorder.start(options.wav_path, error)) {
        sound::sound_close();
        return fail(error);
    }

    const uint64_t first_instruction = cpu::state.instructions;
    const auto start = std::chrono::steady_clock::now();
    run::FrameCapture capture;
    const bool capturing = !options.screenshot_path.empty();
    for (long frame = 0; frame < options.frames; ++frame) {
        core::key_state.store(run::keys_at(options.presses, frame), std::memory_order_relaxed);
        for (int slice = 0; slice < core::kSlicesPerFrame; ++slice) core::run_slice();
        if (capturing) capture.after_frame();
        recorder.frame_done();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double instructions = static_cast<double>(cpu::state.instructions - first_instruction);

    int status = 0;
    if (!recorder.finish(error)) status = fail(error);
    if (!options.dump_path.empty() && !write_file(options.dump_path, run::dump_json(), error)) status = fail(error);
    const bool any_presented = video::frames_presented != 0;
    if (!options.screenshot_path.empty()) {
        if (!capture.any_presented())
            status = fail(options.screenshot_path + ": not written: no frame was presented during the run "
                          "(the display was off or every frame was skipped)");
        else if (!run::write_png(options.screenshot_path, video::kScreenWidth, video::kScreenHeight,
                                 capture.picture(), error))
            status = fail(error);
    }
    if (!options.device_screenshot_path.empty()) {
        if (!any_presented)
            status = fail(options.device_screenshot_path + ": not written: no frame was presented during the "
                          "run (the display was off or every frame was skipped)");
        else if (!run::write_png(options.device_screenshot_path, video::kDeviceWidth, video::kDeviceHeight,
                                 run::device_picture(), error))
            status = fail(error);
    }

    video::close_display();
    sound::sound_close();
    const core::SaveResult saved = core::save_cartridge_memory();
    if (!saved.ok) status = fail(saved.error);

    if (options.benchmark) {
        // The console grants cycles_per_slice cycles before each of the 1272
        // slices of a frame and shows 3,072,000 / (256 x 159) frames a second.
        const double frame_rate = 3072000.0 / (256.0 * 159.0);
        const double cycles = static_cast<double>(options.frames) * core::kSlicesPerFrame * options.cycles;
        const double fps = seconds > 0 ? options.frames / seconds : 0;
        std::printf("frames %ld  seconds %.3f  frames/s %.1f  x%.1f of the console's frame rate  "
                    "%.1f M emulated cycles/s  %.1f M instructions/s  (%.0f instructions, %llu frames "
                    "presented)\n",
                    options.frames, seconds, fps, fps / frame_rate, seconds > 0 ? cycles / seconds / 1e6 : 0,
                    seconds > 0 ? instructions / seconds / 1e6 : 0, instructions,
                    static_cast<unsigned long long>(video::frames_presented));
    }
    return status;
}
