#include "options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace volarion::libretro {

namespace {

constexpr const char* kFrameSkip = "volarion_frame_skip";
constexpr const char* kMonoShades = "volarion_mono_shades";
constexpr const char* kRotation = "volarion_rotation";
constexpr const char* kSound = "volarion_sound";
constexpr const char* kPcm = "volarion_pcm";
constexpr const char* kNoise = "volarion_noise";

// The CPU runs on the console's own clock, with no option: an old
// "volarion_cpu" value a front end still keeps is never read.
// The first value of each list is the default, so that the older variable
// interface, which has no separate default, agrees with the newer one.
const retro_core_option_definition kDefinitions[] = {
    {kFrameSkip, "Frame skip", "Frames left undrawn after each drawn one; the front end shows the last picture again.",
     {{"0", "Off"}, {"1", nullptr}, {"2", nullptr}, {"4", nullptr}, {"8", nullptr}, {nullptr, nullptr}},
     "0"},
    {kMonoShades, "Monochrome shades",
     "How the sixteen shades of a monochrome game are shown: the console's greys, or the tint of a green or amber LCD.",
     {{"grey", "Grey"}, {"green", "Green LCD"}, {"amber", "Amber LCD"}, {nullptr, nullptr}},
     "grey"},
    {kRotation, "Rotation",
     "Automatic turns the picture and the buttons whenever the game lights the console's orientation segments "
     "(and at start for games held upright); Level and Upright keep one way.",
     {{"auto", "Automatic"}, {"level", "Level"}, {"upright", "Upright"}, {nullptr, nullptr}},
     "auto"},
    {kSound, "Sound", "The console's sound switch.", {{"enabled", "On"}, {"disabled", "Off"}, {nullptr, nullptr}},
     "enabled"},
    {kPcm, "Wave channels", "Whether the wave channels may play.",
     {{"enabled", "On"}, {"disabled", "Off"}, {nullptr, nullptr}}, "enabled"},
    {kNoise, "Noise channel", "Whether the noise channel may play.",
     {{"enabled", "On"}, {"disabled", "Off"}, {nullptr, nullptr}}, "enabled"},
    {nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

// The value the front end reports for key, or null. Only values from the
// option's own list count.
const char* listed_value(retro_environment_t environment, const char* key) {
    retro_variable variable{key, nullptr};
    if (!environment || !environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) || !variable.value) return nullptr;
    for (const retro_core_option_definition* d = kDefinitions; d->key; ++d) {
        if (std::strcmp(d->key, key) != 0) continue;
        for (const retro_core_option_value* v = d->values; v->value; ++v)
            if (std::strcmp(v->value, variable.value) == 0) return v->value;
    }
    return nullptr;
}

int read_int(retro_environment_t environment, const char* key, int fallback) {
    const char* v = listed_value(environment, key);
    return v ? std::atoi(v) : fallback;
}

bool read_switch(retro_environment_t environment, const char* key, bool fallback) {
    const char* v = listed_value(environment, key);
    return v ? std::strcmp(v, "enabled") == 0 : fallback;
}

}  // namespace

const retro_core_option_definition* option_definitions() { return kDefinitions; }

void declare_options(retro_environment_t environment) {
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 1) {
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, const_cast<retro_core_option_definition*>(kDefinitions));
        return;
    }
    // The older interface: "Description; default|other|...". The strings
    // must outlive the call, so they are built once.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (const retro_core_option_definition* d = kDefinitions; d->key; ++d) {
            std::string text = std::string(d->desc) + "; ";
            for (const retro_core_option_value* v = d->values; v->value; ++v) {
                if (v != d->values) text += "|";
                text += v->value;
            }
            out.push_back(text);
        }
        return out;
    }();
    static const std::vector<retro_variable> variables = [] {
        std::vector<retro_variable> out;
        size_t i = 0;
        for (const retro_core_option_definition* d = kDefinitions; d->key; ++d) out.push_back({d->key, texts[i++].c_str()});
        out.push_back({nullptr, nullptr});
        return out;
    }();
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables.data()));
}

Settings read_settings(retro_environment_t environment) {
    Settings s;
    s.frame_skip = read_int(environment, kFrameSkip, s.frame_skip);
    if (const char* v = listed_value(environment, kMonoShades))
        s.shades = std::strcmp(v, "green") == 0   ? MonoShades::green
                   : std::strcmp(v, "amber") == 0 ? MonoShades::amber
                                                  : MonoShades::grey;
    if (const char* v = listed_value(environment, kRotation))
        s.rotation = std::strcmp(v, "level") == 0     ? RotationMode::level
                     : std::strcmp(v, "upright") == 0 ? RotationMode::upright
                                                      : RotationMode::automatic;
    s.sound = read_switch(environment, kSound, s.sound);
    s.pcm = read_switch(environment, kPcm, s.pcm);
    s.noise = read_switch(environment, kNoise, s.noise);
    return s;
}

Options machine_options(const Settings& settings, Options base) {
    base.frame_skip = settings.frame_skip;
    base.sound = settings.sound;
    base.pcm = settings.pcm;
    base.noise = settings.noise;
    base.mixer_mode = 10;  // stereo: the console's left and right volumes reach the front end
    return base;
}

}  // namespace volarion::libretro
