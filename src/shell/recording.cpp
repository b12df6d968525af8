/*
 * Turns each emulated frame into a 32-bit picture and passes it with the machine's sound to a host
 * recorder. The picture comes from the LCD look when that is active, otherwise from a plain
 * conversion into picture_. The first error while adding frames is kept in failure_, which stops
 * further adding and decides the result of finish.
 */
#include "shell/recording.h"

#include "host/picture.h"

namespace volarion::shell {

bool FrameRecorder::start(const std::string& path, const host::LcdSettings& look, std::string& error) {
    if (active()) {
        error = "a recording is already being made (" + path_ + ")";
        return false;
    }
    if (!host::Recorder::known_extension(path, error)) return false;
    auto recorder = std::make_unique<host::Recorder>();
    if (!recorder->open(path, kScreenWidth, kScreenHeight, kAudioRate, error)) return false;
    // Members change only from here on, so a start that fails leaves them as they were.
    recorder_ = std::move(recorder);
    look_.configure(look);
    look_.restart();
    picture_.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
    path_ = path;
    failure_.clear();
    // Stored last with release: a thread that sees true also sees the fields set above.
    active_.store(true, std::memory_order_release);
    return true;
}

void FrameRecorder::after_frame(const Machine& machine) {
    if (!active() || !failure_.empty()) return;
    const FrameView f = machine.frame();
    const uint32_t* shown = picture_.data();
    if (look_.active()) {
        // The mono console has no display modes; on the colour one, port
        // 0x60 bit 7 clear shows the monochrome shades.
        constexpr size_t kPortDisplayMode = 0x60;
        // An undrawn frame skips apply, and the look's last picture is added again with the new
        // sound.
        if (machine.frame_drawn())
            look_.apply(f, machine.model() == Model::mono || (machine.ports()[kPortDisplayMode] & 0x80) == 0);
        shown = look_.picture();
    } else {
        for (int y = 0; y < f.height && y < kScreenHeight; ++y)
            for (int x = 0; x < f.width && x < kScreenWidth; ++x)
                picture_[static_cast<size_t>(y) * kScreenWidth + x] = host::xrgb8888(f.pixels[y * f.stride + x]);
    }
    std::string error;
    if (!recorder_->add_frame(shown, machine.audio(), error)) {
        // active_ stays true, so the window's queued stop still reaches finish, which reports this
        // error.
        failure_ = error;
        if (on_failure) on_failure(error);
    }
}

bool FrameRecorder::finish(std::string& error) {
    if (!active()) return true;
    active_.store(false, std::memory_order_release);
    std::string end_error;
    const bool finished = recorder_->finish(end_error);
    recorder_.reset();  // an unfinished file is removed
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    if (!finished) error = end_error;
    return finished;
}

// Zero after finish has dropped the recorder, so the window reads the count first.
int64_t FrameRecorder::frames() const { return recorder_ ? recorder_->frames() : 0; }

}  // namespace volarion::shell
