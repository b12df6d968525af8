// volarion-run: the headless runner. Loads a cartridge, runs frames unpaced
// and writes what was asked for; tests, benchmarks and scripts drive it.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "demo.h"
#include "dump.h"
#include "options.h"
#include "png.h"
#include "record.h"
#include "screenshot.h"
#include "volarion/device_screen.h"
#include "volarion/machine.h"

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

    Machine machine;
    volarion::Options settings;
    settings.cycles_per_slice = options.cycles;
    settings.frame_skip = options.frame_skip;
    machine.set_options(settings);
    // The device screen is held in memory; it starts black.
    DeviceScreen device;
    device.set_debug_monitor(options.debug_monitor);

    const bool loaded = options.cartridge == run::kDemoName
                            ? machine.load(run::demo_image(), "demo.wsc", error)
                            : machine.load(options.cartridge, error);
    if (!loaded) return fail(options.cartridge + ": " + error);

    run::AudioRecorder recorder;
    if (!options.wav_path.empty() && !recorder.start(options.wav_path, kAudioRate, error)) return fail(error);

    const auto start = std::chrono::steady_clock::now();
    run::FrameCapture capture;
    const bool capturing = !options.screenshot_path.empty();
    const bool presenting = !options.device_screenshot_path.empty();
    for (long frame = 0; frame < options.frames; ++frame) {
        machine.set_buttons(run::keys_at(options.presses, frame));
        machine.run_frame();
        if (capturing) capture.after_frame(machine);
        if (presenting && machine.frame_drawn()) {
            const Orientation held = options.rotation == run::Options::Rotation::automatic ? machine.orientation()
                                     : options.rotation == run::Options::Rotation::upright ? Orientation::upright
                                                                                           : Orientation::level;
            device.present(machine.frame(), held);
        }
        recorder.frame_done(machine.audio());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int status = 0;
    if (!recorder.finish(error)) status = fail(error);
    if (!options.dump_path.empty() && !write_file(options.dump_path, run::dump_json(machine), error))
        status = fail(error);
    if (!options.screenshot_path.empty()) {
        if (!capture.any_presented())
            status = fail(options.screenshot_path + ": not written: no frame was presented during the run "
                          "(the display was off or every frame was skipped)");
        else if (!run::write_png(options.screenshot_path, kScreenWidth, kScreenHeight, capture.picture(), error))
            status = fail(error);
    }
    if (presenting) {
        if (device.frames_presented() == 0)
            status = fail(options.device_screenshot_path + ": not written: no frame was presented during the "
                          "run (the display was off or every frame was skipped)");
        else if (!run::write_png(options.device_screenshot_path, kDeviceWidth, kDeviceHeight,
                                 run::copy_picture(device.pixels()), error))
            status = fail(error);
    }

    const WriteResult saved = machine.unload();
    if (!saved.ok) status = fail(saved.error);

    if (options.benchmark) {
        // The console grants cycles_per_slice cycles before each of the 1272
        // slices of a frame and shows kFrameRate frames a second.
        const double cycles = static_cast<double>(options.frames) * kSlicesPerFrame * options.cycles;
        const double fps = seconds > 0 ? options.frames / seconds : 0;
        std::printf("frames %ld  seconds %.3f  frames/s %.1f  x%.1f of the console's frame rate  "
                    "%.1f M emulated cycles/s\n",
                    options.frames, seconds, fps, fps / kFrameRate, seconds > 0 ? cycles / seconds / 1e6 : 0);
    }
    return status;
}
