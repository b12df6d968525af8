// volarion-run: the headless runner. Loads a cartridge, runs frames unpaced
// and writes what was asked for; tests, benchmarks and scripts drive it.
#include <sys/stat.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "demo.h"
#include "host/console_eeprom.h"
#include "host/game_file.h"
#include "host/lcd_look.h"
#include "host/picture.h"
#include "host/record.h"
#include "dump.h"
#include "gdb_server.h"
#include "host/periodic_save.h"
#include "host/rotation.h"
#include "options.h"
#include "png.h"
#include "record.h"
#include "screenshot.h"
#include "video/renderer.h"
#include "volarion/device_screen.h"
#include "volarion/files.h"
#include "volarion/machine.h"

using namespace volarion;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "volarion-run: %s\n", message.c_str());
    return 1;
}

// The signal that asks the run to end (SIGINT, SIGTERM, SIGHUP), 0 until
// one comes. The frame loop looks at it after every frame, so the run ends
// within one frame and the save memory is written as at a normal end.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int signo) { stop_signal.store(signo, std::memory_order_relaxed); }

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &action, nullptr);
}

struct Output {
    const char* option;
    const std::string& path;
};

// An output written over the cartridge or its save file would destroy what
// the run reads, and one that cannot be written (no such folder, a file in
// its place, no write permission) would only be found out after the whole
// run: refuse both before anything is loaded or written.
bool check_outputs(const run::Options& options, const std::string& save, std::string& error) {
    const Output outputs[] = {{"--dump", options.dump_path},
                              {"--wav", options.wav_path},
                              {"--screenshot", options.screenshot_path},
                              {"--device-screenshot", options.device_screenshot_path},
                              {"--save-state", options.save_state_path},
                              {"--console-eeprom", options.console_eeprom_path},
                              {"--record", options.record_path}};
    const bool demo = options.cartridge == run::kDemoName;
    // Two outputs onto one file (also through a link, a hard link or another
    // spelling of its path) would leave only the one written last; a
    // character device such as /dev/null takes both.
    for (size_t i = 0; i < std::size(outputs); ++i) {
        for (size_t j = i + 1; j < std::size(outputs); ++j) {
            const Output& a = outputs[i];
            const Output& b = outputs[j];
            if (a.path.empty() || b.path.empty() || !same_file(a.path, b.path)) continue;
            struct stat st {};
            if (::stat(a.path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) continue;
            error = std::string(a.option) + " " + a.path + " and " + b.option + " " + b.path +
                    ": are one file; refused";
            return false;
        }
    }
    for (const Output& out : outputs) {
        if (out.path.empty()) continue;
        if (!demo && same_file(out.path, options.cartridge)) {
            error = std::string(out.option) + " " + out.path + ": is the cartridge itself; refused";
            return false;
        }
        if (!save.empty() && same_file(out.path, save)) {
            error = std::string(out.option) + " " + out.path + ": is the cartridge's save file; refused";
            return false;
        }
        std::string why;
        if (!can_replace(out.path, why)) {
            error = std::string(out.option) + " " + why;
            return false;
        }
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
    // The cartridge: a bare image, or one out of an archive, patched.
    const bool demo = options.cartridge == run::kDemoName;
    host::Game game;
    if (!demo) {
        const host::GameRequest request{options.cartridge, options.entry, options.patch_path, true};
        if (!host::open_game(request, game, error)) return fail(error);
    } else if (!options.entry.empty() || !options.patch_path.empty()) {
        return fail("the demo cartridge takes neither --entry nor --patch");
    }
    const std::string save = demo ? std::string() : save_file_for(game.save_beside);
    if (!check_outputs(options, save, error)) return fail(error);
    catch_stop_signals();
    if (options.old_cycles_option)
        std::fprintf(stderr, "volarion-run: warning: --cycles is ignored: the CPU always runs on the console's exact clock now\n");

    Machine machine;
    machine.set_options(options.settings.machine);
    if (options.portable_renderer) video::set_wide_path(false);
    // The device screen is held in memory; it starts black.
    DeviceScreen device;
    device.set_debug_monitor(options.settings.debug_monitor);

    const bool loaded = demo        ? machine.load(run::demo_image(), "demo.wsc", error)
                        : game.bare ? machine.load(options.cartridge, error)
                                    : machine.load(game.image, game.name, game.save_beside, error);
    if (!loaded) return fail(options.cartridge + ": " + error);
    if (!game.message.empty()) std::fprintf(stderr, "volarion-run: %s\n", game.message.c_str());
    for (const std::string& warning : machine.load_warnings())
        std::fprintf(stderr, "volarion-run: warning: %s: %s\n", options.cartridge.c_str(), warning.c_str());
    // The console EEPROM of the model the cartridge runs on.
    if (!options.console_eeprom_path.empty()) {
        const std::string said = host::load_console_eeprom(options.console_eeprom_path, machine.console_eeprom(machine.model()));
        if (!said.empty()) std::fprintf(stderr, "volarion-run: warning: %s\n", said.c_str());
    }
    const uint64_t console_eeprom_changes = machine.console_eeprom_changes();
    auto write_console_eeprom = [&]() -> bool {
        if (options.console_eeprom_path.empty() || machine.console_eeprom_changes() == console_eeprom_changes) return true;
        std::string why;
        if (host::save_console_eeprom(options.console_eeprom_path, machine.console_eeprom(machine.model()), why)) return true;
        std::fprintf(stderr, "volarion-run: %s\n", why.c_str());
        return false;
    };

    // The save memory reaches its file while the run goes on (within 1.25 s
    // of a change), not only at the end: a run killed meanwhile keeps it.
    host::PeriodicSave periodic;
    periodic.on_problem = [](const WriteResult& r) {
        if (!r.ok) std::fprintf(stderr, "volarion-run: warning: %s\n", r.error.c_str());
        if (!r.note.empty()) std::fprintf(stderr, "volarion-run: %s\n", r.note.c_str());
    };
    periodic.watch(machine.save_path(), machine.save_memory());
    // The console EEPROM's file likewise, when --console-eeprom names one.
    host::PeriodicSave periodic_console;
    periodic_console.on_problem = periodic.on_problem;
    periodic_console.watch(options.console_eeprom_path, machine.console_eeprom(machine.model()));
    // Only the game's writes reach the file, not a loaded state's EEPROM.
    periodic_console.watch_generation(console_eeprom_changes);

    if (!options.load_state_path.empty() && !machine.load_state_file(options.load_state_path, error))
        return fail(error);
    machine.set_cheats(options.cheats);

    // Stops, the trace and the profile; a bad address or file ends the run
    // before its first frame with status 2.
    run::DebugSession session;
    const bool debugging = options.debug.any();
    if (debugging && !session.start(machine, options.debug, error)) {
        std::fprintf(stderr, "volarion-run: %s\n", error.c_str());
        return run::kExitBadDebugOption;
    }


    run::AudioRecorder recorder;
    if (!options.wav_path.empty() && !recorder.start(options.wav_path, options.wav_rate ? static_cast<int>(options.wav_rate) : kAudioRate, error)) return fail(error);

    // The recording: every frame's picture (the last drawn one again when a
    // frame was skipped) through the LCD's look, and its sound.
    host::Recorder video;
    host::LcdLook video_look;
    video_look.configure({options.settings.lcd_blend, options.settings.lcd_correct, options.settings.mono_shades});
    std::vector<uint32_t> video_picture(static_cast<size_t>(kScreenWidth) * kScreenHeight);
    if (!options.record_path.empty() &&
        !video.open(options.record_path, kScreenWidth, kScreenHeight, kAudioRate, error))
        return fail(error);

    const uint64_t first_instruction = machine.instructions();
    const uint64_t first_cycle = machine.cycles();
    const auto start = std::chrono::steady_clock::now();
    host::LcdLook device_look(kDeviceWidth, kDeviceHeight);
    device_look.configure({options.settings.lcd_blend, options.settings.lcd_correct, options.settings.mono_shades});
    run::FrameCapture capture;
    capture.set_look({options.settings.lcd_blend, options.settings.lcd_correct, options.settings.mono_shades});
    const bool capturing = !options.screenshot_path.empty();
    const bool presenting = !options.device_screenshot_path.empty();
    long frames_drawn = 0;
    long frames_run = 0;
    // With --gdb the client runs the game: frames, stops and steps as it
    // says, until it kills the run.
    run::GdbServer gdb;
    if (!options.debug.gdb_address.empty()) {
        if (!gdb.listen(options.debug.gdb_address, error)) {
            std::fprintf(stderr, "volarion-run: %s\n", error.c_str());
            return run::kExitBadDebugOption;
        }
        std::fprintf(stderr, "volarion-run: waiting for gdb on %s\n", gdb.address().c_str());
        gdb.serve(machine, stop_signal);
    }
    for (long frame = 0; options.debug.gdb_address.empty() && frame < options.frames && stop_signal.load(std::memory_order_relaxed) == 0; ++frame) {
        frames_run = frame + 1;
        machine.set_buttons(run::keys_at(options.presses, frame));
        const bool stopped = debugging ? session.run_frame() : (machine.run_frame(), false);
        if (machine.frame_drawn()) ++frames_drawn;
        if (capturing) capture.after_frame(machine);
        if (presenting && machine.frame_drawn()) {
            device.set_icons(machine.ports()[0x15]);  // the LCD's icon segments
            device.present(machine.frame(), host::shown_orientation(options.settings.rotation, machine.orientation()));
            // The LCD's look over the whole device screen, frame by frame
            // (blending needs every frame).
            if (device_look.active())
                device_look.apply({device.pixels().data(), kDeviceWidth, kDeviceHeight, kDeviceWidth},
                                  machine.model() == Model::mono || (machine.ports()[0x60] & 0x80) == 0);
        }
        recorder.frame_done(machine.audio());
        if (video.is_open()) {
            const FrameView f = machine.frame();
            const uint32_t* shown = video_picture.data();
            if (video_look.active()) {
                if (machine.frame_drawn())
                    video_look.apply(f, machine.model() == Model::mono || (machine.ports()[0x60] & 0x80) == 0);
                shown = video_look.picture();
            } else {
                for (int y = 0; y < f.height; ++y)
                    for (int x = 0; x < f.width; ++x)
                        video_picture[static_cast<size_t>(y) * kScreenWidth + x] = host::xrgb8888(f.pixels[y * f.stride + x]);
            }
            if (!video.add_frame(shown, machine.audio(), error)) return fail(error);
        }
        periodic.after_frame(machine.save_memory());
        if (!options.console_eeprom_path.empty())
            periodic_console.after_frame(machine.console_eeprom(machine.model()), machine.console_eeprom_changes());
        if (stopped) {
            std::fprintf(stderr, "volarion-run: %s\n", session.hit()->message.c_str());
            break;
        }
    }
    periodic.stop();
    periodic_console.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double instructions = static_cast<double>(machine.instructions() - first_instruction);
    const double cycles = static_cast<double>(machine.cycles() - first_cycle);

    if (const int signo = stop_signal.load(std::memory_order_relaxed)) {
        // Ended from outside: the save is written, the other outputs, which
        // describe a whole run, are not (an unfinished recording's temporary
        // file is removed). The console EEPROM is kept as the save is.
        write_console_eeprom();
        const WriteResult saved = machine.unload();
        std::fprintf(stderr, "volarion-run: stopped by SIG%s after %ld of %ld frames; %s\n", sigabbrev_np(signo),
                     frames_run, options.frames,
                     saved.ok ? "the save memory was written" : saved.error.c_str());
        if (!saved.note.empty()) std::fprintf(stderr, "volarion-run: %s\n", saved.note.c_str());
        return 128 + signo;
    }

    int status = 0;
    if (!recorder.finish(error)) status = fail(error);
    if (!video.finish(error)) status = fail(error);
    if (debugging && !session.finish(error)) status = fail(error);
    if (!options.dump_path.empty() &&
        !replace_file(options.dump_path, run::dump_json(machine, session.stop_json()), error))
        status = fail(error);
    if (!options.screenshot_path.empty()) {
        if (!capture.any_presented())
            status = fail(options.screenshot_path + ": not written: no frame was presented during the run "
                          "(the display was off or every frame was skipped)");
        else if (!run::write_png_rgb(options.screenshot_path, kScreenWidth, kScreenHeight, capture.rgb(), error))
            status = fail(error);
    }
    if (presenting) {
        if (device.frames_presented() == 0)
            status = fail(options.device_screenshot_path + ": not written: no frame was presented during the "
                          "run (the display was off or every frame was skipped)");
        else if (device_look.active()) {
            std::vector<uint8_t> rgb;
            rgb.reserve(size_t(kDeviceWidth) * kDeviceHeight * 3);
            const uint32_t* shown = device_look.picture();
            for (size_t i = 0; i < size_t(kDeviceWidth) * kDeviceHeight; ++i)
                rgb.insert(rgb.end(), {uint8_t(shown[i] >> 16), uint8_t(shown[i] >> 8), uint8_t(shown[i])});
            if (!run::write_png_rgb(options.device_screenshot_path, kDeviceWidth, kDeviceHeight, rgb, error))
                status = fail(error);
        } else if (!run::write_png(options.device_screenshot_path, kDeviceWidth, kDeviceHeight,
                                   run::copy_picture(device.pixels()), error))
            status = fail(error);
    }

    if (!options.save_state_path.empty()) {
        const WriteResult written = machine.save_state_file(options.save_state_path);
        if (!written.ok) status = fail(written.error);
    }
    if (!write_console_eeprom()) status = 1;
    const WriteResult saved = machine.unload();
    if (!saved.ok) status = fail(saved.error);
    if (!saved.note.empty()) std::fprintf(stderr, "volarion-run: %s\n", saved.note.c_str());

    if (options.benchmark) {
        const double fps = seconds > 0 ? options.frames / seconds : 0;
        std::printf("frames %ld  seconds %.3f  frames/s %.1f  x%.1f of the console's frame rate  "
                    "%.1f M emulated cycles/s  %.1f M instructions/s  (%.0f instructions, %ld frames drawn)\n",
                    options.frames, seconds, fps, fps / kFrameRate, seconds > 0 ? cycles / seconds / 1e6 : 0,
                    seconds > 0 ? instructions / seconds / 1e6 : 0, instructions, frames_drawn);
    }
    // Stops were asked for and none hit: the run went its whole length.
    if (status == 0 && session.has_stops() && !session.hit()) {
        std::fprintf(stderr, "volarion-run: no --break or --watch stop was hit in %ld frames\n", frames_run);
        status = run::kExitNotHit;
    }
    return status;
}
