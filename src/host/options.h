// The one table of settings the front ends offer: each option's name,
// values, default and what each front end calls it. The app's settings
// file and dialogs, the runner's flags and --help, and the libretro core
// options are all made from it, so a value means one thing everywhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/lcd_look.h"
#include "host/rotation.h"
#include "volarion/machine.h"

namespace volarion::host {

enum class FrontEnd : uint8_t { app, runner, libretro };


// How the app draws the picture: OpenGL where the driver is a GPU's, else
// scaled by the X server's RENDER extension where the app runs on X11, else
// in software (automatic); or always one of them.
enum class Renderer : uint8_t { automatic, software, opengl, xrender };

// Everything the table sets: the machine's options and the front ends' own.
struct Settings {
    Options machine;
    Rotation rotation = Rotation::automatic;
    MonoShades mono_shades = MonoShades::grey;
    LcdBlend lcd_blend = LcdBlend::off;
    bool lcd_correct = false;  // colour correction of the colour LCD
    // Turbo rates in presses per second (0 off): A, B, and the other buttons.
    int turbo_a = 0, turbo_b = 0, turbo_other = 0;
    // Sound kept queued ahead of the app's sound device, in milliseconds.
    int audio_latency_ms = 50;
    Renderer renderer = Renderer::automatic;
    bool debug_monitor = false;  // the frame-time digits in the device screen's corner
};

struct OptionValue {
    const char* value;  // as settings files, flags and core options write it
    const char* label;  // as menus show it
};

struct OptionDef {
    const char* name;  // "frame_skip"
    const char* label;
    const char* description;
    // A switch has the values "on" and "off"; the runner takes it as --FLAG
    // and --no-FLAG, libretro as "enabled" and "disabled", the app's
    // settings file as true and false.
    bool is_switch;
    std::span<const OptionValue> values;
    const char* default_value;
    const char* runner_default;  // null: default_value
    const char* app_key;         // the app's settings key; null: not an app setting
    const char* runner_flag;     // "--frame-skip"; null: the runner has none
    const char* libretro_key;    // "volarion_frame_skip"; null: not a core option
    std::string (*get)(const Settings&);
    void (*set)(Settings&, std::string_view value);  // value: one of `values`
};

std::span<const OptionDef> option_table();
const OptionDef* find_option(std::string_view name);

// The listed value text stands for, or null. A switch also takes true/false,
// enabled/disabled, yes/no and 1/0.
const char* listed_value(const OptionDef& option, std::string_view text);
// "0, 1, 2, 4 or 8".
std::string value_list(const OptionDef& option);
const char* default_value(const OptionDef& option, FrontEnd front_end);

// Sets an option from text; false with "must be A, B or C, not 'TEXT'" in
// error, the settings unchanged.
bool set_option(Settings& settings, const OptionDef& option, std::string_view text, std::string& error);

// Every option at its default for the front end.
Settings default_settings(FrontEnd front_end);

}  // namespace volarion::host
