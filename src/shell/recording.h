// The app's recording of play (File > Record): every emulated frame's
// picture (224 x 144 as the console draws it, unrotated, through the LCD
// look in effect when the recording started; a skipped frame repeats the
// last picture) and its sound, through the host layer's recorder (video
// with sound, or an animated GIF or WebP, by the file's extension).
// start and finish run on the window thread while the emulation thread is
// parked or stopped; after_frame on the emulation thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/lcd_look.h"
#include "host/record.h"
#include "volarion/machine.h"

namespace volarion::shell {

class FrameRecorder {
public:
    bool start(const std::string& path, const host::LcdSettings& look, std::string& error);
    // Ends the recording and renames the file into place; false with the
    // reason (also a failure while frames were added).
    bool finish(std::string& error);
    bool active() const { return active_.load(std::memory_order_acquire); }
    const std::string& path() const { return path_; }
    int64_t frames() const;

    // Adds the frame the machine has just run. A failure (a full disk)
    // ends the adding, is kept for finish() and is told once through
    // on_failure (called on the emulation thread).
    void after_frame(const Machine& machine);
    std::function<void(const std::string&)> on_failure;

private:
    std::unique_ptr<host::Recorder> recorder_;
    host::LcdLook look_;
    std::vector<uint32_t> picture_;
    std::string path_;
    std::string failure_;
    std::atomic<bool> active_{false};
};

}  // namespace volarion::shell
