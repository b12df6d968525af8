/*
 * Describes each setting once, as a row of a table holding its texts, its listed values, its
 * defaults and a pair of functions that read and write it in Settings, so that settings can be
 * handled as text without code for each one. Text from outside goes through set_option:
 * listed_value checks it and gives back the table's own spelling, and the row's set function turns
 * that into a number, a bool or an enumerator. The row's get function goes the other way.
 * default_settings runs the rows' defaults through the same set functions. The table is constant
 * and nothing is kept between calls, so the only thing changed is the Settings passed in.
 */
#include "host/options.h"

#include <charconv>

namespace volarion::host {

namespace {

// In these lists the first text of a pair is the value that is compared and stored, the second a
// label. A value's spelling must agree with the get and set functions of the rows that use it; a
// label can change freely.
constexpr OptionValue kSwitch[] = {{"on", "On"}, {"off", "Off"}};
// The values are plain decimal numbers because the row writes them with to_int and reads them back
// with std::to_string. A frame_skip of 3 put into Settings by other means would read back as "3",
// which this list does not hold.
constexpr OptionValue kFrameSkip[] = {{"0", "Off"}, {"1", "1"}, {"2", "2"}, {"4", "4"}, {"8", "8"}};
constexpr OptionValue kRotation[] = {{"auto", "Automatic"}, {"level", "Level"}, {"upright", "Upright"}};
constexpr OptionValue kShades[] = {
    {"grey", "Grey"}, {"green", "Green LCD"}, {"amber", "Amber LCD"}, {"mono_lcd", "Mono console's LCD"}};
// Shared by the three turbo rows. "0" stands for no turbo, so switching it off needs no field of
// its own.
constexpr OptionValue kTurbo[] = {{"0", "Off"}, {"5", "5 a second"},   {"8", "8 a second"},  {"10", "10 a second"},
                                  {"12", "12 a second"}, {"15", "15 a second"}, {"20", "20 a second"}, {"30", "30 a second"}};
constexpr OptionValue kBlend[] = {{"off", "Off"}, {"average", "Average of two frames"}, {"decay", "Decay"}};
constexpr OptionValue kVolume[] = {{"0", "0 (silent)"}, {"1", "1"}, {"2", "2"}, {"3", "3"},
                                   {"4", "4"},          {"5", "5"}, {"6", "6"}};
// The value is the number of milliseconds, stored as it is in audio_latency_ms; only the label
// carries the unit.
constexpr OptionValue kLatency[] = {{"25", "25 ms"}, {"50", "50 ms"}, {"100", "100 ms"}, {"150", "150 ms"}};
constexpr OptionValue kRenderer[] = {{"auto", "Automatic"}, {"software", "Software"}, {"opengl", "OpenGL"}, {"xrender", "X RENDER"}};
constexpr OptionValue kModel[] = {{"auto", "Automatic"}, {"mono", "WonderSwan"}, {"color", "WonderSwan Color"}};

// The result of from_chars is not looked at: text that does not start with a number gives 0, and
// "12x" would give 12. That suffices for text that has passed listed_value, so check any other
// text before it comes here.
int to_int(std::string_view v) {
    int out = 0;
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}
std::string on_off(bool on) { return on ? "on" : "off"; }

// Bits of Options::mutes (machine.h).
constexpr unsigned kMuteChannel1Bit = 0x01, kMuteChannel2Bit = 0x02, kMuteChannel3Bit = 0x04,
                   kMuteChannel4Bit = 0x08, kMuteHyperVoiceBit = 0x20;
// A set bit means muted, so the test is turned round: with mutes at 0x22, channel 2 and Hyper
// Voice read "off" and the other channels "on".
std::string heard(const Settings& s, unsigned bit) { return on_off(!(s.machine.mutes & bit)); }
// Touches only the given bit, since the channel rows share one mutes field. From 0x05, "on" for
// channel 1 leaves 0x04, and "off" for channel 2 gives 0x07. Text other than "on" mutes.
void set_heard(Settings& s, unsigned bit, std::string_view v) {
    s.machine.mutes = v == "on" ? s.machine.mutes & ~bit : s.machine.mutes | bit;
}

// Takes the array by reference so that its length is deduced and cannot disagree with the list.
// The span only points at the values, so it needs an array that outlives it, as the constants
// above do.
template <size_t N>
constexpr std::span<const OptionValue> list(const OptionValue (&values)[N]) {
    return {values, N};
}

// The rows are filled by position, so a new text in the wrong place may still compile. The flag
// before the list must be true just for rows using kSwitch, because listed_value then goes by its
// fixed words and not by the list. After the list come the common default and the runner's, null
// where the runner has none of its own. A row's get must return the same listed value its set was
// given, or a setting would change on being read and written back.
const OptionDef kOptions[] = {
    {"frame_skip", "Frame skip",
     "Frames left undrawn after each drawn one; the last picture is shown again meanwhile.", false,
     list(kFrameSkip), "0", "1", "system/frame_skip", "--frame-skip", "volarion_frame_skip",
     [](const Settings& s) { return std::to_string(s.machine.frame_skip); },
     [](Settings& s, std::string_view v) { s.machine.frame_skip = to_int(v); }},
    {"rotation", "Rotation",
     "Automatic turns the picture and the buttons whenever the game lights the console's orientation segments "
     "(and at start for games held upright); Level and Upright keep one way.",
     // The app keeps no rotation between runs: a choice there is for one
     // game (MainWindow::start_game).
     false, list(kRotation), "auto", nullptr, nullptr, "--rotation", "volarion_rotation",
     [](const Settings& s) -> std::string {
         // Any state but the two fixed ones reads as "auto", the same fallback the set function
         // has.
         return s.rotation == Rotation::level ? "level" : s.rotation == Rotation::upright ? "upright" : "auto";
     },
     [](Settings& s, std::string_view v) {
         // "auto" is not tested for: it is what remains once the two other listed values are ruled
         // out. A value added to kRotation without a branch here would silently act as automatic.
         s.rotation = v == "level" ? Rotation::level : v == "upright" ? Rotation::upright : Rotation::automatic;
     }},
    {"mono_shades", "Monochrome shades",
     "How the sixteen shades of a monochrome game are shown: the console's greys, the tint of a green or amber "
     "LCD, or the grey-green of the mono console's own LCD.",
     false, list(kShades), "grey", nullptr, "view/mono_shades", "--lcd-tint", "volarion_mono_shades",
     [](const Settings& s) -> std::string {
         // There is no default label, so compilers that check switches over enumerations can warn
         // when a new shade is not handled here.
         switch (s.mono_shades) {
         case MonoShades::green: return "green";
         case MonoShades::amber: return "amber";
         case MonoShades::mono_lcd: return "mono_lcd";
         case MonoShades::grey: break;
         }
         // Reached for grey, and it also gives the function a result for a value outside the
         // enumeration.
         return "grey";
     },
     [](Settings& s, std::string_view v) {
         s.mono_shades = v == "green"    ? MonoShades::green
                         : v == "amber"  ? MonoShades::amber
                         : v == "mono_lcd" ? MonoShades::mono_lcd
                                           : MonoShades::grey;
     }},
    {"lcd_blend", "Frame blending",
     "The LCD's slow response, which games use for transparency and flicker effects: each picture shown as the "
     "average of it and the one before, or with the older pictures fading by half each frame.",
     false, list(kBlend), "off", nullptr, "view/lcd_blend", "--lcd-blend", "volarion_lcd_blend",
     [](const Settings& s) -> std::string {
         return s.lcd_blend == LcdBlend::average ? "average" : s.lcd_blend == LcdBlend::decay ? "decay" : "off";
     },
     [](Settings& s, std::string_view v) {
         // A chain of comparisons ending in the row's default, as in the other enumeration rows: a
         // new blend needs its entry in kBlend, a branch here and one in the get function.
         s.lcd_blend = v == "average" ? LcdBlend::average : v == "decay" ? LcdBlend::decay : LcdBlend::off;
     }},
    {"lcd_correct", "Colour correction",
     "The colour LCD's narrower gamut and flatter gamma, for colour games (a chosen correction, not a "
     "measured one).",
     true, list(kSwitch), "off", nullptr, "view/lcd_correct", "--lcd-correct", "volarion_lcd_correct",
     [](const Settings& s) { return on_off(s.lcd_correct); },
     [](Settings& s, std::string_view v) { s.lcd_correct = v == "on"; }},
    {"turbo_a", "Turbo A", "Presses a second of A while its turbo is engaged (libretro: RetroPad L2 held).", false,
     list(kTurbo), "0", nullptr, "input/turbo_a", nullptr, "volarion_turbo_a",
     [](const Settings& s) { return std::to_string(s.turbo_a); },
     [](Settings& s, std::string_view v) { s.turbo_a = to_int(v); }},
    {"turbo_b", "Turbo B", "Presses a second of B while its turbo is engaged (libretro: RetroPad L2 held).", false,
     list(kTurbo), "0", nullptr, "input/turbo_b", nullptr, "volarion_turbo_b",
     [](const Settings& s) { return std::to_string(s.turbo_b); },
     [](Settings& s, std::string_view v) { s.turbo_b = to_int(v); }},
    {"turbo_other", "Turbo, other buttons",
     "Presses a second of Start and the X and Y pads while their turbo is engaged (libretro: RetroPad L2 held).",
     false, list(kTurbo), "0", nullptr, "input/turbo_other", nullptr, "volarion_turbo_other",
     [](const Settings& s) { return std::to_string(s.turbo_other); },
     [](Settings& s, std::string_view v) { s.turbo_other = to_int(v); }},
    {"sound", "Sound", "The console's sound switch.", true, list(kSwitch), "on", nullptr, "sound/enabled", nullptr,
     "volarion_sound", [](const Settings& s) { return on_off(s.machine.sound); },
     [](Settings& s, std::string_view v) { s.machine.sound = v == "on"; }},
    {"pcm", "Wave channels", "Whether the wave channels (and channel 2's voice samples) are heard.", true, list(kSwitch), "on", nullptr, "sound/pcm",
     "--pcm", "volarion_pcm", [](const Settings& s) { return on_off(s.machine.pcm); },
     [](Settings& s, std::string_view v) { s.machine.pcm = v == "on"; }},
    {"noise", "Noise channel", "Whether channel 4's noise is heard.", true, list(kSwitch), "on", nullptr,
     "sound/noise", "--noise", "volarion_noise", [](const Settings& s) { return on_off(s.machine.noise); },
     [](Settings& s, std::string_view v) { s.machine.noise = v == "on"; }},
    // One switch a channel, for people who rip music or debug: each clears
    // or sets its bit of Options::mutes.
    {"channel_1", "Channel 1", "Whether channel 1 is heard.", true, list(kSwitch), "on", nullptr, "sound/channel_1",
     "--channel-1", "volarion_channel_1", [](const Settings& s) { return heard(s, kMuteChannel1Bit); },
     [](Settings& s, std::string_view v) { set_heard(s, kMuteChannel1Bit, v); }},
    {"channel_2", "Channel 2", "Whether channel 2 is heard, its voice samples too.", true, list(kSwitch), "on",
     nullptr, "sound/channel_2", "--channel-2", "volarion_channel_2",
     [](const Settings& s) { return heard(s, kMuteChannel2Bit); },
     [](Settings& s, std::string_view v) { set_heard(s, kMuteChannel2Bit, v); }},
    {"channel_3", "Channel 3", "Whether channel 3 is heard.", true, list(kSwitch), "on", nullptr, "sound/channel_3",
     "--channel-3", "volarion_channel_3", [](const Settings& s) { return heard(s, kMuteChannel3Bit); },
     [](Settings& s, std::string_view v) { set_heard(s, kMuteChannel3Bit, v); }},
    {"channel_4", "Channel 4", "Whether channel 4 is heard as a wave channel (the noise switch is for its noise).",
     true, list(kSwitch), "on", nullptr, "sound/channel_4", "--channel-4", "volarion_channel_4",
     [](const Settings& s) { return heard(s, kMuteChannel4Bit); },
     [](Settings& s, std::string_view v) { set_heard(s, kMuteChannel4Bit, v); }},
    {"hyper_voice", "Hyper Voice", "Whether the colour console's headphone sample output is heard.", true,
     list(kSwitch), "on", nullptr, "sound/hyper_voice", "--hyper-voice", "volarion_hyper_voice",
     [](const Settings& s) { return heard(s, kMuteHyperVoiceBit); },
     [](Settings& s, std::string_view v) { set_heard(s, kMuteHyperVoiceBit, v); }},
    {"volume", "Volume", "The master volume step.", false, list(kVolume), "1", nullptr, "sound/volume", nullptr,
     nullptr, [](const Settings& s) { return std::to_string(s.machine.volume); },
     [](Settings& s, std::string_view v) { s.machine.volume = to_int(v); }},
    {"renderer", "Picture drawing",
     "Automatic draws the picture through OpenGL when the OpenGL driver runs on a graphics card; otherwise, on an X11 "
     "desktop, has the X server scale it (its RENDER extension), and elsewhere draws it in software (a driver that "
     "renders on the CPU, such as llvmpipe, costs more than either); Software, OpenGL and X RENDER choose one. "
     "Taken at the app's next start.",
     false, list(kRenderer), "auto", nullptr, "video/renderer", nullptr, nullptr,
     [](const Settings& s) -> std::string {
         switch (s.renderer) {
             case Renderer::software: return "software";
             case Renderer::opengl: return "opengl";
             case Renderer::xrender: return "xrender";
             case Renderer::automatic: break;
         }
         return "auto";
     },
     [](Settings& s, std::string_view v) {
         // The words must match those in kRenderer and in the switch above; one that differs would
         // end as automatic with no error.
         s.renderer = v == "software" ? Renderer::software
                      : v == "opengl" ? Renderer::opengl
                      : v == "xrender" ? Renderer::xrender
                                       : Renderer::automatic;
     }},
    {"audio_latency", "Sound latency",
     "How much sound the app keeps queued ahead of the sound device: less follows the picture more closely, more "
     "rides out a busy host without gaps.",
     false, list(kLatency), "50", nullptr, "sound/latency", nullptr, nullptr,
     [](const Settings& s) { return std::to_string(s.audio_latency_ms); },
     [](Settings& s, std::string_view v) { s.audio_latency_ms = to_int(v); }},
    {"model", "Console",
     "The console the game runs on: Automatic takes the one the cartridge asks for (a colour cartridge on the "
     "WonderSwan Color, a monochrome one on the WonderSwan). Taken at the next load or reset.",
     false, list(kModel), "auto", nullptr, "system/model", "--model", "volarion_model",
     [](const Settings& s) -> std::string {
         return s.machine.model == ModelChoice::mono ? "mono" : s.machine.model == ModelChoice::color ? "color" : "auto";
     },
     [](Settings& s, std::string_view v) {
         // The enumerator ends in an underscore because auto is a keyword in C++; the text value
         // stays "auto".
         s.machine.model = v == "mono" ? ModelChoice::mono : v == "color" ? ModelChoice::color : ModelChoice::auto_;
     }},
    {"headphones", "Headphones",
     "Whether headphones are plugged into the console: games can tell (port 0x91), and the sound is stereo. "
     "Taken at the next load or reset.",
     true, list(kSwitch), "on", nullptr, "sound/headphones", "--headphones", "volarion_headphones",
     [](const Settings& s) { return on_off(s.machine.headphones); },
     [](Settings& s, std::string_view v) { s.machine.headphones = v == "on"; }},
    {"debug_monitor", "Debug monitor",
     "Three digits in the device screen's picture corner: the milliseconds between the last two frames shown.",
     true, list(kSwitch), "off", "on", "system/debug_monitor", "--debug-monitor", nullptr,
     [](const Settings& s) { return on_off(s.debug_monitor); },
     [](Settings& s, std::string_view v) { s.debug_monitor = v == "on"; }},
};

}  // namespace

// The span refers to the static table itself, so it and pointers to its rows stay good while the
// program runs.
std::span<const OptionDef> option_table() { return kOptions; }

// A linear search by exact, case-sensitive name. It looks at the option's own name only, so
// "lcd_blend" is found but "--lcd-blend" and "view/lcd_blend" are not.
const OptionDef* find_option(std::string_view name) {
    for (const OptionDef& o : kOptions)
        if (name == o.name) return &o;
    // Callers must test for null before passing the row on, as the functions below take it by
    // reference.
    return nullptr;
}

// Returns the table's or a literal's text, never a pointer into the argument, so the result
// outlives the text it was given. Null means the value is refused.
const char* listed_value(const OptionDef& option, std::string_view text) {
    if (option.is_switch) {
        // The other spellings are folded into "on" and "off" here, because the set functions of
        // the switches compare with "on" alone: "true" passed straight to one would switch the
        // option off.
        if (text == "on" || text == "true" || text == "enabled" || text == "yes" || text == "1") return "on";
        if (text == "off" || text == "false" || text == "disabled" || text == "no" || text == "0") return "off";
        return nullptr;
    }
    // Compared as text and not as numbers: for a turbo rate "5" is found, "05" is not.
    for (const OptionValue& v : option.values)
        if (text == v.value) return v.value;
    return nullptr;
}

// Lists the values for an error message. For a switch it names just "on or off", though
// listed_value takes more spellings.
std::string value_list(const OptionDef& option) {
    std::string out;
    const size_t n = option.values.size();
    for (size_t i = 0; i < n; ++i) {
        // The last value is joined with "or", those before it with commas: for kBlend, i = 1 adds
        // ", " and i = 2, where i + 1 equals n, adds " or ", giving "off, average or decay". A
        // single value stands alone.
        if (i > 0) out += i + 1 == n ? " or " : ", ";
        out += option.values[i].value;
    }
    return out;
}

// The runner's own default counts only where the row has one: frame_skip gives "1" for the runner
// and "0" for another front end, while lcd_blend gives "off" for both.
const char* default_value(const OptionDef& option, FrontEnd front_end) {
    return front_end == FrontEnd::runner && option.runner_default ? option.runner_default : option.default_value;
}

// Refused text leaves settings as they were and puts the reason in error; on success error is not
// touched, so go by the result and not by whether error is empty.
bool set_option(Settings& settings, const OptionDef& option, std::string_view text, std::string& error) {
    const char* v = listed_value(option, text);
    if (!v) {
        // The message leaves out the option's name, which is for the caller to add. "blur" for
        // lcd_blend gives "must be off, average or decay, not 'blur'".
        error = "must be " + value_list(option) + ", not '" + std::string(text) + "'";
        return false;
    }
    // Passes the listed spelling and not the caller's text, since the set functions do no checking
    // of their own.
    option.set(settings, v);
    return true;
}

Settings default_settings(FrontEnd front_end) {
    Settings s;
    // The defaults skip listed_value, so each must be written in the table exactly as its list has
    // it; a misspelt one would quietly become 0, "off" or the fallback enumerator. Fields of
    // Settings that no row writes keep their initial values.
    for (const OptionDef& o : kOptions) o.set(s, default_value(o, front_end));
    return s;
}

}  // namespace volarion::host
